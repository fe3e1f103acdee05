/*
 * Exercises CHttpDownloadDlg against an http_server.py process started once per suite, where the
 * URL path picks the server's behaviour: sizes, status codes, redirects, slow, stalled or
 * malformed answers, and echoed requests. Tests for log-in, proxy and TLS start extra servers with
 * their own switches. The per-test setup resets the scripted services, and files go into a
 * temporary directory that belongs to each test. Each test sets m_strUrl and m_strLocalFile, often
 * with m_bPromptOverwrite off, runs DoModal, and checks the return code, the messages, the caption
 * and controls, and what is left on disk.
 */
#include "TransferTestSupport.h"

#include "platform/Internet.h"
#include "res/Resource.h"
#include "transfer/http/HttpDownloadDlg.h"

#include <QMovie>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

namespace {

class HttpDownloadDlg : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The tests talk to their own servers only, never through a proxy of the environment.
        for (const char* psz :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(psz);
        // The same 10000 ms limits as the FTP suite. CancelAtOnceAndTearDown lowers the receive
        // limit to 1000 ms and sets it back to this value.
        DWORD dwTimeout = 10000;
        InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwTimeout, sizeof dwTimeout);
        InternetSetOption(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &dwTimeout, sizeof dwTimeout);
        // Released into a raw static pointer because the server must outlive each test.
        // TearDownTestSuite deletes it, which ends the process.
        s_pServer = StartServer("http_server.py").release();
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }
    void SetUp() override { CScriptedServices::Current().Reset(); }

    static std::string Url(const std::string& strPath, int nPort = 0)
    {
        return "http://127.0.0.1:" + std::to_string(nPort ? nPort : s_pServer->Port()) + strPath;
    }
    std::string LocalPath(const char* pszName = "download.bin") const
    {
        return m_dir.filePath(pszName).toStdString();
    }

    static CTestProcess* s_pServer;
    QTemporaryDir m_dir;
};
CTestProcess* HttpDownloadDlg::s_pServer = nullptr;

TEST_F(HttpDownloadDlg, TemplateControlsAndClip)
{
    CHttpDownloadDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "File Download");
    // Before any run, all four text controls are empty.
    for (int nID : {IDC_STATUS, IDC_FILESTATUS, IDC_TIMELEFT, IDC_RATE})
        EXPECT_EQ(ControlText(&dlg, nID), "") << nID;
    ASSERT_NE(FindControl<QProgressBar>(&dlg, IDC_PROGRESS), nullptr);
    auto* pCancel = FindControl<QPushButton>(&dlg, IDCANCEL);
    ASSERT_NE(pCancel, nullptr);
    EXPECT_EQ(pCancel->text(), "Cancel");
    // As the default button, Cancel is what Enter triggers in the dialog.
    EXPECT_TRUE(pCancel->isDefault());
    auto* pClip = FindControl<QLabel>(&dlg, IDC_ANIMATE);
    ASSERT_NE(pClip, nullptr);
    ASSERT_NE(pClip->movie(), nullptr);
    EXPECT_EQ(pClip->movie()->frameCount(), 31);
    EXPECT_EQ(pClip->size(), QSize(272, 60));
}

// Failures before any transfer: the dialog ends at once, and what it shows and leaves on disk.
TEST_F(HttpDownloadDlg, FailuresBeforeTheTransfer)
{
    const std::string strExisting = LocalPath("existing.bin");
    const struct
    {
        const char* name;
        std::string url;
        std::string local;
        int answer; // to a Yes/No question
        std::vector<std::string> messages;
        bool bFileAfter;
    } cases[] = {
        {"unparseable URL", "http://[broken", LocalPath(), 0, {}, false},
        {"replace refused",
         Url("/size/10"),
         strExisting,
         IDNO,
         {"The file '" + strExisting + "' already exists.\nDo you want to replace it?"},
         true},
        {"folder missing",
         Url("/size/10"),
         LocalPath("missing/x.bin"),
         0,
         {"An error occured while opening the file to be downloaded, Error:2"},
         false},
    };
    for (const auto& c : cases) {
        CScriptedServices::Current().Reset();
        // Rewritten per case so the final check below proves that the refused replace kept the
        // file.
        WriteFile(strExisting, "keep me");
        if (c.answer)
            CScriptedServices::Current().QueueAnswer(c.answer);
        CHttpDownloadDlg dlg;
        dlg.m_strUrl = c.url;
        dlg.m_strLocalFile = c.local;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.name;
        EXPECT_EQ(Messages(), c.messages) << c.name;
        EXPECT_EQ(FileExists(c.local), c.bFileAfter) << c.name;
    }
    // Only the replace case names this file, and it was refused, so the contents must be unchanged
    // after all cases.
    EXPECT_EQ(FileContents(strExisting), "keep me");
}

