// The internet layer's FTP paths against a real FTP server on the loopback.

#include "core/platform/internet_test_support.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// Every find and download asks the server afresh and writes no cache entry; the transfer type is
// added on top for downloads and uploads.
constexpr DWORD kFindFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD kBinary = kFindFlags | FTP_TRANSFER_TYPE_BINARY;
constexpr DWORD kAscii = kFindFlags | FTP_TRANSFER_TYPE_ASCII;
// Large enough that the --drop-after 30000 server cuts it part-way, and that REST 150000 lands
// inside it.
constexpr size_t kBigSize = 200000;

// Two calls. The first, with no buffer, must fail with ERROR_INSUFFICIENT_BUFFER and report the
// length. The second fills a buffer one byte longer for the terminator, and the resize drops what
// was not written. Tests read the reply text after a failed step and check its leading code with
// rfind(code, 0) == 0, a prefix test.
std::string LastResponse()
{
    DWORD dwCode = 0, dwLength = 0;
    EXPECT_FALSE(InternetGetLastResponseInfo(&dwCode, nullptr, &dwLength));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::string str(dwLength + 1, '\0');
    EXPECT_TRUE(InternetGetLastResponseInfo(&dwCode, str.data(), &dwLength));
    str.resize(dwLength);
    return str;
}

// A logged-in FTP connection (or the reason there is none).
struct CFtpConnection
{
    // Receives the status events: its address is passed to InternetConnect as the context, and the
    // session's callback is CEventLog::Callback.
    CEventLog m_log;
    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnect = nullptr;
    // Holds GetLastError after a failed InternetConnect, or 0 when it succeeded; tests check it
    // before using m_hConnect.
    DWORD m_dwError = 0;

    CFtpConnection(int nPort, const char* pszUser = "tester", const char* pszPassword = "pw",
                   bool bPassive = true)
    {
        m_hSession = InternetOpen("QordalTest/1", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        // Set before InternetConnect so that the resolving and connecting events of the log-in are
        // recorded.
        InternetSetStatusCallback(m_hSession, &CEventLog::Callback);
        m_hConnect = InternetConnect(m_hSession, "127.0.0.1", static_cast<INTERNET_PORT>(nPort),
                                     pszUser, pszPassword, INTERNET_SERVICE_FTP,
                                     bPassive ? INTERNET_FLAG_PASSIVE : 0, &m_log);
        // For the FTP service the log-in happens here, so a refused user or password ends as a
        // null connection handle.
        if (m_hConnect == nullptr)
            m_dwError = GetLastError();
    }
    // Only the session handle is closed; the connection handle was opened under it.
    ~CFtpConnection() { InternetCloseHandle(m_hSession); }

    // Downloads strName whole; bOk false when opening or reading failed.
    CReadResult Download(const char* pszName, DWORD dwFlags = kBinary)
    {
        // dwFlags picks binary or ASCII transfer. The file handle is closed after reading even on
        // failure, since another open on the same connection is refused while one is still open.
        HINTERNET hFile = FtpOpenFile(m_hConnect, pszName, GENERIC_READ, dwFlags, nullptr);
        if (hFile == nullptr)
            return {"", false, GetLastError()};
        CReadResult result = ReadAll(hFile);
        InternetCloseHandle(hFile);
        return result;
    }
};

class InternetFtpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts with a fresh root holding the 200000-byte pattern and a text file with
        // one CR LF and one bare LF line end, which the ASCII downloads compare against.
        WriteFile("big.bin", Pattern(0, kBigSize));
        WriteFile("text.txt", "one\r\ntwo\n");
    }
    void WriteFile(const std::string& strName, const std::string& strData)
    {
        std::ofstream(Path(strName), std::ios::binary) << strData;
    }
    std::string ReadFile(const std::string& strName)
    {
        std::ostringstream stream;
        stream << std::ifstream(Path(strName), std::ios::binary).rdbuf();
        return stream.str();
    }
    std::string Path(const std::string& strName) const
    {
        return m_root.path().toStdString() + "/" + strName;
    }
    // Prepending in reverse gives the server the root, --user tester and --password pw first,
    // followed by the test's own switches.
    std::unique_ptr<CTestProcess> Start(QStringList switches = {})
    {
        switches.prepend("pw");
        switches.prepend("--password");
        switches.prepend("tester");
        switches.prepend("--user");
        switches.prepend(m_root.path());
        return StartTestServer("ftp_server.py", switches);
    }
    QTemporaryDir m_root;
};

