/*
 * Exercises CFTPTransferDlg against a separate ftp_server.py process whose switches make it
 * refuse, cut, stall or withhold parts of a session, serving the root folder of a temporary
 * directory. The suite setup runs once and clears proxy variables and sets connect and receive
 * timeouts. The per-test setup resets the scripted services and writes a 70000-byte data.bin into
 * that root. Each test starts a server, fills the dialog through Configure, runs DoModal, and
 * checks the return code, the messages gathered by the scripted services, the caption and
 * controls, and the files on both sides. Configure must come before any member a case overrides,
 * since it sets those members itself.
 */
#include "TransferTestSupport.h"

#include "platform/Internet.h"
#include "res/Resource.h"
#include "transfer/ftp/FTPTransferDlg.h"
#include "transfer/ftp/FtpCommandImport.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The server receives these on its command line and Configure puts them into the dialog, so a
// log-in succeeds unless a test changes one of the two.
constexpr const char* kUser = "ann";
constexpr const char* kPassword = "pw";

class FtpTransferDlg : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so these settings hold for every test in it.
    static void SetUpTestSuite()
    {
        // Without these variables, the library connects straight to the local server instead of
        // through a proxy from the environment.
        for (const char* psz : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(psz);
        // 10000 ms, set with no handle so it applies to every session the tests open: a server
        // that stops answering fails a case within seconds instead of hanging the run.
        DWORD dwTimeout = 10000;
        InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwTimeout, sizeof dwTimeout);
        InternetSetOption(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &dwTimeout, sizeof dwTimeout);
    }
    void SetUp() override
    {
        // Each test starts with no queued answers and no recorded messages. Tests that loop over
        // cases call Reset again for each case for the same reason.
        CScriptedServices::Current().Reset();
        // ASSERT stops the test here, because without the root folder the server has nothing to
        // serve and every later check would fail for an unrelated reason.
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("root"));
        // Most downloads compare their result with this same Pattern(0, 70000), so a wrong byte or
        // a wrong length shows up as a mismatch.
        WriteFile(RemotePath("data.bin"), Pattern(0, 70000));
    }

    // A server on the root folder with the given switches; ann may log in.
    std::unique_ptr<CTestProcess> Server(QStringList switches = {})
    {
        // The test's own switches go after the fixed ones. For example, Server({"--no-list"})
        // passes the root folder, --user ann, --password pw, --no-list.
        switches = QStringList{m_dir.filePath("root"), "--user", kUser, "--password", kPassword} +
                   switches;
        // The server process lives as long as the returned pointer, so a case keeps it in a local
        // variable for as long as the dialog talks to it.
        return StartServer("ftp_server.py", switches);
    }
    // The download test's settings: passive, no question.
    static void Configure(CFTPTransferDlg& dlg, const CTestProcess& server,
                          const std::string& strRemote, const std::string& strLocal)
    {
        // Loopback address with the port the server process reports, so parallel runs do not
        // collide on port 21.
        dlg.m_strServer = "127.0.0.1";
        dlg.m_nPort = static_cast<INTERNET_PORT>(server.Port());
        dlg.m_strRemoteFile = strRemote;
        dlg.m_strLocalFile = strLocal;
        dlg.m_strUserName = kUser;
        dlg.m_strPassword = kPassword;
        // Off, so an existing destination is replaced silently. Tests that want the Yes/No
        // question set it back after calling Configure.
        dlg.m_bPromptOverwrite = false;
        dlg.m_bPassive = true;
    }
    // Remote names such as "data.bin" or "/small.bin" resolve inside the served root folder, so
    // this path is where the server reads and writes that name.
    std::string RemotePath(const char* pszName) const
    {
        return m_dir.filePath(QStringLiteral("root/") + pszName).toStdString();
    }
    std::string LocalPath(const char* pszName = "local.bin") const
    {
        return m_dir.filePath(pszName).toStdString();
    }

    // The directory is created for each fixture instance and removed with it, so no file carries
    // over from one test to the next.
    QTemporaryDir m_dir;
};

