// The HTTP download without a window, against the test server: what it asks, what it reports,
// what it leaves on disk.

#include "support/RecordingEvents.h"
#include "support/TransferCoreSupport.h"

#include "core/transfer/http/HttpDownload.h"

#include <QProcess>
#include <cstdio>

namespace {

const std::string kInvalidResponse = "Failed to receive a valid HTTP response from the server";
const std::string kInvalidAnswer = "An error occurred connecting to the server, Error:12152";

class HttpDownload : public CHttpTransferTest
{
protected:
    // strUrl into the local file, replacing it without a question.
    CHttpDownloadSettings Settings(const std::string& strUrl) const
    {
        CHttpDownloadSettings settings;
        settings.m_strUrl = strUrl;
        settings.m_strLocalFile = LocalPath();
        settings.m_bPromptOverwrite = false;
        return settings;
    }
    // A run as its owner makes it: Prepare, and the download when it could start.
    static CTransferResult Run(CHttpDownloadSettings& settings, CRecordingEvents& events,
                               const std::atomic<bool>& bAbort = g_bNoAbort)
    {
        CHttpDownload download(settings, events, bAbort);
        if (download.Prepare())
            download.Download();
        return download.Result();
    }
};

// Failures before any request: the download does not start, and what it asked and left on disk.
TEST_F(HttpDownload, FailuresBeforeTheTransfer)
{
    const std::string strExisting = LocalPath("existing.bin");
    const struct
    {
        const char* name;
        std::string url;
        std::string local;
        std::vector<std::string> questions;
        std::string error;
        bool bFileAfter;
    } cases[] = {
        {"unparseable URL", "http://[broken", LocalPath(), {}, "", false},
        {"replace declined",
         Url("/size/10"),
         strExisting,
         {"The file '" + strExisting + "' already exists.\nDo you want to replace it?"},
         "",
         true},
        {"folder missing",
         Url("/size/10"),
         LocalPath("missing/x.bin"),
         {},
         "An error occurred while opening the file to be downloaded, Error:2",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(strExisting, "keep me");
        CHttpDownloadSettings settings;
        settings.m_strUrl = c.url;
        settings.m_strLocalFile = c.local;
        CRecordingEvents events;
        CHttpDownload download(settings, events, g_bNoAbort);
        EXPECT_FALSE(download.Prepare());
        EXPECT_EQ(download.Result().outcome, ETransferOutcome::Failed);
        EXPECT_EQ(download.Result().strError, c.error);
        EXPECT_EQ(events.m_overwriteQuestions, c.questions);
        EXPECT_EQ(FileExists(c.local), c.bFileAfter);
    }
    EXPECT_EQ(FileContents(strExisting), "keep me");
}

TEST_F(HttpDownload, ReplacesAnExistingFileWhenAnsweredYes)
{
    WriteFile(LocalPath(), "older");
    CHttpDownloadSettings settings = Settings(Url("/size/700"));
    settings.m_bPromptOverwrite = true;
    CRecordingEvents events;
    events.m_overwriteAnswers = {true};
    EXPECT_EQ(Run(settings, events).outcome, ETransferOutcome::Completed);
    EXPECT_EQ(events.m_overwriteQuestions.size(), 1u);
    EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 700));
}

// A URL without a scheme is taken as http://, and kept so. A fast download takes no rate
// sample: nothing is shown, and the result holds the whole download's average.
TEST_F(HttpDownload, UrlWithoutSchemeGetsHttpInFront)
{
    CHttpDownloadSettings settings =
        Settings("127.0.0.1:" + std::to_string(s_pServer->Port()) + "/size/600");
    CRecordingEvents events;
    CHttpDownload download(settings, events, g_bNoAbort);
    ASSERT_TRUE(download.Prepare());
    EXPECT_EQ(settings.m_strUrl, Url("/size/600"));
    EXPECT_EQ(download.FileLine(), "600 from 127.0.0.1");
    download.Download();
    const CTransferResult& result = download.Result();
    EXPECT_EQ(result.outcome, ETransferOutcome::Completed);
    EXPECT_EQ(result.strError, "");
    EXPECT_EQ(result.nBytes, 600u);
    EXPECT_GT(result.dblRate, 0.0);
    EXPECT_EQ(events.m_nRates, 0u);
    EXPECT_EQ(events.m_nTimeLeft, 0u);
    EXPECT_EQ(events.m_ranges, std::vector<std::uint64_t>{600});
    EXPECT_EQ(events.m_percentages.back(), 100);
    EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 600));
}