TEST_F(HttpDownloadDlg, DownloadsAndShowsTheProgress)
{
    WriteFile(LocalPath(), "an older file, replaced without a question");
    CHttpDownloadDlg dlg;
    dlg.m_strUrl = Url("/size/70000");
    dlg.m_strLocalFile = LocalPath();
    dlg.m_bPromptOverwrite = false;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 70000));
    EXPECT_TRUE(Messages().empty());
    // The name in the caption and status is the last segment of the URL path, here "70000".
    EXPECT_EQ(dlg.windowTitle(), "100% of 70000 Completed");
    EXPECT_EQ(ControlText(&dlg, IDC_FILESTATUS), "70000 from 127.0.0.1");
    EXPECT_EQ(ControlText(&dlg, IDC_STATUS), "Retrieving the file");
    auto* pBar = FindControl<QProgressBar>(&dlg, IDC_PROGRESS);
    // The HTTP bar counts whole kilobytes instead of percent.
    EXPECT_EQ(pBar->maximum(), 68); // (70000 + 512) / 1024 whole KB
    EXPECT_EQ(pBar->value(), 68);
}

TEST_F(HttpDownloadDlg, UrlWithoutSchemeGetsHttpInFrontAndObjectCanRunAgain)
{
    CHttpDownloadDlg dlg;
    dlg.m_strUrl = "127.0.0.1:" + std::to_string(s_pServer->Port()) + "/size/600";
    dlg.m_strLocalFile = LocalPath("first.bin");
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strUrl, Url("/size/600"));
    EXPECT_EQ(FileContents(LocalPath("first.bin")), Pattern(0, 600));
    // A fast transfer takes no rate sample: no rate and no time left are shown, and the rate
    // member holds the whole transfer's average instead.
    EXPECT_GT(dlg.m_dblRate, 0.0);
    EXPECT_EQ(ControlText(&dlg, IDC_RATE), "");
    EXPECT_EQ(ControlText(&dlg, IDC_TIMELEFT), "");
    // 600 bytes gives (600 + 512) / 1024 = 1 as the maximum.
    EXPECT_EQ(FindControl<QProgressBar>(&dlg, IDC_PROGRESS)->maximum(), 1);
    EXPECT_EQ(FindControl<QProgressBar>(&dlg, IDC_PROGRESS)->value(), 0);

    dlg.m_strUrl = Url("/nolength/3000");
    dlg.m_strLocalFile = LocalPath("second.bin");
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(FileContents(LocalPath("second.bin")), Pattern(0, 3000));
    // Without a length there is no percentage: the caption is the template's again.
    EXPECT_EQ(dlg.windowTitle(), "File Download");
    EXPECT_EQ(ControlText(&dlg, IDC_FILESTATUS), "3000 from 127.0.0.1");
}

// Five of the malformed answers below must end with this same message.
const std::string kInvalidAnswer = "An error occurred connecting to the server, Error:12152";

