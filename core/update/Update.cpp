#include "core/update/Update.h"

#include "core/config/Settings.h"
#include "core/platform/FileCapabilities.h"
#include "core/platform/Process.h"
#include "core/platform/UserServices.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "core/update/RestartProtocol.h"
#include "core/update/UpdateSource.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class ECheck { Verified, DownloadFailed, NotVerified };

// Why a signature check failed, as the message to the user says it (%1 the file's name).
unsigned ReasonId(CMinisignVerifier::EResult result)
{
    switch (result) {
    case CMinisignVerifier::EResult::Unreadable:
        return IDS_UPDATE_SIGNATURE_UNREADABLE;
    case CMinisignVerifier::EResult::UnknownKey:
        return IDS_UPDATE_UNKNOWN_KEY;
    case CMinisignVerifier::EResult::Mismatch:
        return IDS_UPDATE_SIGNATURE_MISMATCH;
    case CMinisignVerifier::EResult::Verified:
    case CMinisignVerifier::EResult::CheckFailed:
        break;
    }
    return IDS_UPDATE_CHECK_FAILED;
}

// Empties the folder open as fdFolder (its files only, never following a link) and removes it
// as strPath.
void RemoveFolder(int fdFolder, const std::string& strPath)
{
    const int fdList = ::dup(fdFolder);
    if (DIR* pDir = fdList >= 0 ? ::fdopendir(fdList) : nullptr) {
        while (const dirent* pEntry = ::readdir(pDir))
            ::unlinkat(fdFolder, pEntry->d_name, 0);
        ::closedir(pDir);
    } else if (fdList >= 0) {
        ::close(fdList);
    }
    ::rmdir(strPath.c_str());
}

// A folder of this update's own beside the program ("<base>update-XXXXXX", mode 0700): nothing
// in it can have been prepared by anyone else (a link, a FIFO, a file another update is
// writing), so what the downloads write there is this update's alone. Being in the program's
// folder, its files can be renamed into place. Removed, with what is left in it, at the end.
// It is locked while the update runs, so that the folder of an update that never ended (it was
// killed) can be told from a live one and removed by the next.
class CUpdateFolder
{
public:
    explicit CUpdateFolder(const std::string& strBase)
    {
        RemoveAbandoned(strBase);
        std::string strTemplate = strBase + PREFIX + "XXXXXX";
        if (!::mkdtemp(strTemplate.data()))
            return;
        m_fd = ::open(strTemplate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0)
            m_strPath = strTemplate;
        else
            ::rmdir(strTemplate.c_str());
    }
    ~CUpdateFolder()
    {
        if (!m_strPath.empty())
            RemoveFolder(m_fd, m_strPath);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CUpdateFolder(const CUpdateFolder&) = delete;
    CUpdateFolder& operator=(const CUpdateFolder&) = delete;

    bool IsValid() const { return !m_strPath.empty(); }
    std::string Path(const char* pszName) const { return m_strPath + "/" + pszName; }

private:
    static constexpr const char* PREFIX = "update-";
    // An update's folder younger than this may not be locked yet.
    static constexpr time_t ABANDONED_AFTER = 60;

    // The folders of updates beside this program that nobody holds, left by updates that were
    // killed: ours (by owner), folders (not links), unlocked and not touched for a while.
    static void RemoveAbandoned(const std::string& strBase)
    {
        const std::size_t nSlash = strBase.rfind('/');
        const std::string strFolder =
            nSlash == std::string::npos ? std::string(".") : strBase.substr(0, nSlash);
        const std::string strPrefix =
            (nSlash == std::string::npos ? strBase : strBase.substr(nSlash + 1)) + PREFIX;
        DIR* pDir = ::opendir(strFolder.c_str());
        if (!pDir)
            return;
        while (const dirent* pEntry = ::readdir(pDir)) {
            const std::string strName = pEntry->d_name;
            if (strName.compare(0, strPrefix.size(), strPrefix) != 0)
                continue;
            const std::string strPath = strFolder + "/" + strName;
            const int fd = ::open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st
            {
            };
            if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                ::time(nullptr) - st.st_mtime > ABANDONED_AFTER &&
                ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                RemoveFolder(fd, strPath);
            if (fd >= 0)
                ::close(fd);
        }
        ::closedir(pDir);
    }

    int m_fd = -1;
    std::string m_strPath;
};

// A downloaded file held open from the moment its download ended: it is checked through this
// descriptor and installed only while its name still is this very file, so the bytes checked
// are the bytes installed.
class CHeldFile
{
public:
    CHeldFile() = default;
    ~CHeldFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CHeldFile(const CHeldFile&) = delete;
    CHeldFile& operator=(const CHeldFile&) = delete;

    // A regular file, never followed through a link.
    bool Open(const std::string& strPath)
    {
        m_fd = ::open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st
        {
        };
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
            return true;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    }
    bool IsOpen() const { return m_fd >= 0; }
    // A name for the open file itself, for code that reads files by name.
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

