// The internet layer's HTTP and HTTPS paths against real servers on the loopback.

#include "core/platform/internet_test_support.h"

#include <QProcess>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr DWORD kPlainFlags = 0x84400100;  // reload, no cache write, keep connection, no-cache
constexpr DWORD kSecureFlags = 0x84C03100; // the same, secure, ignoring date and name faults
// Clearing the two ignore flags from kSecureFlags makes certificate date and name faults fail the
// send; the HTTPS cases then add back one flag at a time.
constexpr DWORD kStrictSecureFlags =
    kSecureFlags & ~(INTERNET_FLAG_IGNORE_CERT_DATE_INVALID | INTERNET_FLAG_IGNORE_CERT_CN_INVALID);

// Session, connection and request on one server, closed in reverse order.
struct CRequest
{
    // Its address goes to InternetConnect and HttpOpenRequest as the context value, so the
    // callback set on the session appends events here. It is a member, so it lives until after the
    // destructor has closed the handles.
    CEventLog m_log;
    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnect = nullptr;
    HINTERNET m_hRequest = nullptr;

    // Each step opens its handle from the one before. A failure is only recorded with EXPECT, so
    // construction goes on with whatever handles were returned.
    CRequest(int nPort, const std::string& strObject, DWORD dwFlags = kPlainFlags,
             DWORD dwAccess = INTERNET_OPEN_TYPE_DIRECT, const char* pszProxy = nullptr,
             const char* pszServer = "127.0.0.1")
    {
        m_hSession = InternetOpen("QordalTest/1", dwAccess, pszProxy, nullptr, 0);
        EXPECT_NE(m_hSession, nullptr);
        // A fresh session has no earlier callback, so the call is expected to return null.
        EXPECT_EQ(InternetSetStatusCallback(m_hSession, &CEventLog::Callback), nullptr);
        m_hConnect =
            InternetConnect(m_hSession, pszServer, static_cast<INTERNET_PORT>(nPort), nullptr,
                            nullptr, INTERNET_SERVICE_HTTP, INTERNET_FLAG_PASSIVE, &m_log);
        EXPECT_NE(m_hConnect, nullptr);
        // The accept list is null-terminated. ReportsConnectionEventsAndUserAgent checks that its
        // one entry reaches the server as an Accept header.
        const char* accept[] = {"*/*", nullptr};
        m_hRequest = HttpOpenRequest(m_hConnect, nullptr, strObject.c_str(), "HTTP/1.1", nullptr,
                                     accept, dwFlags, &m_log);
        EXPECT_NE(m_hRequest, nullptr);
    }
    // Handles are closed in the reverse of the order they were opened: request, connection, then
    // session.
    ~CRequest()
    {
        InternetCloseHandle(m_hRequest);
        InternetCloseHandle(m_hConnect);
        InternetCloseHandle(m_hSession);
    }

    // Sends; 0 on success, else the last error.
    DWORD Send(const std::string& strHeaders = {})
    {
        // Empty headers are passed as a null pointer with length 0, not as an empty string.
        const bool bSent =
            HttpSendRequest(m_hRequest, strHeaders.empty() ? nullptr : strHeaders.c_str(),
                            static_cast<DWORD>(strHeaders.size()), nullptr, 0);
        return bSent ? 0 : GetLastError();
    }
    // A query's text, or "-" when it failed.
    std::string Query(DWORD dwLevel) const
    {
        // Values that need more than 32 bytes, counting the terminator, make the query fail, and
        // the caller sees "-".
        char sz[32] = {};
        DWORD dwLength = sizeof sz;
        return HttpQueryInfo(m_hRequest, dwLevel, sz, &dwLength, nullptr) ? sz : "-";
    }
    void SetOption(DWORD dwOption, const std::string& str)
    {
        // The length counts the terminating NUL, so "alice" is passed as 6 bytes.
        ASSERT_TRUE(InternetSetOption(m_hRequest, dwOption, str.c_str(),
                                      static_cast<DWORD>(str.size() + 1)));
    }
};

class InternetHttpTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // One server serves the whole suite. Its server credentials are used by
        // SendsAgainWithServerCredentials, and its proxy credentials by ProxyByAccessType.
        // release() hands ownership to the static pointer, which TearDownTestSuite deletes.
        s_pServer = StartTestServer("http_server.py", {"--user", "alice", "--password", "s3cret",
                                                       "--proxy-auth", "proxy:pw"})
                        .release();
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }
    static int Port() { return s_pServer->Port(); }
    // Used to build full-URL redirect targets and the redirect event texts expected from them.
    static std::string Base() { return "http://127.0.0.1:" + std::to_string(Port()); }
    static CTestProcess* s_pServer;
};
CTestProcess* InternetHttpTest::s_pServer = nullptr;

TEST_F(InternetHttpTest, AnswersGiveStatusLengthAndBody)
{
    struct Case
    {
        std::string strObject;
        std::string strHeaders;
        std::string strStatus;
        std::string strLength; // "-": no Content-Length
        std::string strBody;
    };
    // Bodies follow the server's pattern. With a 5000-byte file, "bytes=1000-" yields 206 with
    // 4000 bytes, starting at byte 1000. The error bodies "status 404" and "status 500" are 10
    // characters each, hence the length "10".
    const Case cases[] = {
        {"/size/0", "", "200", "0", ""},
        {"/size/1000", "", "200", "1000", Pattern(0, 1000)},
        // Far more than the layer buffers: the transfer pauses and resumes many times.
        {"/size/3000000", "", "200", "3000000", Pattern(0, 3000000)},
        {"/size/5000", "Range: bytes=1000-\r\n", "206", "4000", Pattern(1000, 4000)},
        {"/nolength/70000", "", "200", "-", Pattern(0, 70000)},
        {"/status/404", "", "404", "10", "status 404"},
        {"/status/500", "", "500", "10", "status 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strObject);
        // A new session per case, so events and connections from one case never reach another.
        CRequest request(Port(), c.strObject);
        ASSERT_EQ(request.Send(c.strHeaders), 0u);
        EXPECT_EQ(request.Query(HTTP_QUERY_STATUS_CODE), c.strStatus);
        EXPECT_EQ(request.Query(HTTP_QUERY_CONTENT_LENGTH), c.strLength);
        const CReadResult body = ReadAll(request.m_hRequest);
        EXPECT_TRUE(body.bOk) << body.dwError;
        // EXPECT_TRUE with == is used instead of EXPECT_EQ so that a mismatch prints only the
        // size, not up to 3 MB of binary data.
        EXPECT_TRUE(body.strData == c.strBody) << body.strData.size() << " bytes";
    }
}

TEST_F(InternetHttpTest, ReportsConnectionEventsAndUserAgent)
{
    CRequest request(Port(), "/headers");
    ASSERT_EQ(request.Send(), 0u);
    // Exactly these four events, in this order, are expected from the send. Even with a numeric
    // host, the resolving events are reported and carry the literal address.
    const std::vector<std::pair<DWORD, std::string>> expected = {
        {INTERNET_STATUS_RESOLVING_NAME, "127.0.0.1"},
        {INTERNET_STATUS_NAME_RESOLVED, "127.0.0.1"},
        {INTERNET_STATUS_CONNECTING_TO_SERVER, "127.0.0.1"},
        {INTERNET_STATUS_CONNECTED_TO_SERVER, "127.0.0.1"}};
    EXPECT_EQ(request.m_log.m_events, expected);
    const std::string strBody = ReadAll(request.m_hRequest).strData;
    // rfind with position 0 tests whether the text starts with the string. The request line is
    // matched with CRLF and header lines with a bare newline, as the /headers body lays them out.
    EXPECT_EQ(strBody.rfind("GET /headers HTTP/1.1\r\n", 0), 0u) << strBody;
    EXPECT_NE(strBody.find("User-Agent: QordalTest/1\n"), std::string::npos) << strBody;
    EXPECT_NE(strBody.find("Accept: */*\n"), std::string::npos) << strBody;
}

TEST_F(InternetHttpTest, FollowsRedirectsAndReportsEachTarget)
{
    for (int nCode : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(nCode);
        // The first redirect names a full URL, the second a path on the same server.
        const std::string strSecond = "/redirect/" + std::to_string(nCode) + "?to=/size/300";
        CRequest request(Port(),
                         "/redirect/" + std::to_string(nCode) + "?to=" + Base() + strSecond);
        ASSERT_EQ(request.Send(), 0u);
        EXPECT_EQ(request.Query(HTTP_QUERY_STATUS_CODE), "200");
        EXPECT_EQ(request.Query(HTTP_QUERY_CONTENT_LENGTH), "300");
        std::vector<std::string> targets;
        for (const auto& event : request.m_log.m_events)
            if (event.first == INTERNET_STATUS_REDIRECT)
                targets.push_back(event.second);
        // Both targets are reported as full URLs, including the second, whose Location was only a
        // path.
        EXPECT_EQ(targets, (std::vector<std::string>{Base() + strSecond, Base() + "/size/300"}));
        EXPECT_TRUE(ReadAll(request.m_hRequest).strData == Pattern(0, 300));
    }
}

TEST_F(InternetHttpTest, RefusesEndlessAndForeignRedirects)
{
    {
        // This path redirects without end. The send gives up with ERROR_HTTP_REDIRECT_FAILED after
        // exactly 10 redirect events.
        CRequest request(Port(), "/loop/0");
        EXPECT_EQ(request.Send(), ERROR_HTTP_REDIRECT_FAILED);
        const auto codes = request.m_log.Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), INTERNET_STATUS_REDIRECT), 10);
    }
    {
        // A redirect that leaves HTTP for a file: URL is refused rather than followed.
        CRequest request(Port(), "/redirect/302?to=file:///etc/passwd");
        EXPECT_EQ(request.Send(), ERROR_HTTP_REDIRECT_FAILED);
    }
}