// The last bytes of a download wait in the local file's buffer: a disk that refuses them
// fails the download instead of reporting it complete.
TEST_F(FtpTransferDlg, FullDiskFailsTheDownload)
{
    // The local path has to become a device that refuses writes. Without that, the test cannot
    // produce the failure, so it is skipped rather than failed.
    if (!MakeFullDevice(LocalPath()))
        GTEST_SKIP() << "cannot make a device file here (needs root)";
    // 2000 bytes, small enough that the refusal appears only when the buffered tail is written out
    // at the end.
    WriteFile(RemotePath("small.bin"), Pattern(0, 2000));
    auto pServer = Server();
    CFTPTransferDlg dlg;
    Configure(dlg, *pServer, "/small.bin", LocalPath());
    // The result is a cancel with exactly one message that carries the error number 28, not a
    // silent success.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"An error occurred while downloading the file, Error:28"});
}

// These checks pin the values a caller gets for every member it leaves untouched.
TEST_F(FtpTransferDlg, DefaultsAreTheDocumentedOnes)
{
    CFTPTransferDlg dlg;
    EXPECT_TRUE(dlg.m_bDownload);
    EXPECT_EQ(dlg.m_nPort, 21);
    EXPECT_TRUE(dlg.m_bBinary);
    EXPECT_TRUE(dlg.m_bPromptOverwrite);
    EXPECT_FALSE(dlg.m_bPassive);
    EXPECT_TRUE(dlg.m_bUsePreconfig);
    EXPECT_FALSE(dlg.m_bUseProxy);
    EXPECT_EQ(dlg.m_dblRateLimit, 0.0);
    EXPECT_EQ(dlg.m_dwResumeOffset, 0u);
    EXPECT_FALSE(dlg.m_bUseCallerConnection);
    // Both handles stay null until a caller sets m_bUseCallerConnection and supplies its own.
    EXPECT_EQ(dlg.m_hInternet, nullptr);
    EXPECT_EQ(dlg.m_hConnection, nullptr);
    EXPECT_EQ(dlg.m_dblRate, 0.0);
    EXPECT_EQ(dlg.windowTitle(), "File Download");
}

TEST_F(FtpTransferDlg, DownloadReplacesTheLocalFileWithoutAQuestion)
{
    auto pServer = Server();
    WriteFile(LocalPath(), "older contents");
    // Both modes run against the same server. The second pass overwrites the file the first pass
    // wrote, still without asking.
    for (const bool bPassive : {true, false}) {
        CFTPTransferDlg dlg;
        Configure(dlg, *pServer, "data.bin", LocalPath());
        dlg.m_bPassive = bPassive;
        EXPECT_EQ(dlg.DoModal(), IDOK) << bPassive;
        EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 70000)) << bPassive;
        // No Reset runs between the passes, so an empty list here also shows that the first pass
        // left no message.
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(dlg.windowTitle(), "100% of data.bin Completed");
        EXPECT_EQ(ControlText(&dlg, IDC_FILESTATUS), "data.bin from 127.0.0.1");
        EXPECT_EQ(ControlText(&dlg, IDC_STATUS), "Retrieving the file");
        // The FTP bar counts percent, so it ends at 100 out of 100 for a complete transfer.
        EXPECT_EQ(FindControl<QProgressBar>(&dlg, IDC_PROGRESS)->maximum(), 100);
        EXPECT_EQ(FindControl<QProgressBar>(&dlg, IDC_PROGRESS)->value(), 100);
        // All within the first second: no rate sample and no time left shown, and the rate
        // member holds the whole transfer's average.
        EXPECT_GT(dlg.m_dblRate, 0.0);
        EXPECT_EQ(ControlText(&dlg, IDC_TIMELEFT), "");
    }
}

