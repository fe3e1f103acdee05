/*
 * Opens, sends and queries HTTP requests on curl. HttpOpenRequest makes a request handle under an
 * HTTP connection, with its own multi handle and transfer, and sets the URL, verb, version and
 * certificate checks on the transfer's easy handle. HttpSendRequest adds headers, body,
 * credentials and the common options, then starts the transfer and waits until the answer's
 * headers are in or the transfer ends. HttpQueryInfo reads the status, length or range that the
 * transfer recorded, so it answers only after a send.
 */
#include "core/platform/Internet.h"

#include "core/platform/InternetHandle.h"
#include "core/platform/InternetTransfer.h"
#include "core/platform/LastError.h"

#include <cstring>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <string>

namespace {

// A chain whose only faults are dates is accepted; every other fault still fails it.
int VerifyIgnoringDates(int nPreverifyOk, X509_STORE_CTX* pStore)
{
    // A chain that OpenSSL already accepted passes unchanged.
    if (nPreverifyOk)
        return 1;
    const int nError = X509_STORE_CTX_get_error(pStore);
    // Only these two date faults are cleared; resetting the store's error keeps the verify result
    // curl reads later from reporting them.
    if (nError == X509_V_ERR_CERT_HAS_EXPIRED || nError == X509_V_ERR_CERT_NOT_YET_VALID) {
        X509_STORE_CTX_set_error(pStore, X509_V_OK);
        return 1;
    }
    return 0;
}

CURLcode IgnoreCertDates(CURL* /*pEasy*/, void* pSslContext, void* /*pData*/)
{
    // Runs on the SSL_CTX curl builds for this transfer; SSL_VERIFY_PEER keeps peer verification
    // on while the callback filters the date faults.
    SSL_CTX_set_verify(static_cast<SSL_CTX*>(pSslContext), SSL_VERIFY_PEER, &VerifyIgnoringDates);
    return CURLE_OK;
}

// Escapes what may not stand in a URL as is, keeping the object's own escapes and query.
std::string EscapeObject(const std::string& strObject)
{
    const std::string strEscaped = EscapeForUrl(strObject, HTTP_OBJECT_KEPT);
    // For example, "index.html" becomes "/index.html", an empty object becomes "/", and "/a b"
    // becomes "/a%20b".
    return strObject.empty() || strObject[0] != '/' ? '/' + strEscaped : strEscaped;
}

// The host part of a proxy setting such as "http://proxy:8080" or "proxy:8080".
std::string ProxyHost(const std::string& strProxy)
{
    std::string str = strProxy;
    const size_t nScheme = str.find("://");
    if (nScheme != std::string::npos)
        str.erase(0, nScheme + 3);
    // A bracketed IPv6 proxy such as "[::1]:8080" yields "::1".
    if (!str.empty() && str[0] == '[')
        return str.substr(1, str.find(']') - 1);
    return str.substr(0, str.find_first_of(":/"));
}

} // namespace

