// The internet layer never waits for ever: a server that stops talking fails the waiting call
// with a timeout, settable per session or for the whole process.

#include "core/platform/internet_test_support.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Long enough for every step that must succeed on a busy machine, short for the test's run.
constexpr DWORD kShortTimeout = 1000;

struct CStallCase
{
    const char* pszObject;
    bool bSendFails; // else the body's read fails after the bytes that did come
    size_t nBytesBeforeStall;
};

// Sends and reads pszObject through a session whose receive timeout is dwSessionTimeout (0: the
// process default); returns the error that ended it.
DWORD StallThrough(int nPort, const CStallCase& c, DWORD dwSessionTimeout)
{
    HINTERNET hSession = InternetOpen("t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (dwSessionTimeout != 0) {
        EXPECT_TRUE(InternetSetOption(hSession, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwSessionTimeout,
                                      sizeof dwSessionTimeout));
    }
    HINTERNET hConnect = InternetConnect(hSession, "127.0.0.1", static_cast<INTERNET_PORT>(nPort),
                                         nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, nullptr);
    HINTERNET hRequest =
        HttpOpenRequest(hConnect, nullptr, c.pszObject, "HTTP/1.1", nullptr, nullptr, 0, nullptr);
    DWORD dwError = 0;
    if (!HttpSendRequest(hRequest, nullptr, 0, nullptr, 0)) {
        dwError = GetLastError();
        EXPECT_TRUE(c.bSendFails);
    } else {
        EXPECT_FALSE(c.bSendFails);
        const CReadResult body = ReadAll(hRequest);
        EXPECT_FALSE(body.bOk);
        EXPECT_TRUE(body.strData == Pattern(0, c.nBytesBeforeStall)) << body.strData.size();
        dwError = body.dwError;
    }
    InternetCloseHandle(hSession);
    return dwError;
}

// A session with the given receive timeout, and an FTP connection of user u through it.
struct CFtpSession
{
    HINTERNET hSession;
    HINTERNET hConnect;
};
CFtpSession ConnectFtp(int nPort, DWORD dwTimeout)
{
    HINTERNET hSession = InternetOpen("t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    EXPECT_TRUE(
        InternetSetOption(hSession, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwTimeout, sizeof dwTimeout));
    return {hSession, InternetConnect(hSession, "127.0.0.1", static_cast<INTERNET_PORT>(nPort), "u",
                                      "p", INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, nullptr)};
}

TEST(InternetTimeoutTest, SilentHttpServerFailsTheWaitingCall)
{
    auto pServer = StartTestServer("http_server.py", {});
    const CStallCase cases[] = {{"/silent", true, 0}, {"/stall/100000/20000", false, 20000}};
    for (const CStallCase& c : cases) {
        SCOPED_TRACE(c.pszObject);
        EXPECT_EQ(StallThrough(pServer->Port(), c, kShortTimeout), ERROR_INTERNET_TIMEOUT);
    }
    // The process default applies to sessions that set none.
    DWORD dwDefault = kShortTimeout;
    ASSERT_TRUE(
        InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwDefault, sizeof dwDefault));
    EXPECT_EQ(StallThrough(pServer->Port(), cases[1], 0), ERROR_INTERNET_TIMEOUT);
    dwDefault = 60000;
    InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwDefault, sizeof dwDefault);
}

TEST(InternetTimeoutTest, StalledFtpDownloadFailsTheRead)
{
    QTemporaryDir root;
    std::ofstream(root.path().toStdString() + "/big.bin", std::ios::binary) << Pattern(0, 500000);
    auto pServer = StartTestServer("ftp_server.py", {root.path(), "--user", "u", "--password", "p",
                                                     "--stall-after", "100000"});
    // Closing a logged-in connection to the silent server: the goodbye gets no answer, and
    // waiting for it as long as this session's timeout allows would outlast the test's own time
    // limit.
    const CFtpSession patient = ConnectFtp(pServer->Port(), 600000);
    EXPECT_NE(patient.hConnect, nullptr);
    EXPECT_TRUE(InternetCloseHandle(patient.hSession));
    const auto [hSession, hConnect] = ConnectFtp(pServer->Port(), kShortTimeout);
    ASSERT_NE(hConnect, nullptr);
    HINTERNET hFile = FtpOpenFile(hConnect, "big.bin", GENERIC_READ,
                                  INTERNET_FLAG_RELOAD | FTP_TRANSFER_TYPE_BINARY, nullptr);
    ASSERT_NE(hFile, nullptr) << GetLastError();
    const CReadResult body = ReadAll(hFile);
    EXPECT_FALSE(body.bOk);
    EXPECT_EQ(body.dwError, ERROR_INTERNET_TIMEOUT);
    EXPECT_GE(body.strData.size(), 100000u);
    EXPECT_TRUE(body.strData == Pattern(0, body.strData.size()));
    InternetCloseHandle(hSession);
}

