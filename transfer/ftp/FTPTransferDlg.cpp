/*
 * Runs one FTP download or upload for the shared transfer dialog. OnInitDialog opens the local
 * file on the UI thread and starts the worker through TransferThreadProc, which calls Transfer.
 * Transfer opens or reuses the session and connection, installs the status callback, learns the
 * size, may ask about replacing a remote file and may send a resume offset. It then copies blocks
 * of up to 1024 bytes with throttling and progress. Each exit from Transfer goes through
 * EndTransfer or FailTransfer, which put back the earlier status callback before posting the done
 * message; CloseHandles comes after the worker has ended.
 */
#include "transfer/ftp/FTPTransferDlg.h"

#include "platform/LastError.h"
#include "platform/Tick.h"
#include "platform/UserServices.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "transfer/ftp/FtpCommandImport.h"

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>

namespace {
// Listing and opening the remote file both fetch from the server and write nothing to the cache.
constexpr DWORD kFindFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
// The FTP reply code with which a server accepts a REST offset and waits for the transfer command.
constexpr int kReplyResumeAccepted = 350;

// The server's last reply on this thread, as the library keeps it.
std::string LastResponseText()
{
    DWORD dwError = 0;
    DWORD dwLength = 0;
    // This call has no buffer and only learns the reply's length; its result is not checked.
    InternetGetLastResponseInfo(&dwError, nullptr, &dwLength);
    // The extra byte holds the terminating null, which is cut off again below at the first null.
    std::string strText(dwLength + 1, '\0');
    DWORD dwBufferLength = dwLength + 1;
    if (!InternetGetLastResponseInfo(&dwError, strText.data(), &dwBufferLength))
        return std::string();
    strText.resize(std::strlen(strText.c_str()));
    return strText;
}
} // namespace

// IDS_FTP_OFFSET picks the FTP copy of the progress strings, and true asks for a 0..100 percentage
// bar.
CFTPTransferDlg::CFTPTransferDlg(QWidget* pParent) : CTransferDlgBase(pParent, IDS_FTP_OFFSET, true)
{
}

CFTPTransferDlg::~CFTPTransferDlg()
{
    OnDestroy();
}

void CFTPTransferDlg::OnInitDialog()
{
    // Read on the UI thread; the worker later hands it to InternetOpen as the agent name.
    m_strAppName = QCoreApplication::applicationName().toStdString();
    if (!m_bDownload)
        setWindowTitle(QString::fromStdString(LoadString(IDS_FTPTRANSFER_UPLOAD_TITLE)));

    // On failure OpenDownloadFile has shown why and ended the dialog, so no worker is started.
    if (m_bDownload) {
        if (!OpenDownloadFile(m_strLocalFile, m_dwResumeOffset, m_bPromptOverwrite,
                              IDS_FTPTRANSFER_OK_TO_OVERWRITE, IDS_FTPTRANSFER_FAIL_LOCALFILE_OPEN,
                              IDS_FTPTRANSFER_FAIL_FILE_SEEK))
            return;
    } else {
        // A resumed upload sends what the server does not have yet: the file from the offset.
        int nOsError = 0;
        const bool bOpened =
            m_file.Open(m_strLocalFile, CLocalFile::modeRead | CLocalFile::shareDenyWrite);
        // The seek is tried only when resuming. A seek failure shows the OS error that Seek gave;
        // an open failure shows the last error.
        if (!bOpened || (m_dwResumeOffset != 0 && !m_file.Seek(m_dwResumeOffset, nOsError))) {
            const DWORD dwError = bOpened ? static_cast<DWORD>(nOsError) : GetLastError();
            UserServices().MessageBox(
                this,
                FormatString1(IDS_FTPTRANSFER_FAIL_LOCALFILE_OPEN_UPLOAD, ErrorNumberText(dwError)),
                MB_OK);
            EndDialog(IDCANCEL);
            return;
        }
    }

    // The file line names the remote file and the server. If no thread can be made, StartTransfer
    // ends the dialog silently.
    StartTransfer(
        FormatString2(m_bDownload ? IDS_FTPTRANSFER_FILESTATUS : IDS_FTPTRANSFER_UPLOAD_FILESTATUS,
                      m_strRemoteFile, m_strServer),
        &TransferThreadProc);
}