TEST_F(InternetHttpTest, SendsAgainWithServerCredentials)
{
    // The same request handle is sent three times. Each answer's body is read to the end before
    // the next send.
    CRequest request(Port(), "/auth/2000");
    ASSERT_EQ(request.Send(), 0u);
    EXPECT_EQ(request.Query(HTTP_QUERY_STATUS_CODE), "401");
    EXPECT_TRUE(ReadAll(request.m_hRequest).bOk);

    request.SetOption(INTERNET_OPTION_USERNAME, "alice");
    request.SetOption(INTERNET_OPTION_PASSWORD, "wrong");
    // A 401 is still an answer, so Send returns 0. Only the status code shows the wrong password.
    ASSERT_EQ(request.Send(), 0u);
    EXPECT_EQ(request.Query(HTTP_QUERY_STATUS_CODE), "401");
    ReadAll(request.m_hRequest);

    request.SetOption(INTERNET_OPTION_PASSWORD, "s3cret");
    ASSERT_EQ(request.Send(), 0u);
    EXPECT_EQ(request.Query(HTTP_QUERY_STATUS_CODE), "200");
    EXPECT_TRUE(ReadAll(request.m_hRequest).strData == Pattern(0, 2000));
}

TEST_F(InternetHttpTest, ProxyByAccessType)
{
    // The environment names the proxy: preconfigured sessions use it, direct ones never do.
    const std::string strProxy = "127.0.0.1:" + std::to_string(Port());
    // The overwrite flag replaces any inherited value. Both spellings of no_proxy are removed so
    // that nothing exempts the target host.
    setenv("http_proxy", ("http://" + strProxy).c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    struct Case
    {
        DWORD dwAccess;
        const char* pszProxy;
        bool bThroughProxy;
    };
    for (const Case& c : {Case{INTERNET_OPEN_TYPE_PRECONFIG, nullptr, true},
                          Case{INTERNET_OPEN_TYPE_DIRECT, nullptr, false},
                          Case{INTERNET_OPEN_TYPE_PROXY, strProxy.c_str(), true}}) {
        SCOPED_TRACE(c.dwAccess);
        // A host that exists only for the proxy, which serves every host itself.
        CRequest request(Port(), "/headers", kPlainFlags, c.dwAccess, c.pszProxy,
                         c.bThroughProxy ? "only.through.proxy.invalid" : "127.0.0.1");
        ASSERT_EQ(request.Send(), 0u);
        if (c.bThroughProxy) {
            // The proxy first demands credentials with 407. The same handle is then sent again
            // after setting the proxy user name and password.
            EXPECT_EQ(request.Query(HTTP_QUERY_STATUS_CODE), "407");
            ReadAll(request.m_hRequest);
            request.SetOption(INTERNET_OPTION_PROXY_USERNAME, "proxy");
            request.SetOption(INTERNET_OPTION_PROXY_PASSWORD, "pw");
            ASSERT_EQ(request.Send(), 0u);
        }
        EXPECT_EQ(request.Query(HTTP_QUERY_STATUS_CODE), "200");
        const std::string strBody = ReadAll(request.m_hRequest).strData;
        // Through a proxy, the request line carries the absolute URL with the host; a direct
        // request carries only the path.
        EXPECT_EQ(strBody.rfind(c.bThroughProxy ? "GET http://only.through.proxy.invalid:"
                                                : "GET /headers ",
                                0),
                  0u)
            << strBody;
    }
    unsetenv("http_proxy");
}

TEST_F(InternetHttpTest, TruncatedBodyFailsTheRead)
{
    // Content-Length announces 100000 bytes, but the transfer stops after 30000. The read fails
    // with ERROR_INTERNET_CONNECTION_ABORTED yet keeps the bytes that did arrive.
    CRequest request(Port(), "/truncated/100000/30000");
    ASSERT_EQ(request.Send(), 0u);
    EXPECT_EQ(request.Query(HTTP_QUERY_CONTENT_LENGTH), "100000");
    const CReadResult body = ReadAll(request.m_hRequest);
    EXPECT_FALSE(body.bOk);
    EXPECT_EQ(body.dwError, ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_TRUE(body.strData == Pattern(0, 30000)) << body.strData.size();
}

TEST_F(InternetHttpTest, ConnectionFailuresHaveTheirNumbers)
{
    // A port nobody listens on: bound, then closed again.
    int nPort = 0;
    const int s = BindLoopback(nPort);
    ASSERT_GE(s, 0);
    // The socket is closed without ever listening, so connecting to the port is refused.
    close(s);
    {
        CRequest request(nPort, "/size/1");
        EXPECT_EQ(request.Send(), ERROR_INTERNET_CANNOT_CONNECT);
    }
    {
        // A label longer than 63 characters fails in the resolver itself: no query leaves.
        const std::string strHost = std::string(64, 'a') + ".invalid";
        // Port 80 is never contacted because resolution fails first.
        CRequest request(80, "/size/1", kPlainFlags, INTERNET_OPEN_TYPE_DIRECT, nullptr,
                         strHost.c_str());
        EXPECT_EQ(request.Send(), ERROR_INTERNET_NAME_NOT_RESOLVED);
    }
    {
        CRequest request(Port(), "/bigheaders/200");
        // The server's answer to this path is rejected as an invalid server response, so the send
        // itself fails.
        EXPECT_EQ(request.Send(), ERROR_HTTP_INVALID_SERVER_RESPONSE);
    }
}

TEST_F(InternetHttpTest, QueryInfoReportsTheLengthItNeeds)
{
    CRequest request(Port(), "/size/123456");
    char sz[32] = {};
    DWORD dwLength = sizeof sz;
    // Before any send there is no answer to query, so the call fails.
    EXPECT_FALSE(HttpQueryInfo(request.m_hRequest, HTTP_QUERY_STATUS_CODE, sz, &dwLength, nullptr))
        << "nothing sent yet";
    ASSERT_EQ(request.Send(), 0u);
    // "123456" needs 7 bytes with its NUL. A 4-byte buffer fails with ERROR_INSUFFICIENT_BUFFER
    // and sets dwLength to 7. The retry with 7 succeeds and leaves 6, the length without the NUL.
    dwLength = 4;
    EXPECT_FALSE(
        HttpQueryInfo(request.m_hRequest, HTTP_QUERY_CONTENT_LENGTH, sz, &dwLength, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(dwLength, 7u);
    EXPECT_TRUE(
        HttpQueryInfo(request.m_hRequest, HTTP_QUERY_CONTENT_LENGTH, sz, &dwLength, nullptr));
    EXPECT_STREQ(sz, "123456");
    EXPECT_EQ(dwLength, 6u);
}

TEST_F(InternetHttpTest, ClosedHandlesAreRefused)
{
    HINTERNET hSession = InternetOpen("x", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET hConnect = InternetConnect(hSession, "127.0.0.1", static_cast<INTERNET_PORT>(Port()),
                                         nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, nullptr);
    ASSERT_NE(hConnect, nullptr);
    // Closing the session closes what was opened from it.
    EXPECT_TRUE(InternetCloseHandle(hSession));
    // The connection handle died with its session, so closing it again fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(InternetCloseHandle(hConnect));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Access type 2 is rejected, and so is a proxy session that names no proxy.
    EXPECT_EQ(InternetOpen("x", 2, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(InternetOpen("x", INTERNET_OPEN_TYPE_PROXY, nullptr, nullptr, 0), nullptr);
}

// HTTPS against servers holding certificates made for this run by a test CA.
class InternetHttpsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pDir = new QTemporaryDir;
        QProcess maker;
        // The script writes the CA and the server certificates into the temporary directory. Setup
        // waits up to 60 s and prints the script's output if it exits with an error.
        maker.start("/usr/bin/python3",
                    {QStringLiteral(QORDAL_TEST_SERVERS "/make_test_ca.py"), s_pDir->path()});
        ASSERT_TRUE(maker.waitForFinished(60000));
        ASSERT_EQ(maker.exitCode(), 0) << maker.readAll().toStdString();
        // SSL_CERT_FILE points the TLS library at the test CA, so the "good" certificate verifies.
        // Deleting the QTemporaryDir in teardown removes the files.
        setenv("SSL_CERT_FILE", (s_pDir->path() + "/ca.pem").toUtf8().constData(), 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("SSL_CERT_FILE");
        delete s_pDir;
    }
    static std::unique_ptr<CTestProcess> Start(const QString& strStem)
    {
        // The stem names a pair of files, stem.pem and stem.key, in the suite's directory.
        const QString strBase = s_pDir->path() + "/" + strStem;
        return StartTestServer("http_server.py", {"--tls", strBase + ".pem", strBase + ".key"});
    }
    static QTemporaryDir* s_pDir;
};
QTemporaryDir* InternetHttpsTest::s_pDir = nullptr;

TEST_F(InternetHttpsTest, CertificateFaultsPassOnlyWhenTheFlagsAcceptThem)
{
    struct Case
    {
        const char* pszCert;
        DWORD dwFlags;
        DWORD dwError; // 0: the body arrives
    };
    // An unknown CA fails even with kSecureFlags, since no flag here ignores it. Ignoring the
    // wrong fault does not help: an expired certificate still fails with only the name ignored,
    // and a wrong name still fails with only the date ignored.
    const Case cases[] = {
        {"good", kStrictSecureFlags, 0},
        {"good", kSecureFlags, 0},
        {"rogue", kSecureFlags, ERROR_INTERNET_INVALID_CA},
        {"expired", kStrictSecureFlags, ERROR_INTERNET_SEC_CERT_DATE_INVALID},
        {"expired", kStrictSecureFlags | INTERNET_FLAG_IGNORE_CERT_CN_INVALID,
         ERROR_INTERNET_SEC_CERT_DATE_INVALID},
        {"expired", kStrictSecureFlags | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID, 0},
        {"wrongname", kStrictSecureFlags, ERROR_INTERNET_SEC_CERT_CN_INVALID},
        {"wrongname", kStrictSecureFlags | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID,
         ERROR_INTERNET_SEC_CERT_CN_INVALID},
        {"wrongname", kStrictSecureFlags | INTERNET_FLAG_IGNORE_CERT_CN_INVALID, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszCert) + " " + std::to_string(c.dwFlags));
        // Each case gets its own server with that certificate, stopped when pServer leaves scope
        // at the end of the iteration.
        auto pServer = Start(c.pszCert);
        CRequest request(pServer->Port(), "/size/5000", c.dwFlags);
        ASSERT_EQ(request.Send(), c.dwError);
        if (c.dwError == 0) {
            EXPECT_EQ(request.Query(HTTP_QUERY_STATUS_CODE), "200");
            EXPECT_TRUE(ReadAll(request.m_hRequest).strData == Pattern(0, 5000));
        }
    }
}

} // namespace