TEST(InternetTimeoutTest, SilentFtpServerFailsTheWaitingCall)
{
    QTemporaryDir root;
    auto pServer = StartTestServer(
        "ftp_server.py", {root.path(), "--user", "u", "--password", "p", "--silent-after-login"});
    // Closing a logged-in connection to the silent server: the goodbye gets no answer, and
    // waiting for it as long as this session's timeout allows would outlast the test's own time
    // limit.
    const CFtpSession patient = ConnectFtp(pServer->Port(), 600000);
    EXPECT_NE(patient.hConnect, nullptr);
    EXPECT_TRUE(InternetCloseHandle(patient.hSession));
    const auto [hSession, hConnect] = ConnectFtp(pServer->Port(), kShortTimeout);
    ASSERT_NE(hConnect, nullptr);
    for (DWORD dwAccess : {GENERIC_READ, GENERIC_WRITE}) {
        EXPECT_EQ(FtpOpenFile(hConnect, "any.bin", dwAccess, FTP_TRANSFER_TYPE_BINARY, nullptr),
                  nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
    }
    EXPECT_FALSE(FtpCommand(hConnect, false, FTP_TRANSFER_TYPE_BINARY, "NOOP", nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
    EXPECT_TRUE(InternetCloseHandle(hSession));
}

// A server that keeps talking without getting anywhere meets a bound on the whole answer (both
// timeouts together), however steadily it trickles, and one on its size.
TEST(InternetTimeoutTest, TricklingAnswersAreBounded)
{
    auto pHttp = StartTestServer("http_server.py", {});
    QTemporaryDir root;
    std::ofstream(root.path().toStdString() + "/big.bin", std::ios::binary) << Pattern(0, 5000);
    auto pGreeting = StartTestServer("ftp_server.py", {root.path(), "--endless-greeting"});
    auto pListing = StartTestServer("ftp_server.py", {root.path(), "--user", "u", "--password", "p",
                                                      "--no-size", "--endless-list"});
    HINTERNET hSession = InternetOpen("t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    for (DWORD dwOption : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        DWORD dwTimeout = kShortTimeout;
        ASSERT_TRUE(InternetSetOption(hSession, dwOption, &dwTimeout, sizeof dwTimeout));
    }
    QElapsedTimer elapsed;
    // Headers: one line every 200 ms for ever, and interim answers every 200 ms for ever, end
    // by time; a flood of interim answers ends by size.
    const struct
    {
        const char* pszObject;
        DWORD dwError;
    } answers[] = {{"/trickle/200", ERROR_INTERNET_TIMEOUT},
                   {"/interim/200", ERROR_INTERNET_TIMEOUT},
                   {"/interim/0", ERROR_HTTP_INVALID_SERVER_RESPONSE}};
    for (const auto& c : answers) {
        elapsed.start();
        HINTERNET hConnect =
            InternetConnect(hSession, "127.0.0.1", static_cast<INTERNET_PORT>(pHttp->Port()),
                            nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, nullptr);
        HINTERNET hRequest = HttpOpenRequest(hConnect, nullptr, c.pszObject, "HTTP/1.1", nullptr,
                                             nullptr, 0, nullptr);
        EXPECT_FALSE(HttpSendRequest(hRequest, nullptr, 0, nullptr, 0)) << c.pszObject;
        EXPECT_EQ(GetLastError(), c.dwError) << c.pszObject;
        EXPECT_LT(elapsed.elapsed(), 15000) << c.pszObject;
        InternetCloseHandle(hConnect);
    }
    // An FTP greeting whose lines never end.
    elapsed.start();
    EXPECT_EQ(InternetConnect(hSession, "127.0.0.1", static_cast<INTERNET_PORT>(pGreeting->Port()),
                              nullptr, nullptr, INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
    EXPECT_LT(elapsed.elapsed(), 15000);
    // A listing that never ends: no size is found, and the file still comes.
    HINTERNET hFtp =
        InternetConnect(hSession, "127.0.0.1", static_cast<INTERNET_PORT>(pListing->Port()), "u",
                        "p", INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, nullptr);
    ASSERT_NE(hFtp, nullptr) << GetLastError();
    elapsed.start();
    FTP_FIND_DATA data;
    EXPECT_EQ(FtpFindFirstFile(hFtp, "big.bin", &data, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_LT(elapsed.elapsed(), 15000);
    HINTERNET hFile = FtpOpenFile(hFtp, "big.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, nullptr);
    ASSERT_NE(hFile, nullptr) << GetLastError();
    EXPECT_TRUE(ReadAll(hFile).strData == Pattern(0, 5000));
    InternetCloseHandle(hSession);
}

TEST(InternetTimeoutTest, ConnectionNeverAcceptedFailsWithTheConnectTimeout)
{
    // A listener whose one-place queue is already full: further handshakes get no answer.
    int nPort = 0;
    const int s = BindLoopback(nPort);
    ASSERT_GE(s, 0);
    ASSERT_EQ(listen(s, 0), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(nPort));
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    HINTERNET hSession = InternetOpen("t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    DWORD dwTimeout = 300;
    ASSERT_TRUE(
        InternetSetOption(hSession, INTERNET_OPTION_CONNECT_TIMEOUT, &dwTimeout, sizeof dwTimeout));
    for (DWORD dwService : {INTERNET_SERVICE_HTTP, INTERNET_SERVICE_FTP}) {
        HINTERNET hConnect =
            InternetConnect(hSession, "127.0.0.1", nPort, nullptr, nullptr, dwService, 0, nullptr);
        if (dwService == INTERNET_SERVICE_HTTP) {
            HINTERNET hRequest =
                HttpOpenRequest(hConnect, nullptr, "/", nullptr, nullptr, nullptr, 0, nullptr);
            EXPECT_FALSE(HttpSendRequest(hRequest, nullptr, 0, nullptr, 0));
        } else {
            EXPECT_EQ(hConnect, nullptr);
        }
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
    }
    InternetCloseHandle(hSession);
    for (int f : fillers)
        close(f);
    close(s);
}

} // namespace