// Answers of the server that end the download, or do not.
TEST_F(HttpDownloadDlg, ServerAnswers)
{
    const std::string strRedirect = "/redirect/302?to=" + Url("/size/2000");
    const struct
    {
        std::string path;
        int result;
        std::string contents; // when the file stays
        std::string message;  // when one is shown
    } cases[] = {
        {"/status/206", IDOK, "status 206", ""},
        {strRedirect, IDOK, Pattern(0, 2000), ""},
        {"/status/404", IDCANCEL, "", "Failed to receive a valid HTTP response from the server"},
        {"/status/500", IDCANCEL, "", "Failed to receive a valid HTTP response from the server"},
        {"/truncated/300000/150000", IDCANCEL, "",
         "An error occurred while downloading the file, Error:"},
        {"/loop/0", IDCANCEL, "", "An error occurred connecting to the server, Error:"},
        // Answers that cannot be trusted to tell a whole body from a cut one.
        {"/hugelength", IDCANCEL, "", kInvalidAnswer},
        {"/twolengths", IDCANCEL, "", kInvalidAnswer},
        {"/bigline/1024", IDCANCEL, "", kInvalidAnswer},
        {"/http09/100", IDCANCEL, "", kInvalidAnswer},
        {"/interim/0", IDCANCEL, "", kInvalidAnswer},
    };
    for (const auto& c : cases) {
        CScriptedServices::Current().Reset();
        CHttpDownloadDlg dlg;
        dlg.m_strUrl = Url(c.path);
        dlg.m_strLocalFile = LocalPath();
        dlg.m_bPromptOverwrite = false;
        EXPECT_EQ(dlg.DoModal(), c.result) << c.path;
        if (c.message.empty()) {
            EXPECT_TRUE(Messages().empty()) << c.path;
            EXPECT_EQ(FileContents(LocalPath()), c.contents) << c.path;
        } else {
            // ASSERT makes sure there is one message before indexing it.
            ASSERT_EQ(Messages().size(), 1u) << c.path;
            // Reported errors carry a number and leave no file.
            EXPECT_EQ(Messages()[0].substr(0, c.message.size()), c.message) << c.path;
            EXPECT_FALSE(FileExists(LocalPath())) << c.path;
        }
    }
}

// A file smaller than what the local file gathers before writing: the disk's refusal only
// shows when the last bytes are written out, and must still fail the download.
TEST_F(HttpDownloadDlg, FullDiskFailsTheDownload)
{
    if (!MakeFullDevice(LocalPath()))
        GTEST_SKIP() << "cannot make a device file here (needs root)";
    CHttpDownloadDlg dlg;
    // 2000 bytes stays within what the local file gathers, so only the final write meets the
    // refusal.
    dlg.m_strUrl = Url("/size/2000");
    dlg.m_strLocalFile = LocalPath();
    dlg.m_bPromptOverwrite = false;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"An error occurred while downloading the file, Error:28"});
}

// The status line follows the connection: the library's events, then the dialog's own steps.
TEST_F(HttpDownloadDlg, StatusLineFollowsTheConnection)
{
    CStatusRecorder<CHttpDownloadDlg> dlg;
    const std::string strTarget = Url("/size/2000");
    dlg.m_strUrl = Url("/redirect/302?to=" + strTarget);
    dlg.m_strLocalFile = LocalPath();
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The redirect step shows the full target URL between "Connected" and "Getting file
    // information".
    const std::vector<std::string> expected = {"Connecting to 127.0.0.1", "Connected to 127.0.0.1",
                                               "Redirecting to " + strTarget,
                                               "Getting file information", "Retrieving the file"};
    EXPECT_EQ(dlg.Statuses(), expected);
}

TEST_F(HttpDownloadDlg, ServerCredentials)
{
    // This server demands ann and s3cret, which the cases supply through prompts or members.
    auto pServer = StartServer("http_server.py", {"--user", "ann", "--password", "s3cret"});
    const struct
    {
        const char* name;
        std::string user, password;
        bool bPrompt;
        std::vector<CScriptedServices::Credentials> answers;
        size_t nPrompts;
        int result;
    } cases[] = {
        {"prompt, right answer", "", "", true, {{true, "ann", "s3cret"}}, 1, IDOK},
        {"prompt, wrong then right",
         "",
         "",
         true,
         {{true, "ann", "wrong"}, {true, "ann", "s3cret"}},
         2,
         IDOK},
        {"prompt declined", "", "", true, {{false, "", ""}}, 1, IDCANCEL},
        {"no prompt", "", "", false, {}, 0, IDCANCEL},
        {"members", "ann", "s3cret", true, {}, 0, IDOK},
        {"wrong members", "ann", "nope", true, {}, 0, IDCANCEL},
    };
    for (const auto& c : cases) {
        CScriptedServices::Current().Reset();
        for (const auto& answer : c.answers)
            CScriptedServices::Current().QueueCredentials(answer);
        CHttpDownloadDlg dlg;
        dlg.m_strUrl = Url("/auth/1500", pServer->Port());
        dlg.m_strLocalFile = LocalPath();
        dlg.m_bPromptOverwrite = false;
        dlg.m_strUserName = c.user;
        dlg.m_strPassword = c.password;
        dlg.m_bPromptHttpDetails = c.bPrompt;
        EXPECT_EQ(dlg.DoModal(), c.result) << c.name;
        // The count of prompts shown is checked against the case, so an extra or missing question
        // fails.
        EXPECT_EQ(CScriptedServices::Current().Prompts().size(), c.nPrompts) << c.name;
        if (c.result == IDOK) {
            EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 1500)) << c.name;
        } else {
            // A refusal is a failure, not an empty file stored as a success.
            EXPECT_EQ(
                Messages(),
                std::vector<std::string>{"Failed to receive a valid HTTP response from the server"})
                << c.name;
            EXPECT_FALSE(FileExists(LocalPath())) << c.name;
        }
    }
}

