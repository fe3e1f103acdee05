#include "core/transfer/ftp/FtpTransfer.h"

#include "core/platform/InetErrors.h"
#include "core/platform/LastError.h"
#include "core/platform/Tick.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
constexpr DWORD kFindFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
constexpr int kReplyResumeAccepted = 350;

// The server's last reply on this thread, as the library keeps it.
std::string LastResponseText()
{
    DWORD dwError = 0;
    DWORD dwLength = 0;
    InternetGetLastResponseInfo(&dwError, nullptr, &dwLength);
    std::string strText(dwLength + 1, '\0');
    DWORD dwBufferLength = dwLength + 1;
    if (!InternetGetLastResponseInfo(&dwError, strText.data(), &dwBufferLength))
        return std::string();
    strText.resize(std::strlen(strText.c_str()));
    return strText;
}
} // namespace

CFtpTransfer::CFtpTransfer(CFtpTransferSettings& settings, ITransferEvents& events,
                           const std::atomic<bool>& bAbort)
    : CTransferWorker(events, bAbort, IDS_FTP_OFFSET), m_settings(settings),
      m_strAgent(QCoreApplication::applicationName().toStdString())
{
}

CFtpTransfer::~CFtpTransfer()
{
    CloseHandles();
}

bool CFtpTransfer::Prepare()
{
    const CFtpTransferSettings& s = m_settings;
    if (s.m_bDownload)
        return OpenDownloadFile(s.m_strLocalFile, s.m_dwResumeOffset, s.m_bPromptOverwrite,
                                s.m_bPrivateFile, IDS_FTPTRANSFER_OK_TO_OVERWRITE,
                                IDS_FTPTRANSFER_FAIL_LOCALFILE_OPEN,
                                IDS_FTPTRANSFER_FAIL_FILE_SEEK);
    // A resumed upload sends what the server does not have yet: the file from the offset.
    int nOsError = 0;
    const bool bOpened =
        m_file.Open(s.m_strLocalFile, CLocalFile::modeRead | CLocalFile::shareDenyWrite);
    if (!bOpened || (s.m_dwResumeOffset != 0 && !m_file.Seek(s.m_dwResumeOffset, nOsError))) {
        const DWORD dwError = bOpened ? static_cast<DWORD>(nOsError) : GetLastError();
        Fail(FormatString1(IDS_FTPTRANSFER_FAIL_LOCALFILE_OPEN_UPLOAD, ErrorNumberText(dwError)));
        return false;
    }
    return true;
}

std::string CFtpTransfer::FileLine() const
{
    return FormatString2(m_settings.m_bDownload ? IDS_FTPTRANSFER_FILESTATUS
                                                : IDS_FTPTRANSFER_UPLOAD_FILESTATUS,
                         m_settings.m_strRemoteFile, m_settings.m_strServer);
}

void CFtpTransfer::CloseHandles()
{
    if (m_hFtpFile) {
        InternetCloseHandle(m_hFtpFile);
        m_hFtpFile = nullptr;
    }
    if (!m_settings.m_bUseCallerConnection) {
        if (m_settings.m_hConnection)
            InternetCloseHandle(m_settings.m_hConnection);
        if (m_settings.m_hInternet)
            InternetCloseHandle(m_settings.m_hInternet);
        m_settings.m_hConnection = nullptr;
        m_settings.m_hInternet = nullptr;
    }
}

void CFtpTransfer::RestoreCallback()
{
    // Also when there was none before: a caller's session must not keep calling into this
    // transfer once it is gone.
    if (m_bCallbackSet) {
        InternetSetStatusCallback(m_settings.m_hInternet, m_pfnPreviousCallback);
        m_bCallbackSet = false;
    }
}

void CFtpTransfer::FailTransfer(const std::string& strError, const std::string& strDetail)
{
    RestoreCallback();
    Fail(strError, strDetail);
    // A failed download never leaves a local file behind, a resumed one included.
    if (m_settings.m_bDownload)
        DropLocalFile();
}

void CFtpTransfer::ReportError(unsigned nID, DWORD dwError)
{
    if (dwError == 0)
        dwError = GetLastError();
    // The server's own words explain an extended error better than its number.
    const bool bReply = dwError == ERROR_INTERNET_EXTENDED_ERROR;
    const std::string strReply = bReply ? LastResponseText() : std::string();
    const std::string strInsert = bReply ? "\n" + strReply : ErrorNumberText(dwError);
    const std::string strHost = m_settings.m_strServer;
    FailTransfer(FormatString1(nID, strInsert),
                 bReply && !strReply.empty()
                     ? "FTP server " + strHost + " replied: " + strReply
                     : InetErrorText(dwError, strHost, m_settings.m_nIpVersion));
}

