/*
 * Implements the handle-based internet calls over libcurl. InternetOpen makes a Session handle
 * that holds the agent, proxy mode, address family, interface and abort flag. InternetConnect
 * makes an HTTP or FTP connect handle under that session, and logs in to FTP at once. Handles
 * carrying a transfer are then read or written, and closing an upload waits for the server's
 * verdict. SetCommonOptions copies the session's settings and the owner's time-outs into each curl
 * easy handle. Failures go through SetLastError, and the last server reply is kept per thread.
 */
#include "core/platform/Internet.h"

#include "core/platform/InternetHandle.h"
#include "core/platform/InternetTransfer.h"
#include "core/platform/LastError.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>

// Process-wide default time-outs in milliseconds, set by InternetSetOption with a null handle.
// They are atomic so that any thread may change them while others read them.
extern std::atomic<DWORD> g_dwDefaultConnectTimeout;
extern std::atomic<DWORD> g_dwDefaultReceiveTimeout;

namespace {

// The last server reply's code and text, kept per thread. Each thread's
// InternetGetLastResponseInfo therefore sees only what its own transfers stored through
// SetLastResponseInfo.
thread_local int t_nLastResponseCode = 0;
thread_local std::string t_strLastResponse;

// Reads at most dwLength bytes and stops at the first zero, so terminated and unterminated buffers
// give the same text. For example, user followed by a zero in 8 bytes gives user, and abc in
// exactly 3 bytes gives abc.
std::string OptionText(const void* pBuffer, DWORD dwLength)
{
    const char* psz = static_cast<const char*>(pBuffer);
    return std::string(psz, strnlen(psz, dwLength));
}

} // namespace

void SetLastResponseInfo(int nCode, const std::string& strText)
{
    t_nLastResponseCode = nCode;
    t_strLastResponse = strText;
}