TEST_F(HttpDownloadDlg, ProxyCredentials)
{
    auto pProxy = StartServer("http_server.py", {"--proxy-auth", "pat:pw"});
    const struct
    {
        const char* name;
        std::string user, password;
        std::vector<CScriptedServices::Credentials> answers;
        int result;
    } cases[] = {
        {"members", "pat", "pw", {}, IDOK},
        {"prompt", "", "", {{true, "pat", "pw"}}, IDOK},
        {"prompt declined", "", "", {}, IDCANCEL},
    };
    for (const auto& c : cases) {
        CScriptedServices::Current().Reset();
        for (const auto& answer : c.answers)
            CScriptedServices::Current().QueueCredentials(answer);
        CHttpDownloadDlg dlg;
        dlg.m_strUrl = Url("/size/1200");
        dlg.m_strLocalFile = LocalPath();
        dlg.m_bPromptOverwrite = false;
        // The proxy is the server started above, which requires pat and pw. The target URL is the
        // shared server's.
        dlg.m_nAccessType = 2;
        dlg.m_strProxy = "127.0.0.1:" + std::to_string(pProxy->Port());
        dlg.m_strProxyUserName = c.user;
        dlg.m_strProxyPassword = c.password;
        EXPECT_EQ(dlg.DoModal(), c.result) << c.name;
        EXPECT_EQ(FileExists(LocalPath()), c.result == IDOK) << c.name;
        if (c.result == IDOK) {
            EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 1200)) << c.name;
        }
        const auto prompts = CScriptedServices::Current().Prompts();
        // Only the cases without member credentials prompt: the declined case also counts one
        // prompt, which was answered with nothing queued.
        EXPECT_EQ(prompts.size(), c.user.empty() ? 1u : 0u) << c.name;
        if (!prompts.empty()) {
            EXPECT_TRUE(prompts[0].bProxy) << c.name;
        }
    }
}

TEST_F(HttpDownloadDlg, ResumeAppendsOrStartsAgain)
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
        WriteFile(LocalPath(), c.onDisk);
        CHttpDownloadDlg dlg;
        dlg.m_strUrl = Url(c.path);
        dlg.m_strLocalFile = LocalPath();
        dlg.m_dwResumeOffset = c.dwOffset;
        EXPECT_EQ(dlg.DoModal(), IDOK) << c.name;
        EXPECT_EQ(FileContents(LocalPath()), c.expected) << c.name;
    }
    // Resuming never asks about replacing the file, even though m_bPromptOverwrite keeps its
    // default here.
    EXPECT_TRUE(Messages().empty());
}

// A part that starts elsewhere than asked would be stored in the wrong place.
TEST_F(HttpDownloadDlg, PartFromTheWrongOffsetFails)
{
    WriteFile(LocalPath(), Pattern(0, 1000));
    CHttpDownloadDlg dlg;
    // This path answers with a part starting at another offset than the one requested, which must
    // fail and remove even the 1000 bytes on disk.
    dlg.m_strUrl = Url("/badrange/5000");
    dlg.m_strLocalFile = LocalPath();
    dlg.m_dwResumeOffset = 1000;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Failed to receive a valid HTTP response from the server"});
    EXPECT_FALSE(FileExists(LocalPath()));
}