// A size past 32 bits is taken whole: the first MiB of 4 GiB + 1 MiB is no percent of it, where
// the size cut to 32 bits would be the whole file.
TEST_F(HttpDownload, SizesPast32Bits)
{
    CHttpDownloadSettings settings = Settings(Url("/truncated/4296015872/1048576"));
    CRecordingEvents events;
    Run(settings, events);
    EXPECT_EQ(events.m_ranges, std::vector<std::uint64_t>{4296015872});
    for (const int nPercent : events.m_percentages)
        EXPECT_EQ(nPercent, 0);
    for (const std::uint64_t nPosition : events.m_positions)
        EXPECT_LE(nPosition, 1048576u);
}

// Answers of the server that end the download, or do not.
TEST_F(HttpDownload, ServerAnswers)
{
    const std::string strRedirect = "/redirect/302?to=" + Url("/size/2000");
    const struct
    {
        std::string path;
        std::string contents; // of a completed download
        std::string error;    // beginning of a failure's
    } cases[] = {
        {"/status/206", "status 206", ""},
        {strRedirect, Pattern(0, 2000), ""},
        {"/nolength/3000", Pattern(0, 3000), ""},
        {"/status/404", "", kInvalidResponse},
        {"/status/500", "", kInvalidResponse},
        {"/truncated/300000/150000", "", "An error occurred while downloading the file, Error:"},
        {"/loop/0", "", "An error occurred connecting to the server, Error:"},
        // Answers that cannot be trusted to tell a whole body from a cut one.
        {"/hugelength", "", kInvalidAnswer},
        {"/twolengths", "", kInvalidAnswer},
        {"/bigline/1024", "", kInvalidAnswer},
        {"/http09/100", "", kInvalidAnswer},
        {"/interim/0", "", kInvalidAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CHttpDownloadSettings settings = Settings(Url(c.path));
        CRecordingEvents events;
        const CTransferResult result = Run(settings, events);
        if (c.error.empty()) {
            EXPECT_EQ(result.outcome, ETransferOutcome::Completed);
            EXPECT_EQ(result.strError, "");
            EXPECT_EQ(FileContents(LocalPath()), c.contents);
        } else {
            EXPECT_EQ(result.outcome, ETransferOutcome::Failed);
            EXPECT_EQ(result.strError.substr(0, c.error.size()), c.error);
            // Failures with an error number leave no file.
            EXPECT_FALSE(FileExists(LocalPath()));
        }
    }
}

// A file smaller than what the local file gathers before writing: the disk's refusal only
// shows when the last bytes are written out, and must still fail the download.
TEST_F(HttpDownload, FullDiskFailsTheDownload)
{
    if (!MakeFullDevice(LocalPath()))
        GTEST_SKIP() << "cannot make a device file here (needs root)";
    CHttpDownloadSettings settings = Settings(Url("/size/2000"));
    CRecordingEvents events;
    const CTransferResult result = Run(settings, events);
    EXPECT_EQ(result.outcome, ETransferOutcome::Failed);
    // The local disk's refusal, said as such: no failure of the line.
    EXPECT_EQ(result.strError, "Cannot write " + LocalPath() + ": No space left on device");
}

// The status line follows the connection: the library's events, then the download's own steps.
TEST_F(HttpDownload, StatusLineFollowsTheConnection)
{
    const std::string strTarget = Url("/size/2000");
    CHttpDownloadSettings settings = Settings(Url("/redirect/302?to=" + strTarget));
    CRecordingEvents events;
    EXPECT_EQ(Run(settings, events).outcome, ETransferOutcome::Completed);
    const std::vector<std::string> expected = {"Connecting to 127.0.0.1", "Connected to 127.0.0.1",
                                               "Redirecting to " + strTarget,
                                               "Getting file information", "Retrieving the file"};
    EXPECT_EQ(events.Statuses(), expected);
    EXPECT_EQ(events.m_nAnimations, 1u);
}

TEST_F(HttpDownload, ServerCredentials)
{
    auto pServer = StartServer("http_server.py", {"--user", "ann", "--password", "s3cret"});
    using Answers = std::deque<CRecordingEvents::CredentialsAnswer>;
    const struct
    {
        const char* name;
        std::string user, password;
        bool bPrompt;
        Answers answers;
        size_t nQuestions;
        bool bCompleted;
    } cases[] = {
        {"prompt, right answer", "", "", true, {{true, "ann", "s3cret"}}, 1, true},
        {"prompt, wrong then right",
         "",
         "",
         true,
         {{true, "ann", "wrong"}, {true, "ann", "s3cret"}},
         2,
         true},
        {"prompt declined", "", "", true, {{false, "", ""}}, 1, false},
        {"no prompt", "", "", false, {}, 0, false},
        {"settings", "ann", "s3cret", true, {}, 0, true},
        {"wrong settings", "ann", "nope", true, {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpDownloadSettings settings = Settings(Url("/auth/1500", pServer->Port()));
        settings.m_strUserName = c.user;
        settings.m_strPassword = c.password;
        settings.m_bPromptHttpDetails = c.bPrompt;
        CRecordingEvents events;
        events.m_credentialsAnswers = c.answers;
        const CTransferResult result = Run(settings, events);
        ASSERT_EQ(events.m_credentialsQuestions.size(), c.nQuestions);
        for (const auto& question : events.m_credentialsQuestions) {
            EXPECT_EQ(question.strTarget, "127.0.0.1");
            EXPECT_FALSE(question.bProxy);
        }
        if (c.nQuestions == 2) {
            // Asked again, the fields come filled with the answer that was refused.
            EXPECT_EQ(events.m_credentialsQuestions[1].strUserName, "ann");
            EXPECT_EQ(events.m_credentialsQuestions[1].strPassword, "wrong");
        }
        if (c.bCompleted) {
            EXPECT_EQ(result.outcome, ETransferOutcome::Completed);
            EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 1500));
        } else {
            // A refusal is a failure, not an empty file stored as a success.
            EXPECT_EQ(result.outcome, ETransferOutcome::Failed);
            EXPECT_EQ(result.strError, kInvalidResponse);
            EXPECT_FALSE(FileExists(LocalPath()));
        }
    }
}

TEST_F(HttpDownload, ProxyCredentials)
{
    auto pProxy = StartServer("http_server.py", {"--proxy-auth", "pat:pw"});
    const std::string strProxy = "127.0.0.1:" + std::to_string(pProxy->Port());
    using Answers = std::deque<CRecordingEvents::CredentialsAnswer>;
    const struct
    {
        const char* name;
        std::string user, password;
        Answers answers;
        bool bCompleted;
    } cases[] = {
        {"settings", "pat", "pw", {}, true},
        {"prompt", "", "", {{true, "pat", "pw"}}, true},
        {"prompt declined", "", "", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpDownloadSettings settings = Settings(Url("/size/1200"));
        settings.m_nAccessType = 2;
        settings.m_strProxy = strProxy;
        settings.m_strProxyUserName = c.user;
        settings.m_strProxyPassword = c.password;
        CRecordingEvents events;
        events.m_credentialsAnswers = c.answers;
        const CTransferResult result = Run(settings, events);
        EXPECT_EQ(result.outcome,
                  c.bCompleted ? ETransferOutcome::Completed : ETransferOutcome::Failed);
        EXPECT_EQ(FileExists(LocalPath()), c.bCompleted);
        if (c.bCompleted) {
            EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 1200));
        }
        ASSERT_EQ(events.m_credentialsQuestions.size(), c.user.empty() ? 1u : 0u);
        if (c.user.empty()) {
            EXPECT_TRUE(events.m_credentialsQuestions[0].bProxy);
            EXPECT_EQ(events.m_credentialsQuestions[0].strTarget, strProxy);
        }
    }
}