HINTERNET HttpOpenRequest(HINTERNET hConnect, const char* pszVerb, const char* pszObjectName,
                          const char* pszVersion, const char* pszReferrer,
                          const char** ppszAcceptTypes, DWORD dwFlags, void* pContext)
{
    CInternetHandle* hConnection =
        CInternetHandle::FromHandle(hConnect, CInternetHandle::EKind::HttpConnect);
    if (hConnection == nullptr)
        return nullptr;
    // Each request gets its own multi handle; the transfer and the handle's destructor both use
    // it.
    CURLM* pMulti = curl_multi_init();
    if (pMulti == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The constructor links the request under the connection, so closing the connection closes it,
    // and copies the connection's status callback.
    auto* h = new CInternetHandle(CInternetHandle::EKind::HttpRequest, hConnection, pContext);
    h->m_pMulti = pMulti;
    h->m_pTransfer =
        std::make_unique<CInternetTransfer>(h, pMulti, CInternetTransfer::EProtocol::Http);
    h->m_dwFlags = dwFlags;
    // The request keeps its own copy of the target and credentials, so later changes on the
    // connection do not reach it.
    h->m_strServer = hConnection->m_strServer;
    h->m_nPort = hConnection->m_nPort;
    h->m_strUserName = hConnection->m_strUserName;
    h->m_strPassword = hConnection->m_strPassword;
    // A null or empty verb means GET.
    h->m_strVerb = pszVerb != nullptr && *pszVerb != '\0' ? pszVerb : "GET";
    h->m_strObject = pszObjectName != nullptr ? pszObjectName : "/";
    h->m_strReferrer = pszReferrer != nullptr ? pszReferrer : "";
    // Any version text other than exactly "HTTP/1.0" gives HTTP/1.1.
    h->m_bHttp10 = pszVersion != nullptr && std::strcmp(pszVersion, "HTTP/1.0") == 0;
    for (const char** pp = ppszAcceptTypes; pp != nullptr && *pp != nullptr; ++pp)
        h->m_strAccept += (h->m_strAccept.empty() ? "" : ", ") + std::string(*pp);

    CURL* pEasy = h->m_pTransfer->Easy();
    if (pEasy == nullptr) {
        // Close unlinks and deletes the handle; its destructor also frees the multi handle.
        CInternetHandle::Close(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const bool bSecure = (dwFlags & INTERNET_FLAG_SECURE) != 0;
    std::string strUrl = (bSecure ? "https://" : "http://") + HostForUrl(h->m_strServer);
    // A port of 0 leaves the scheme's default port.
    if (h->m_nPort != 0)
        strUrl += ":" + std::to_string(h->m_nPort);
    strUrl += EscapeObject(h->m_strObject);
    curl_easy_setopt(pEasy, CURLOPT_URL, strUrl.c_str());
    // HEAD uses NOBODY so curl expects no body; any other verb but GET goes out as a custom
    // request.
    if (h->m_strVerb == "HEAD")
        curl_easy_setopt(pEasy, CURLOPT_NOBODY, 1L);
    else if (h->m_strVerb != "GET")
        curl_easy_setopt(pEasy, CURLOPT_CUSTOMREQUEST, h->m_strVerb.c_str());
    curl_easy_setopt(pEasy, CURLOPT_HTTP_VERSION,
                     h->m_bHttp10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (!h->m_strReferrer.empty())
        curl_easy_setopt(pEasy, CURLOPT_REFERER, h->m_strReferrer.c_str());
    // The chain is always verified; only the faults the caller chose to accept are let through.
    curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to name the host; 0 drops that check alone.
    curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYHOST,
                     (dwFlags & INTERNET_FLAG_IGNORE_CERT_CN_INVALID) != 0 ? 0L : 2L);
    if ((dwFlags & INTERNET_FLAG_IGNORE_CERT_DATE_INVALID) != 0)
        curl_easy_setopt(pEasy, CURLOPT_SSL_CTX_FUNCTION, &IgnoreCertDates);
    return h;
}

bool HttpSendRequest(HINTERNET hRequest, const char* pszHeaders, DWORD dwHeadersLength,
                     const void* pOptional, DWORD dwOptionalLength)
{
    CInternetHandle* h = CInternetHandle::FromHandle(hRequest, CInternetHandle::EKind::HttpRequest);
    if (h == nullptr)
        return false;
    CURL* pEasy = h->m_pTransfer->Easy();
    // The header list is rebuilt on every send. It stays on the handle, because curl reads it
    // while the transfer runs, until the next send or the handle's destruction frees it.
    curl_slist* pList = nullptr;
    if (!h->m_strAccept.empty())
        pList = curl_slist_append(pList, ("Accept: " + h->m_strAccept).c_str());
    if ((h->m_dwFlags & INTERNET_FLAG_PRAGMA_NOCACHE) != 0) {
        pList = curl_slist_append(pList, "Pragma: no-cache");
        pList = curl_slist_append(pList, "Cache-Control: no-cache");
    }
    if (pszHeaders != nullptr) {
        // A length of -1 means NUL-terminated; strnlen also stops at an embedded NUL.
        const size_t nLength =
            dwHeadersLength == static_cast<DWORD>(-1) ? std::strlen(pszHeaders) : dwHeadersLength;
        const std::string strHeaders(pszHeaders, strnlen(pszHeaders, nLength));
        size_t nPos = 0;
        // "A: 1\r\nB: 2" yields "A: 1" and "B: 2"; empty lines are dropped.
        while (nPos < strHeaders.size()) {
            size_t nEnd = strHeaders.find('\n', nPos);
            if (nEnd == std::string::npos)
                nEnd = strHeaders.size();
            std::string strLine = strHeaders.substr(nPos, nEnd - nPos);
            if (!strLine.empty() && strLine.back() == '\r')
                strLine.pop_back();
            if (!strLine.empty())
                pList = curl_slist_append(pList, strLine.c_str());
            nPos = nEnd + 1;
        }
    }
    curl_slist_free_all(h->m_pHeaderList);
    h->m_pHeaderList = pList;
    curl_easy_setopt(pEasy, CURLOPT_HTTPHEADER, pList);
    if (pOptional != nullptr && dwOptionalLength > 0) {
        // The size is set before the copy so that curl copies exactly that many bytes, NULs
        // included. The caller's buffer need not outlive the call.
        curl_easy_setopt(pEasy, CURLOPT_POSTFIELDSIZE, static_cast<long>(dwOptionalLength));
        curl_easy_setopt(pEasy, CURLOPT_COPYPOSTFIELDS, pOptional);
    }
    // Basic authentication is set only when a user name is present.
    if (!h->m_strUserName.empty()) {
        curl_easy_setopt(pEasy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(pEasy, CURLOPT_USERNAME, h->m_strUserName.c_str());
        curl_easy_setopt(pEasy, CURLOPT_PASSWORD, h->m_strPassword.c_str());
    }
    if (!h->m_strProxyUserName.empty()) {
        curl_easy_setopt(pEasy, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(pEasy, CURLOPT_PROXYUSERNAME, h->m_strProxyUserName.c_str());
        curl_easy_setopt(pEasy, CURLOPT_PROXYPASSWORD, h->m_strProxyPassword.c_str());
    }
    SetCommonOptions(pEasy, h);
    const CInternetHandle* hSession = h->Session();
    // Connect events name the proxy when the session goes through one, otherwise the server.
    h->m_pTransfer->ArmConnectEvents(hSession->m_dwAccessType == INTERNET_OPEN_TYPE_PROXY
                                         ? ProxyHost(hSession->m_strProxy)
                                         : h->m_strServer);
    // Success means the answer's headers arrived (or the transfer ended cleanly); the body is read
    // later through the transfer's buffer.
    return h->m_pTransfer->Start() && h->m_pTransfer->WaitStarted();
}

bool HttpQueryInfo(HINTERNET hRequest, DWORD dwInfoLevel, void* pBuffer, DWORD* pdwBufferLength,
                   DWORD* /*pdwIndex*/)
{
    CInternetHandle* h = CInternetHandle::FromHandle(hRequest, CInternetHandle::EKind::HttpRequest);
    if (h == nullptr)
        return false;
    if (pdwBufferLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const CInternetTransfer& transfer = *h->m_pTransfer;
    std::string strValue;
    // A value exists only once a final status has been recorded; a negative content length means
    // none was known.
    if (dwInfoLevel == HTTP_QUERY_STATUS_CODE && transfer.Status() > 0)
        strValue = std::to_string(transfer.Status());
    else if (dwInfoLevel == HTTP_QUERY_CONTENT_LENGTH && transfer.Status() > 0 &&
             transfer.ContentLength() >= 0)
        strValue = std::to_string(transfer.ContentLength());
    else if (dwInfoLevel == HTTP_QUERY_CONTENT_RANGE && transfer.Status() > 0)
        strValue = transfer.ContentRange();
    if (strValue.empty()) {
        // A supported level without a value reports a missing header; any other level is refused
        // as a bad parameter.
        SetLastError(dwInfoLevel == HTTP_QUERY_STATUS_CODE ||
                             dwInfoLevel == HTTP_QUERY_CONTENT_LENGTH ||
                             dwInfoLevel == HTTP_QUERY_CONTENT_RANGE
                         ? ERROR_HTTP_HEADER_NOT_FOUND
                         : ERROR_INVALID_PARAMETER);
        return false;
    }
    const DWORD dwLength = static_cast<DWORD>(strValue.size());
    // The buffer must hold the value plus its NUL. For status "200", a length of 3 fails and
    // returns 4. On success the returned length excludes the NUL.
    if (pBuffer == nullptr || *pdwBufferLength <= dwLength) {
        *pdwBufferLength = dwLength + 1;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(pBuffer, strValue.c_str(), dwLength + 1);
    *pdwBufferLength = dwLength;
    return true;
}