TEST_F(HttpDownloadDlg, RequestCarriesRangeOnlyWhenResuming)
{
    // /headers sends the request back as the body, so the stored file shows which headers were
    // sent. Offset 0 must send no Range header, and offset 3 must send "bytes=3-".
    for (const DWORD dwOffset : {0u, 3u}) {
        CHttpDownloadDlg dlg;
        dlg.m_strUrl = Url("/headers");
        dlg.m_strLocalFile = LocalPath();
        dlg.m_bPromptOverwrite = false;
        dlg.m_dwResumeOffset = dwOffset;
        dlg.m_strUserAgent = "QordalTestAgent";
        EXPECT_EQ(dlg.DoModal(), IDOK);
        const std::string strRequest = FileContents(LocalPath());
        EXPECT_EQ(strRequest.find("Range: bytes=3-") != std::string::npos, dwOffset == 3)
            << strRequest;
        EXPECT_NE(strRequest.find("User-Agent: QordalTestAgent"), std::string::npos) << strRequest;
        // Removed so the next pass writes a fresh file instead of finding an existing one.
        std::remove(LocalPath().c_str());
    }
}

// The chain is verified; an expired certificate or one for another name is tolerated, unless
// the caller asks for strict certificates.
TEST_F(HttpDownloadDlg, HttpsChecksTheCertificate)
{
    QProcess maker;
    // The script writes a test CA and certificates into the ca folder. The two ASSERTs stop the
    // test if it fails or takes over 60 seconds.
    maker.start("/usr/bin/python3", {QORDAL_TEST_SERVERS "/make_test_ca.py", m_dir.path() + "/ca"});
    ASSERT_TRUE(maker.waitForFinished(60000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAll().toStdString();
    const QString strCa = m_dir.path() + "/ca/";
    // Points the TLS library at the test CA, so the good certificate chains to a trusted root. It
    // is unset at the end of the test.
    qputenv("SSL_CERT_FILE", (strCa + "ca.pem").toUtf8());
    const struct
    {
        const char* cert;
        bool bStrict;
        int result;
    } cases[] = {{"good", false, IDOK},       {"wrongname", false, IDOK},
                 {"expired", false, IDOK},    {"rogue", false, IDCANCEL},
                 {"good", true, IDOK},        {"wrongname", true, IDCANCEL},
                 {"expired", true, IDCANCEL}, {"rogue", true, IDCANCEL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bStrict ? "strict" : "tolerant");
        CScriptedServices::Current().Reset();
        // A new TLS server per case, loaded with that case's certificate and key.
        auto pServer = StartServer("http_server.py",
                                   {"--tls", strCa + c.cert + ".pem", strCa + c.cert + ".key"});
        CHttpDownloadDlg dlg;
        dlg.m_strUrl = "https://127.0.0.1:" + std::to_string(pServer->Port()) + "/size/3000";
        dlg.m_strLocalFile = LocalPath();
        dlg.m_bPromptOverwrite = false;
        dlg.m_bStrictCertificates = c.bStrict;
        EXPECT_EQ(dlg.DoModal(), c.result) << c.cert;
        if (c.result == IDOK) {
            EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 3000));
        } else {
            EXPECT_EQ(Messages().size(), 1u) << c.cert;
        }
    }
    qunsetenv("SSL_CERT_FILE");
}

// Cancel (button, Esc) and the close box during the body, many times over: the dialog ends
// only after the worker stopped, with IDCANCEL, no message, and the part written kept.
TEST_F(HttpDownloadDlg, CancelAndCloseDuringTheBody)
{
    const std::function<void(CHttpDownloadDlg&)> ways[] = {
        [](CHttpDownloadDlg& dlg) { FindControl<QPushButton>(&dlg, IDCANCEL)->click(); },
        [](CHttpDownloadDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); },
        [](CHttpDownloadDlg& dlg) { dlg.close(); },
    };
    for (const auto& cancel : ways) {
        for (int i = 0; i < 20; ++i) {
            CHttpDownloadDlg dlg;
            // 200000 bytes delivered slowly, so the cancel lands while the body is still arriving.
            dlg.m_strUrl = Url("/slow/200000/40000");
            dlg.m_strLocalFile = LocalPath();
            dlg.m_bPromptOverwrite = false;
            bool bStillOpen = false;
            bool bButtonDisabled = false;
            std::string strStatus;
            WhenStatus(&dlg, "Retrieving the file", [&] {
                cancel(dlg);
                bStillOpen = dlg.isVisible();
                // The Cancel button must be disabled right after the cancel while the worker
                // finishes.
                bButtonDisabled = !FindControl<QPushButton>(&dlg, IDCANCEL)->isEnabled();
                strStatus = ControlText(&dlg, IDC_STATUS);
            });
            ASSERT_EQ(dlg.DoModal(), IDCANCEL) << i;
            EXPECT_TRUE(bStillOpen);
            EXPECT_TRUE(bButtonDisabled);
            EXPECT_EQ(strStatus, "Aborting transfer");
            EXPECT_TRUE(Messages().empty());
            const std::string strPart = FileContents(LocalPath());
            EXPECT_LT(strPart.size(), 200000u);
            // The part written so far stays: shorter than the whole file, and equal to the start
            // of the pattern.
            EXPECT_EQ(strPart, Pattern(0, strPart.size()));
        }
    }
}