TEST_F(InternetFtpTest, LogInReportsEventsAndRefusalsWithTheReply)
{
    auto pServer = Start();
    {
        CFtpConnection connection(pServer->Port());
        ASSERT_EQ(connection.m_dwError, 0u);
        // The log must equal this list exactly: four events, each naming the loopback address, and
        // nothing more.
        const std::vector<std::pair<DWORD, std::string>> expected = {
            {INTERNET_STATUS_RESOLVING_NAME, "127.0.0.1"},
            {INTERNET_STATUS_NAME_RESOLVED, "127.0.0.1"},
            {INTERNET_STATUS_CONNECTING_TO_SERVER, "127.0.0.1"},
            {INTERNET_STATUS_CONNECTED_TO_SERVER, "127.0.0.1"}};
        EXPECT_EQ(connection.m_log.m_events, expected);
    }
    {
        auto pAnonymous = Start({"--anonymous"});
        // Null user and password log in anonymously, which the --anonymous server accepts.
        CFtpConnection connection(pAnonymous->Port(), nullptr, nullptr);
        EXPECT_EQ(connection.m_dwError, 0u);
        EXPECT_TRUE(connection.Download("big.bin").strData == Pattern(0, kBigSize));
    }
    auto pRefusing = Start({"--refuse-login"});
    struct Case
    {
        CTestProcess* pServer;
        const char* pszUser; // null: anonymous, which this server does not offer
        const char* pszPassword;
        const char* pszReply;
    };
    // A wrong password and an anonymous log-in against the default server both get a 530 reply.
    // The --refuse-login server refuses correct credentials with its own text. In each case the
    // error is ERROR_INTERNET_EXTENDED_ERROR, which means the reply can be read through
    // LastResponse.
    for (const Case& c : {Case{pServer.get(), "tester", "wrong", "530 "},
                          Case{pServer.get(), nullptr, nullptr, "530 "},
                          Case{pRefusing.get(), "tester", "pw", "530 Log-in refused"}}) {
        SCOPED_TRACE(c.pszReply);
        CFtpConnection connection(c.pServer->Port(), c.pszUser, c.pszPassword);
        EXPECT_EQ(connection.m_hConnect, nullptr);
        EXPECT_EQ(connection.m_dwError, ERROR_INTERNET_EXTENDED_ERROR);
        EXPECT_EQ(LastResponse().rfind(c.pszReply, 0), 0u) << LastResponse();
    }
}

