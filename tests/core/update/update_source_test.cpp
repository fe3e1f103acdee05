// Where updates come from, whom they trust, and which program versions they accept.
#include "core/platform/Process.h"
#include "core/update/UpdateSource.h"

#include <gtest/gtest.h>

namespace {

constexpr char kProjectKey[] = "RWTQWy/LcKJWTT+7TcEMwGb824nnag4tqymLgckDQd/VIhpbJbhqa+ze";
// A second key (made by minisign -G), for the settings' list.
constexpr char kMirrorKey[] = "RWS2io3mlJGHKj7mDZsOeRgAsmrplVa11EWgzF8uGSueCoyBZ08/lZ+t";

} // namespace

// Each setting is trimmed of surrounding blanks and of a trailing slash before "/Qordal.ini" is
// joined on. The scheme's case is kept. A scheme other than http or https, no scheme, an empty
// host, or a space, control character or non-ASCII byte inside the URL leaves no server.
TEST(UpdateSource, BaseUrls)
{
    const struct
    {
        const char* setting;
        const char* configUrl; // empty: no server
    } cases[] = {
        {"https://127.0.0.1:8443/updates", "https://127.0.0.1:8443/updates/Qordal.ini"},
        {"https://127.0.0.1:8443/updates/", "https://127.0.0.1:8443/updates/Qordal.ini"},
        {"  HTTP://mirror.example/q/\n", "HTTP://mirror.example/q/Qordal.ini"},
        {"http://mirror.example", "http://mirror.example/Qordal.ini"},
        {"ftp://mirror.example/q/", ""},
        {"file:///opt/updates/", ""},
        {"mirror.example/q/", ""},
        {"https://", ""},
        {"https:///q/", ""},
        {"https://mirror.example/a b/", ""},
        {"https://mirror.example/q/\r\nX-Injected: 1", ""},
        {"https://mirr\xc3\xb6r.example/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const CUpdateSource source(c.setting, "");
        // HasServer must be true exactly when a configuration URL is expected, so the empty cases
        // check both that no server exists and that ConfigUrl is empty.
        EXPECT_EQ(source.HasServer(), *c.configUrl != '\0');
        EXPECT_EQ(source.ConfigUrl(), c.configUrl);
    }

    // A base without a trailing slash still gets exactly one slash before the program name.
    const CUpdateSource source("https://mirror.example/q", "");
    // The program's name is "qordal-" followed by this machine's name; its signature URL is the
    // program URL with ".minisig" appended.
    EXPECT_EQ(CUpdateSource::ProgramName(), "qordal-" + GetMachineName());
    EXPECT_EQ(source.ProgramUrl(), "https://mirror.example/q/qordal-" + GetMachineName());
    EXPECT_EQ(CUpdateSource::SignatureUrl(source.ProgramUrl()),
              "https://mirror.example/q/qordal-" + GetMachineName() + ".minisig");
}

// This build names no server of its own (the default), so without the setting there is none.
TEST(UpdateSource, NoUrlNoServer)
{
    // The assertions below hold only for a build whose QORDAL_UPDATE_URL is empty.
    if (*QORDAL_UPDATE_URL != '\0')
        GTEST_SKIP() << "built with an update URL";
    EXPECT_FALSE(CUpdateSource("", "").HasServer());
    EXPECT_TRUE(CUpdateSource("", "").ConfigUrl().empty());
}

// The project's key always; the settings' keys besides, whatever else the list holds.
TEST(UpdateSource, TrustedKeys)
{
    // Keys are split on commas, with blanks trimmed and empty entries skipped. An entry that is
    // not a key is dropped without voiding the rest. The count is the one default key plus each
    // readable listed key, so two listed keys give three. A public key file's comment line is not
    // a key.
    const struct
    {
        std::string setting;
        size_t count;
    } cases[] = {
        {"", 1},
        {kMirrorKey, 2},
        {std::string(" ") + kMirrorKey + " , " + kProjectKey + ",", 3},
        {std::string("not a key,") + kMirrorKey, 2},
        {"untrusted comment: minisign public key 2A879194E68D8AB6", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(CUpdateSource("", c.setting).Verifier().KeyCount(), c.count);
    }
}

// The program's signature must name a version, not an older one than the running program, and
// this machine.
TEST(UpdateSource, ProgramVersions)
{
    using EVersion = CUpdateSource::EProgramVersion;
    // The comment must read exactly "qordal", one space, a version of dot-separated numbers (five
    // parts, an empty part or an oversized part fails), then optionally one space and the machine.
    // Parts compare as numbers, so 1.10 is newer than 1.9. A shorter version with the same start
    // is older, as 1.1 against 1.1.0.1.
    const struct
    {
        const char* comment;
        const char* running;
        EVersion result;
        const char* version;
        const char* machine;
    } cases[] = {
        {"qordal 1.1.0.2 x86_64", "1.1.0.1", EVersion::Accepted, "1.1.0.2", "x86_64"},
        {"qordal 1.1.0.1 x86_64", "1.1.0.1", EVersion::Accepted, "1.1.0.1", "x86_64"},
        {"qordal 1.2 x86_64", "1.1.0.1", EVersion::Accepted, "1.2", "x86_64"},
        {"qordal 1.10 x86_64", "1.9", EVersion::Accepted, "1.10", "x86_64"},
        {"qordal 1.1.0.0 x86_64", "1.1.0.1", EVersion::Older, "1.1.0.0", "x86_64"},
        {"qordal 1.1 x86_64", "1.1.0.1", EVersion::Older, "1.1", "x86_64"},
        {"qordal 0.9.9.9 x86_64", "1.1.0.1", EVersion::Older, "0.9.9.9", "x86_64"},
        // Another machine, or none, whatever the version.
        {"qordal 1.1.0.2 aarch64", "1.1.0.1", EVersion::OtherMachine, "1.1.0.2", "aarch64"},
        {"qordal 1.1.0.0 aarch64", "1.1.0.1", EVersion::OtherMachine, "1.1.0.0", "aarch64"},
        {"qordal 1.1.0.2 x86_64 ", "1.1.0.1", EVersion::OtherMachine, "1.1.0.2", ""},
        {"qordal 1.1.0.2 X86_64", "1.1.0.1", EVersion::OtherMachine, "1.1.0.2", "X86_64"},
        {"qordal 1.1.0.2", "1.1.0.1", EVersion::OtherMachine, "1.1.0.2", ""},
        {"qordal 1.1.0.2 ", "1.1.0.1", EVersion::OtherMachine, "1.1.0.2", ""},
        {"qordal 1.1.0.1.1 x86_64", "1.1.0.1", EVersion::NotAVersion, "", ""},
        {"Qordal 1.1.0.2 x86_64", "1.1.0.1", EVersion::NotAVersion, "", ""},
        {"qordal  1.1.0.2 x86_64", "1.1.0.1", EVersion::NotAVersion, "", ""},
        {"qordal 1..2 x86_64", "1.1.0.1", EVersion::NotAVersion, "", ""},
        {"qordal 1.1.0. x86_64", "1.1.0.1", EVersion::NotAVersion, "", ""},
        {"qordal ", "1.1.0.1", EVersion::NotAVersion, "", ""},
        {"qordal 1.1.0.9999999999 x86_64", "1.1.0.1", EVersion::NotAVersion, "", ""},
        {"qordal-config 7", "1.1.0.1", EVersion::NotAVersion, "", ""},
        {"timestamp:1700000000\tfile:qordal-x86_64\thashed", "1.1.0.1", EVersion::NotAVersion, "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        std::string strVersion;
        std::string strMachine;
        // The machine is compared, case-sensitively, before the age, so an older build for another
        // machine reports OtherMachine. Version and machine are filled whenever the comment
        // parses, and both stay empty when it does not.
        EXPECT_EQ(CUpdateSource::CheckProgramComment(c.comment, c.running, "x86_64", strVersion,
                                                     strMachine),
                  c.result);
        EXPECT_EQ(strVersion, c.version);
        EXPECT_EQ(strMachine, c.machine);
    }
    // A machine that cannot be told matches no program.
    std::string strVersion;
    std::string strMachine;
    // An empty running machine matches nothing, even a well-formed newer build.
    EXPECT_EQ(CUpdateSource::CheckProgramComment("qordal 1.1.0.2 x86_64", "1.1.0.1", "", strVersion,
                                                 strMachine),
              EVersion::OtherMachine);
}

// The configuration's signature must name it, with a version not older than the one installed.
TEST(UpdateSource, ConfigurationVersions)
{
    using EVersion = CUpdateSource::EConfigVersion;
    // The comment must be "qordal-config", one space and a version with nothing after it. An empty
    // or unparsable installed version accepts any. Parts compare as numbers, so 2026.12.13 beats
    // 2026.1.31, and 7 counts as older than 7.0.1.
    const struct
    {
        const char* comment;
        const char* installed;
        EVersion result;
        const char* version;
    } cases[] = {
        {"qordal-config 7", "", EVersion::Accepted, "7"},
        {"qordal-config 7", "7", EVersion::Accepted, "7"},
        {"qordal-config 7.1", "7", EVersion::Accepted, "7.1"},
        {"qordal-config 2026.12.13", "2026.1.31", EVersion::Accepted, "2026.12.13"},
        {"qordal-config 7", "not a version", EVersion::Accepted, "7"},
        {"qordal-config 6", "7", EVersion::Older, "6"},
        {"qordal-config 7", "7.0.1", EVersion::Older, "7"},
        {"qordal-config 7 x86_64", "", EVersion::NotAConfiguration, ""},
        {"qordal-config ", "", EVersion::NotAConfiguration, ""},
        {"qordal-config", "", EVersion::NotAConfiguration, ""},
        {"qordal 1.1.0.2 x86_64", "", EVersion::NotAConfiguration, ""},
        {"timestamp:1700000000\tfile:Qordal.ini\thashed", "", EVersion::NotAConfiguration, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        std::string strVersion;
        EXPECT_EQ(CUpdateSource::CheckConfigComment(c.comment, c.installed, strVersion), c.result);
        EXPECT_EQ(strVersion, c.version);
    }
}