TEST_F(FtpTransferDlg, StatusLineFollowsTheSession)
{
    auto pServer = Server();
    for (const bool bDownload : {true, false}) {
        // Written before each pass: the upload pass sends this one-byte file, and the download
        // pass overwrites it.
        WriteFile(LocalPath(), "x");
        CStatusRecorder<CFTPTransferDlg> dlg;
        Configure(dlg, *pServer, bDownload ? "data.bin" : "up.bin", LocalPath());
        dlg.m_bDownload = bDownload;
        EXPECT_EQ(dlg.DoModal(), IDOK);
        const std::vector<std::string> expected = {
            "Connecting to 127.0.0.1", "Connected to 127.0.0.1", "Getting file information",
            bDownload ? "Retrieving the file" : "Uploading the file"};
        // The whole sequence is compared, so adding, dropping or reordering a status step in the
        // dialog fails this test for both directions.
        EXPECT_EQ(dlg.Statuses(), expected) << bDownload;
    }
}

TEST_F(FtpTransferDlg, UploadsUnderItsOwnTitle)
{
    auto pServer = Server();
    const struct
    {
        std::size_t nSize;
        const char* title; // after the run
    } cases[] = {{70000, "100% of up.bin Completed"}, {0, "File Upload"}};
    for (const auto& c : cases) {
        WriteFile(LocalPath(), Pattern(0, c.nSize));
        // Removing the remote file first means the contents check afterwards proves what this pass
        // uploaded. A missing file is simply left alone.
        std::remove(RemotePath("up.bin").c_str());
        CStatusRecorder<CFTPTransferDlg> dlg;
        Configure(dlg, *pServer, "up.bin", LocalPath());
        dlg.m_bDownload = false;
        EXPECT_EQ(dlg.DoModal(), IDOK) << c.nSize;
        // The caption as the data starts to move, before any percentage.
        ASSERT_FALSE(dlg.m_statuses.empty());
        EXPECT_EQ(dlg.m_statuses.back(), "Uploading the file");
        EXPECT_EQ(dlg.m_titles.back(), "File Upload");
        EXPECT_EQ(dlg.windowTitle().toStdString(), c.title);
        EXPECT_EQ(ControlText(&dlg, IDC_FILESTATUS), "up.bin to 127.0.0.1");
        EXPECT_EQ(FileContents(RemotePath("up.bin")), Pattern(0, c.nSize));
        // The upload reads the local file and must not change it.
        EXPECT_EQ(FileContents(LocalPath()), Pattern(0, c.nSize)); // the source stays
    }
}

TEST_F(FtpTransferDlg, ReplaceQuestions)
{
    auto pServer = Server();
    const struct
    {
        bool bDownload;
        int answer;
        int result;
        std::string question; // %1: the local path for a download, the remote name for an upload
    } cases[] = {
        {true, IDNO, IDCANCEL, LocalPath()},
        {true, IDYES, IDOK, LocalPath()},
        {false, IDNO, IDCANCEL, "data.bin"},
        {false, IDYES, IDOK, "data.bin"},
    };
    for (const auto& c : cases) {
        // A reset per case keeps the previous case's question out of Messages() and drops any
        // answer left unused.
        CScriptedServices::Current().Reset();
        // Both sides are rewritten because a previous IDYES case replaced one of them.
        WriteFile(RemotePath("data.bin"), Pattern(0, 70000));
        WriteFile(LocalPath(), "local");
        // The scripted services give this answer to the dialog's Yes/No question.
        CScriptedServices::Current().QueueAnswer(c.answer);
        CFTPTransferDlg dlg;
        Configure(dlg, *pServer, "data.bin", LocalPath());
        dlg.m_bDownload = c.bDownload;
        // Turned back on after Configure, which switched it off.
        dlg.m_bPromptOverwrite = true;
        EXPECT_EQ(dlg.DoModal(), c.result);
        // Only the question: a refused replace is no error to report.
        EXPECT_EQ(Messages(), std::vector<std::string>{"The file '" + c.question +
                                                       "' already exists.\nDo you want to "
                                                       "replace it?"});
        const bool bReplaced = c.result == IDOK;
        const std::string strDestination = c.bDownload ? LocalPath() : RemotePath("data.bin");
        const std::string strSource = c.bDownload ? Pattern(0, 70000) : "local";
        const std::string strOld = c.bDownload ? "local" : Pattern(0, 70000);
        // For a download answered IDNO, the local file keeps "local". For an upload answered
        // IDYES, the remote data.bin becomes "local".
        EXPECT_EQ(FileContents(strDestination), bReplaced ? strSource : strOld);
    }
}