    // Gives the file exactly the permission bits nMode (the umask plays no part) and renames it
    // from strFrom, where it was downloaded, onto strTo.
    bool InstallAs(const std::string& strFrom, const std::string& strTo, mode_t nMode)
    {
        struct stat held
        {
        };
        struct stat named
        {
        };
        return ::fchmod(m_fd, nMode) == 0 && ::fstat(m_fd, &held) == 0 &&
               ::lstat(strFrom.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
               held.st_ino == named.st_ino && ::rename(strFrom.c_str(), strTo.c_str()) == 0;
    }

private:
    int m_fd = -1;
};

// The permission bits of strPath, left as they are when it cannot be read.
bool PermissionBits(const std::string& strPath, mode_t& nMode)
{
    struct stat st
    {
    };
    if (::stat(strPath.c_str(), &st) != 0)
        return false;
    nMode = st.st_mode & 07777;
    return true;
}

// What an update's file must be: its signature's trusted comment says which file it is, so
// that no other file the project signed can stand in for it.
enum class EFile { Configuration, Program };

// Checks a verified file's trusted comment: the configuration must not be older than the one
// last installed, the program must be for this machine and not older than this one. The
// version it names is put in strVersion.
bool CheckComment(EFile file, const std::string& strComment, const std::string& strName,
                  std::string& strVersion, std::string& strReason)
{
    if (file == EFile::Configuration) {
        // A configuration signed long ago must not bring back targets since retired.
        switch (CUpdateSource::CheckConfigComment(
            strComment, CSettings::GetProfileString(CUpdateSource::CONFIG_VERSION_KEY, {}),
            strVersion)) {
        case CUpdateSource::EConfigVersion::Accepted:
            return true;
        case CUpdateSource::EConfigVersion::NotAConfiguration:
            strReason = FormatString1(IDS_UPDATE_NOT_A_CONFIGURATION, strName);
            return false;
        case CUpdateSource::EConfigVersion::Older:
            strReason = FormatString2(IDS_UPDATE_OLDER_CONFIGURATION, strName, strVersion);
            return false;
        }
        return false;
    }
    // A program signed long ago, with faults fixed since, must not come back; nor may one built
    // for another machine.
    const std::string strMachine = GetMachineName();
    std::string strOfferedMachine;
    switch (CUpdateSource::CheckProgramComment(strComment, QORDAL_VERSION_TEXT, strMachine,
                                               strVersion, strOfferedMachine)) {
    case CUpdateSource::EProgramVersion::Accepted:
        return true;
    case CUpdateSource::EProgramVersion::NotAVersion:
        strReason = FormatString1(IDS_UPDATE_NOT_A_VERSION, strName);
        return false;
    case CUpdateSource::EProgramVersion::Older:
        strReason = FormatString2(IDS_UPDATE_OLDER_VERSION, strName, strVersion);
        return false;
    case CUpdateSource::EProgramVersion::OtherMachine:
        strReason = FormatString2(IDS_UPDATE_OTHER_MACHINE, strName, strMachine);
        return false;
    }
    return false;
}

// Fetches the signature of strUrl, just downloaded into strPath and held open, and checks the
// held file with it. NotVerified comes with the reason in strReason; a verified file's version
// is put in strVersion.
ECheck FetchAndCheck(IUpdateView& view, const CUpdateSource& source, const CHeldFile& held,
                     const std::string& strPath, const std::string& strUrl,
                     const std::string& strName, EFile file, std::string& strVersion,
                     std::string& strReason)
{
    const std::string strSignaturePath = strPath + ".minisig";
    const IUpdateView::EFetched fetched =
        view.Download(CUpdateSource::SignatureUrl(strUrl), strSignaturePath, true);
    if (fetched != IUpdateView::EFetched::Stored) {
        DeleteFile(strSignaturePath);
        if (fetched == IUpdateView::EFetched::Failed)
            return ECheck::DownloadFailed;
        strReason = FormatString1(IDS_UPDATE_SIGNATURE_MISSING, strName);
        return ECheck::NotVerified;
    }

    // Hashing a program takes long enough to freeze the window.
    std::string strComment;
    CMinisignVerifier::EResult result = CMinisignVerifier::EResult::CheckFailed;
    view.RunLong(
        [&] { result = source.Verifier().VerifyFile(held.Path(), strSignaturePath, strComment); });
    DeleteFile(strSignaturePath);
    if (result != CMinisignVerifier::EResult::Verified) {
        strReason = FormatString1(ReasonId(result), strName);
        return ECheck::NotVerified;
    }
    return CheckComment(file, strComment, strName, strVersion, strReason) ? ECheck::Verified
                                                                          : ECheck::NotVerified;
}

// Downloads strUrl into strPath, holds the file open and checks its signature. Anything but a
// verified file is deleted; an unverifiable one is told to the user with message
// nNotVerifiedId.
bool DownloadVerified(IUpdateView& view, const CUpdateSource& source, const std::string& strPath,
                      const std::string& strUrl, const std::string& strName, EFile file,
                      std::string& strVersion, CHeldFile& held, unsigned nNotVerifiedId)
{
    // A failure has been reported by the view, and a cancel needs no word; what was written
    // is of no use, unverified.
    if (view.Download(strUrl, strPath, false) != IUpdateView::EFetched::Stored) {
        DeleteFile(strPath);
        return false;
    }
    std::string strReason;
    const ECheck check = held.Open(strPath) ? FetchAndCheck(view, source, held, strPath, strUrl,
                                                            strName, file, strVersion, strReason)
                                            : ECheck::DownloadFailed;
    if (check == ECheck::Verified)
        return true;
    DeleteFile(strPath);
    if (check == ECheck::NotVerified)
        view.Tell(FormatString1(nNotVerifiedId, strReason), MB_ICONSTOP);
    else if (!held.IsOpen())
        view.Tell(LoadString(IDS_UPDATE_ERROR), MB_ICONSTOP);
    return false;
}

// Text as one word of a shell command line: as it is when nothing in it is special there, else
// in single quotes.
std::string ShellQuoted(const std::string& strText)
{
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string("_+,./-=").find(c) != std::string::npos;
    };
    if (!strText.empty() && std::all_of(strText.begin(), strText.end(), plain))
        return strText;
    std::string strQuoted = "'";
    for (char c : strText)
        strQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strQuoted + "'";
}

} // namespace