unsigned CFTPTransferDlg::TransferThreadProc(void* pParam)
{
    // pParam is the dialog that StartTransfer passed.
    static_cast<CFTPTransferDlg*>(pParam)->Transfer();
    return 0;
}

void CFTPTransferDlg::CloseHandles()
{
    // Transfer itself closes and clears an upload's remote handle after the copy, so an open
    // handle here comes from a download or an early exit.
    if (m_hFtpFile) {
        InternetCloseHandle(m_hFtpFile);
        m_hFtpFile = nullptr;
    }
    // With a caller's connection, its session and connection stay open. The fields are cleared
    // either way.
    if (!m_bUseCallerConnection) {
        if (m_hConnection)
            InternetCloseHandle(m_hConnection);
        if (m_hInternet)
            InternetCloseHandle(m_hInternet);
    }
    m_hConnection = nullptr;
    m_hInternet = nullptr;
}

LPARAM CFTPTransferDlg::OnAskOverwrite(WPARAM, LPARAM)
{
    // Reached from the worker through SendToUiThread: 1 means replace, 0 means keep.
    return UserServices().MessageBox(
               this, FormatString1(IDS_FTPTRANSFER_OK_TO_OVERWRITE, m_strRemoteFile), MB_YESNO) ==
                   IDYES
               ? 1
               : 0;
}

void CFTPTransferDlg::RestoreCallback()
{
    // Also when there was none before: a caller's session must not keep calling into this
    // dialog once it is gone.
    if (m_bCallbackSet) {
        // This puts back whatever callback the session had before, which may be none.
        InternetSetStatusCallback(m_hInternet, m_pfnPreviousCallback);
        m_bCallbackSet = false;
    }
}

void CFTPTransferDlg::EndTransfer(WPARAM wParam)
{
    RestoreCallback();
    PostTransferDone(wParam);
}

void CFTPTransferDlg::FailTransfer(const std::string& strError)
{
    RestoreCallback();
    m_strError = strError;
    // A failed download never leaves a local file behind, a resumed one included.
    if (m_bDownload) {
        m_file.Close();
        CLocalFile::Remove(m_strLocalFile);
    }
    // Posted with 1, the same value used when the user declines to replace the remote file, in
    // which case m_strError is empty.
    PostTransferDone(1);
}

void CFTPTransferDlg::ReportError(unsigned nID, DWORD dwError)
{
    // Passing 0 means that the last error is read here, before any later call can change it.
    if (dwError == 0)
        dwError = GetLastError();
    // The server's own words explain an extended error better than its number.
    const std::string strInsert = dwError == ERROR_INTERNET_EXTENDED_ERROR
                                      ? "\n" + LastResponseText()
                                      : ErrorNumberText(dwError);
    FailTransfer(FormatString1(nID, strInsert));
}

bool CFTPTransferDlg::SendResumeRequest(std::string& strError)
{
    // FtpCommand is reached only through g_ftpCommandImport; without it a resume cannot be
    // requested.
    if (!g_ftpCommandImport.m_pfnFtpCommandA) {
        strError = LoadString(IDS_FTPTRANSFER_NO_FTPCOMMAND);
        return false;
    }
    // A resume offset of 4096 sends "REST 4096"; false means the command expects no data
    // connection.
    const std::string strCommand = "REST " + std::to_string(m_dwResumeOffset);
    if (!g_ftpCommandImport.m_pfnFtpCommandA(m_hConnection, false, FTP_TRANSFER_TYPE_BINARY,
                                             strCommand.c_str(), nullptr, nullptr)) {
        strError = FormatString1(IDS_FTPTRANSFER_FAIL_RESUME, ErrorNumberText(GetLastError()));
        return false;
    }
    const std::string strReply = LastResponseText();
    // atoi reads the leading reply code, so "350 Restarting at 4096" gives 350. Any other code,
    // including 0 from text that does not parse, is reported along with the server's reply.
    if (std::atoi(strReply.c_str()) == kReplyResumeAccepted)
        return true;
    strError = FormatString1(IDS_FTPTRANSFER_RESUME_NOT_SUPPORTED, strReply);
    return false;
}