void CFtpTransfer::SetStatus(unsigned nID)
{
    m_events.SetStatus(LoadString(nID));
}

bool CFtpTransfer::SendResumeRequest(std::uint64_t nOffset, std::string& strError)
{
    const std::string strCommand = "REST " + std::to_string(nOffset);
    if (!FtpCommand(m_settings.m_hConnection, false, FTP_TRANSFER_TYPE_BINARY, strCommand.c_str(),
                    nullptr, nullptr)) {
        strError = FormatString1(IDS_FTPTRANSFER_FAIL_RESUME, ErrorNumberText(GetLastError()));
        return false;
    }
    const std::string strReply = LastResponseText();
    if (std::atoi(strReply.c_str()) == kReplyResumeAccepted)
        return true;
    strError = FormatString1(IDS_FTPTRANSFER_RESUME_NOT_SUPPORTED, strReply);
    return false;
}

void CFtpTransfer::StopRun()
{
    // A run that stopped, by the abort flag or by a declined question, hands the session's
    // callback back as a failure does.
    RestoreCallback();
    Stop();
}

bool CFtpTransfer::GoesOn()
{
    if (!Aborted())
        return true;
    StopRun();
    return false;
}

void CFtpTransfer::FailCall(unsigned nID)
{
    // A call the user's cancel ended is no failure to report: the run stops as at any other
    // checkpoint.
    if (Aborted())
        StopRun();
    else
        ReportError(nID, 0);
}

bool CFtpTransfer::Connect()
{
    CFtpTransferSettings& s = m_settings;
    if (!s.m_bUseCallerConnection) {
        const DWORD dwAccess = s.m_bUsePreconfig ? INTERNET_OPEN_TYPE_PRECONFIG
                               : s.m_bUseProxy   ? INTERNET_OPEN_TYPE_PROXY
                                                 : INTERNET_OPEN_TYPE_DIRECT;
        const bool bProxy = dwAccess == INTERNET_OPEN_TYPE_PROXY;
        s.m_hInternet = InternetOpen(m_strAgent.c_str(), dwAccess,
                                     bProxy ? s.m_strProxy.c_str() : nullptr, nullptr, 0);
        if (!s.m_hInternet) {
            ReportError(IDS_FTPTRANSFER_GENERIC_ERROR, 0);
            return false;
        }
        // Cancel ends whatever call the transfer waits in, not only the wait between calls.
        InternetSetAbortFlag(s.m_hInternet, &m_bAbort);
        InternetSetIpVersion(s.m_hInternet, s.m_nIpVersion);
        InternetSetInterface(s.m_hInternet, s.m_strInterface);
        InternetSetReceiveBuffer(s.m_hInternet, s.m_dwReceiveBuffer);
        if (Aborted()) {
            Stop();
            return false;
        }
    }

    m_pfnPreviousCallback = InternetSetStatusCallback(s.m_hInternet, &StatusCallback);
    if (m_pfnPreviousCallback == INTERNET_INVALID_STATUS_CALLBACK) {
        ReportError(IDS_FTPTRANSFER_GENERIC_ERROR, 0);
        return false;
    }
    m_bCallbackSet = true;
    if (!GoesOn())
        return false;

    // Every text here goes to the server inside a command line.
    for (const std::string* pText :
         {&s.m_strServer, &s.m_strUserName, &s.m_strPassword, &s.m_strRemoteFile}) {
        if (!InternetIsValidText(*pText)) {
            ReportError(pText == &s.m_strRemoteFile ? IDS_FTPTRANSFER_FAIL_OPEN_FILE
                                                    : IDS_FTPTRANSFER_FAIL_CONNECT_SERVER,
                        0);
            return false;
        }
    }

    if (!s.m_bUseCallerConnection) {
        const bool bUser = !s.m_strUserName.empty();
        s.m_hConnection = InternetConnect(
            s.m_hInternet, s.m_strServer.c_str(), s.m_nPort,
            bUser ? s.m_strUserName.c_str() : nullptr, bUser ? s.m_strPassword.c_str() : nullptr,
            INTERNET_SERVICE_FTP, s.m_bPassive ? INTERNET_FLAG_PASSIVE : 0, this);
        if (!s.m_hConnection) {
            FailCall(IDS_FTPTRANSFER_FAIL_CONNECT_SERVER);
            return false;
        }
        if (!GoesOn())
            return false;
    }
    return true;
}