TEST_F(InternetFtpTest, FindsTheSizeFromSizeOrListing)
{
    struct Case
    {
        QStringList switches;
        const char* pszName;
        bool bFound;
    };
    // The size comes from the server directly, or from the listing when --no-size is given. With
    // both gone, or for a missing file, the find fails with ERROR_NO_MORE_FILES.
    const Case cases[] = {
        {{}, "big.bin", true},
        {{"--no-size"}, "big.bin", true}, // from the listing
        {{"--no-size", "--no-list"}, "big.bin", false},
        {{}, "missing.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.join(" ").toStdString() + " " + c.pszName);
        auto pServer = Start(c.switches);
        CFtpConnection connection(pServer->Port());
        ASSERT_EQ(connection.m_dwError, 0u);
        FTP_FIND_DATA data;
        HINTERNET hFind =
            FtpFindFirstFile(connection.m_hConnect, c.pszName, &data, kFindFlags, nullptr);
        if (!c.bFound) {
            EXPECT_EQ(hFind, nullptr);
            EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        } else {
            ASSERT_NE(hFind, nullptr);
            // 200000 fits in the low 32 bits, so the high part must be 0.
            EXPECT_EQ(data.nFileSizeLow, kBigSize);
            EXPECT_EQ(data.nFileSizeHigh, 0u);
            EXPECT_STREQ(data.cFileName, "big.bin");
            EXPECT_TRUE(InternetCloseHandle(hFind));
        }
        // Nothing listed is no obstacle to the transfer.
        EXPECT_TRUE(connection.Download("big.bin").strData == Pattern(0, kBigSize));
    }
}

TEST_F(InternetFtpTest, DownloadsInBothTypesAndModes)
{
    auto pServer = Start();
    struct Case
    {
        bool bPassive;
        const char* pszName;
        DWORD dwFlags;
        std::string strExpected;
    };
    // Binary keeps text.txt byte for byte; ASCII turns its CR LF into LF, in active as well as
    // passive mode.
    const Case cases[] = {
        {true, "big.bin", kBinary, Pattern(0, kBigSize)},
        {false, "big.bin", kBinary, Pattern(0, kBigSize)},
        {true, "text.txt", kBinary, "one\r\ntwo\n"},
        // ASCII type: text arrives with this system's line ends.
        {true, "text.txt", kAscii, "one\ntwo\n"},
        {false, "text.txt", kAscii, "one\ntwo\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszName) + (c.bPassive ? " passive" : " active"));
        CFtpConnection connection(pServer->Port(), "tester", "pw", c.bPassive);
        const CReadResult result = connection.Download(c.pszName, c.dwFlags);
        EXPECT_TRUE(result.bOk) << result.dwError;
        EXPECT_TRUE(result.strData == c.strExpected) << result.strData.size();
    }
}

TEST_F(InternetFtpTest, FailuresWithAServerReplyAreExtendedErrors)
{
    auto pServer = Start({"--drop-after", "30000"});
    CFtpConnection connection(pServer->Port());
    // A missing file fails at open, with the server's 550 reply.
    const CReadResult missing = connection.Download("missing.bin");
    EXPECT_FALSE(missing.bOk);
    EXPECT_EQ(missing.dwError, ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(LastResponse().rfind("550 ", 0), 0u) << LastResponse();

    // The data connection closes part-way: the read fails, it never looks like the end.
    const CReadResult dropped = connection.Download("big.bin");
    EXPECT_FALSE(dropped.bOk);
    EXPECT_EQ(dropped.dwError, ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_LT(dropped.strData.size(), kBigSize);
    EXPECT_EQ(LastResponse().rfind("426 ", 0), 0u) << LastResponse();
}

// One logged-in control connection carries the whole exchange: the server serves no second one.
TEST_F(InternetFtpTest, ResumesAndUploadsOnOneControlConnection)
{
    auto pServer = Start({"--one-session", "--strict-rest"});
    CFtpConnection connection(pServer->Port());
    ASSERT_EQ(connection.m_dwError, 0u);
    FTP_FIND_DATA data;
    HINTERNET hFind =
        FtpFindFirstFile(connection.m_hConnect, "big.bin", &data, kFindFlags, nullptr);
    ASSERT_NE(hFind, nullptr);
    InternetCloseHandle(hFind);

    // REST 150000 is accepted with 350, and the next download starts at byte 150000, so it returns
    // the last 50000 bytes of the pattern.
    ASSERT_TRUE(FtpCommand(connection.m_hConnect, false, FTP_TRANSFER_TYPE_BINARY, "REST 150000",
                           nullptr, nullptr));
    EXPECT_EQ(LastResponse().rfind("350 ", 0), 0u) << LastResponse();
    const CReadResult rest = connection.Download("big.bin");
    EXPECT_TRUE(rest.bOk);
    EXPECT_TRUE(rest.strData == Pattern(150000, kBigSize - 150000)) << rest.strData.size();
    // The offset served one transfer only.
    EXPECT_TRUE(connection.Download("big.bin").strData == Pattern(0, kBigSize));

    const std::string strUpload = Pattern(7, 100000);
    // While the upload handle is open, a second open on the same connection is refused with
    // ERROR_FTP_TRANSFER_IN_PROGRESS.
    HINTERNET hFile = FtpOpenFile(connection.m_hConnect, "up.bin", GENERIC_WRITE, kBinary, nullptr);
    ASSERT_NE(hFile, nullptr) << GetLastError();
    EXPECT_EQ(FtpOpenFile(connection.m_hConnect, "big.bin", GENERIC_READ, kBinary, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FTP_TRANSFER_IN_PROGRESS);
    // Writes 1024-byte chunks; the 98th and last chunk is 100000 - 97 * 1024 = 672 bytes.
    for (size_t nPos = 0; nPos < strUpload.size(); nPos += 1024) {
        const DWORD dwChunk = static_cast<DWORD>(std::min<size_t>(1024, strUpload.size() - nPos));
        DWORD dwWritten = 0;
        ASSERT_TRUE(InternetWriteFile(hFile, strUpload.data() + nPos, dwChunk, &dwWritten));
        EXPECT_EQ(dwWritten, dwChunk);
    }
    // The file is read back only after the close, and it must then hold the whole upload.
    EXPECT_TRUE(InternetCloseHandle(hFile)) << GetLastError();
    EXPECT_TRUE(ReadFile("up.bin") == strUpload) << ReadFile("up.bin").size();

    // Still the same connection after the upload.
    EXPECT_TRUE(connection.Download("text.txt").bOk);
}

TEST_F(InternetFtpTest, RefusedRestLeavesItsReplyReadable)
{
    auto pServer = Start({"--no-rest"});
    CFtpConnection connection(pServer->Port());
    // FtpCommand still returns true when the server refuses the command; the refusal shows only in
    // the reply text, here exactly 502 Command not implemented.
    ASSERT_TRUE(FtpCommand(connection.m_hConnect, false, FTP_TRANSFER_TYPE_BINARY, "REST 1000",
                           nullptr, nullptr));
    EXPECT_EQ(LastResponse(), "502 Command not implemented.");
    // Refused: the next transfer starts at the beginning.
    EXPECT_TRUE(connection.Download("big.bin").strData == Pattern(0, kBigSize));
}

TEST_F(InternetFtpTest, PassiveDataGoesToTheControlConnectionsHost)
{
    // The server names 127.0.0.2, where nothing listens.
    auto pServer = Start({"--pasv-address", "127.0.0.2"});
    CFtpConnection connection(pServer->Port());
    EXPECT_TRUE(connection.Download("big.bin").strData == Pattern(0, kBigSize));
}

// A redirect leads to web addresses only: one to an FTP server fails the request.
TEST_F(InternetFtpTest, HttpRedirectToFtpIsRefused)
{
    auto pFtp = Start({"--anonymous"});
    auto pHttp = StartTestServer("http_server.py", {});
    // The HTTP test server's /redirect/302 path answers with a redirect to the URL given in 'to',
    // here an FTP address of the other test server.
    const std::string strTarget = "ftp://127.0.0.1:" + std::to_string(pFtp->Port()) + "/big.bin";
    CEventLog log;
    HINTERNET hSession = InternetOpen("t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    InternetSetStatusCallback(hSession, &CEventLog::Callback);
    HINTERNET hConnect =
        InternetConnect(hSession, "127.0.0.1", static_cast<INTERNET_PORT>(pHttp->Port()), nullptr,
                        nullptr, INTERNET_SERVICE_HTTP, 0, &log);
    HINTERNET hRequest =
        HttpOpenRequest(hConnect, nullptr, ("/redirect/302?to=" + strTarget).c_str(), nullptr,
                        nullptr, nullptr, 0, &log);
    // Sending fails as a whole with ERROR_HTTP_REDIRECT_FAILED.
    EXPECT_FALSE(HttpSendRequest(hRequest, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_HTTP_REDIRECT_FAILED);
    InternetCloseHandle(hSession);
}

// A line break in a name would end the command it belongs to and start one of the sender's
// choosing: every such text is refused before anything goes out.
TEST_F(InternetFtpTest, LineBreaksNeverReachTheServer)
{
    WriteFile("victim.bin", "still here");
    auto pServer = Start();
    // CR LF or a bare CR in the user name, and a bare LF in the password, each stop
    // InternetConnect with ERROR_INVALID_NAME.
    for (const char* pszUser : {"tester\r\nDELE victim.bin", "tester\rDELE victim.bin"}) {
        CFtpConnection refused(pServer->Port(), pszUser, "pw");
        EXPECT_EQ(refused.m_dwError, ERROR_INVALID_NAME) << pszUser;
    }
    CFtpConnection refused(pServer->Port(), "tester", "pw\nDELE victim.bin");
    EXPECT_EQ(refused.m_dwError, ERROR_INVALID_NAME);

    CFtpConnection connection(pServer->Port());
    ASSERT_EQ(connection.m_dwError, 0u);
    for (const char* pszName :
         {"big.bin\r\nDELE victim.bin", "big.bin\nDELE victim.bin", "big.bin\rRMD ."}) {
        FTP_FIND_DATA data;
        EXPECT_EQ(FtpFindFirstFile(connection.m_hConnect, pszName, &data, kFindFlags, nullptr),
                  nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        for (DWORD dwAccess : {GENERIC_READ, GENERIC_WRITE}) {
            EXPECT_EQ(FtpOpenFile(connection.m_hConnect, pszName, dwAccess, kBinary, nullptr),
                      nullptr);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        }
        EXPECT_FALSE(FtpCommand(connection.m_hConnect, false, FTP_TRANSFER_TYPE_BINARY,
                                (std::string("NOOP") + (pszName + 7)).c_str(), nullptr, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
    // victim.bin still holds its text and the connection still downloads, so no DELE or RMD was
    // carried out and no refusal broke the session.
    EXPECT_EQ(ReadFile("victim.bin"), "still here");
    EXPECT_TRUE(connection.Download("big.bin").bOk);
}

// What curl would read as a URL's own syntax in a name stays part of the name.
TEST_F(InternetFtpTest, NamesAreNotUrlSyntax)
{
    auto pServer = Start();
    CFtpConnection connection(pServer->Port());
    // Each name is written into the server root under that exact name and downloaded back.
    // Matching content shows that the ';type=', '%25' and '?#' parts reached the server as plain
    // characters of the name.
    for (const char* pszName : {"data;type=d", "data;type=a", "50%25 off", "what?#"}) {
        WriteFile(pszName, std::string("the file ") + pszName);
        const CReadResult result = connection.Download(pszName);
        EXPECT_TRUE(result.bOk) << pszName;
        EXPECT_EQ(result.strData, std::string("the file ") + pszName);
    }
}

} // namespace
