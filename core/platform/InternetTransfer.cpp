#include "core/platform/InternetTransfer.h"

#include "core/platform/HttpHeaders.h"
#include "core/platform/InetErrors.h"
#include "core/platform/InternetHandle.h"
#include "core/platform/LastError.h"
#include "core/platform/Tick.h"
#include "core/text/AsciiText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Received data waits in a buffer of kBufferSize (or what the session sets) until it is read;
// curl hands over at most half of it at a time, so a paused transfer may go on once that much
// room is free again.
constexpr size_t kBufferSize = 1024 * 1024;
// An FTP reply's text is kept up to kMaxReplyText for the error messages; a reply longer than
// kMaxReplyBytes is no answer any server gives, only one that never ends.
constexpr size_t kMaxReplyText = 4096;
constexpr size_t kMaxReplyBytes = 64 * 1024;
constexpr int kMaxRedirects = 10;
constexpr DWORD kMaxPollMs = 50;

std::string TrimLine(const char* pData, size_t nSize)
{
    while (nSize > 0 && (pData[nSize - 1] == '\n' || pData[nSize - 1] == '\r'))
        --nSize;
    return std::string(pData, nSize);
}

bool IsRedirectStatus(long nStatus)
{
    return nStatus == 301 || nStatus == 302 || nStatus == 303 || nStatus == 307 || nStatus == 308;
}

// The absolute target of a Location header, and its host, resolved against the current URL.
void ResolveRedirect(CURL* pEasy, const std::string& strLocation, std::string& strTarget,
                     std::string& strHost)
{
    strTarget = strLocation;
    strHost.clear();
    char* pszCurrent = nullptr;
    curl_easy_getinfo(pEasy, CURLINFO_EFFECTIVE_URL, &pszCurrent);
    CURLU* pUrl = curl_url();
    if (pUrl == nullptr)
        return;
    if ((pszCurrent == nullptr || curl_url_set(pUrl, CURLUPART_URL, pszCurrent, 0) == CURLUE_OK) &&
        curl_url_set(pUrl, CURLUPART_URL, strLocation.c_str(), 0) == CURLUE_OK) {
        char* psz = nullptr;
        if (curl_url_get(pUrl, CURLUPART_URL, &psz, 0) == CURLUE_OK) {
            strTarget = psz;
            curl_free(psz);
        }
        if (curl_url_get(pUrl, CURLUPART_HOST, &psz, 0) == CURLUE_OK) {
            strHost = psz;
            curl_free(psz);
        }
    }
    curl_url_cleanup(pUrl);
}

// One wait lies inside curl, out of Drive's reach: after an FTP download's last byte,
// curl_multi_perform itself waits for the final reply, up to a minute, looking at the progress
// function only once a second. While a perform runs, the sockets of its multi handle (its
// connection's) are watched here: once the abort flag is up, a watcher thread shuts them down,
// which ends that wait at once. The sockets are listed as they are opened and closed, under the
// watcher's lock, so a number it holds is never one the system has given to another file.
struct CPerformWatch
{
    CURLM* pMulti;
    const std::atomic<bool>* pAbort;
    bool bShut = false;
};

struct CWatchList
{
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<CPerformWatch*> armed;
    std::vector<std::pair<curl_socket_t, CURLM*>> sockets;
    bool bStarted = false;
};

// Never destroyed: the watcher thread may still wait on it while the process ends.
CWatchList& WatchList()
{
    static CWatchList* pList = new CWatchList;
    return *pList;
}

constexpr auto kWatchInterval = std::chrono::milliseconds(20);

void WatchPerforms()
{
    CWatchList& list = WatchList();
    std::unique_lock<std::mutex> lock(list.mutex);
    for (;;) {
        list.wake.wait(lock, [&] { return !list.armed.empty(); });
        for (CPerformWatch* pWatch : list.armed) {
            if (pWatch->bShut || !pWatch->pAbort->load(std::memory_order_relaxed))
                continue;
            for (const auto& [socket, pMulti] : list.sockets)
                if (pMulti == pWatch->pMulti)
                    ::shutdown(socket, SHUT_RDWR);
            pWatch->bShut = true;
        }
        list.wake.wait_for(lock, kWatchInterval);
    }
}