bool CFtpTransfer::FindSize(std::uint64_t& nFileSize, bool& bSizeKnown)
{
    CFtpTransferSettings& s = m_settings;
    nFileSize = 0;
    bSizeKnown = false;
    if (s.m_bDownload) {
        // A server that lists nothing is no failure: the transfer runs without a size.
        FTP_FIND_DATA findData;
        if (HINTERNET hFind = FtpFindFirstFile(s.m_hConnection, s.m_strRemoteFile.c_str(),
                                               &findData, kFindFlags, this)) {
            nFileSize = (std::uint64_t{findData.nFileSizeHigh} << 32) | findData.nFileSizeLow;
            bSizeKnown = true;
            InternetCloseHandle(hFind);
        }
    } else {
        int nOsError = 0;
        if (!m_file.GetLength(nFileSize, nOsError)) {
            ReportError(IDS_FTPTRANSFER_ERROR_READFILE, static_cast<DWORD>(nOsError));
            return false;
        }
        bSizeKnown = true;
    }
    if (!GoesOn())
        return false;
    return true;
}

bool CFtpTransfer::MayReplaceRemoteFile()
{
    CFtpTransferSettings& s = m_settings;
    if (!s.m_bDownload && s.m_bPromptOverwrite) {
        FTP_FIND_DATA findData;
        if (HINTERNET hFind = FtpFindFirstFile(s.m_hConnection, s.m_strRemoteFile.c_str(),
                                               &findData, kFindFlags, this)) {
            InternetCloseHandle(hFind);
            if (!m_events.AskOverwrite(
                    FormatString1(IDS_FTPTRANSFER_OK_TO_OVERWRITE, s.m_strRemoteFile))) {
                // Declined: a failure without a text, so nothing more is shown.
                RestoreCallback();
                Fail(std::string());
                return false;
            }
        }
    }
    if (!GoesOn())
        return false;
    return true;
}

bool CFtpTransfer::OpenRemoteFile()
{
    CFtpTransferSettings& s = m_settings;
    if (s.m_dwResumeOffset != 0 || s.m_bPart) {
        const std::uint64_t nOffset = s.m_bPart ? s.m_nPartFirst : s.m_dwResumeOffset;
        std::string strError;
        m_bPartServed = SendResumeRequest(nOffset, strError);
        // The part from byte 0 only asked: without "REST" it is the whole file.
        const bool bAskedOnly = s.m_bPart && nOffset == 0 && !Aborted();
        if (!m_bPartServed && !bAskedOnly) {
            if (Aborted())
                StopRun();
            else
                FailTransfer(strError);
            return false;
        }
        m_bPartServed = m_bPartServed && m_bSizeKnown;
    }

    m_hFtpFile = FtpOpenFile(
        s.m_hConnection, s.m_strRemoteFile.c_str(), s.m_bDownload ? GENERIC_READ : GENERIC_WRITE,
        kFindFlags | (s.m_bBinary ? FTP_TRANSFER_TYPE_BINARY : FTP_TRANSFER_TYPE_ASCII), this);
    if (!m_hFtpFile) {
        FailCall(IDS_FTPTRANSFER_FAIL_OPEN_FILE);
        return false;
    }
    if (!GoesOn())
        return false;
    return true;
}

bool CFtpTransfer::MoveData(DWORD dwStart, DWORD& dwLastTick, bool bSizeKnown,
                            std::uint64_t nFileSize)
{
    CFtpTransferSettings& s = m_settings;
    std::uint64_t nMoved = 0;
    std::uint64_t nLastMoved = 0;
    int nLastPercent = 0;
    DWORD dwCount = 0;
    do {
        if (s.m_bDownload) {
            // Each chunk is read straight into the local file's buffer and kept there only when
            // it is to be written, so the data is not copied once more on its way to the disk.
            int nOsError = 0;
            char* pBuffer = m_file.BeginWrite(kChunk, nOsError);
            if (!pBuffer) {
                FailTransfer(LocalWriteError(nOsError));
                return false;
            }
            const DWORD dwWant =
                m_nStopAfter == 0
                    ? kChunk
                    : static_cast<DWORD>(std::min<std::uint64_t>(kChunk, m_nStopAfter - nMoved));
            if (dwWant == 0)
                break;
            if (!InternetReadFile(m_hFtpFile, pBuffer, dwWant, &dwCount)) {
                if (Aborted())
                    break;
                ReportError(IDS_FTPTRANSFER_ERROR_READFILE, 0);
                return false;
            }
            if (dwCount == 0 || Aborted())
                break;
            m_file.EndWrite(dwCount);
            Throttle(s.m_dblRateLimit, dwStart, nMoved);
            nMoved += dwCount;
            UpdateProgress(dwStart, dwLastTick, nMoved, nLastMoved, nLastPercent, bSizeKnown,
                           nFileSize);
        } else {
            int nOsError = 0;
            char buffer[kChunk];
            if (!m_file.Read(buffer, sizeof buffer, dwCount, nOsError)) {
                ReportError(IDS_FTPTRANSFER_ERROR_READFILE, static_cast<DWORD>(nOsError));
                return false;
            }
            if (dwCount == 0)
                break;
            DWORD dwWritten = 0;
            if (!InternetWriteFile(m_hFtpFile, buffer, dwCount, &dwWritten)) {
                if (Aborted())
                    break;
                ReportError(IDS_FTPTRANSFER_ERROR_WRITEFILE, 0);
                return false;
            }
            if (dwWritten != 0 && !Aborted()) {
                nMoved += dwWritten;
                UpdateProgress(dwStart, dwLastTick, nMoved, nLastMoved, nLastPercent, bSizeKnown,
                               nFileSize);
            }
            Throttle(s.m_dblRateLimit, dwStart, nMoved);
        }
    } while (dwCount != 0 && !Aborted());
    return true;
}