// Cancel at the first moment, wherever the worker is, and tear the dialog down: nothing may
// hang or touch freed memory.
TEST_F(HttpDownloadDlg, CancelAtOnceAndTearDown)
{
    // A read blocked on the stalled body ends only by the receive timeout: keep it short.
    DWORD dwTimeout = 1000;
    // Set with no handle for the whole library, and put back to the suite's 10000 ms at the end of
    // this test.
    InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwTimeout, sizeof dwTimeout);
    for (int i = 0; i < 20; ++i) {
        auto pDlg = std::make_unique<CHttpDownloadDlg>();
        // Odd runs stall the body and even runs send it slowly, so the immediate cancel meets both
        // a blocked read and a moving transfer.
        pDlg->m_strUrl = Url(i % 2 ? "/stall/5000/100" : "/slow/100000/50000");
        pDlg->m_strLocalFile = LocalPath();
        pDlg->m_bPromptOverwrite = false;
        WhenStatus(pDlg.get(), "",
                   [&] { FindControl<QPushButton>(pDlg.get(), IDCANCEL)->click(); });
        EXPECT_EQ(pDlg->DoModal(), IDCANCEL);
        // Destroyed right after DoModal, so a worker still touching the dialog would show up
        // across the twenty runs.
        pDlg.reset();
    }
    EXPECT_TRUE(Messages().empty());
    dwTimeout = 10000;
    InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwTimeout, sizeof dwTimeout);
}

// Cancel ends the dialog at once in every phase a server can stretch, long before any timeout
// would: the call the worker waits in is abandoned, not waited out.
TEST_F(HttpDownloadDlg, CancelEndsEveryPhase)
{
    // Timeouts of 60000 ms against the 3000 ms bound below mean only the cancel can end a phase
    // that quickly.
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
    };
    for (const auto& c : cases) {
        CScriptedServices::Current().Reset();
        CHttpDownloadDlg dlg;
        dlg.m_strUrl = c.url;
        dlg.m_strLocalFile = LocalPath();
        dlg.m_bPromptOverwrite = false;
        // The cancel comes 300 ms into the run, and the dialog must then end within 3000 ms with
        // no message.
        const CCancelTimer cancel(&dlg, 300);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.name;
        EXPECT_GE(cancel.Elapsed(), 0) << c.name;
        EXPECT_LT(cancel.Elapsed(), 3000) << c.name;
        EXPECT_TRUE(Messages().empty()) << c.name;
    }
}

TEST_F(HttpDownloadDlg, ByteBarBeyondSixtyFourMegabytes)
{
    CHttpDownloadDlg dlg;
    auto* pBar = FindControl<QProgressBar>(&dlg, IDC_PROGRESS);
    // 200 << 20 is 209715200 bytes, which in kilobytes gives a maximum of 204800.
    dlg.SetProgressRange(200u << 20);
    EXPECT_EQ(pBar->maximum(), 204800);
    // 150 << 20 bytes is 153600 KB.
    dlg.SetProgressPos(150u << 20);
    EXPECT_EQ(pBar->value(), 153600);
    dlg.SetProgressPos(300u << 20); // more than announced: the bar stays full
    EXPECT_EQ(pBar->value(), 204800);
}

} // namespace
