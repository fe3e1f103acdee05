#pragma once

#include "core/platform/Internet.h"

#include <curl/curl.h>
#include <memory>
#include <string>
#include <vector>

class CInternetTransfer;

// What an HINTERNET points at. One record type for every kind keeps the layer small; each kind
// uses the fields of its own group. Handles form a tree (session > connection > request or file)
// and closing a handle closes what was opened from it.
struct CInternetHandle
{
    enum class EKind { Session, HttpConnect, HttpRequest, FtpConnect, FtpFind, FtpFile };

    CInternetHandle(EKind kind, CInternetHandle* pParent, void* pContext);
    ~CInternetHandle();
    CInternetHandle(const CInternetHandle&) = delete;
    CInternetHandle& operator=(const CInternetHandle&) = delete;

    // The live handle behind h, or null (with ERROR_INVALID_HANDLE set) for a stale or foreign one.
    static CInternetHandle* FromHandle(HINTERNET h);
    // The same, also refusing a handle of another kind (ERROR_INTERNET_INCORRECT_HANDLE_TYPE).
    static CInternetHandle* FromHandle(HINTERNET h, EKind kind);
    // Closes h and everything opened from it.
    static void Close(CInternetHandle* h);

    const CInternetHandle* Session() const;
    // A timeout in milliseconds: this handle's, else its parents', else the process default.
    DWORD ConnectTimeout() const;
    DWORD ReceiveTimeout() const;
    // Calls the status callback registered for this handle, if any.
    void ReportStatus(DWORD dwStatus, const std::string& strInfo);
    // Whether the session's abort flag has been raised.
    bool AbortRequested() const;

    EKind m_kind;
    CInternetHandle* m_pParent;
    std::vector<CInternetHandle*> m_children;
    void* m_pContext;
    INTERNET_STATUS_CALLBACK m_pfnCallback = nullptr;
    DWORD m_dwConnectTimeout = 0; // 0: inherit
    DWORD m_dwReceiveTimeout = 0;

    // Session.
    const std::atomic<bool>* m_pAbort = nullptr;
    std::string m_strAgent;
    DWORD m_dwAccessType = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string m_strProxy;
    long m_nIpResolve = 0;      // CURL_IPRESOLVE_WHATEVER
    std::string m_strInterface; // as CURLOPT_INTERFACE takes it: "if!name", "host!address"
    std::size_t m_nReceiveBuffer = 0; // 0: the transfers' default

    // Connection (HTTP or FTP) and request: where to and as whom.
    std::string m_strServer;
    INTERNET_PORT m_nPort = 0;
    std::string m_strUserName;
    std::string m_strPassword;
    std::string m_strProxyUserName;
    std::string m_strProxyPassword;
    DWORD m_dwFlags = 0;

    // HTTP request.
    std::string m_strVerb;
    std::string m_strObject;
    std::string m_strReferrer;
    std::string m_strAccept;
    bool m_bHttp10 = false;
    // The headers of the HTTP request being sent, or the commands an FTP upload sends just before
    // its transfer command; curl reads them while the transfer runs.
    curl_slist* m_pHeaderList = nullptr;

    // FTP connection: an offset the server accepted with "REST", for the next file opened.
    long long m_llRestartAt = -1;
    // The connection's curl multi handle (FTP connection or HTTP request): it holds the cached
    // connection, so one FTP log-in serves every operation of the connection.
    CURLM* m_pMulti = nullptr;

    // FTP file: opened for writing.
    bool m_bUpload = false;
    // HTTP request, FTP file: the transfer in progress.
    std::unique_ptr<CInternetTransfer> m_pTransfer;
};

// Shared by the layer's files.

// Records the calling thread's last FTP server reply, as InternetGetLastResponseInfo reports it.
void SetLastResponseInfo(int nCode, const std::string& strText);
// Options every transfer of hOwner gets: no signals, allowed protocols, timeouts, the session's
// proxy and user agent, the CA bundle.
void SetCommonOptions(CURL* pEasy, const CInternetHandle* hOwner);
// False, with ERROR_INVALID_NAME set, for a text holding a line break: sent to a server it would
// end the line it belongs to and start a command of its own. Null passes.
bool IsCommandText(const char* psz);
// Text for a URL: every byte but letters, digits and those in pszKept percent-escaped.
std::string EscapeForUrl(const std::string& str, const char* pszKept);
// What an FTP path keeps: its slashes and nothing else curl could read as syntax (not ';': curl
// reads a trailing ";type=a" or ";type=d" as a transfer mode of its own).
constexpr const char* FTP_PATH_KEPT = "/-._~!$&'()*+,=:@";
// What an HTTP object keeps: its own escapes ('%'), its query, and all other printable ASCII
// that may stand in a URL as it is.
constexpr const char* HTTP_OBJECT_KEPT = "!#$%&'()*+,-./:;=?@[]_~";
// A host as a URL names it: an IPv6 address in brackets.
std::string HostForUrl(const std::string& strHost);
// FTP: logs the new connection hConnect in; false with the last error set when that failed.
bool FtpLogIn(CInternetHandle* hConnect);
