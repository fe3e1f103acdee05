/*
 * Checks a Pushgateway URL and PUTs a run's metrics text to it. SplitPushgatewayUrl does the
 * parsing for both entry points. PushMetrics then opens a session, a connection and a request in
 * turn, each held in CPushHandles so that every return closes what was opened. Failures become
 * one-line reasons through two lambdas, one taking a given reason and one built from the last
 * error or the abort flag. A non-2xx answer adds the start of the gateway's reply.
 */
#include "core/run/MetricsPush.h"

#include "core/platform/Internet.h"
#include "core/platform/LastError.h"
#include "core/run/RunMetrics.h"
#include "core/transfer/http/ParseUrl.h"

#include <QCoreApplication>
#include <cstdlib>

namespace {

// A gateway answers at once; a minute of silence on a line being measured is a failure.
constexpr DWORD PUSH_TIMEOUT_MS = 30000;
// Enough of a refusal's reply to say why ("pushed metrics are invalid ..."), no more.
constexpr DWORD REPLY_MAX = 512;

bool SplitPushgatewayUrl(const std::string& strUrl, std::string& strServer, std::string& strPath,
                         INTERNET_PORT& nPort, bool& bSecure)
{
    if (!ParseUrl(strUrl, strServer, strPath, nPort, bSecure) || strServer.empty() ||
        strPath.find_first_of("?#") != std::string::npos || strUrl.find('#') != std::string::npos)
        return false;
    // Trailing slashes are dropped so that appending the group path never yields "//". For
    // example, "/push/" becomes "/push", and a bare "/" becomes empty, leaving the object
    // "/metrics/job/...".
    while (!strPath.empty() && strPath.back() == '/')
        strPath.pop_back();
    return true;
}

// The handles of one push, closed in reverse order however it ends.
struct CPushHandles
{
    HINTERNET hSession = nullptr;
    HINTERNET hConnection = nullptr;
    HINTERNET hRequest = nullptr;
    ~CPushHandles()
    {
        // Handles close in order: request first, then connection, then session. Null handles are
        // skipped, so a push that failed part-way closes only what it opened.
        for (HINTERNET h : {hRequest, hConnection, hSession})
            if (h != nullptr)
                InternetCloseHandle(h);
    }
};

} // namespace

bool CheckPushgatewayUrl(const std::string& strUrl, std::string& strError)
{
    std::string strServer;
    std::string strPath;
    INTERNET_PORT nPort = 0;
    bool bSecure = false;
    if (SplitPushgatewayUrl(strUrl, strServer, strPath, nPort, bSecure))
        return true;
    strError = "\"" + UrlWithoutPassword(strUrl) +
               "\" is no http:// or https:// URL of a Pushgateway (a host, a path at most)";
    return false;
}

bool PushMetrics(const std::string& strUrl, const std::string& strInstance,
                 const std::string& strMetrics, const std::atomic<bool>& bAbort,
                 std::string& strError)
{
    std::string strServer;
    std::string strPath;
    INTERNET_PORT nPort = 0;
    bool bSecure = false;
    // CheckPushgatewayUrl repeats the split, fails it again and writes the reason, so this path
    // returns false with strError set.
    if (!SplitPushgatewayUrl(strUrl, strServer, strPath, nPort, bSecure))
        return CheckPushgatewayUrl(strUrl, strError);
    std::string strUserName;
    std::string strPassword;
    UrlCredentials(strUrl, strUserName, strPassword);
    const std::string strWhere = "the Pushgateway " + UrlWithoutPassword(strUrl);
    const auto fail = [&](const std::string& strWhy) {
        strError = "the push to " + strWhere + " failed: " + strWhy;
        return false;
    };
    const auto failLast = [&]() {
        // Once bAbort is up, the reason given is the cancellation, not whatever error the
        // interrupted call left behind.
        const DWORD dwError = bAbort.load() ? ERROR_INTERNET_OPERATION_CANCELLED : GetLastError();
        return fail(InetErrorText(dwError, strServer));
    };
    if (!InternetIsValidText(strUserName) || !InternetIsValidText(strPassword))
        return failLast();

    CPushHandles h;
    const std::string strAgent = QCoreApplication::applicationName().toStdString();
    h.hSession = InternetOpen(strAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (h.hSession == nullptr)
        return failLast();
    InternetSetAbortFlag(h.hSession, &bAbort);
    // The connect wait and each receive wait both get the 30 s bound.
    for (const DWORD dwOption : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOption(h.hSession, dwOption, &PUSH_TIMEOUT_MS, sizeof PUSH_TIMEOUT_MS);
    const bool bUser = !strUserName.empty();
    // Without a user name, null is passed instead of empty credentials.
    h.hConnection =
        InternetConnect(h.hSession, strServer.c_str(), nPort, bUser ? strUserName.c_str() : nullptr,
                        bUser ? strPassword.c_str() : nullptr, INTERNET_SERVICE_HTTP, 0, nullptr);
    if (h.hConnection == nullptr)
        return failLast();
    // Strict: the metrics, and any credentials, go only to the gateway the URL names.
    const DWORD dwFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE |
                          (bSecure || nPort == 443 ? INTERNET_FLAG_SECURE : 0);
    const std::string strObject = strPath + PushgatewayGroupPath(strInstance);
    h.hRequest = HttpOpenRequest(h.hConnection, "PUT", strObject.c_str(), "HTTP/1.1", nullptr,
                                 nullptr, dwFlags, nullptr);
    if (h.hRequest == nullptr)
        return failLast();
    const std::string strHeaders = std::string("Content-Type: ") + METRICS_CONTENT_TYPE + "\r\n";
    if (!HttpSendRequest(h.hRequest, strHeaders.c_str(), static_cast<DWORD>(strHeaders.size()),
                         strMetrics.data(), static_cast<DWORD>(strMetrics.size())))
        return failLast();

    char szStatus[32] = {};
    DWORD dwLength = sizeof szStatus;
    if (!HttpQueryInfo(h.hRequest, HTTP_QUERY_STATUS_CODE, szStatus, &dwLength, nullptr))
        return failLast();
    // The status comes back as text. atol turns anything unreadable into 0, which falls outside
    // 2xx and so reports failure.
    const DWORD dwStatus = static_cast<DWORD>(std::atol(szStatus));
    // 200 from gateways since 1.0, 202 from older ones.
    if (dwStatus >= 200 && dwStatus < 300)
        return true;
    std::string strReply;
    char buffer[256];
    DWORD dwRead = 0;
    // Reads in 256-byte chunks until 512 bytes are held or a read fails or returns nothing. The
    // last chunk can overshoot, e.g. 100 + 256 + 256 = 612, which the next line trims to 512.
    while (strReply.size() < REPLY_MAX &&
           InternetReadFile(h.hRequest, buffer, sizeof buffer, &dwRead) && dwRead > 0)
        strReply.append(buffer, dwRead);
    strReply = strReply.substr(0, REPLY_MAX);
    // Trailing line breaks are removed so the reason does not end in a blank line.
    while (!strReply.empty() && (strReply.back() == '\n' || strReply.back() == '\r'))
        strReply.pop_back();
    return fail(HttpStatusText(dwStatus, strServer) + (strReply.empty() ? "" : ": " + strReply));
}