TEST_F(HttpDownload, ResumeAppendsOrStartsAgain)
{
    const struct
    {
        const char* name;
        std::string onDisk;
        const char* path;
        DWORD dwOffset;
        std::string expected;
    } cases[] = {
        // 206 to the range request: the rest goes after what is on disk, without a question.
        {"range honoured", Pattern(0, 1000), "/size/5000", 1000, Pattern(0, 5000)},
        // A server that ignores the range sends the whole file: it replaces the part on disk.
        {"range ignored", "partial", "/nolength/3000", 7, Pattern(0, 3000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(LocalPath(), c.onDisk);
        CHttpDownloadSettings settings = Settings(Url(c.path));
        settings.m_bPromptOverwrite = true;
        settings.m_dwResumeOffset = c.dwOffset;
        CRecordingEvents events;
        EXPECT_EQ(Run(settings, events).outcome, ETransferOutcome::Completed);
        EXPECT_TRUE(events.m_overwriteQuestions.empty());
        EXPECT_EQ(FileContents(LocalPath()), c.expected);
    }
}

// A part that starts elsewhere than asked would be stored in the wrong place.
TEST_F(HttpDownload, PartFromTheWrongOffsetFails)
{
    WriteFile(LocalPath(), Pattern(0, 1000));
    CHttpDownloadSettings settings = Settings(Url("/badrange/5000"));
    settings.m_dwResumeOffset = 1000;
    CRecordingEvents events;
    const CTransferResult result = Run(settings, events);
    EXPECT_EQ(result.outcome, ETransferOutcome::Failed);
    EXPECT_EQ(result.strError, kInvalidResponse);
    EXPECT_FALSE(FileExists(LocalPath()));
}

TEST_F(HttpDownload, RequestCarriesRangeOnlyWhenResuming)
{
    for (const DWORD dwOffset : {0u, 3u}) {
        SCOPED_TRACE(dwOffset);
        CHttpDownloadSettings settings = Settings(Url("/headers"));
        settings.m_dwResumeOffset = dwOffset;
        settings.m_strUserAgent = "QordalTestAgent";
        CRecordingEvents events;
        EXPECT_EQ(Run(settings, events).outcome, ETransferOutcome::Completed);
        const std::string strRequest = FileContents(LocalPath());
        EXPECT_EQ(strRequest.find("Range: bytes=3-") != std::string::npos, dwOffset == 3)
            << strRequest;
        EXPECT_NE(strRequest.find("User-Agent: QordalTestAgent"), std::string::npos) << strRequest;
        std::remove(LocalPath().c_str());
    }
}

// The chain is always verified. An expired certificate or one for another name is tolerated
// (a test server is still measured), unless the settings ask for strict certificates.
TEST_F(HttpDownload, HttpsChecksTheCertificate)
{
    QProcess maker;
    maker.start("/usr/bin/python3", {QORDAL_TEST_SERVERS "/make_test_ca.py", m_dir.path() + "/ca"});
    ASSERT_TRUE(maker.waitForFinished(60000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAll().toStdString();
    const QString strCa = m_dir.path() + "/ca/";
    qputenv("SSL_CERT_FILE", (strCa + "ca.pem").toUtf8());
    const std::string strConnect = "An error occurred connecting to the server, Error:";
    const struct
    {
        const char* cert;
        bool bStrict;
        std::string error; // empty: completed
    } cases[] = {
        {"good", false, ""},
        {"wrongname", false, ""},
        {"expired", false, ""},
        {"rogue", false, strConnect + "12045"},
        {"good", true, ""},
        {"wrongname", true, strConnect + "12038"},
        {"expired", true, strConnect + "12037"},
        {"rogue", true, strConnect + "12045"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + (c.bStrict ? " strict" : " tolerant"));
        auto pServer = StartServer("http_server.py",
                                   {"--tls", strCa + c.cert + ".pem", strCa + c.cert + ".key"});
        CHttpDownloadSettings settings =
            Settings("https://127.0.0.1:" + std::to_string(pServer->Port()) + "/size/3000");
        settings.m_bStrictCertificates = c.bStrict;
        CRecordingEvents events;
        const CTransferResult result = Run(settings, events);
        EXPECT_EQ(result.strError, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(result.outcome, ETransferOutcome::Completed);
            EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 3000));
        } else {
            EXPECT_EQ(result.outcome, ETransferOutcome::Failed);
            EXPECT_FALSE(FileExists(LocalPath()));
        }
    }
    qunsetenv("SSL_CERT_FILE");
}

// The abort flag ends the download at once in every phase a server can stretch, long before
// any timeout would: the call it waits in is abandoned, not waited out, and the run is
// cancelled, not failed.
TEST_F(HttpDownload, AbortEndsEveryPhase)
{
    const CProcessTimeouts timeouts(60000);
    const CSilentListener silent;
    const struct
    {
        const char* name;
        std::string url;
    } cases[] = {
        {"connected, no answer", Url("/silent")},
        {"listener that never accepts", "http://127.0.0.1:" + std::to_string(silent.Port()) + "/x"},
        {"one header line every half second", Url("/trickle/500")},
        {"interim answers every half second", Url("/interim/500")},
        {"body stalled", Url("/stall/5000/100")},
        {"every byte in, the body's end held back", Url("/heldend/5000/600000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpDownloadSettings settings = Settings(c.url);
        CRecordingEvents events;
        ExpectAbortEndsTheRun(
            [&](const std::atomic<bool>& bAbort) { return Run(settings, events, bAbort); });
    }
}

} // namespace