// Failures: the text shown, and a failed download leaves no local file.
TEST_F(FtpTransferDlg, Failures)
{
    // Each case starts its own server because the switches differ. The message is compared by
    // prefix only, since the server's reply text follows the code.
    const struct
    {
        const char* name;
        QStringList switches;
        bool bDownload;
        std::string remote;
        std::string local;
        std::string message; // beginning: the server's reply follows its code
    } cases[] = {
        {"log-in refused",
         {"--refuse-login"},
         true,
         "data.bin",
         LocalPath(),
         "An error occurred connecting to the server, Error:\n530 Log-in refused by the test "
         "server."},
        {"no remote file",
         {},
         true,
         "none.bin",
         LocalPath(),
         "An error occurred while attempting to open the specified remote file, Error:\n550 "},
        {"data connection dropped",
         {"--drop-after", "20000"},
         true,
         "data.bin",
         LocalPath(),
         "An error occurred while downloading the file, Error:\n426 "},
        {"local folder missing",
         {},
         true,
         "data.bin",
         LocalPath("missing/x.bin"),
         "An error occured while opening the file to be downloaded, Error:2"},
        // The server ends the data early yet reports success: the file it announced is cut.
        {"data cut short",
         {"--short-data", "20000"},
         true,
         "data.bin",
         LocalPath(),
         "An error occurred while downloading the file, Error:12030"},
        // A line break in a name would send a command of its own: refused before any is sent.
        {"line break in the remote name",
         {},
         true,
         "data.bin\r\nDELE victim.bin",
         LocalPath(),
         "An error occurred while attempting to open the specified remote file, Error:123"},
        {"NUL in the remote name",
         {},
         true,
         std::string("data.bin\0DELE victim.bin", 24),
         LocalPath(),
         "An error occurred while attempting to open the specified remote file, Error:123"},
        {"upload source missing",
         {},
         false,
         "up.bin",
         LocalPath("absent.bin"),
         "An error occured while opening the file to be uploaded, Error:2"},
    };
    // Written once before the loop and checked after it: unchanged contents show that no DELE
    // hidden in a name or credential reached the server.
    WriteFile(RemotePath("victim.bin"), "still here");
    for (const auto& c : cases) {
        CScriptedServices::Current().Reset();
        // Assigning a new server per case destroys the server of the previous case at the end of
        // each pass.
        auto pServer = Server(c.switches);
        CFTPTransferDlg dlg;
        Configure(dlg, *pServer, c.remote, c.local);
        dlg.m_bDownload = c.bDownload;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.name;
        const auto messages = Messages();
        ASSERT_EQ(messages.size(), 1u) << c.name;
        // Only the leading part is compared. A message shorter than the expected prefix still
        // fails, because substr then returns the whole shorter text.
        EXPECT_EQ(messages[0].substr(0, c.message.size()), c.message) << c.name;
        // A failed download must also remove the local file it created. Upload cases have no such
        // file to check.
        if (c.bDownload) {
            EXPECT_FALSE(FileExists(c.local)) << c.name;
        }
    }
    // The only upload case fails before anything is sent, so the server never creates up.bin.
    EXPECT_FALSE(FileExists(RemotePath("up.bin")));
    EXPECT_EQ(FileContents(RemotePath("victim.bin")), "still here");
}

