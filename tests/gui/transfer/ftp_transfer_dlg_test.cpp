/*
 * Drives CFTPTransferDlg through whole transfers against a local FTP server process and checks
 * what the user ends up with: the files written, the status texts in order, the caption, the
 * controls and any boxes. Each test builds a dialog and fills its settings through Configure. It
 * may hook a callback to a status text with WhenStatus, then runs DoModal, which returns only when
 * the transfer has ended. The fixture resets the shared scripted services first, so messages
 * recorded by one test cannot make a later Messages().empty() check fail.
 */
#include "support/TransferTestSupport.h"

#include "core/platform/Internet.h"
#include "core/resources/Resource.h"
#include "gui/transfer/FTPTransferDlg.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

class FtpTransferDlg : public CFtpTransferTest
{
protected:
    void SetUp() override
    {
        CScriptedServices::Current().Reset();
        CFtpTransferTest::SetUp();
    }

    // The settings of a passive download without a question.
    static void Configure(CFTPTransferDlg& dlg, const CTestProcess& server,
                          const std::string& strRemote, const std::string& strLocal)
    {
        // Assigning through the base-class reference replaces only the settings part of the
        // dialog, leaving its widgets and result as they are; any member set after this call must
        // come after it, or the assignment would overwrite it.
        static_cast<CFtpTransferSettings&>(dlg) = Settings(server.Port(), strRemote, strLocal);
    }
};

TEST_F(FtpTransferDlg, DefaultsAreTheDocumentedOnes)
{
    // A dialog never run: these are the values a caller gets for every member it leaves unset.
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
    EXPECT_EQ(dlg.m_hInternet, nullptr);
    EXPECT_EQ(dlg.m_hConnection, nullptr);
    EXPECT_EQ(dlg.Result().dblRate, 0.0);
    EXPECT_EQ(dlg.windowTitle(), "File Download");
}

TEST_F(FtpTransferDlg, DownloadsAndShowsTheProgress)
{
    auto pServer = Server();
    // CStatusRecorder keeps every status text set during the run, and Statuses() hands them back
    // after DoModal.
    CStatusRecorder<CFTPTransferDlg> dlg;
    Configure(dlg, *pServer, "data.bin", LocalPath());
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 70000));
    // Every text of the status line, the last one included.
    const std::vector<std::string> statuses = {"Connecting to 127.0.0.1", "Connected to 127.0.0.1",
                                               "Getting file information", "Retrieving the file"};
    EXPECT_EQ(dlg.Statuses(), statuses);
    EXPECT_TRUE(Messages().empty());
    // The caption keeps its last percentage form after the dialog has closed.
    EXPECT_EQ(dlg.windowTitle(), "100% of data.bin Completed");
    EXPECT_EQ(ControlText(&dlg, IDC_FILESTATUS), "data.bin from 127.0.0.1");
    EXPECT_EQ(ControlText(&dlg, IDC_STATUS), "Retrieving the file");
    // For a 70000-byte file the bar ends at 100, so its range counts percent rather than bytes or
    // KB.
    EXPECT_EQ(FindControl<QProgressBar>(&dlg, IDC_PROGRESS)->maximum(), 100);
    EXPECT_EQ(FindControl<QProgressBar>(&dlg, IDC_PROGRESS)->value(), 100);
    // All within the first second: no rate sample and no time left shown, and the rate member
    // holds the whole transfer's average.
    EXPECT_GT(dlg.Result().dblRate, 0.0);
    EXPECT_EQ(ControlText(&dlg, IDC_RATE), "");
    EXPECT_EQ(ControlText(&dlg, IDC_TIMELEFT), "");
}

TEST_F(FtpTransferDlg, UploadsUnderItsOwnTitle)
{
    auto pServer = Server();
    // A 70000-byte file ends with the percentage caption; an empty file moves no data, so the
    // caption stays the template's.
    const struct
    {
        std::size_t nSize;
        const char* title; // after the run
    } cases[] = {{70000, "100% of up.bin Completed"}, {0, "File Upload"}};
    for (const auto& c : cases) {
        WriteFile(LocalPath(), Pattern(0, c.nSize));
        // Removing the previous pass's remote file keeps the content check below from passing on
        // stale data.
        std::remove(RemotePath("up.bin").c_str());
        CStatusRecorder<CFTPTransferDlg> dlg;
        Configure(dlg, *pServer, "up.bin", LocalPath());
        // Set after Configure, since its assignment overwrites the whole settings part.
        dlg.m_bDownload = false;
        EXPECT_EQ(dlg.DoModal(), IDOK) << c.nSize;
        // The caption as the data starts to move, before any percentage.
        ASSERT_FALSE(dlg.m_statuses.empty());
        EXPECT_EQ(dlg.m_statuses.back(), "Uploading the file");
        EXPECT_EQ(dlg.m_titles.back(), "File Upload");
        EXPECT_EQ(dlg.windowTitle().toStdString(), c.title);
        EXPECT_EQ(ControlText(&dlg, IDC_FILESTATUS), "up.bin to 127.0.0.1");
        EXPECT_EQ(FileContents(RemotePath("up.bin")), Pattern(0, c.nSize));
        EXPECT_EQ(FileContents(LocalPath()), Pattern(0, c.nSize)); // the source stays
    }
}