void CFTPTransferDlg::Transfer()
{
    // A call the user's cancel ended is no failure to report: the run stops as at any other
    // checkpoint.
    const auto fail = [this](unsigned nID) {
        // m_bAbort is the flag handed to InternetSetAbortFlag, so a cancel can make a library call
        // fail.
        if (m_bAbort)
            EndTransfer(0);
        else
            ReportError(nID, 0);
    };
    if (!m_bUseCallerConnection) {
        // Preconfigured settings win over the proxy, and the proxy wins over direct access; only
        // the proxy mode passes m_strProxy.
        const DWORD dwAccess = m_bUsePreconfig ? INTERNET_OPEN_TYPE_PRECONFIG
                               : m_bUseProxy   ? INTERNET_OPEN_TYPE_PROXY
                                               : INTERNET_OPEN_TYPE_DIRECT;
        const bool bProxy = dwAccess == INTERNET_OPEN_TYPE_PROXY;
        m_hInternet = InternetOpen(m_strAppName.c_str(), dwAccess,
                                   bProxy ? m_strProxy.c_str() : nullptr, nullptr, 0);
        if (!m_hInternet)
            return ReportError(IDS_FTPTRANSFER_GENERIC_ERROR, 0);
        // Cancel ends whatever call the worker waits in, not only the wait between calls.
        InternetSetAbortFlag(m_hInternet, &m_bAbort);
        if (m_bAbort)
            return EndTransfer(0);
    }

    // With a caller's connection, this is the caller's session. Its earlier callback is saved for
    // RestoreCallback.
    m_pfnPreviousCallback = InternetSetStatusCallback(m_hInternet, &StatusCallback);
    if (m_pfnPreviousCallback == INTERNET_INVALID_STATUS_CALLBACK)
        return ReportError(IDS_FTPTRANSFER_GENERIC_ERROR, 0);
    // The flag is set only after success, so RestoreCallback never installs the invalid-callback
    // marker.
    m_bCallbackSet = true;
    if (m_bAbort)
        return EndTransfer(0);

    // Every text here goes to the server inside a command line.
    for (const std::string* pText :
         {&m_strServer, &m_strUserName, &m_strPassword, &m_strRemoteFile})
        if (!InternetIsValidText(*pText))
            return ReportError(pText == &m_strRemoteFile ? IDS_FTPTRANSFER_FAIL_OPEN_FILE
                                                         : IDS_FTPTRANSFER_FAIL_CONNECT_SERVER,
                               0);

    if (!m_bUseCallerConnection) {
        const bool bUser = !m_strUserName.empty();
        // Passing this as the context lets StatusCallback route the connection's events to the
        // dialog. Without a user name, both user and password go as null.
        m_hConnection = InternetConnect(
            m_hInternet, m_strServer.c_str(), m_nPort, bUser ? m_strUserName.c_str() : nullptr,
            bUser ? m_strPassword.c_str() : nullptr, INTERNET_SERVICE_FTP,
            m_bPassive ? INTERNET_FLAG_PASSIVE : 0, this);
        if (!m_hConnection)
            return fail(IDS_FTPTRANSFER_FAIL_CONNECT_SERVER);
        if (m_bAbort)
            return EndTransfer(0);
    }

    PlayAnimation();
    SetStatus(IDS_FTPTRANSFER_GETTING_FILE_INFORMATION);

    DWORD dwFileSize = 0;
    std::uint64_t nListedSize = 0;
    bool bSizeKnown = false;
    if (m_bDownload) {
        // A server that lists nothing is no failure: the transfer runs without a size.
        FTP_FIND_DATA findData;
        // Only the first match's size is used, and the search handle is closed at once.
        if (HINTERNET hFind = FtpFindFirstFile(m_hConnection, m_strRemoteFile.c_str(), &findData,
                                               kFindFlags, this)) {
            // dwFileSize keeps the low 32 bits for the display, and nListedSize keeps the full
            // size for the check after the copy.
            dwFileSize = findData.nFileSizeLow;
            nListedSize = (std::uint64_t{findData.nFileSizeHigh} << 32) | findData.nFileSizeLow;
            bSizeKnown = true;
            InternetCloseHandle(hFind);
        }
    } else {
        std::uint64_t nLength = 0;
        int nOsError = 0;
        if (!m_file.GetLength(nLength, nOsError))
            return ReportError(IDS_FTPTRANSFER_ERROR_READFILE, static_cast<DWORD>(nOsError));
        // A length past 4 GiB keeps only its low 32 bits, and the percentage and bar use that
        // value.
        dwFileSize = static_cast<DWORD>(nLength);
        bSizeKnown = true;
    }
    if (m_bAbort)
        return EndTransfer(0);

    // Only an upload that prompts looks for an existing remote file; a failed listing counts as no
    // file.
    if (!m_bDownload && m_bPromptOverwrite) {
        FTP_FIND_DATA findData;
        if (HINTERNET hFind = FtpFindFirstFile(m_hConnection, m_strRemoteFile.c_str(), &findData,
                                               kFindFlags, this)) {
            InternetCloseHandle(hFind);
            LPARAM nReplace = 0;
            // The question runs on the UI thread while the worker waits for the answer.
            SendToUiThread(this, [&] { nReplace = OnAskOverwrite(0, 0); });
            if (nReplace == 0) {
                // Declining is no error: the run ends with an empty message and wParam 1.
                m_strError.clear();
                return EndTransfer(1);
            }
        }
    }
    if (m_bAbort)
        return EndTransfer(0);

    // REST goes out before the remote file is opened, so the server applies the offset to this
    // transfer.
    if (m_dwResumeOffset != 0) {
        std::string strError;
        if (!SendResumeRequest(strError))
            return m_bAbort ? EndTransfer(0) : FailTransfer(strError);
    }

    // The transfer type follows m_bBinary, with the same no-cache flags as the listing.
    m_hFtpFile = FtpOpenFile(
        m_hConnection, m_strRemoteFile.c_str(), m_bDownload ? GENERIC_READ : GENERIC_WRITE,
        kFindFlags | (m_bBinary ? FTP_TRANSFER_TYPE_BINARY : FTP_TRANSFER_TYPE_ASCII), this);
    if (!m_hFtpFile)
        return fail(IDS_FTPTRANSFER_FAIL_OPEN_FILE);
    if (m_bAbort)
        return EndTransfer(0);

    SetStatus(m_bDownload ? IDS_FTPTRANSFER_RETREIVEING_FILE : IDS_FTPTRANSFER_UPLOADING_FILE);
    const DWORD dwStart = GetTickCount();
    // dwLastTick starts equal to dwStart. TakeAverageRate relies on this to tell that no rate
    // sample was taken.
    DWORD dwLastTick = dwStart;
    DWORD dwMoved = 0;
    DWORD dwLastMoved = 0;
    std::uint64_t nMoved = 0; // the whole count, past the 32 bits of the display's
    int nLastPercent = 0;
    char buffer[1024];
    DWORD dwCount = 0;
    do {
        if (m_bDownload) {
            if (!InternetReadFile(m_hFtpFile, buffer, sizeof buffer, &dwCount)) {
                if (m_bAbort)
                    break;
                return ReportError(IDS_FTPTRANSFER_ERROR_READFILE, 0);
            }
            // Reading zero bytes marks the end of the remote data.
            if (dwCount == 0 || m_bAbort)
                break;
            int nOsError = 0;
            if (!m_file.Write(buffer, dwCount, nOsError))
                return ReportError(IDS_FTPTRANSFER_ERROR_READFILE, static_cast<DWORD>(nOsError));
            // A download throttles after writing, on the count from before this block. An upload
            // throttles after the block has been counted.
            Throttle(dwStart, dwMoved);
            dwMoved += dwCount;
            // This 64-bit count feeds only the check for a cut file after the loop.
            nMoved += dwCount;
            UpdateProgress(dwStart, dwLastTick, dwMoved, dwLastMoved, nLastPercent, bSizeKnown,
                           dwFileSize);
        } else {
            int nOsError = 0;
            if (!m_file.Read(buffer, sizeof buffer, dwCount, nOsError))
                return ReportError(IDS_FTPTRANSFER_ERROR_READFILE, static_cast<DWORD>(nOsError));
            if (dwCount == 0)
                break;
            DWORD dwWritten = 0;
            if (!InternetWriteFile(m_hFtpFile, buffer, dwCount, &dwWritten)) {
                if (m_bAbort)
                    break;
                return ReportError(IDS_FTPTRANSFER_ERROR_WRITEFILE, 0);
            }
            if (dwWritten != 0 && !m_bAbort) {
                dwMoved += dwWritten;
                UpdateProgress(dwStart, dwLastTick, dwMoved, dwLastMoved, nLastPercent, bSizeKnown,
                               dwFileSize);
            }
            Throttle(dwStart, dwMoved);
        }
    } while (dwCount != 0 && !m_bAbort);

    // A server may end the data early and still report success: fewer bytes than it announced
    // is a cut file. (More is fine: its size may be stale. ASCII type changes line ends, and
    // with them the count.)
    if (m_bDownload && !m_bAbort && bSizeKnown && m_bBinary &&
        m_dwResumeOffset + nMoved < nListedSize) {
        // The library reported no error, so one is set for ReportError to show. For example, a
        // download resumed at 1000 that then gets 3000 bytes, with 5000 listed, has 4000 < 5000
        // and fails.
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return ReportError(IDS_FTPTRANSFER_ERROR_READFILE, 0);
    }
    // The last writes may still wait in the file's buffer: a failure there fails the download.
    int nOsError = 0;
    if (m_bDownload && !m_bAbort && !m_file.Flush(nOsError))
        return ReportError(IDS_FTPTRANSFER_ERROR_READFILE, static_cast<DWORD>(nOsError));
    m_file.Close();
    // A cancelled download's partial file is deleted, and so is a resumed one.
    if (m_bAbort && m_bDownload)
        CLocalFile::Remove(m_strLocalFile);
    // An upload is complete only once the server accepted its end, which closing the remote
    // file waits for: do that here, where the verdict can still be reported and no window
    // waits on the network.
    if (!m_bDownload) {
        // Closing the upload's remote handle returns the server's verdict on the stored file.
        const bool bStored = InternetCloseHandle(m_hFtpFile);
        m_hFtpFile = nullptr;
        if (!bStored && !m_bAbort)
            return ReportError(IDS_FTPTRANSFER_ERROR_WRITEFILE, 0);
    }
    // Only a completed run may replace the rate with the whole transfer's average.
    if (!m_bAbort)
        TakeAverageRate(dwStart, dwLastTick, dwMoved);
    EndTransfer(0);
}

void CFTPTransferDlg::OnStatusCallback(HINTERNET, DWORD dwInternetStatus, void* pStatusInformation,
                                       DWORD)
{
    // Only these four connection events reach the status line; any other event changes nothing.
    static const std::pair<DWORD, unsigned> statusTexts[] = {
        {INTERNET_STATUS_RESOLVING_NAME, IDS_FTPTRANSFER_RESOLVING_NAME},
        {INTERNET_STATUS_NAME_RESOLVED, IDS_FTPTRANSFER_RESOLVED_NAME},
        {INTERNET_STATUS_CONNECTING_TO_SERVER, IDS_FTPTRANSFER_CONNECTING},
        {INTERNET_STATUS_CONNECTED_TO_SERVER, IDS_FTPTRANSFER_CONNECTED},
    };
    ShowStatusEvent(statusTexts, dwInternetStatus, pStatusInformation);
}