// Credentials with a line break are refused before the log-in sends them.
TEST_F(FtpTransferDlg, CredentialsWithLineBreaksAreRefused)
{
    WriteFile(RemotePath("victim.bin"), "still here");
    auto pServer = Server();
    // One case puts a lone carriage return in the user name, the other a CR LF pair in the
    // password. Both must end with the same error number 123.
    for (const auto& [strUser, strPassword] :
         {std::pair<std::string, std::string>{"ann\rDELE victim.bin", kPassword},
          {kUser, "pw\r\nDELE victim.bin"}}) {
        CScriptedServices::Current().Reset();
        CFTPTransferDlg dlg;
        Configure(dlg, *pServer, "data.bin", LocalPath());
        dlg.m_strUserName = strUser;
        dlg.m_strPassword = strPassword;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(Messages(), std::vector<std::string>{
                                  "An error occurred connecting to the server, Error:123"});
    }
    EXPECT_EQ(FileContents(RemotePath("victim.bin")), "still here");
}

TEST_F(FtpTransferDlg, ServerThatListsNothingStillTransfers)
{
    // With no listing and no size, the dialog cannot know the length. The file still arrives
    // whole, but the caption keeps the template, the bar stays at 0 and no time left is shown.
    auto pServer = Server({"--no-list", "--no-size"});
    CFTPTransferDlg dlg;
    Configure(dlg, *pServer, "data.bin", LocalPath());
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 70000));
    EXPECT_EQ(dlg.windowTitle(), "File Download");
    EXPECT_EQ(ControlText(&dlg, IDC_TIMELEFT), "");
    EXPECT_EQ(FindControl<QProgressBar>(&dlg, IDC_PROGRESS)->value(), 0);
}

TEST_F(FtpTransferDlg, ResumedDownload)
{
    const struct
    {
        const char* name;
        QStringList switches;
        bool bFtpCommand;
        int result;
        std::string message;
    } cases[] = {
        {"accepted", {"--strict-rest"}, true, IDOK, ""},
        {"REST refused",
         {"--no-rest"},
         true,
         IDCANCEL,
         "The server reports that resume is not supported, Error:502 Command not implemented."},
        {"no FtpCommand",
         {},
         false,
         IDCANCEL,
         "FtpCommand method (which is required to support FTP resumes) is not available on this "
         "machine. Please upgrade to Internet Explorer 5 or later."},
    };
    // Saved so it can be restored after each case; the third case clears the pointer to act as if
    // the function were absent.
    const auto pfnFtpCommand = g_ftpCommandImport.m_pfnFtpCommandA;
    ASSERT_NE(pfnFtpCommand, nullptr);
    WriteFile(RemotePath("victim.bin"), "still here");
    for (const auto& c : cases) {
        CScriptedServices::Current().Reset();
        auto pServer = Server(c.switches);
        // The part on disk equals the first 1000 bytes of data.bin, so a resume from offset 1000
        // has to produce the full 70000-byte pattern.
        WriteFile(LocalPath(), Pattern(0, 1000));
        g_ftpCommandImport.m_pfnFtpCommandA = c.bFtpCommand ? pfnFtpCommand : nullptr;
        CFTPTransferDlg dlg;
        Configure(dlg, *pServer, "data.bin", LocalPath());
        dlg.m_bPromptOverwrite = true; // a resume asks nothing
        dlg.m_dwResumeOffset = 1000;
        EXPECT_EQ(dlg.DoModal(), c.result) << c.name;
        // Restored right after DoModal and before any ASSERT can leave the loop, so later cases
        // and tests see the real pointer.
        g_ftpCommandImport.m_pfnFtpCommandA = pfnFtpCommand;
        if (c.result == IDOK) {
            EXPECT_TRUE(Messages().empty()) << c.name;
            EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 70000)) << c.name;
        } else {
            // Trailing line ends of the server's reply aside, the whole reply is shown.
            const auto messages = Messages();
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_EQ(messages[0].substr(0, c.message.size()), c.message) << c.name;
            // A failed resume removes the local file, including the 1000 bytes that were there
            // before.
            EXPECT_FALSE(FileExists(LocalPath())) << c.name;
        }
    }
}

