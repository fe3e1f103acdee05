#pragma once

#include "core/update/MinisignVerifier.h"

#include <string>

// Where the self-update comes from and whose signatures it trusts.
//
// The files lie below one base URL: "Qordal.ini" (the configuration) and "qordal-<machine>"
// (the program for this machine, as `uname -m` names it), each with a minisign signature beside
// it ("Qordal.ini.minisig", "qordal-x86_64.minisig"). The base URL is the build's
// (QORDAL_UPDATE_URL), unless the settings key "UpdateUrl" gives one. The trusted keys are the
// project's own (res/update.pub) and those listed in the settings key "UpdateKeys" (key lines
// separated by commas, for a mirror's own key).
class CUpdateSource
{
public:
    // From the settings and the build.
    CUpdateSource();
    // From the given setting values (empty: not set).
    CUpdateSource(const std::string& strUrlSetting, const std::string& strKeysSetting);

    // False when there is no http:// or https:// base URL: then there is nothing to update from.
    bool HasServer() const { return !m_strBaseUrl.empty(); }
    std::string ConfigUrl() const { return FileUrl(CONFIG_NAME); }
    std::string ProgramUrl() const { return FileUrl(ProgramName()); }
    static std::string SignatureUrl(const std::string& strFileUrl)
    {
        return strFileUrl + ".minisig";
    }
    const CMinisignVerifier& Verifier() const { return m_verifier; }

    static constexpr const char* CONFIG_NAME = "Qordal.ini";
    // "qordal-x86_64" on this machine.
    static std::string ProgramName();

    // The program's signature must name its version and the machine it is for in its trusted
    // comment: "qordal 1.1.0.2 x86_64".
    enum class EProgramVersion { Accepted, NotAVersion, Older, OtherMachine };
    // Checks a trusted comment against the running version strRunning (dotted numbers) and this
    // machine strMachine; the version and machine it names are put in strVersion and
    // strOfferedMachine (the latter when it names one).
    static EProgramVersion CheckProgramComment(const std::string& strComment,
                                               const std::string& strRunning,
                                               const std::string& strMachine,
                                               std::string& strVersion,
                                               std::string& strOfferedMachine);

    // The configuration's signature must name it so, with its own version: "qordal-config 7",
    // never older than the configuration last installed (strInstalled, empty when none has
    // been: then any version is taken).
    enum class EConfigVersion { Accepted, NotAConfiguration, Older };
    static EConfigVersion CheckConfigComment(const std::string& strComment,
                                             const std::string& strInstalled,
                                             std::string& strVersion);
    // The settings key that remembers the version of the configuration last installed.
    static constexpr const char* CONFIG_VERSION_KEY = "ConfigVersion";

private:
    std::string FileUrl(const std::string& strName) const;

    std::string m_strBaseUrl;
    CMinisignVerifier m_verifier;
};
