#include "core/transfer/http/HttpDownload.h"

#include "core/platform/HttpHeaders.h"
#include "core/platform/InetErrors.h"
#include "core/platform/LastError.h"
#include "core/platform/Tick.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "core/transfer/http/ParseUrl.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
constexpr DWORD kPlainRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE |
                                     INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE;
// The chain must lead to a trusted authority, but a test server whose certificate has expired
// or names another host is still measured.
constexpr DWORD kSecureRequestFlags = kPlainRequestFlags | INTERNET_FLAG_SECURE |
                                      INTERNET_FLAG_IGNORE_CERT_DATE_INVALID |
                                      INTERNET_FLAG_IGNORE_CERT_CN_INVALID;
static_assert(kSecureRequestFlags == 0x84C03100 && kPlainRequestFlags == 0x84400100);
// No certificate fault let through.
constexpr DWORD kStrictSecureRequestFlags = kPlainRequestFlags | INTERNET_FLAG_SECURE;
} // namespace

CHttpDownload::CHttpDownload(CHttpDownloadSettings& settings, ITransferEvents& events,
                             const std::atomic<bool>& bAbort)
    : CTransferWorker(events, bAbort, 0), m_settings(settings),
      m_strAgent(settings.m_strUserAgent.empty() ? QCoreApplication::applicationName().toStdString()
                                                 : settings.m_strUserAgent)
{
}

CHttpDownload::~CHttpDownload()
{
    CloseHandles();
}

bool CHttpDownload::Prepare()
{
    if (!ParseUrl(m_settings.m_strUrl, m_strServer, m_strObject, m_nPort, m_bSecure)) {
        const std::string strGiven = m_settings.m_strUrl;
        m_settings.m_strUrl = "http://" + m_settings.m_strUrl;
        if (!ParseUrl(m_settings.m_strUrl, m_strServer, m_strObject, m_nPort, m_bSecure)) {
            // As before, no message box; a record says why.
            Fail(std::string(),
                 "\"" + UrlWithoutPassword(strGiven) + "\" is no valid http:// or https:// URL");
            return false;
        }
    }
    if (!OpenDownloadFile(m_settings.m_strLocalFile, m_settings.m_dwResumeOffset,
                          m_settings.m_bPromptOverwrite, m_settings.m_bPrivateFile,
                          IDS_HTTPDOWNLOAD_OK_TO_OVERWRITE, IDS_HTTPDOWNLOAD_FAIL_FILE_OPEN,
                          IDS_HTTPDOWNLOAD_FAIL_FILE_SEEK))
        return false;
    m_strFileName = ObjectFileName(m_strObject);
    return true;
}

std::string CHttpDownload::FileLine() const
{
    return FormatString2(IDS_HTTPDOWNLOAD_FILESTATUS, m_strFileName, m_strServer);
}

void CHttpDownload::CloseHandles()
{
    for (HINTERNET* ph : {&m_hRequest, &m_hConnection, &m_hInternet}) {
        if (*ph) {
            InternetCloseHandle(*ph);
            *ph = nullptr;
        }
    }
}

void CHttpDownload::ReportError(unsigned nID, DWORD dwError, const std::string& strDetail)
{
    if (dwError == 0)
        dwError = GetLastError();
    Fail(FormatString1(nID, ErrorNumberText(dwError)),
         strDetail.empty() ? InetErrorText(dwError, m_strServer, m_settings.m_nIpVersion)
                           : strDetail);
    DropLocalFile();
}

void CHttpDownload::ReportLocalError(int nOsError)
{
    Fail(LocalWriteError(nOsError));
    DropLocalFile();
}

void CHttpDownload::ReportMessage(unsigned nID)
{
    Fail(LoadString(nID), "no valid HTTP response from " + m_strServer);
}

// A status that brings no file: the message box shows its number, a record names it and who
// sent it (a 407 comes from the proxy).
void CHttpDownload::ReportStatus(DWORD dwStatus, const std::string& strWhy)
{
    const std::string strFrom = dwStatus == 407 ? "proxy " + ProxyName() : m_strServer;
    ReportError(IDS_HTTPDOWNLOAD_INVALID_HTTP_RESPONSE, dwStatus,
                HttpStatusText(dwStatus, strFrom) + strWhy);
}