// Watches the multi handle's sockets for the lifetime of the object (a perform).
class CPerformGuard
{
public:
    CPerformGuard(CURLM* pMulti, const std::atomic<bool>* pAbort) : m_watch{pMulti, pAbort}
    {
        if (pAbort == nullptr)
            return;
        CWatchList& list = WatchList();
        const std::lock_guard<std::mutex> lock(list.mutex);
        if (!list.bStarted) {
            try {
                std::thread(WatchPerforms).detach();
                list.bStarted = true;
            } catch (const std::system_error&) {
                return; // no watcher: the progress function still ends the wait, within a second
            }
        }
        list.armed.push_back(&m_watch);
        m_bArmed = true;
        list.wake.notify_one();
    }
    ~CPerformGuard()
    {
        if (!m_bArmed)
            return;
        CWatchList& list = WatchList();
        const std::lock_guard<std::mutex> lock(list.mutex);
        list.armed.erase(std::find(list.armed.begin(), list.armed.end(), &m_watch));
    }
    CPerformGuard(const CPerformGuard&) = delete;
    CPerformGuard& operator=(const CPerformGuard&) = delete;

private:
    CPerformWatch m_watch;
    bool m_bArmed = false;
};

} // namespace

int CInternetTransfer::CloseSocketCallback(void*, curl_socket_t socket)
{
    CWatchList& list = WatchList();
    const std::lock_guard<std::mutex> lock(list.mutex);
    list.sockets.erase(std::remove_if(list.sockets.begin(), list.sockets.end(),
                                      [&](const auto& entry) { return entry.first == socket; }),
                       list.sockets.end());
    return ::close(socket);
}