// The server keeps the offset for the very next command only, so the upload must carry it right
// before its transfer, or the tail would be written over the file's start.
TEST_F(FtpTransferDlg, ResumedUploadSendsTheRestOfTheFile)
{
    // With --strict-rest, the server keeps the REST offset for the next command only, as the test
    // comment describes.
    auto pServer = Server({"--strict-rest"});
    WriteFile(RemotePath("up.bin"), Pattern(0, 30000));
    WriteFile(LocalPath(), Pattern(0, 70000));
    CFTPTransferDlg dlg;
    Configure(dlg, *pServer, "up.bin", LocalPath());
    dlg.m_bDownload = false;
    // The remote file holds the first 30000 bytes, so the upload sends bytes 30000 to 69999 and
    // the remote file ends equal to Pattern(0, 70000).
    dlg.m_dwResumeOffset = 30000;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(FileContents(RemotePath("up.bin")), Pattern(0, 70000));
}

TEST_F(FtpTransferDlg, CallersConnectionIsUsedAndLeftOpen)
{
    auto pServer = Server();
    HINTERNET hInternet = InternetOpen("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(hInternet, nullptr);
    HINTERNET hConnection =
        InternetConnect(hInternet, "127.0.0.1", static_cast<INTERNET_PORT>(pServer->Port()), kUser,
                        kPassword, INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, nullptr);
    ASSERT_NE(hConnection, nullptr);
    {
        CFTPTransferDlg dlg;
        Configure(dlg, *pServer, "data.bin", LocalPath());
        dlg.m_bUseCallerConnection = true;
        dlg.m_hInternet = hInternet;
        dlg.m_hConnection = hConnection;
        EXPECT_EQ(dlg.DoModal(), IDOK);
        // The dialog clears its copies of the caller's handles after the run but leaves the
        // handles open.
        EXPECT_EQ(dlg.m_hInternet, nullptr);
        EXPECT_EQ(dlg.m_hConnection, nullptr);
    }
    EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 70000));
    // Still open, and no longer reporting to the dialog that is gone.
    FTP_FIND_DATA findData;
    HINTERNET hFind = FtpFindFirstFile(hConnection, "data.bin", &findData, 0, nullptr);
    ASSERT_NE(hFind, nullptr);
    EXPECT_EQ(findData.nFileSizeLow, 70000u);
    InternetCloseHandle(hFind);
    // A null previous callback shows that the dialog removed its status callback from the caller's
    // session.
    EXPECT_EQ(InternetSetStatusCallback(hInternet, nullptr), nullptr);
    InternetCloseHandle(hConnection);
    InternetCloseHandle(hInternet);
}

// Cancel and close while the data moves (held back by the rate limit), many times over: the
// dialog ends after the worker stopped, with IDCANCEL and no message; a cancelled download
// leaves no partial file.
TEST_F(FtpTransferDlg, CancelAndCloseDuringTheTransfer)
{
    auto pServer = Server();
    const std::function<void(CFTPTransferDlg&)> ways[] = {
        [](CFTPTransferDlg& dlg) { FindControl<QPushButton>(&dlg, IDCANCEL)->click(); },
        [](CFTPTransferDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); },
        [](CFTPTransferDlg& dlg) { dlg.close(); },
    };
    for (const auto& cancel : ways) {
        // Twenty runs per way, alternating download (even i) and upload (odd i), so a race between
        // cancel and the worker gets many chances to show.
        for (int i = 0; i < 20; ++i) {
            const bool bDownload = i % 2 == 0;
            if (!bDownload)
                WriteFile(LocalPath(), Pattern(0, 70000));
            CFTPTransferDlg dlg;
            Configure(dlg, *pServer, bDownload ? "data.bin" : "up.bin", LocalPath());
            dlg.m_bDownload = bDownload;
            dlg.m_dblRateLimit = 5.0; // 70000 bytes would take 14 s
            bool bStillOpen = false;
            std::string strStatus;
            // Cancelling once the data phase status appears makes the cancel land while data is
            // moving, slowed by the rate limit.
            WhenStatus(&dlg, bDownload ? "Retrieving the file" : "Uploading the file", [&] {
                cancel(dlg);
                // Recorded right after the cancel: the dialog must still be visible, because it
                // may close only once the worker has stopped.
                bStillOpen = dlg.isVisible();
                strStatus = ControlText(&dlg, IDC_STATUS);
            });
            ASSERT_EQ(dlg.DoModal(), IDCANCEL) << i;
            EXPECT_TRUE(bStillOpen);
            EXPECT_EQ(strStatus, "Aborting transfer");
            EXPECT_TRUE(Messages().empty());
            // A cancelled download removes its partial file, while an upload's source stays on
            // disk.
            EXPECT_EQ(FileExists(LocalPath()), !bDownload);
        }
    }
}