void SetCommonOptions(CURL* pEasy, const CInternetHandle* hOwner)
{
    const CInternetHandle* hSession = hOwner->Session();
    // CURLOPT_NOSIGNAL keeps curl from using signals for its time-outs, which a process running
    // transfers on several threads needs.
    curl_easy_setopt(pEasy, CURLOPT_NOSIGNAL, 1L);
    // Only these schemes may be started at all; the line after narrows what a redirect may reach.
    curl_easy_setopt(pEasy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // A redirect leads only to a web address: never to FTP, or to any other scheme.
    curl_easy_setopt(pEasy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(pEasy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(hOwner->ConnectTimeout()));
    const DWORD dwReceive = hOwner->ReceiveTimeout();
    // The server-response time-out is in whole seconds, so the milliseconds are rounded up. 1500
    // gives 2 and 1000 gives 1, and a non-zero time-out never becomes 0.
    curl_easy_setopt(pEasy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((dwReceive + 999) / 1000));
    // Waiting for an FTP server to connect back uses the same receive time-out, in milliseconds.
    curl_easy_setopt(pEasy, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(dwReceive));
    curl_easy_setopt(pEasy, CURLOPT_IPRESOLVE, hSession->m_nIpResolve);
    if (!hSession->m_strInterface.empty())
        curl_easy_setopt(pEasy, CURLOPT_INTERFACE, hSession->m_strInterface.c_str());
    if (!hSession->m_strAgent.empty())
        curl_easy_setopt(pEasy, CURLOPT_USERAGENT, hSession->m_strAgent.c_str());
    // Preconfigured: curl itself takes the proxy from http_proxy, https_proxy, no_proxy, ...
    if (hSession->m_dwAccessType == INTERNET_OPEN_TYPE_DIRECT)
        curl_easy_setopt(pEasy, CURLOPT_PROXY, ""); // no proxy, whatever the environment says
    else if (hSession->m_dwAccessType == INTERNET_OPEN_TYPE_PROXY)
        curl_easy_setopt(pEasy, CURLOPT_PROXY, hSession->m_strProxy.c_str());
    // The standard variable naming a CA bundle, as OpenSSL's own tools honour it.
    const char* pszCaFile = std::getenv("SSL_CERT_FILE");
    // The bundle is set for both the server and the proxy, so an HTTPS proxy is checked against
    // the same bundle. An unset or empty variable leaves curl's default.
    if (pszCaFile != nullptr && *pszCaFile != '\0') {
        curl_easy_setopt(pEasy, CURLOPT_CAINFO, pszCaFile);
        curl_easy_setopt(pEasy, CURLOPT_PROXY_CAINFO, pszCaFile);
    }
}

// Rejects CR or LF, which would end a protocol command or header line early. Null is accepted,
// since an absent value adds no text.
bool IsCommandText(const char* psz)
{
    if (psz != nullptr && std::strpbrk(psz, "\r\n") != nullptr) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// Stricter than IsCommandText, since an embedded zero is refused too. The length 3 puts the zero
// into the set; without it the literal would end at the zero.
bool InternetIsValidText(const std::string& str)
{
    if (str.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// Keeps ASCII letters, digits and the bytes in pszKept, and writes every other byte as % and two
// upper-case hex digits. For example, "a b/c" with pszKept "/" gives "a%20b/c".
std::string EscapeForUrl(const std::string& str, const char* pszKept)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string strOut;
    for (unsigned char c : str) {
        // strchr finds the terminator when asked for a zero, so without the c != '\0' test a zero
        // byte would be kept unescaped.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != '\0' && std::strchr(pszKept, c) != nullptr)) {
            strOut += static_cast<char>(c);
        } else {
            strOut += '%';
            strOut += kHex[c >> 4];
            strOut += kHex[c & 15];
        }
    }
    return strOut;
}

// Any colon is taken as an IPv6 literal and bracketed, as a URL needs. So 2001:db8::1 gives
// [2001:db8::1], and example.org stays as it is.
std::string HostForUrl(const std::string& strHost)
{
    return strHost.find(':') != std::string::npos ? "[" + strHost + "]" : strHost;
}

// Returns the pointer value -1, which differs from null, so it can be told apart from a null
// callback.
INTERNET_STATUS_CALLBACK InternetInvalidStatusCallback()
{
    return reinterpret_cast<INTERNET_STATUS_CALLBACK>(static_cast<std::intptr_t>(-1));
}

// Checks the access type first, then that a proxy type names a proxy, then the texts. An unknown
// type, or INTERNET_OPEN_TYPE_PROXY with a null or empty proxy, fails with
// ERROR_INVALID_PARAMETER. The bypass list and flags are not read.
HINTERNET InternetOpen(const char* pszAgent, DWORD dwAccessType, const char* pszProxy,
                       const char* /*pszProxyBypass*/, DWORD /*dwFlags*/)
{
    const bool bKnownType = dwAccessType == INTERNET_OPEN_TYPE_PRECONFIG ||
                            dwAccessType == INTERNET_OPEN_TYPE_DIRECT ||
                            dwAccessType == INTERNET_OPEN_TYPE_PROXY;
    if (!bKnownType ||
        (dwAccessType == INTERNET_OPEN_TYPE_PROXY && (pszProxy == nullptr || *pszProxy == '\0'))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The agent goes into every request's headers.
    if (!IsCommandText(pszAgent) || !IsCommandText(pszProxy))
        return nullptr;
    auto* h = new CInternetHandle(CInternetHandle::EKind::Session, nullptr, nullptr);
    // A null agent becomes empty, which SetCommonOptions then leaves out of the requests.
    h->m_strAgent = pszAgent != nullptr ? pszAgent : "";
    h->m_dwAccessType = dwAccessType;
    if (dwAccessType == INTERNET_OPEN_TYPE_PROXY)
        h->m_strProxy = pszProxy;
    return h;
}

// Stores the pointer, not the value, so the atomic must outlive every transfer of the session.
// Only a Session handle accepts it.
bool InternetSetAbortFlag(HINTERNET hInternet, const std::atomic<bool>* pAbort)
{
    CInternetHandle* h = CInternetHandle::FromHandle(hInternet, CInternetHandle::EKind::Session);
    if (h == nullptr)
        return false;
    h->m_pAbort = pAbort;
    return true;
}

// Works on a handle of any kind and returns the callback it replaces, which may be null.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET hInternet,
                                                   INTERNET_STATUS_CALLBACK pfnCallback)
{
    CInternetHandle* h = CInternetHandle::FromHandle(hInternet);
    if (h == nullptr)
        return INTERNET_INVALID_STATUS_CALLBACK;
    INTERNET_STATUS_CALLBACK pfnPrevious = h->m_pfnCallback;
    h->m_pfnCallback = pfnCallback;
    return pfnPrevious;
}

HINTERNET InternetConnect(HINTERNET hInternet, const char* pszServerName, INTERNET_PORT nServerPort,
                          const char* pszUserName, const char* pszPassword, DWORD dwService,
                          DWORD dwFlags, void* pContext)
{
    CInternetHandle* hSession =
        CInternetHandle::FromHandle(hInternet, CInternetHandle::EKind::Session);
    if (hSession == nullptr)
        return nullptr;
    if (pszServerName == nullptr || *pszServerName == '\0' ||
        (dwService != INTERNET_SERVICE_HTTP && dwService != INTERNET_SERVICE_FTP)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!IsCommandText(pszServerName) || !IsCommandText(pszUserName) || !IsCommandText(pszPassword))
        return nullptr;
    const bool bFtp = dwService == INTERNET_SERVICE_FTP;
    auto* h = new CInternetHandle(bFtp ? CInternetHandle::EKind::FtpConnect
                                       : CInternetHandle::EKind::HttpConnect,
                                  hSession, pContext);
    h->m_strServer = pszServerName;
    h->m_nPort = nServerPort;
    h->m_dwFlags = dwFlags;
    // A password is kept only with a non-empty user name; without one, both stay empty.
    if (pszUserName != nullptr && *pszUserName != '\0') {
        h->m_strUserName = pszUserName;
        h->m_strPassword = pszPassword != nullptr ? pszPassword : "";
    }
    // FTP logs in as the handle is made, so a bad login fails here. The error is saved across
    // Close, which may set another.
    if (bFtp && !FtpLogIn(h)) {
        const DWORD dwError = GetLastError();
        CInternetHandle::Close(h);
        SetLastError(dwError);
        return nullptr;
    }
    return h;
}

// The checks run in order. An unknown option gives 12009; a null buffer, or a time-out buffer
// shorter than a DWORD, gives 12010; a zero time-out gives 87; a text option with a null handle
// gives 12018.
bool InternetSetOption(HINTERNET hInternet, DWORD dwOption, const void* pBuffer,
                       DWORD dwBufferLength)
{
    const bool bTimeout =
        dwOption == INTERNET_OPTION_CONNECT_TIMEOUT || dwOption == INTERNET_OPTION_RECEIVE_TIMEOUT;
    const bool bText =
        dwOption == INTERNET_OPTION_USERNAME || dwOption == INTERNET_OPTION_PASSWORD ||
        dwOption == INTERNET_OPTION_PROXY_USERNAME || dwOption == INTERNET_OPTION_PROXY_PASSWORD;
    if (!bTimeout && !bText) {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return false;
    }
    if (pBuffer == nullptr || (bTimeout && dwBufferLength < sizeof(DWORD))) {
        SetLastError(ERROR_INTERNET_BAD_OPTION_LENGTH);
        return false;
    }
    DWORD dwValue = 0;
    if (bTimeout) {
        // memcpy is used because the caller's buffer need not be aligned for a DWORD.
        std::memcpy(&dwValue, pBuffer, sizeof dwValue);
        if (dwValue == 0) { // never "wait for ever"
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    // A null handle changes the process-wide default time-outs, and only the time-out options may
    // use one.
    if (hInternet == nullptr) {
        if (!bTimeout) {
            SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
            return false;
        }
        (dwOption == INTERNET_OPTION_CONNECT_TIMEOUT ? g_dwDefaultConnectTimeout
                                                     : g_dwDefaultReceiveTimeout) = dwValue;
        return true;
    }
    CInternetHandle* h = CInternetHandle::FromHandle(hInternet);
    if (h == nullptr)
        return false;
    switch (dwOption) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
        h->m_dwConnectTimeout = dwValue;
        break;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
        h->m_dwReceiveTimeout = dwValue;
        break;
    case INTERNET_OPTION_USERNAME:
        h->m_strUserName = OptionText(pBuffer, dwBufferLength);
        break;
    case INTERNET_OPTION_PASSWORD:
        h->m_strPassword = OptionText(pBuffer, dwBufferLength);
        break;
    case INTERNET_OPTION_PROXY_USERNAME:
        h->m_strProxyUserName = OptionText(pBuffer, dwBufferLength);
        break;
    case INTERNET_OPTION_PROXY_PASSWORD:
        h->m_strProxyPassword = OptionText(pBuffer, dwBufferLength);
        break;
    }
    return true;
}

// The count is cleared before any check, so every failure that has a count pointer leaves it at 0.
// Only a handle with a download transfer can be read.
bool InternetReadFile(HINTERNET hFile, void* pBuffer, DWORD dwNumberOfBytesToRead,
                      DWORD* pdwNumberOfBytesRead)
{
    if (pdwNumberOfBytesRead != nullptr)
        *pdwNumberOfBytesRead = 0;
    CInternetHandle* h = CInternetHandle::FromHandle(hFile);
    if (h == nullptr)
        return false;
    if (pBuffer == nullptr || pdwNumberOfBytesRead == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (h->m_pTransfer == nullptr || h->m_bUpload) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return false;
    }
    return h->m_pTransfer->Read(static_cast<char*>(pBuffer), dwNumberOfBytesToRead,
                                pdwNumberOfBytesRead);
}

bool InternetSetIpVersion(HINTERNET hInternet, int nVersion)
{
    CInternetHandle* h = CInternetHandle::FromHandle(hInternet, CInternetHandle::EKind::Session);
    if (h == nullptr)
        return false;
    if (nVersion != 0 && nVersion != 4 && nVersion != 6) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // 0 lets curl take either family; 4 or 6 keeps the session to that one.
    h->m_nIpResolve = nVersion == 4   ? CURL_IPRESOLVE_V4
                      : nVersion == 6 ? CURL_IPRESOLVE_V6
                                      : CURL_IPRESOLVE_WHATEVER;
    return true;
}

bool InternetSetReceiveBuffer(HINTERNET hInternet, DWORD dwBytes)
{
    CInternetHandle* h = CInternetHandle::FromHandle(hInternet, CInternetHandle::EKind::Session);
    if (h == nullptr)
        return false;
    // 0 is taken as it is; any other size must be at least 64 KiB, so 32768 fails with
    // ERROR_INVALID_PARAMETER.
    if (dwBytes != 0 && dwBytes < 64 * 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    h->m_nReceiveBuffer = dwBytes;
    return true;
}

bool InternetSetInterface(HINTERNET hInternet, const std::string& strInterface)
{
    CInternetHandle* h = CInternetHandle::FromHandle(hInternet, CInternetHandle::EKind::Session);
    if (h == nullptr || !InternetIsValidText(strInterface))
        return false;
    // Said outright, so that curl never takes a name for a host to resolve.
    unsigned char abAddress[16];
    const bool bAddress = inet_pton(AF_INET, strInterface.c_str(), abAddress) == 1 ||
                          inet_pton(AF_INET6, strInterface.c_str(), abAddress) == 1;
    h->m_strInterface = strInterface.empty() ? std::string()
                        : bAddress           ? "host!" + strInterface
                                             : "if!" + strInterface;
    return true;
}

// Asks curl for the address of the connection the transfer used. Returns false with no transfer,
// or when curl reports none.
bool InternetGetPrimaryAddress(HINTERNET hFile, std::string& strAddress)
{
    CInternetHandle* h = CInternetHandle::FromHandle(hFile);
    if (h == nullptr || h->m_pTransfer == nullptr)
        return false;
    char* pszAddress = nullptr;
    if (curl_easy_getinfo(h->m_pTransfer->Easy(), CURLINFO_PRIMARY_IP, &pszAddress) != CURLE_OK ||
        pszAddress == nullptr || *pszAddress == '\0')
        return false;
    strAddress = pszAddress;
    return true;
}

bool InternetGetLastDataTime(HINTERNET hFile, std::uint64_t* pnMicroseconds)
{
    CInternetHandle* h = CInternetHandle::FromHandle(hFile);
    // A time of 0 is taken as no data yet; it gives false and leaves *pnMicroseconds unchanged.
    if (h == nullptr || pnMicroseconds == nullptr || h->m_pTransfer == nullptr ||
        h->m_pTransfer->LastDataTime() == 0)
        return false;
    *pnMicroseconds = h->m_pTransfer->LastDataTime();
    return true;
}

bool InternetWriteFile(HINTERNET hFile, const void* pBuffer, DWORD dwNumberOfBytesToWrite,
                       DWORD* pdwNumberOfBytesWritten)
{
    if (pdwNumberOfBytesWritten != nullptr)
        *pdwNumberOfBytesWritten = 0;
    CInternetHandle* h = CInternetHandle::FromHandle(hFile);
    if (h == nullptr)
        return false;
    if (pBuffer == nullptr || pdwNumberOfBytesWritten == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (h->m_pTransfer == nullptr || !h->m_bUpload) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return false;
    }
    // Write's success is taken to cover the whole buffer, so the count is either 0 or
    // dwNumberOfBytesToWrite.
    if (!h->m_pTransfer->Write(static_cast<const char*>(pBuffer), dwNumberOfBytesToWrite))
        return false;
    *pdwNumberOfBytesWritten = dwNumberOfBytesToWrite;
    return true;
}

bool InternetCloseHandle(HINTERNET hInternet)
{
    CInternetHandle* h = CInternetHandle::FromHandle(hInternet);
    if (h == nullptr)
        return false;
    // Closing an upload ends its data; the server's verdict is the result.
    bool bResult = true;
    if (h->m_bUpload && h->m_pTransfer != nullptr && !h->m_pTransfer->Done())
        bResult = h->m_pTransfer->FinishUpload();
    // The last error is saved before Close and restored after it, so the caller sees
    // FinishUpload's error rather than whatever Close leaves.
    const DWORD dwError = GetLastError();
    CInternetHandle::Close(h);
    SetLastError(dwError);
    return bResult;
}

// pdwBufferLength is required, and the code is stored even when the text does not fit. A null or
// short buffer gets back the needed length, without room for a zero, and
// ERROR_INSUFFICIENT_BUFFER.
bool InternetGetLastResponseInfo(DWORD* pdwError, char* pBuffer, DWORD* pdwBufferLength)
{
    if (pdwBufferLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (pdwError != nullptr)
        *pdwError = static_cast<DWORD>(t_nLastResponseCode);
    const DWORD dwLength = static_cast<DWORD>(t_strLastResponse.size());
    if (pBuffer == nullptr || *pdwBufferLength < dwLength) {
        *pdwBufferLength = dwLength;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    // A reply of 16 characters into a 16-byte buffer is copied with no zero; into 17 bytes it gets
    // one.
    std::memcpy(pBuffer, t_strLastResponse.data(), dwLength);
    // The terminating zero only where the buffer has room for it; callers that passed exactly
    // the reported length terminate the text themselves.
    if (*pdwBufferLength > dwLength)
        pBuffer[dwLength] = '\0';
    *pdwBufferLength = dwLength;
    return true;
}