bool RunUpdate(IUpdateView& view, const CUpdateSource& source, const std::string& strBase,
               const std::string& strProgram)
{
    // A leftover of an update by an earlier version, which downloaded beside the program.
    DeleteFile(strBase + "~in");

    const CUpdateFolder folder(strBase);
    if (!folder.IsValid()) {
        view.Tell(LoadString(IDS_UPDATE_ERROR), MB_ICONSTOP);
        return false;
    }

    const std::string strTemp = folder.Path("~in");
    std::string strConfigVersion;
    CHeldFile config;
    if (!DownloadVerified(view, source, strTemp, source.ConfigUrl(), CUpdateSource::CONFIG_NAME,
                          EFile::Configuration, strConfigVersion, config, IDS_UPDATE_NOT_VERIFIED))
        return false;
    // Renamed into place, never written there, so the configuration is never seen half-written;
    // it keeps the permission bits of the one it replaces. One that cannot be installed leaves
    // the old configuration and does not stop the update; the version is remembered only for a
    // configuration that was installed.
    const std::string strConfig = strBase + "ini";
    mode_t nConfigMode = 0644;
    PermissionBits(strConfig, nConfigMode);
    const bool bConfigInstalled = config.InstallAs(strTemp, strConfig, nConfigMode);
    if (bConfigInstalled)
        CSettings::WriteProfileString(CUpdateSource::CONFIG_VERSION_KEY, strConfigVersion);

    std::string strProgramVersion;
    CHeldFile program;
    if (!DownloadVerified(view, source, folder.Path("new"), source.ProgramUrl(),
                          CUpdateSource::ProgramName(), EFile::Program, strProgramVersion, program,
                          bConfigInstalled ? IDS_UPDATE_PROGRAM_NOT_VERIFIED
                                           : IDS_UPDATE_NOT_VERIFIED))
        return false;
    // Only the verified program becomes executable, with exactly the running program's bits,
    // and takes the place of an earlier "new" without a question.
    mode_t nProgramMode = 0;
    if (!PermissionBits(strProgram, nProgramMode) ||
        !program.InstallAs(folder.Path("new"), strBase + "new", nProgramMode)) {
        view.Tell(LoadString(IDS_UPDATE_ERROR), MB_ICONSTOP);
        return false;
    }
    return true;
}

bool LaunchUpdatedProgram(IUpdateView& view, const std::string& strBase,
                          const std::string& strProgram)
{
    // Restart step 1 writes the program anew, and a new file has no capabilities: whoever gave
    // them (for ping without ping_group_range) must give them again.
    const std::string strCapabilities = GetFileCapabilities(strProgram);
    if (!strCapabilities.empty())
        view.Tell(FormatString2(IDS_UPDATE_CAPABILITIES_LOST, ShellQuoted(strCapabilities),
                                ShellQuoted(strProgram)),
                  MB_ICONINFORMATION);
    // The launched updater waits for this process to end before it replaces the program.
    if (CreateProcess(Restart1Arguments(strBase, GetCurrentProcessId(), strProgram)))
        return true;
    // Not an executable for this computer after all: it must not be left to be run.
    DeleteFile(strBase + "new");
    view.Tell(LoadString(IDS_UPDATE_CANNOT_START), MB_ICONSTOP);
    return false;
}