TEST_F(FtpTransferDlg, CallersConnectionIsUsedAndLeftOpen)
{
    auto pServer = Server();
    // The test opens its own session and passive connection with the credentials the fixture's
    // server expects, and hands both handles to the dialog.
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
        // The dialog clears both members after the run, so the handles remain the test's to close.
        EXPECT_EQ(dlg.m_hInternet, nullptr);
        EXPECT_EQ(dlg.m_hConnection, nullptr);
    }
    EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 70000));
    // Still open, and no longer reporting to the dialog that is gone.
    FTP_FIND_DATA findData;
    // Listing the file over the same connection after the dialog was destroyed shows the
    // connection is still usable.
    HINTERNET hFind = FtpFindFirstFile(hConnection, "data.bin", &findData, 0, nullptr);
    ASSERT_NE(hFind, nullptr);
    EXPECT_EQ(findData.nFileSizeLow, 70000u);
    InternetCloseHandle(hFind);
    // InternetSetStatusCallback returns the callback installed before this call; nullptr means
    // none is left on the caller's session.
    EXPECT_EQ(InternetSetStatusCallback(hInternet, nullptr), nullptr);
    // The connection is closed before the session it was opened on.
    InternetCloseHandle(hConnection);
    InternetCloseHandle(hInternet);
}

// Cancel and close while the data moves (held back by the rate limit), many times over: the
// dialog ends after the worker stopped, with IDCANCEL and no message; a cancelled download
// leaves no partial file.
TEST_F(FtpTransferDlg, CancelAndCloseDuringTheTransfer)
{
    auto pServer = Server();
    // Three ways to end the dialog early, each run 20 times: the Cancel button, the Escape key and
    // a close request.
    const std::function<void(CFTPTransferDlg&)> ways[] = {
        [](CFTPTransferDlg& dlg) { FindControl<QPushButton>(&dlg, IDCANCEL)->click(); },
        [](CFTPTransferDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); },
        [](CFTPTransferDlg& dlg) { dlg.close(); },
    };
    for (const auto& cancel : ways) {
        for (int i = 0; i < 20; ++i) {
            // Even passes download data.bin and odd passes upload; the local file is written fresh
            // for uploads because a cancelled download deletes it.
            const bool bDownload = i % 2 == 0;
            if (!bDownload)
                WriteFile(LocalPath(), Pattern(0, 70000));
            CFTPTransferDlg dlg;
            Configure(dlg, *pServer, bDownload ? "data.bin" : "up.bin", LocalPath());
            dlg.m_bDownload = bDownload;
            dlg.m_dblRateLimit = 5.0; // 70000 bytes would take 14 s
            bool bStillOpen = false;
            std::string strStatus;
            WhenStatus(&dlg, bDownload ? "Retrieving the file" : "Uploading the file", [&] {
                cancel(dlg);
                // Read inside the callback, right after the cancel: the dialog must still be up,
                // showing the aborting text while it waits for the worker.
                bStillOpen = dlg.isVisible();
                strStatus = ControlText(&dlg, IDC_STATUS);
            });
            // ASSERT, so a wrong result stops the loop at that pass instead of piling up failures.
            ASSERT_EQ(dlg.DoModal(), IDCANCEL) << i;
            EXPECT_TRUE(bStillOpen);
            EXPECT_EQ(strStatus, "Aborting transfer");
            EXPECT_TRUE(Messages().empty());
            EXPECT_EQ(FileExists(LocalPath()), !bDownload);
        }
    }
}

// Cancelled right after the log-in, before the remote file is opened, a download leaves its
// local file as it was opened: there, and emptied.
TEST_F(FtpTransferDlg, CancelAfterTheLogInKeepsTheOpenedFile)
{
    // The cancel is hooked to 'Getting file information', the text shown once the log-in is done.
    auto pServer = Server({"--silent-after-login"});
    // Prior contents, so the check below can tell an emptied file from one left untouched.
    WriteFile(LocalPath(), "older contents");
    CFTPTransferDlg dlg;
    Configure(dlg, *pServer, "data.bin", LocalPath());
    WhenStatus(&dlg, "Getting file information",
               [&] { FindControl<QPushButton>(&dlg, IDCANCEL)->click(); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The result records the cancel as such, not as a failure.
    EXPECT_EQ(dlg.Result().outcome, ETransferOutcome::Cancelled);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(FileExists(LocalPath()));
    EXPECT_EQ(FileContents(LocalPath()), "");
}

TEST_F(FtpTransferDlg, CancelAtOnceAndTearDown)
{
    auto pServer = Server();
    for (int i = 0; i < 20; ++i) {
        // A heap dialog, so reset() destroys it right after DoModal returns, in each of the 20
        // passes.
        auto pDlg = std::make_unique<CFTPTransferDlg>();
        Configure(*pDlg, *pServer, "data.bin", LocalPath());
        pDlg->m_dblRateLimit = 5.0;
        // The empty trigger text puts the click as early in the run as WhenStatus allows, wherever
        // the worker is at that moment.
        WhenStatus(pDlg.get(), "",
                   [&] { FindControl<QPushButton>(pDlg.get(), IDCANCEL)->click(); });
        EXPECT_EQ(pDlg->DoModal(), IDCANCEL);
        pDlg.reset();
    }
    // Checked once after all passes: no early cancel may end in a box.
    EXPECT_TRUE(Messages().empty());
}

} // namespace