void CFtpTransfer::Transfer()
{
    if (Open())
        Receive();
}

bool CFtpTransfer::Open()
{
    CFtpTransferSettings& s = m_settings;
    if (!Connect())
        return false;

    m_events.PlayAnimation();
    SetStatus(IDS_FTPTRANSFER_GETTING_FILE_INFORMATION);
    if (!FindSize(m_nFileSize, m_bSizeKnown) || !MayReplaceRemoteFile() || !OpenRemoteFile())
        return false;
    SetStatus(s.m_bDownload ? IDS_FTPTRANSFER_RETREIVEING_FILE : IDS_FTPTRANSFER_UPLOADING_FILE);
    return true;
}

void CFtpTransfer::Receive()
{
    CFtpTransferSettings& s = m_settings;
    // A part's size is the bytes it is to bring; past them the data's end is no concern of its.
    std::uint64_t nExpected = s.m_bPart ? m_nFileSize - s.m_nPartFirst : m_nFileSize;
    bool bSizeKnown = m_bSizeKnown;
    if (m_nStopAfter != 0 && (!bSizeKnown || m_nStopAfter < nExpected)) {
        bSizeKnown = true;
        nExpected = m_nStopAfter;
    }
    const DWORD dwStart = StartClock();
    DWORD dwLastTick = dwStart;
    if (!MoveData(dwStart, dwLastTick, bSizeKnown, nExpected))
        return;

    // A server may end the data early and still report success: fewer bytes than it announced
    // is a cut file. (More is fine: its size may be stale. ASCII type changes line ends, and
    // with them the count.)
    if (s.m_bDownload && !Aborted() && bSizeKnown && s.m_bBinary &&
        (s.m_bPart ? 0 : s.m_dwResumeOffset) + Result().nBytes < nExpected) {
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return ReportError(IDS_FTPTRANSFER_ERROR_READFILE, 0);
    }
    // The last writes may still wait in the file's buffer: a failure there fails the download.
    int nOsError = 0;
    if (s.m_bDownload && !Aborted() && !m_file.Flush(nOsError))
        return FailTransfer(LocalWriteError(nOsError));
    m_file.Close();
    if (Aborted() && s.m_bDownload)
        DropLocalFile();
    // An upload is complete only once the server accepted its end, which closing the remote
    // file waits for: do that here, where the verdict can still be reported and no window
    // waits on the network.
    if (!s.m_bDownload) {
        const bool bStored = InternetCloseHandle(m_hFtpFile);
        m_hFtpFile = nullptr;
        if (!bStored && !Aborted())
            return ReportError(IDS_FTPTRANSFER_ERROR_WRITEFILE, 0);
    }
    RestoreCallback();
    Finish(dwStart, dwLastTick, m_hFtpFile);
}

void CFtpTransfer::OnStatusCallback(DWORD dwInternetStatus, const char* pszInformation)
{
    static const std::pair<DWORD, unsigned> statusTexts[] = {
        {INTERNET_STATUS_RESOLVING_NAME, IDS_FTPTRANSFER_RESOLVING_NAME},
        {INTERNET_STATUS_NAME_RESOLVED, IDS_FTPTRANSFER_RESOLVED_NAME},
        {INTERNET_STATUS_CONNECTING_TO_SERVER, IDS_FTPTRANSFER_CONNECTING},
        {INTERNET_STATUS_CONNECTED_TO_SERVER, IDS_FTPTRANSFER_CONNECTED},
    };
    ShowStatusEvent(statusTexts, dwInternetStatus, pszInformation);
}