// Cancel ends the dialog at once in every phase a server can stretch, long before any timeout
// would: the call the worker waits in is abandoned, not waited out.
TEST_F(FtpTransferDlg, CancelEndsEveryPhase)
{
    // Timeouts of 60000 ms against the 3000 ms bound below mean that a quick end can only come
    // from the cancel.
    const CProcessTimeouts timeouts(60000);
    const CSilentListener silent;
    const struct
    {
        const char* name;
        QStringList switches; // empty name: the silent listener instead of a server
    } cases[] = {
        {"no greeting", {}},
        {"a greeting that never ends", {"--endless-greeting"}},
        {"silent after the log-in", {"--silent-after-login"}},
        {"an endless listing while the size is looked up",
         {"--no-size", "--endless-list", "--throttle", "20000"}},
        {"150 and no data", {"--no-data"}},
        {"data stalled", {"--stall-after", "1000"}},
    };
    for (const auto& c : cases) {
        CScriptedServices::Current().Reset();
        std::unique_ptr<CTestProcess> pServer;
        CFTPTransferDlg dlg;
        // The silent listener is not a CTestProcess, so Configure cannot take it, and these
        // members are filled by hand, without credentials.
        if (c.switches.isEmpty()) {
            dlg.m_strServer = "127.0.0.1";
            dlg.m_nPort = static_cast<INTERNET_PORT>(silent.Port());
            dlg.m_strRemoteFile = "data.bin";
            dlg.m_strLocalFile = LocalPath();
            dlg.m_bPromptOverwrite = false;
            dlg.m_bPassive = true;
        } else {
            pServer = Server(c.switches);
            Configure(dlg, *pServer, "data.bin", LocalPath());
        }
        // The cancel comes 300 ms into the run. The checks below require the dialog to end less
        // than 3000 ms after it, with no message.
        const CCancelTimer cancel(&dlg, 300);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.name;
        EXPECT_GE(cancel.Elapsed(), 0) << c.name;
        EXPECT_LT(cancel.Elapsed(), 3000) << c.name;
        EXPECT_TRUE(Messages().empty()) << c.name;
    }
}

TEST_F(FtpTransferDlg, CancelAtOnceAndTearDown)
{
    auto pServer = Server();
    for (int i = 0; i < 20; ++i) {
        auto pDlg = std::make_unique<CFTPTransferDlg>();
        Configure(*pDlg, *pServer, "data.bin", LocalPath());
        pDlg->m_dblRateLimit = 5.0;
        // An empty status text aims the click at the earliest moment, wherever the worker is.
        WhenStatus(pDlg.get(), "",
                   [&] { FindControl<QPushButton>(pDlg.get(), IDCANCEL)->click(); });
        EXPECT_EQ(pDlg->DoModal(), IDCANCEL);
        // The dialog is destroyed right after DoModal returns, so a worker still touching it would
        // show up across the twenty runs.
        pDlg.reset();
    }
    EXPECT_TRUE(Messages().empty());
}

} // namespace