// The proxy the request went through, its password hidden: the configured one, else the one
// curl takes from the environment.
std::string CHttpDownload::ProxyName() const
{
    if (m_settings.m_nAccessType == 2)
        return UrlWithoutPassword(m_settings.m_strProxy);
    if (m_settings.m_nAccessType == 0) {
        // As curl reads them (no HTTP_PROXY: a CGI sets that from a request header).
        const bool bSecure = m_bSecure || m_nPort == 443;
        const std::vector<const char*> names =
            bSecure
                ? std::vector<const char*>{"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}
                : std::vector<const char*>{"http_proxy", "all_proxy", "ALL_PROXY"};
        for (const char* pszName : names)
            if (const char* pszValue = std::getenv(pszName); pszValue && *pszValue)
                return UrlWithoutPassword(pszValue);
    }
    return "(unnamed)";
}

void CHttpDownload::SetStatus(unsigned nID)
{
    m_events.SetStatus(LoadString(nID));
}

bool CHttpDownload::GoesOn()
{
    if (!Aborted())
        return true;
    Stop();
    return false;
}

void CHttpDownload::FailCall(unsigned nID)
{
    // A call the user's cancel ended is no failure to report: the run stops as at any other
    // checkpoint, keeping what was written.
    if (Aborted())
        Stop();
    else
        ReportError(nID, 0);
}

bool CHttpDownload::OpenRequest()
{
    const CHttpDownloadSettings& s = m_settings;
    switch (s.m_nAccessType) {
    case 0:
        m_hInternet =
            InternetOpen(m_strAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        break;
    case 1:
        m_hInternet =
            InternetOpen(m_strAgent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        break;
    case 2:
        m_hInternet = InternetOpen(m_strAgent.c_str(), INTERNET_OPEN_TYPE_PROXY,
                                   s.m_strProxy.c_str(), nullptr, 0);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        break;
    }
    if (!m_hInternet) {
        ReportError(IDS_HTTPDOWNLOAD_GENERIC_ERROR, 0);
        return false;
    }
    // Cancel ends whatever call the download waits in, not only the wait between calls.
    InternetSetAbortFlag(m_hInternet, &m_bAbort);
    InternetSetIpVersion(m_hInternet, s.m_nIpVersion);
    InternetSetInterface(m_hInternet, s.m_strInterface);
    InternetSetReceiveBuffer(m_hInternet, s.m_dwReceiveBuffer);
    if (!GoesOn())
        return false;

    if (InternetSetStatusCallback(m_hInternet, &StatusCallback) ==
        INTERNET_INVALID_STATUS_CALLBACK) {
        ReportError(IDS_HTTPDOWNLOAD_GENERIC_ERROR, 0);
        return false;
    }
    if (!GoesOn())
        return false;

    const bool bUser = !s.m_strUserName.empty();
    for (const std::string* pText :
         {&s.m_strUserName, &s.m_strPassword, &s.m_strProxyUserName, &s.m_strProxyPassword}) {
        if (!InternetIsValidText(*pText)) {
            ReportError(IDS_HTTPDOWNLOAD_FAIL_CONNECT_SERVER, 0);
            return false;
        }
    }
    m_hConnection = InternetConnect(m_hInternet, m_strServer.c_str(), m_nPort,
                                    bUser ? s.m_strUserName.c_str() : nullptr,
                                    bUser ? s.m_strPassword.c_str() : nullptr,
                                    INTERNET_SERVICE_HTTP, INTERNET_FLAG_PASSIVE, this);
    if (!m_hConnection) {
        FailCall(IDS_HTTPDOWNLOAD_FAIL_CONNECT_SERVER);
        return false;
    }
    if (!GoesOn())
        return false;

    m_events.PlayAnimation();

    const char* apszAcceptTypes[] = {"*/*", nullptr};
    // The scheme decides; port 443 means TLS whatever the scheme said.
    const DWORD dwFlags = !(m_bSecure || m_nPort == 443) ? kPlainRequestFlags
                          : s.m_bStrictCertificates      ? kStrictSecureRequestFlags
                                                         : kSecureRequestFlags;
    m_hRequest = HttpOpenRequest(m_hConnection, nullptr, m_strObject.c_str(), "HTTP/1.1", nullptr,
                                 apszAcceptTypes, dwFlags, this);
    if (!m_hRequest) {
        FailCall(IDS_HTTPDOWNLOAD_FAIL_CONNECT_SERVER);
        return false;
    }
    if (!GoesOn())
        return false;
    return true;
}

bool CHttpDownload::SendUntilAnswered(DWORD& dwStatus)
{
    const CHttpDownloadSettings& s = m_settings;
    bool bServerTried = false;
    bool bProxyTried = false;
    for (;;) {
        std::string strHeaders;
        if (s.m_bPart)
            strHeaders = "Range: bytes=" + std::to_string(s.m_nPartFirst) + "-" +
                         (s.m_nPartLast == s.kToTheEnd ? "" : std::to_string(s.m_nPartLast)) +
                         "\r\n";
        else if (s.m_dwResumeOffset != 0)
            strHeaders = "Range: bytes=" + std::to_string(s.m_dwResumeOffset) + "-\r\n";
        if (!HttpSendRequest(m_hRequest, strHeaders.empty() ? nullptr : strHeaders.c_str(),
                             static_cast<DWORD>(strHeaders.size()), nullptr, 0)) {
            FailCall(IDS_HTTPDOWNLOAD_FAIL_CONNECT_SERVER);
            return false;
        }

        char szStatus[32] = {};
        DWORD dwLength = sizeof szStatus;
        if (!HttpQueryInfo(m_hRequest, HTTP_QUERY_STATUS_CODE, szStatus, &dwLength, nullptr)) {
            ReportMessage(IDS_HTTPDOWNLOAD_INVALID_SERVER_RESPONSE);
            return false;
        }
        dwStatus = static_cast<DWORD>(std::atol(szStatus));
        if (dwStatus == 200 || dwStatus == 206)
            return true;
        if (dwStatus != 401 && dwStatus != 407) {
            ReportStatus(dwStatus);
            return false;
        }
        DiscardBody();
        if (!GoesOn())
            return false;
        // Without a new attempt the answer is a refusal, not a file: storing its (already
        // discarded) body as an empty download would report success for nothing.
        if (!ApplyCredentials(dwStatus, bServerTried, bProxyTried)) {
            ReportStatus(dwStatus);
            return false;
        }
    }
}

bool CHttpDownload::MoveData(DWORD dwStart, DWORD& dwLastTick, bool bSizeKnown,
                             std::uint64_t nFileSize)
{
    std::uint64_t nTotal = 0;
    std::uint64_t nLastTotal = 0;
    int nLastPercent = 0;
    for (;;) {
        // Each chunk is read straight into the local file's buffer and kept there only when it
        // is to be written, so the data is not copied once more on its way to the disk.
        int nOsError = 0;
        char* pBuffer = m_file.BeginWrite(kChunk, nOsError);
        if (!pBuffer) {
            ReportLocalError(nOsError);
            return false;
        }
        const DWORD dwWant =
            m_nStopAfter == 0
                ? kChunk
                : static_cast<DWORD>(std::min<std::uint64_t>(kChunk, m_nStopAfter - nTotal));
        DWORD dwRead = 0;
        if (dwWant == 0)
            return true;
        if (!InternetReadFile(m_hRequest, pBuffer, dwWant, &dwRead)) {
            if (Aborted())
                return true;
            ReportError(IDS_HTTPDOWNLOAD_ERROR_READFILE, 0);
            return false;
        }
        if (dwRead > 0 && !Aborted()) {
            m_file.EndWrite(dwRead);
            Throttle(m_settings.m_dblRateLimit, dwStart, nTotal);
        }
        nTotal += dwRead;
        UpdateProgress(dwStart, dwLastTick, nTotal, nLastTotal, nLastPercent, bSizeKnown,
                       nFileSize);
        if (dwRead == 0 || Aborted())
            return true;
    }
}

void CHttpDownload::Download()
{
    if (Open())
        Receive();
}

bool CHttpDownload::Open()
{
    const CHttpDownloadSettings& s = m_settings;
    DWORD dwStatus = 0;
    if (!OpenRequest() || !SendUntilAnswered(dwStatus))
        return false;

    // Asked to resume, the server sent the whole file: store it from the start instead of
    // after the part already on disk.
    if (s.m_dwResumeOffset != 0 && dwStatus == 200) {
        int nOsError = 0;
        if (!m_file.Truncate(nOsError)) {
            ReportLocalError(nOsError);
            return false;
        }
    }
    if (s.m_bPart && !CheckPart(dwStatus))
        return false;
    // A part that does not start where the file on disk ends would be stored in the wrong place.
    if (!s.m_bPart && dwStatus == 206 && !PartStartsAt(s.m_dwResumeOffset)) {
        ReportStatus(dwStatus, ": a part that does not start where asked");
        return false;
    }

    SetStatus(IDS_HTTPDOWNLOAD_GETTING_FILE_INFORMATION);
    char szLength[32] = {};
    DWORD dwLength = sizeof szLength;
    if (HttpQueryInfo(m_hRequest, HTTP_QUERY_CONTENT_LENGTH, szLength, &dwLength, nullptr)) {
        m_bSizeKnown = true;
        m_nFileSize = std::strtoull(szLength, nullptr, 10);
        m_events.SetProgressRange(m_nFileSize);
        // The whole file came instead of a part: its length is the file's size.
        if (s.m_bPart && !m_bPartServed)
            m_nWholeSize = m_nFileSize;
    }
    SetStatus(IDS_HTTPDOWNLOAD_RETREIVEING_FILE);
    return true;
}

void CHttpDownload::Receive()
{
    // Stopping early, the body's end is where it stops: its last byte's time is taken there.
    if (m_nStopAfter != 0 && (!m_bSizeKnown || m_nStopAfter < m_nFileSize)) {
        m_bSizeKnown = true;
        m_nFileSize = m_nStopAfter;
    }
    const DWORD dwStart = StartClock();
    DWORD dwLastTick = dwStart;
    if (!MoveData(dwStart, dwLastTick, m_bSizeKnown, m_nFileSize))
        return;
    // A cancel ends here too: what was written stays. The last writes may still wait in the
    // file's buffer, and a failure there fails the download.
    int nOsError = 0;
    if (!m_file.Flush(nOsError) && !Aborted())
        return ReportLocalError(nOsError);
    m_file.Close();
    // A part that ended short (a body without a length, closed early) is not the part.
    if (m_settings.m_bPart && m_bPartServed && !Aborted() && Result().nBytes < m_nFileSize) {
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return ReportError(IDS_HTTPDOWNLOAD_ERROR_READFILE, 0);
    }
    Finish(dwStart, dwLastTick, m_hRequest);
}

bool CHttpDownload::CheckPart(DWORD dwStatus)
{
    const CHttpDownloadSettings& s = m_settings;
    if (dwStatus == 200 && s.m_nPartFirst == 0)
        return true;
    char szRange[128] = {};
    DWORD dwLength = sizeof szRange;
    long long llFirst = 0;
    long long llLast = 0;
    long long llSize = 0;
    const bool bRange =
        dwStatus == 206 &&
        HttpQueryInfo(m_hRequest, HTTP_QUERY_CONTENT_RANGE, szRange, &dwLength, nullptr) &&
        CHttpHeaderParser::ByteRange(szRange, llFirst, llLast, llSize);
    const bool bOpenEnd = s.m_nPartLast == s.kToTheEnd;
    if (!bRange || static_cast<std::uint64_t>(llFirst) != s.m_nPartFirst ||
        (bOpenEnd ? llSize >= 0 && llLast != llSize - 1
                  : static_cast<std::uint64_t>(llLast) != s.m_nPartLast)) {
        const std::string strAsked = "bytes " + std::to_string(s.m_nPartFirst) + "-" +
                                     (bOpenEnd ? std::string() : std::to_string(s.m_nPartLast));
        ReportStatus(dwStatus, dwStatus == 206 ? ": a part other than " + strAsked
                                               : ": the whole file for " + strAsked);
        return false;
    }
    m_bPartServed = true;
    m_nWholeSize = llSize > 0 ? static_cast<std::uint64_t>(llSize) : 0;
    return true;
}

void CHttpDownload::PassCredentials(CHttpDownloadSettings& other) const
{
    if (!m_strAnsweredUser[0].empty()) {
        other.m_strUserName = m_strAnsweredUser[0];
        other.m_strPassword = m_strAnsweredPassword[0];
    }
    if (!m_strAnsweredUser[1].empty()) {
        other.m_strProxyUserName = m_strAnsweredUser[1];
        other.m_strProxyPassword = m_strAnsweredPassword[1];
    }
    other.m_bPromptHttpDetails = false;
    other.m_bPromptProxyDetails = false;
}

// A 206 answer's part must start at the byte asked for (0 when no range was asked for and the
// server sent a part anyway). Without a Content-Range the start is unknown: only a part asked
// for from the start is taken then, as the whole file.
bool CHttpDownload::PartStartsAt(DWORD dwOffset)
{
    char szRange[128] = {};
    DWORD dwLength = sizeof szRange;
    if (!HttpQueryInfo(m_hRequest, HTTP_QUERY_CONTENT_RANGE, szRange, &dwLength, nullptr))
        return dwOffset == 0;
    return CHttpHeaderParser::RangeStart(szRange) == static_cast<long long>(dwOffset);
}

// The body of a refusal is thrown away, but only so much of it: a server that keeps sending
// must not hold the download.
void CHttpDownload::DiscardBody()
{
    constexpr DWORD kMaxDiscard = 64 * 1024;
    char buffer[50];
    DWORD dwRead = 0;
    DWORD dwTotal = 0;
    while (dwTotal < kMaxDiscard && InternetReadFile(m_hRequest, buffer, sizeof buffer, &dwRead) &&
           dwRead > 0)
        dwTotal += dwRead;
}

// True when the request is to be sent again: credentials from the settings are applied once per
// kind (the same ones refused twice will not pass), the owner's answer as often as it retries.
bool CHttpDownload::ApplyCredentials(DWORD dwStatus, bool& bServerTried, bool& bProxyTried)
{
    const bool bProxy = dwStatus == 407;
    std::string& strUser = m_strAnsweredUser[bProxy];
    std::string& strPassword = m_strAnsweredPassword[bProxy];
    const std::string& strSetUser =
        bProxy ? m_settings.m_strProxyUserName : m_settings.m_strUserName;
    if (!strSetUser.empty()) {
        bool& bTried = bProxy ? bProxyTried : bServerTried;
        if (bTried)
            return false;
        bTried = true;
        strUser = strSetUser;
        strPassword = bProxy ? m_settings.m_strProxyPassword : m_settings.m_strPassword;
    } else {
        if (!(bProxy ? m_settings.m_bPromptProxyDetails : m_settings.m_bPromptHttpDetails))
            return false;
        // The question comes with the answer given last time, if any.
        const std::string strTarget = bProxy ? ProxyName() : m_strServer;
        if (!m_events.AskCredentials(strTarget, bProxy, strUser, strPassword) ||
            !InternetIsValidText(strUser) || !InternetIsValidText(strPassword))
            return false;
    }
    InternetSetOption(m_hRequest,
                      bProxy ? INTERNET_OPTION_PROXY_USERNAME : INTERNET_OPTION_USERNAME,
                      strUser.c_str(), static_cast<DWORD>(strUser.size() + 1));
    InternetSetOption(m_hRequest,
                      bProxy ? INTERNET_OPTION_PROXY_PASSWORD : INTERNET_OPTION_PASSWORD,
                      strPassword.c_str(), static_cast<DWORD>(strPassword.size() + 1));
    return true;
}

void CHttpDownload::OnStatusCallback(DWORD dwInternetStatus, const char* pszInformation)
{
    static const std::pair<DWORD, unsigned> statusTexts[] = {
        {INTERNET_STATUS_RESOLVING_NAME, IDS_HTTPDOWNLOAD_RESOLVING_NAME},
        {INTERNET_STATUS_NAME_RESOLVED, IDS_HTTPDOWNLOAD_RESOLVED_NAME},
        {INTERNET_STATUS_CONNECTING_TO_SERVER, IDS_HTTPDOWNLOAD_CONNECTING},
        {INTERNET_STATUS_CONNECTED_TO_SERVER, IDS_HTTPDOWNLOAD_CONNECTED},
        {INTERNET_STATUS_REDIRECT, IDS_HTTPDOWNLOAD_REDIRECTING},
    };
    ShowStatusEvent(statusTexts, dwInternetStatus, pszInformation);
}