CInternetTransfer::CInternetTransfer(CInternetHandle* pReporter, CURLM* pMulti, EProtocol protocol)
    : m_pReporter(pReporter), m_pMulti(pMulti), m_protocol(protocol), m_pEasy(curl_easy_init()),
      m_nBufferSize(pReporter->Session()->m_nReceiveBuffer != 0
                        ? pReporter->Session()->m_nReceiveBuffer
                        : kBufferSize),
      m_pBuffer(new char[m_nBufferSize])
{
    if (m_pEasy == nullptr)
        return;
    curl_easy_setopt(m_pEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_pEasy, CURLOPT_ERRORBUFFER, m_szCurlError);
    curl_easy_setopt(m_pEasy, CURLOPT_BUFFERSIZE, static_cast<long>(m_nBufferSize / 2));
    curl_easy_setopt(m_pEasy, CURLOPT_WRITEFUNCTION, &CInternetTransfer::WriteCallback);
    curl_easy_setopt(m_pEasy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_pEasy, CURLOPT_HEADERFUNCTION, &CInternetTransfer::HeaderCallback);
    curl_easy_setopt(m_pEasy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_pEasy, CURLOPT_READFUNCTION, &CInternetTransfer::ReadCallback);
    curl_easy_setopt(m_pEasy, CURLOPT_READDATA, this);
    curl_easy_setopt(m_pEasy, CURLOPT_OPENSOCKETFUNCTION, &CInternetTransfer::OpenSocketCallback);
    curl_easy_setopt(m_pEasy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(m_pEasy, CURLOPT_CLOSESOCKETFUNCTION, &CInternetTransfer::CloseSocketCallback);
    curl_easy_setopt(m_pEasy, CURLOPT_CLOSESOCKETDATA, nullptr);
    curl_easy_setopt(m_pEasy, CURLOPT_PREREQFUNCTION, &CInternetTransfer::PrereqCallback);
    curl_easy_setopt(m_pEasy, CURLOPT_PREREQDATA, this);
    // Some waits happen inside curl, out of Drive's reach: an FTP transfer's final reply is
    // awaited within curl_multi_perform, for up to a minute whatever the timeouts say. The
    // perform watcher ends it at once; should it be missing, curl still calls the progress
    // function there once a second, and its answer ends the wait.
    curl_easy_setopt(m_pEasy, CURLOPT_XFERINFOFUNCTION, &CInternetTransfer::ProgressCallback);
    curl_easy_setopt(m_pEasy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_pEasy, CURLOPT_NOPROGRESS, 0L);
    if (protocol == EProtocol::Http) {
        curl_easy_setopt(m_pEasy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_pEasy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
        curl_easy_setopt(m_pEasy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
}

CInternetTransfer::~CInternetTransfer()
{
    if (m_bAdded)
        curl_multi_remove_handle(m_pMulti, m_pEasy);
    if (m_pEasy != nullptr)
        curl_easy_cleanup(m_pEasy);
}

void CInternetTransfer::ArmConnectEvents(const std::string& strHost)
{
    m_bArmed = true;
    m_strHost = strHost;
}

bool CInternetTransfer::Start()
{
    if (m_pEasy == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (m_bAdded) {
        curl_multi_remove_handle(m_pMulti, m_pEasy);
        m_bAdded = false;
    }
    m_bDone = false;
    m_dwError = 0;
    m_bStarted = false;
    m_bConnected = false;
    m_nBegin = m_nEnd = 0;
    m_bReceivePaused = false;
    m_nLastDataUs = 0;
    m_pSend = nullptr;
    m_nSend = 0;
    m_bSendEnd = false;
    m_bSendPaused = false;
    m_headers.Reset();
    m_nRedirects = 0;
    m_nStatus = 0;
    m_llContentLength = -1;
    m_strContentRange.clear();
    m_strReply.clear();
    m_nReplyBytes = 0;
    m_nLastReplyCode = 0;
    m_bConnectPending = false;
    m_szCurlError[0] = '\0';
    if (curl_multi_add_handle(m_pMulti, m_pEasy) != CURLM_OK) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return false;
    }
    m_bAdded = true;
    return true;
}

bool CInternetTransfer::WaitStarted()
{
    if (!Drive(EGoal::Started))
        return false;
    if (m_bStarted || (m_bDone && m_dwError == 0))
        return true;
    SetLastError(m_dwError != 0 ? m_dwError : ERROR_INTERNET_INTERNAL_ERROR);
    return false;
}

bool CInternetTransfer::WaitDone()
{
    return Drive(EGoal::Done);
}

bool CInternetTransfer::Read(char* pBuffer, size_t nSize, DWORD* pnRead)
{
    *pnRead = 0;
    if (Buffered() == 0 && !m_bDone) {
        ResumeReceiving();
        if (!Drive(EGoal::Data) && Buffered() == 0)
            return false;
    }
    if (Buffered() > 0) {
        const size_t n = std::min(nSize, Buffered());
        std::memcpy(pBuffer, m_pBuffer.get() + m_nBegin, n);
        m_nBegin += n;
        if (m_nBegin == m_nEnd)
            m_nBegin = m_nEnd = 0;
        *pnRead = static_cast<DWORD>(n);
        return true;
    }
    if (m_dwError != 0) {
        SetLastError(m_dwError);
        return false;
    }
    return true;
}

bool CInternetTransfer::Write(const char* pData, size_t nSize)
{
    if (m_bDone) {
        SetLastError(m_dwError != 0 ? m_dwError : ERROR_INTERNET_CONNECTION_ABORTED);
        return false;
    }
    m_pSend = pData;
    m_nSend = nSize;
    if (m_bSendPaused) {
        m_bSendPaused = false;
        curl_easy_pause(m_pEasy, CURLPAUSE_CONT);
    }
    const bool bDriven = Drive(EGoal::Sent);
    const bool bTaken = m_nSend == 0;
    m_pSend = nullptr;
    m_nSend = 0;
    if (!bDriven)
        return false;
    if (!bTaken) {
        // The server ended the transfer before taking the data.
        SetLastError(m_dwError != 0 ? m_dwError : ERROR_INTERNET_CONNECTION_ABORTED);
        return false;
    }
    return true;
}

bool CInternetTransfer::FinishUpload()
{
    m_bSendEnd = true;
    if (m_bSendPaused) {
        m_bSendPaused = false;
        curl_easy_pause(m_pEasy, CURLPAUSE_CONT);
    }
    return Drive(EGoal::Done);
}

bool CInternetTransfer::Reached(EGoal goal) const
{
    switch (goal) {
    case EGoal::Started:
        return m_bStarted;
    case EGoal::Data:
        return Buffered() > 0;
    case EGoal::Sent:
        return m_nSend == 0;
    case EGoal::Done:
        return m_bDone;
    }
    return true;
}

// Runs the transfer until the goal is reached or it ends. Silence longer than the receive
// timeout (or, before the connection stands, the connect timeout on top) fails it, so no call
// waits for ever on a server that stopped talking. A server that keeps talking without getting
// anywhere is bounded too: an answer's headers, or an operation that moves no body (an FTP
// log-in, command or size query), must be complete within both timeouts together, however
// steadily it trickles. The session's abort flag ends any wait within one short poll.
bool CInternetTransfer::Drive(EGoal goal)
{
    if (!m_bAdded && !m_bDone) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return false;
    }
    const DWORD dwStart = GetTickCount();
    const bool bAnswerPhase = goal == EGoal::Started || goal == EGoal::Done;
    const DWORD dwAnswerLimit = m_pReporter->ConnectTimeout() + m_pReporter->ReceiveTimeout();
    m_dwLastActivity = dwStart;
    while (!Reached(goal) && !m_bDone) {
        if (m_pReporter->AbortRequested()) {
            Fail(ERROR_INTERNET_OPERATION_CANCELLED);
            break;
        }
        int nRunning = 0;
        CURLMcode performed;
        {
            const CPerformGuard guard(m_pMulti, m_pReporter->Session()->m_pAbort);
            performed = curl_multi_perform(m_pMulti, &nRunning);
        }
        if (performed != CURLM_OK) {
            Fail(ERROR_INTERNET_INTERNAL_ERROR);
            break;
        }
        int nLeft = 0;
        while (CURLMsg* pMessage = curl_multi_info_read(m_pMulti, &nLeft)) {
            if (pMessage->msg == CURLMSG_DONE && pMessage->easy_handle == m_pEasy)
                FinishWith(pMessage->data.result);
        }
        if (Reached(goal) || m_bDone)
            break;
        const DWORD dwNow = GetTickCount();
        const DWORD dwReceive = m_pReporter->ReceiveTimeout();
        const DWORD dwLimit = m_bConnected ? dwReceive : m_pReporter->ConnectTimeout() + dwReceive;
        const DWORD dwIdle = dwNow - m_dwLastActivity;
        if (dwIdle >= dwLimit || (bAnswerPhase && dwNow - dwStart >= dwAnswerLimit)) {
            Fail(ERROR_INTERNET_TIMEOUT);
            break;
        }
        // Short waits: curl 7.88 does not always wake the poll when an FTP data connection
        // completes, and a raised abort flag is seen within one of them.
        curl_multi_poll(m_pMulti, nullptr, 0,
                        static_cast<int>(std::min<DWORD>(dwLimit - dwIdle, kMaxPollMs)), nullptr);
    }
    // A goal reached before a failure counts: the failure surfaces at the next call.
    const bool bReached = goal != EGoal::Done && Reached(goal);
    if (!bReached && m_bDone && m_dwError != 0) {
        SetLastError(m_dwError);
        return false;
    }
    return true;
}

void CInternetTransfer::Fail(DWORD dwError)
{
    if (m_bAdded) {
        curl_multi_remove_handle(m_pMulti, m_pEasy);
        m_bAdded = false;
    }
    m_bDone = true;
    m_dwError = dwError;
}

void CInternetTransfer::FinishWith(CURLcode result)
{
    if (result == CURLE_OK && m_protocol == EProtocol::Http && !m_bStarted)
        TakeFtpAnswer();
    if (result != CURLE_OK && m_dwError == 0) {
        long nVerify = 0;
        curl_easy_getinfo(m_pEasy, CURLINFO_SSL_VERIFYRESULT, &nVerify);
        long nConnectCode = 0;
        curl_easy_getinfo(m_pEasy, CURLINFO_HTTP_CONNECTCODE, &nConnectCode);
        if (m_protocol == EProtocol::Http && !m_bStarted && nConnectCode == 407) {
            // A proxy that wants credentials before it opens a tunnel: the caller sees the 407
            // as it would for a plain request and may send again with them.
            m_bStarted = true;
            m_nStatus = 407;
            m_llContentLength = 0;
            result = CURLE_OK;
        } else if (m_protocol == EProtocol::Http && !m_bStarted && m_nRedirects == 0 &&
                   (result == CURLE_OUT_OF_MEMORY || result == CURLE_UNSUPPORTED_PROTOCOL)) {
            // curl's words for a header line too long to take and for an answer without a
            // status line (HTTP/0.9): either way the server's answer is not one to trust.
            m_dwError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        } else {
            m_dwError = InetErrorFromCurl(result, m_nLastReplyCode >= 400, nVerify);
        }
    } else if (result == CURLE_OK && m_protocol == EProtocol::Http && !m_bStarted) {
        m_dwError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    }
    Fail(m_dwError);
}

void CInternetTransfer::TakeFtpAnswer()
{
    char* pszScheme = nullptr;
    curl_easy_getinfo(m_pEasy, CURLINFO_SCHEME, &pszScheme);
    if (pszScheme == nullptr || !StartsWithNoCase(pszScheme, "ftp"))
        return;
    m_bStarted = true;
    m_nStatus = 200;
    curl_off_t llLength = -1;
    curl_easy_getinfo(m_pEasy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &llLength);
    m_llContentLength = llLength >= 0 ? llLength : -1;
}

void CInternetTransfer::ResumeReceiving()
{
    if (m_bReceivePaused && m_nBufferSize - Buffered() >= m_nBufferSize / 2) {
        m_bReceivePaused = false;
        curl_easy_pause(m_pEasy, CURLPAUSE_CONT);
    }
}

int CInternetTransfer::ProgressCallback(void* pThis, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<CInternetTransfer*>(pThis)->m_pReporter->AbortRequested() ? 1 : 0;
}

size_t CInternetTransfer::WriteCallback(char* pData, size_t nSize, size_t nCount, void* pThis)
{
    return static_cast<CInternetTransfer*>(pThis)->OnWrite(pData, nSize * nCount);
}

size_t CInternetTransfer::HeaderCallback(char* pData, size_t nSize, size_t nCount, void* pThis)
{
    return static_cast<CInternetTransfer*>(pThis)->OnHeader(pData, nSize * nCount);
}

size_t CInternetTransfer::ReadCallback(char* pBuffer, size_t nSize, size_t nCount, void* pThis)
{
    return static_cast<CInternetTransfer*>(pThis)->OnRead(pBuffer, nSize * nCount);
}

size_t CInternetTransfer::OnWrite(const char* pData, size_t nSize)
{
    m_dwLastActivity = GetTickCount();
    m_bConnected = true;
    if (m_protocol == EProtocol::Http && !m_bStarted) {
        TakeFtpAnswer();
        if (!m_bStarted)
            return nSize; // the body of a redirect or an interim answer
    }
    if (m_nBufferSize - m_nEnd < nSize && m_nBegin > 0) {
        std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_nBegin, Buffered());
        m_nEnd -= m_nBegin;
        m_nBegin = 0;
    }
    if (m_nBufferSize - m_nEnd < nSize) {
        m_bReceivePaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    std::memcpy(m_pBuffer.get() + m_nEnd, pData, nSize);
    m_nLastDataUs = MonotonicMicroseconds();
    m_nEnd += nSize;
    return nSize;
}

size_t CInternetTransfer::OnRead(char* pBuffer, size_t nSize)
{
    m_bConnected = true;
    m_bStarted = true;
    if (m_nSend > 0) {
        const size_t n = std::min(nSize, m_nSend);
        std::memcpy(pBuffer, m_pSend, n);
        m_pSend += n;
        m_nSend -= n;
        m_dwLastActivity = GetTickCount();
        return n;
    }
    if (m_bSendEnd)
        return 0;
    m_bSendPaused = true;
    return CURL_READFUNC_PAUSE;
}

size_t CInternetTransfer::OnHeader(const char* pData, size_t nSize)
{
    m_dwLastActivity = GetTickCount();
    m_bConnected = true;
    if (m_bConnectPending) {
        char* pszIp = nullptr;
        curl_easy_getinfo(m_pEasy, CURLINFO_PRIMARY_IP, &pszIp);
        OnConnected(pszIp != nullptr && *pszIp != '\0' ? pszIp : m_strAddress.c_str());
    }
    if (m_protocol == EProtocol::Ftp)
        return OnFtpReplyLine(TrimLine(pData, nSize), nSize) ? nSize : 0;
    switch (m_headers.OnLine(pData, nSize)) {
    case CHttpHeaderParser::ELine::Invalid:
        m_dwError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        return 0;
    case CHttpHeaderParser::ELine::End:
        OnHttpAnswerEnd();
        break;
    default:
        break;
    }
    return nSize;
}

void CInternetTransfer::OnHttpAnswerEnd()
{
    const long nStatus = m_headers.Status();
    if (nStatus / 100 == 1)
        return; // an interim answer; the real one follows
    if (IsRedirectStatus(nStatus) && !m_headers.Location().empty()) {
        // curl follows it (or fails once there were too many); the caller only hears of it.
        if (++m_nRedirects <= kMaxRedirects) {
            std::string strTarget, strHost;
            ResolveRedirect(m_pEasy, m_headers.Location(), strTarget, strHost);
            m_pReporter->ReportStatus(INTERNET_STATUS_REDIRECT, strTarget);
            ArmConnectEvents(strHost);
        }
        m_headers.Reset(); // the next answer is that of a new request
        return;
    }
    m_bStarted = true;
    m_nStatus = nStatus;
    m_llContentLength = m_headers.ContentLength();
    m_strContentRange = m_headers.ContentRange();
}

bool CInternetTransfer::OnFtpReplyLine(const std::string& strLine, size_t nSize)
{
    m_nReplyBytes += nSize;
    if (m_nReplyBytes > kMaxReplyBytes) {
        m_dwError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        return false;
    }
    if (m_strReply.size() < kMaxReplyText) {
        if (!m_strReply.empty())
            m_strReply += '\n';
        m_strReply.append(strLine, 0, kMaxReplyText - m_strReply.size());
    }
    const bool bFinalLine = strLine.size() >= 3 &&
                            std::isdigit(static_cast<unsigned char>(strLine[0])) &&
                            std::isdigit(static_cast<unsigned char>(strLine[1])) &&
                            std::isdigit(static_cast<unsigned char>(strLine[2])) &&
                            (strLine.size() == 3 || strLine[3] == ' ');
    if (!bFinalLine)
        return true;
    m_nLastReplyCode = std::atoi(strLine.c_str());
    SetLastResponseInfo(m_nLastReplyCode, m_strReply);
    m_strReply.clear();
    m_nReplyBytes = 0;
    if (m_nLastReplyCode == 125 || m_nLastReplyCode == 150)
        m_bStarted = true;
    return true;
}

curl_socket_t CInternetTransfer::OpenSocketCallback(void* pThis, curlsocktype /*purpose*/,
                                                    curl_sockaddr* pAddress)
{
    auto* pTransfer = static_cast<CInternetTransfer*>(pThis);
    const curl_socket_t s =
        socket(pAddress->family, pAddress->socktype | SOCK_CLOEXEC, pAddress->protocol);
    if (s == CURL_SOCKET_BAD)
        return s;
    {
        CWatchList& list = WatchList();
        const std::lock_guard<std::mutex> lock(list.mutex);
        list.sockets.emplace_back(s, pTransfer->m_pMulti);
    }
    if (!pTransfer->m_bArmed)
        return s;
    char szAddress[INET6_ADDRSTRLEN] = {};
    if (pAddress->family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&pAddress->addr)->sin_addr,
                  szAddress, sizeof szAddress);
    else if (pAddress->family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&pAddress->addr)->sin6_addr,
                  szAddress, sizeof szAddress);
    pTransfer->m_bArmed = false;
    pTransfer->m_bConnectPending = true;
    pTransfer->m_strAddress = szAddress;
    // The name is resolved by now; the events still come in the order a caller expects.
    CInternetHandle* pReporter = pTransfer->m_pReporter;
    pReporter->ReportStatus(INTERNET_STATUS_RESOLVING_NAME, pTransfer->m_strHost);
    pReporter->ReportStatus(INTERNET_STATUS_NAME_RESOLVED, szAddress);
    pReporter->ReportStatus(INTERNET_STATUS_CONNECTING_TO_SERVER, szAddress);
    return s;
}

int CInternetTransfer::PrereqCallback(void* pThis, char* pszConnIp, char* /*pszLocalIp*/,
                                      int /*nConnPort*/, int /*nLocalPort*/)
{
    auto* pTransfer = static_cast<CInternetTransfer*>(pThis);
    pTransfer->m_bConnected = true;
    pTransfer->m_dwLastActivity = GetTickCount();
    if (pTransfer->m_bConnectPending)
        pTransfer->OnConnected(pszConnIp);
    return CURL_PREREQFUNC_OK;
}

void CInternetTransfer::OnConnected(const char* pszAddress)
{
    m_bConnectPending = false;
    m_pReporter->ReportStatus(INTERNET_STATUS_CONNECTED_TO_SERVER,
                              pszAddress != nullptr ? pszAddress : "");
}
