/*
 * Turns a curl result into the layer's error numbers, and turns error numbers and HTTP statuses
 * into text for records. InetErrorFromCurl settles the number in a fixed order: success first,
 * then a server error reply, then the certificate check's verdict, then the kCurlErrors table, and
 * the internal error as the last resort. InetErrorText then puts that number into words naming a
 * host, and falls back to the system's text for numbers below 12000. HttpStatusText builds the
 * line for an HTTP status that brought no file.
 */
#include "core/platform/InetErrors.h"

#include <cstring>
#include <curl/curl.h>
#include <openssl/x509_vfy.h>
#include <utility>

namespace {

// A row of kCurlErrors, pairing one curl result with the error number callers report for it.
struct CurlErrorEntry
{
    CURLcode code;
    DWORD dwError;
};

// Every curl failure the layer can meet, with the number its callers report. Codes not listed
// are internal errors.
constexpr CurlErrorEntry kCurlErrors[] = {
    {CURLE_OK, 0},
    // Only a redirect can lead to another scheme: the layer builds its own URLs.
    {CURLE_UNSUPPORTED_PROTOCOL, ERROR_HTTP_REDIRECT_FAILED},
    {CURLE_TOO_MANY_REDIRECTS, ERROR_HTTP_REDIRECT_FAILED},
    {CURLE_URL_MALFORMAT, ERROR_INTERNET_INVALID_URL},
    {CURLE_COULDNT_RESOLVE_PROXY, ERROR_INTERNET_NAME_NOT_RESOLVED},
    {CURLE_COULDNT_RESOLVE_HOST, ERROR_INTERNET_NAME_NOT_RESOLVED},
    {CURLE_COULDNT_CONNECT, ERROR_INTERNET_CANNOT_CONNECT},
    {CURLE_OPERATION_TIMEDOUT, ERROR_INTERNET_TIMEOUT},
    {CURLE_FTP_ACCEPT_TIMEOUT, ERROR_INTERNET_TIMEOUT},
    {CURLE_LOGIN_DENIED, ERROR_INTERNET_INCORRECT_PASSWORD},
    {CURLE_WEIRD_SERVER_REPLY, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_GOT_NOTHING, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_HTTP_RETURNED_ERROR, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    // A body shorter than announced, or a connection lost in the middle: never a clean end.
    {CURLE_PARTIAL_FILE, ERROR_INTERNET_CONNECTION_ABORTED},
    {CURLE_RECV_ERROR, ERROR_INTERNET_CONNECTION_RESET},
    {CURLE_SEND_ERROR, ERROR_INTERNET_CONNECTION_RESET},
    {CURLE_FTP_ACCEPT_FAILED, ERROR_INTERNET_CANNOT_CONNECT},
    {CURLE_FTP_CANT_GET_HOST, ERROR_INTERNET_CANNOT_CONNECT},
    // FTP refusals: the server's reply says why.
    {CURLE_REMOTE_ACCESS_DENIED, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_FTP_WEIRD_PASV_REPLY, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_FTP_WEIRD_227_FORMAT, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_FTP_COULDNT_SET_TYPE, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_FTP_COULDNT_RETR_FILE, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_QUOTE_ERROR, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_UPLOAD_FAILED, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_FTP_PORT_FAILED, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_FTP_COULDNT_USE_REST, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_REMOTE_FILE_NOT_FOUND, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_REMOTE_DISK_FULL, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_REMOTE_FILE_EXISTS, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_FTP_PRET_FAILED, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_FTP_BAD_FILE_LIST, ERROR_INTERNET_EXTENDED_ERROR},
    {CURLE_BAD_DOWNLOAD_RESUME, ERROR_INTERNET_INVALID_OPERATION},
    {CURLE_ABORTED_BY_CALLBACK, ERROR_INTERNET_OPERATION_CANCELLED},
    {CURLE_OUT_OF_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
    {CURLE_SSL_CONNECT_ERROR, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {CURLE_SSL_CERTPROBLEM, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {CURLE_SSL_CIPHER, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {CURLE_SSL_CACERT_BADFILE, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {CURLE_USE_SSL_FAILED, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    // Refined by the certificate check's result below.
    {CURLE_PEER_FAILED_VERIFICATION, ERROR_INTERNET_INVALID_CA},
};

} // namespace

// The tests run in order and the first match decides, so a server error reply outranks the curl
// code. For example, CURLE_OPERATION_TIMEDOUT with bServerReply set still gives 12003, not 12002.
DWORD InetErrorFromCurl(int nCurlCode, bool bServerReply, long nCertResult)
{
    if (nCurlCode == CURLE_OK)
        return 0;
    if (bServerReply)
        return ERROR_INTERNET_EXTENDED_ERROR;
    // Only a failed peer verification looks at nCertResult; every other code ignores it. A result
    // not named here, such as an untrusted issuer, falls through to the table and so to
    // ERROR_INTERNET_INVALID_CA (12045).
    if (nCurlCode == CURLE_PEER_FAILED_VERIFICATION) {
        // The chain passed but the name did not match: curl checks the name after the chain
        // and then reports "unspecified".
        if (nCertResult == X509_V_OK || nCertResult == X509_V_ERR_UNSPECIFIED ||
            nCertResult == X509_V_ERR_HOSTNAME_MISMATCH ||
            nCertResult == X509_V_ERR_IP_ADDRESS_MISMATCH)
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        // An expired or not-yet-valid certificate gives 12037.
        if (nCertResult == X509_V_ERR_CERT_HAS_EXPIRED ||
            nCertResult == X509_V_ERR_CERT_NOT_YET_VALID)
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    }
    // A linear scan of the table. Each code is listed once, so the first match is the only one.
    for (const CurlErrorEntry& entry : kCurlErrors)
        if (entry.code == nCurlCode)
            return entry.dwError;
    // A code missing from the table, such as CURLE_FAILED_INIT, ends here as 12004.
    return ERROR_INTERNET_INTERNAL_ERROR;
}

// Known numbers get a sentence naming strHost. Numbers that mean the same to a reader share one
// sentence: 12014 and 12015 both say the server refused the user name and password.
std::string InetErrorText(DWORD dwError, const std::string& strHost, int nIpVersion)
{
    switch (dwError) {
    case ERROR_INTERNET_TIMEOUT:
        return strHost + " did not answer in time";
    case ERROR_INTERNET_EXTENDED_ERROR:
        return strHost + " refused the request";
    case ERROR_INTERNET_INVALID_URL:
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
        return "the address of " + strHost + " is not a valid URL";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        // nIpVersion only adds the family. Host example.org with 6 gives "cannot resolve
        // example.org to IPv6"; with 0 it gives just "cannot resolve example.org".
        return "cannot resolve " + strHost +
               (nIpVersion == 4   ? " to IPv4"
                : nIpVersion == 6 ? " to IPv6"
                                  : "");
    case ERROR_INTERNET_LOGIN_FAILURE:
    case ERROR_INTERNET_INCORRECT_PASSWORD:
        return strHost + " refused the user name and password";
    case ERROR_INTERNET_OPERATION_CANCELLED:
    case ERROR_CANCELLED:
        return "cancelled";
    case ERROR_INTERNET_CANNOT_CONNECT:
        return "cannot connect to " + strHost;
    case ERROR_INTERNET_CONNECTION_ABORTED:
        return "the connection to " + strHost + " ended before the whole file came";
    case ERROR_INTERNET_CONNECTION_RESET:
        return "the connection to " + strHost + " was reset";
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        return "the certificate of " + strHost + " has expired or is not yet valid";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        return "the certificate of " + strHost + " is for another name";
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
        return "the certificate of " + strHost + " is not trusted";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
        return "no secure connection to " + strHost + " could be made";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case ERROR_HTTP_HEADER_NOT_FOUND:
        return "no valid HTTP response from " + strHost;
    case ERROR_HTTP_REDIRECT_FAILED:
        return strHost + " redirected to an address that is not followed (only http and https "
                         "are)";
    case ERROR_FTP_DROPPED:
        return "the FTP transfer from " + strHost + " was dropped";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "out of memory";
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
        return "the request to " + strHost + " could not be made (an invalid parameter)";
    default:
        break;
    }
    // Unlisted numbers from 1 to 11999 are taken as an errno and get the C library's text. Zero
    // and unlisted numbers from 12000 up get the internal-error sentence with the bare number,
    // e.g. 12004 gives "the transfer from host failed (internal error 12004)".
    if (dwError > 0 && dwError < 12000)
        return std::strerror(static_cast<int>(dwError));
    return "the transfer from " + strHost + " failed (internal error " + std::to_string(dwError) +
           ")";
}

// Builds "HTTP", the number, the standard reason when the table knows the status, then "from
// strFrom". So 404 gives "HTTP 404 Not Found from strFrom", while 299 has no reason and gives
// "HTTP 299 from strFrom".
std::string HttpStatusText(DWORD dwStatus, const std::string& strFrom)
{
    // Static, so the table is built once. Each status appears once, so the loop below appends at
    // most one reason.
    static const std::pair<DWORD, const char*> reasons[] = {
        {200, "OK"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {426, "Upgrade Required"},
        {429, "Too Many Requests"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
    };
    std::string strText = "HTTP " + std::to_string(dwStatus);
    for (const auto& [dwCode, pszReason] : reasons)
        if (dwCode == dwStatus)
            strText += std::string(" ") + pszReason;
    return strText + " from " + strFrom;
}
