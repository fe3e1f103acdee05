/*
 * Decides where the configuration, the results log and the download's file live, and prepares the
 * folders and the per-user configuration there. PathsOfProgram gathers the process's environment
 * and whether the program counts as installed, then ChoosePaths builds either companion names from
 * the base path or XDG per-user paths. PrepareUserConfig and PrepareStateFolder then take the
 * CPaths that results. The helpers below do the bounded read of the packaged example, the
 * recursive folder creation and the synced write the copy needs.
 */
#include "core/config/Paths.h"

#include "core/config/BasePath.h"
#include "core/platform/PrivateFile.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef QORDAL_DATA_FROM_BIN
#define QORDAL_DATA_FROM_BIN "../share/qordal"
#endif

namespace {

// The packaged example is a few KB; a configuration is read up to 1 MiB, so no more is copied.
constexpr size_t PACKAGED_CONFIG_MAX = 1 << 20;

// An unset variable reads as empty, so callers treat unset and empty alike.
std::string Variable(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz ? psz : "";
}

// The XDG base directory rules: a value that is not an absolute path is ignored, as if unset.
std::string XdgFolder(const std::string& strValue, const std::string& strHome,
                      const char* pszDefault)
{
    // A relative value falls back on the default below HOME, e.g. XDG_CONFIG_HOME "cfg" with HOME
    // /home/u gives /home/u/.config.
    if (!strValue.empty() && strValue[0] == '/')
        return strValue;
    return strHome + "/" + pszDefault;
}

std::string FolderOf(const std::string& strPath)
{
    // The folder part of a path: "/a/b" gives "/a", "/a" gives "/", and a bare "name" gives ".".
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

std::string SystemError(int nError)
{
    return std::strerror(nError);
}

// mkdir -p, each folder it makes 0700: the user's configuration and log are nobody else's.
bool MakeFolders(const std::string& strFolder, std::string& strError)
{
    // An existing path ends the walk up: a folder is success, anything else fails with the "not a
    // directory" text.
    struct stat st = {};
    if (::stat(strFolder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        strError = "Cannot create the folder " + strFolder + ": " + SystemError(ENOTDIR);
        return false;
    }
    const std::string strParent = FolderOf(strFolder);
    // Parents first. The recursion stops where FolderOf returns its own input ("/" or "."), e.g.
    // /home/u/.config/qordal with only /home/u present makes .config, then qordal.
    if (strParent != strFolder && !MakeFolders(strParent, strError))
        return false;
    // EEXIST is accepted because another process may make the same folder between the stat and
    // this mkdir.
    if (::mkdir(strFolder.c_str(), 0700) != 0 && errno != EEXIST) {
        strError = "Cannot create the folder " + strFolder + ": " + SystemError(errno);
        return false;
    }
    return true;
}

bool ReadBounded(const std::string& strPath, std::string& strData, std::string& strError)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; O_CLOEXEC keeps the
    // descriptor out of any child process.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        strError = "Cannot read " + strPath + ": " + SystemError(errno);
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    strData.clear();
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // The size is checked before appending, so a file of exactly PACKAGED_CONFIG_MAX bytes
        // reads whole and one byte more fails. Each failure path closes the descriptor.
        if (n < 0 || strData.size() + static_cast<size_t>(n) > PACKAGED_CONFIG_MAX) {
            strError = "Cannot read " + strPath + ": " +
                       (n < 0 ? SystemError(errno) : std::string("it is larger than 1 MB"));
            ::close(fd);
            return false;
        }
        // End of file is tested only after the size check, which a zero-byte read always passes.
        if (n == 0)
            break;
        strData.append(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WriteAll(int fd, const std::string& strData)
{
    size_t nDone = 0;
    while (nDone < strData.size()) {
        // A write may take only part of the data: the loop resumes at nDone. A zero return counts
        // as failure so the loop cannot spin.
        const ssize_t n = ::write(fd, strData.data() + nDone, strData.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    // Synced before the caller gives the file its name, so a crash cannot leave a named but empty
    // configuration.
    return ::fsync(fd) == 0;
}

} // namespace

CPathEnvironment CPathEnvironment::FromProcess()
{
    CPathEnvironment env;
    env.strHome = Variable("HOME");
    // A HOME that is unset or relative is replaced by the password database's home; if that lookup
    // fails, strHome keeps whatever the variable held.
    if (env.strHome.empty() || env.strHome[0] != '/') {
        std::vector<char> buffer(16 * 1024);
        passwd entry = {};
        passwd* pEntry = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &pEntry) == 0 &&
            pEntry && pEntry->pw_dir)
            env.strHome = pEntry->pw_dir;
    }
    env.strXdgConfigHome = Variable("XDG_CONFIG_HOME");
    env.strXdgStateHome = Variable("XDG_STATE_HOME");
    return env;
}

bool IsInstalledProgram(const std::string& strProgramPath)
{
    // Under /usr the package manager owns the files, even for root, who could write there.
    if (strProgramPath.rfind("/usr/", 0) == 0)
        return true;
    // access() tests the folder with the process's real user and group IDs; any failure, including
    // a missing folder, counts as installed.
    return ::access(FolderOf(strProgramPath).c_str(), W_OK) != 0;
}

CPaths ChoosePaths(const std::string& strProgramPath, bool bInstalled, const CPathEnvironment& env)
{
    CPaths paths;
    paths.bInstalled = bInstalled;
    // The companion names append the extension straight to this stem.
    paths.strBasePath = BasePathFromProgramPath(strProgramPath);
    const std::string strProgramFolder = FolderOf(strProgramPath);
    if (!bInstalled) {
        paths.strConfig = paths.strBasePath + "ini";
        paths.strLog = paths.strBasePath + "txt";
        paths.strTemp = paths.strBasePath + "tmp";
        paths.strStateFolder = strProgramFolder;
        paths.strWhy = "beside the program: its folder " + strProgramFolder + " is writable";
        return paths;
    }
    const std::string strConfigFolder =
        XdgFolder(env.strXdgConfigHome, env.strHome, ".config") + "/qordal";
    // Both folders end in "qordal", so the configuration and the state are kept apart from other
    // programs' files under the XDG folders.
    paths.strStateFolder = XdgFolder(env.strXdgStateHome, env.strHome, ".local/state") + "/qordal";
    paths.strConfig = strConfigFolder + "/qordal.ini";
    paths.strLog = paths.strStateFolder + "/qordal.txt";
    paths.strTemp = paths.strStateFolder + "/qordal.tmp";
    // The packaged example is found relative to the program's folder:
    // /opt/x/bin/../share/qordal/qordal.ini normalises lexically to
    // /opt/x/share/qordal/qordal.ini, with no lookup on disk.
    paths.strPackagedConfig =
        std::filesystem::path(strProgramFolder + "/" QORDAL_DATA_FROM_BIN "/qordal.ini")
            .lexically_normal()
            .string();
    // The reason repeats IsInstalledProgram's /usr test; any other installed program is reported
    // as being in a folder that is not writable.
    paths.strWhy = "per user: the program is installed (" + strProgramFolder +
                   (strProgramPath.rfind("/usr/", 0) == 0 ? " is under /usr" : " is not writable") +
                   ")";
    return paths;
}

CPaths PathsOfProgram(const std::string& strProgramPath)
{
    return ChoosePaths(strProgramPath, IsInstalledProgram(strProgramPath),
                       CPathEnvironment::FromProcess());
}

bool PrepareUserConfig(const CPaths& paths, std::string& strNotice, std::string& strError)
{
    strNotice.clear();
    struct stat st = {};
    // Three early successes: a portable program, a configuration already present, or no packaged
    // example. lstat counts even a dangling symbolic link as present, so it is never overwritten.
    if (!paths.bInstalled || ::lstat(paths.strConfig.c_str(), &st) == 0 ||
        ::stat(paths.strPackagedConfig.c_str(), &st) != 0)
        return true;
    std::string strData;
    // The example is read before any folder is made, so a failed read creates nothing.
    if (!ReadBounded(paths.strPackagedConfig, strData, strError))
        return false;
    const std::string strFolder = FolderOf(paths.strConfig);
    if (!MakeFolders(strFolder, strError))
        return false;
    // Written whole before it gets its name, so a program started meanwhile reads the example or
    // nothing, never half of it.
    CPrivateFile file = CPrivateFile::Create(strFolder, 0600, CPrivateFile::Use::Nameable);
    // NameAs gets only the bare file name, the part after the folder and its slash:
    // /home/u/.config/qordal/qordal.ini gives qordal.ini.
    if (!file.IsOpen() || !WriteAll(file.Fd(), strData) ||
        !file.NameAs(paths.strConfig.substr(strFolder.size() + 1))) {
        // The file's own error comes first; otherwise errno from the failed write or sync explains
        // it.
        strError = "Cannot write " + paths.strConfig + ": " +
                   (file.Error() != 0 ? file.ErrorText() : SystemError(errno));
        return false;
    }
    // The notice is set only when the example was actually copied.
    strNotice = FormatString1(IDS_CONFIG_FROM_EXAMPLE, paths.strConfig);
    return true;
}

bool PrepareStateFolder(const CPaths& paths, std::string& strError)
{
    return MakeFolders(paths.strStateFolder, strError);
}
