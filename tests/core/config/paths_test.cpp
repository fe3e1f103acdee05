// Where the program's files go: beside a program whose folder it may write, per user (the XDG
// folders) for one the package manager installed; and what the first start of an installed
// program makes.
#include "core/config/Paths.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

mode_t ModeOf(const std::string& strPath)
{
    struct stat st = {};
    // Masking with 07777 keeps only permission bits; a failed stat gives 0, so a missing path
    // never equals 0700 or 0600.
    return ::stat(strPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(Paths, ChosenByTheWayAndTheEnvironment)
{
    // The environment is {HOME, XDG config, XDG state}. An empty or relative XDG value falls back
    // to HOME/.config or HOME/.local/state. The packaged example sits under the prefix above the
    // program's bin folder, in share/qordal.
    const struct
    {
        const char* name;
        const char* program;
        bool bInstalled;
        CPathEnvironment env;
        const char* config;
        const char* log;
        const char* temp;
        const char* packaged; // "" beside the program
    } cases[] = {
        {"writable folder: beside the program",
         "/home/u/qordal/qordal",
         false,
         {"/home/u", "/home/u/cfg", "/home/u/st"},
         "/home/u/qordal/qordal.ini",
         "/home/u/qordal/qordal.txt",
         "/home/u/qordal/qordal.tmp",
         ""},
        {"installed, XDG unset",
         "/usr/bin/qordal",
         true,
         {"/home/u", "", ""},
         "/home/u/.config/qordal/qordal.ini",
         "/home/u/.local/state/qordal/qordal.txt",
         "/home/u/.local/state/qordal/qordal.tmp",
         "/usr/share/qordal/qordal.ini"},
        {"installed, XDG set",
         "/usr/bin/qordal",
         true,
         {"/home/u", "/c", "/s"},
         "/c/qordal/qordal.ini",
         "/s/qordal/qordal.txt",
         "/s/qordal/qordal.tmp",
         "/usr/share/qordal/qordal.ini"},
        {"installed, XDG relative: ignored",
         "/usr/bin/qordal",
         true,
         {"/home/u", "cfg", "./state"},
         "/home/u/.config/qordal/qordal.ini",
         "/home/u/.local/state/qordal/qordal.txt",
         "/home/u/.local/state/qordal/qordal.tmp",
         "/usr/share/qordal/qordal.ini"},
        {"installed elsewhere: the example from its own prefix",
         "/opt/q/bin/qordal",
         true,
         {"/root", "", "/var/st"},
         "/root/.config/qordal/qordal.ini",
         "/var/st/qordal/qordal.txt",
         "/var/st/qordal/qordal.tmp",
         "/opt/q/share/qordal/qordal.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CPaths paths = ChoosePaths(c.program, c.bInstalled, c.env);
        EXPECT_EQ(paths.bInstalled, c.bInstalled);
        EXPECT_EQ(paths.strConfig, c.config);
        EXPECT_EQ(paths.strLog, c.log);
        EXPECT_EQ(paths.strTemp, c.temp);
        // The state folder is the log's folder: "/s/qordal/qordal.txt" gives "/s/qordal".
        EXPECT_EQ(paths.strStateFolder, std::filesystem::path(c.log).parent_path().string());
        EXPECT_EQ(paths.strPackagedConfig, c.packaged);
        // The base path is always the program path plus "."; the beside-the-program case adds ini,
        // txt and tmp to it.
        EXPECT_EQ(paths.strBasePath, std::string(c.program) + ".");
        // Only the wording of the reason is checked, not the whole text.
        EXPECT_NE(paths.strWhy.find(c.bInstalled ? "per user" : "beside the program"),
                  std::string::npos)
            << paths.strWhy;
    }
}

TEST(Paths, InstalledWhereTheFolderIsNotWritableOrUnderUsr)
{
    QTemporaryDir folder;
    const std::string strFolder = folder.path().toStdString();
    EXPECT_FALSE(IsInstalledProgram(strFolder + "/qordal"));
    EXPECT_TRUE(IsInstalledProgram("/usr/bin/qordal"));
    EXPECT_TRUE(IsInstalledProgram("/usr/local/bin/qordal"));
    // A program whose folder does not exist counts as installed, as do those under /usr, while a
    // writable temporary folder does not.
    EXPECT_TRUE(IsInstalledProgram(strFolder + "/missing/qordal"));
    // A folder the user may read but not write: root writes anywhere, so it asks as nobody.
    ASSERT_EQ(::chmod(strFolder.c_str(), 0555), 0);
    // The identity change happens only in the child, so the test process keeps its own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit code 2 marks a failed identity drop, so it cannot be mistaken for the answer "not
        // installed" (1).
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(IsInstalledProgram(strFolder + "/qordal") ? 0 : 1);
    }
    int nStatus = -1;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    // Exit 0 means the read-only folder was judged installed.
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    ::chmod(strFolder.c_str(), 0700);
}

// A HOME with no .config yet: the first start makes the folders (0700) and the configuration
// from the example (0600); later starts leave the user's edits alone.
TEST(Paths, FirstStartMakesTheUsersConfiguration)
{
    QTemporaryDir prefix;
    QTemporaryDir home;
    const std::string strPrefix = prefix.path().toStdString();
    const std::string strHome = home.path().toStdString();
    std::filesystem::create_directories(strPrefix + "/bin");
    std::filesystem::create_directories(strPrefix + "/share/qordal");
    const std::string strExample = "[Bezeq]\nServer=9.9.9.9\n";
    std::ofstream(strPrefix + "/share/qordal/qordal.ini") << strExample;
    // Empty XDG values, so the configuration goes to HOME/.config/qordal.
    const CPaths paths = ChoosePaths(strPrefix + "/bin/qordal", true, {strHome, "", ""});

    std::string strNotice;
    std::string strError;
    ASSERT_TRUE(PrepareUserConfig(paths, strNotice, strError)) << strError;
    EXPECT_EQ(ReadFile(strHome + "/.config/qordal/qordal.ini"), strExample);
    EXPECT_NE(strNotice.find(strHome + "/.config/qordal/qordal.ini"), std::string::npos)
        << strNotice;
    EXPECT_EQ(ModeOf(strHome + "/.config"), 0700u);
    EXPECT_EQ(ModeOf(strHome + "/.config/qordal"), 0700u);
    EXPECT_EQ(ModeOf(paths.strConfig), 0600u);

    // It stands for the user's edit, which the second call must neither overwrite nor announce.
    std::ofstream(paths.strConfig) << "[Mine]\n";
    ASSERT_TRUE(PrepareUserConfig(paths, strNotice, strError)) << strError;
    EXPECT_EQ(strNotice, "");
    EXPECT_EQ(ReadFile(paths.strConfig), "[Mine]\n");

    ASSERT_TRUE(PrepareStateFolder(paths, strError)) << strError;
    EXPECT_EQ(ModeOf(strHome + "/.local/state/qordal"), 0700u);

    // Beside the program, or without a packaged example, nothing is made.
    for (const CPaths& other :
         {ChoosePaths(strPrefix + "/bin/qordal", false, {strHome, "", ""}),
          ChoosePaths(strPrefix + "/a/bin/qordal", true, {strHome, strHome + "/other", ""})}) {
        // The first setup is not installed, and the second has no packaged example under its
        // prefix. Neither copies anything nor makes its XDG folder.
        ASSERT_TRUE(PrepareUserConfig(other, strNotice, strError)) << strError;
        EXPECT_EQ(strNotice, "");
    }
    EXPECT_FALSE(std::filesystem::exists(strPrefix + "/bin/qordal.ini"));
    EXPECT_FALSE(std::filesystem::exists(strHome + "/other"));

    // A file where a folder must be: the copy fails, saying which folder.
    std::ofstream(strHome + "/blocked") << "x";
    const CPaths blocked =
        ChoosePaths(strPrefix + "/bin/qordal", true, {strHome, strHome + "/blocked", ""});
    EXPECT_FALSE(PrepareUserConfig(blocked, strNotice, strError));
    // The error names the folder that could not be made.
    EXPECT_NE(strError.find("Cannot create the folder " + strHome + "/blocked"), std::string::npos)
        << strError;
}
