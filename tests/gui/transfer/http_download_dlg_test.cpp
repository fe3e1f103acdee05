#include "support/TransferTestSupport.h"

#include "core/platform/Internet.h"
#include "core/resources/Resource.h"
#include "core/transfer/ProgressText.h"
#include "gui/transfer/HttpDownloadDlg.h"

#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <thread>

namespace {

class HttpDownloadDlg : public CHttpTransferTest
{
protected:
    void SetUp() override { CScriptedServices::Current().Reset(); }
};

TEST_F(HttpDownloadDlg, TemplateControlsAndClip)
{
    CHttpDownloadDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "File Download");
    for (int nID : {IDC_STATUS, IDC_FILESTATUS, IDC_TIMELEFT, IDC_RATE})
        EXPECT_EQ(ControlText(&dlg, nID), "") << nID;
    ASSERT_NE(FindControl<QProgressBar>(&dlg, IDC_PROGRESS), nullptr);
    auto* pCancel = FindControl<QPushButton>(&dlg, IDCANCEL);
    ASSERT_NE(pCancel, nullptr);
    EXPECT_EQ(pCancel->text(), "Cancel");
    EXPECT_TRUE(pCancel->isDefault());
    auto* pClip = FindControl<QLabel>(&dlg, IDC_ANIMATE);
    ASSERT_NE(pClip, nullptr);
    ASSERT_NE(pClip->movie(), nullptr);
    EXPECT_EQ(pClip->movie()->frameCount(), 31);
    EXPECT_EQ(pClip->size(), QSize(272, 60));
}

// How the dialog shows a download that does not complete: the replace question and any failure
// in a box, before or after the transfer, and the end with IDCANCEL.
TEST_F(HttpDownloadDlg, FailuresAreShownInABox)
{
    const std::string strExisting = LocalPath("existing.bin");
    const struct
    {
        const char* name;
        std::string url;
        std::string local;
        int answer; // to a Yes/No question
        std::vector<std::string> messages;
    } cases[] = {
        {"unparseable URL", "http://[broken", LocalPath(), 0, {}},
        {"replace refused",
         Url("/size/10"),
         strExisting,
         IDNO,
         {"The file '" + strExisting + "' already exists.\nDo you want to replace it?"}},
        {"folder missing",
         Url("/size/10"),
         LocalPath("missing/x.bin"),
         0,
         {"An error occurred while opening the file to be downloaded, Error:2"}},
        {"not found",
         Url("/status/404"),
         LocalPath(),
         0,
         {"Failed to receive a valid HTTP response from the server"}},
    };
    for (const auto& c : cases) {
        CScriptedServices::Current().Reset();
        WriteFile(strExisting, "keep me");
        if (c.answer)
            CScriptedServices::Current().QueueAnswer(c.answer);
        CHttpDownloadDlg dlg;
        dlg.m_strUrl = c.url;
        dlg.m_strLocalFile = c.local;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.name;
        EXPECT_EQ(Messages(), c.messages) << c.name;
        EXPECT_EQ(dlg.Result().outcome, ETransferOutcome::Failed) << c.name;
    }
}

// A failure the worker reports after the user pressed Cancel is no news to the user: the dialog
// ends with IDCANCEL and shows no box. The user cancels while the credentials prompt is up, and
// the prompt is then declined, which fails the download.
TEST_F(HttpDownloadDlg, FailureAfterCancelShowsNoBox)
{
    auto pServer = StartServer("http_server.py", {"--user", "ann", "--password", "s3cret"});
    CHttpDownloadDlg dlg;
    dlg.m_strUrl = Url("/auth/1500", pServer->Port());
    dlg.m_strLocalFile = LocalPath();
    dlg.m_bPromptOverwrite = false;
    std::string strAsked;
    std::string strStatus;
    CScriptedServices::Current().SetPromptAction([&] {
        // The window is up to date when the question comes.
        strAsked = ControlText(&dlg, IDC_STATUS);
        FindControl<QPushButton>(&dlg, IDCANCEL)->click();
        strStatus = ControlText(&dlg, IDC_STATUS);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    const auto prompts = CScriptedServices::Current().Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].strTarget, "127.0.0.1");
    EXPECT_FALSE(prompts[0].bProxy);
    EXPECT_EQ(strAsked, "Connected to 127.0.0.1");
    EXPECT_EQ(strStatus, "Aborting transfer");
    EXPECT_EQ(dlg.Result().outcome, ETransferOutcome::Failed);
    EXPECT_TRUE(dlg.Cancelled());
    EXPECT_TRUE(Messages().empty());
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
    EXPECT_EQ(dlg.windowTitle(), "100% of 70000 Completed");
    EXPECT_EQ(ControlText(&dlg, IDC_FILESTATUS), "70000 from 127.0.0.1");
    EXPECT_EQ(ControlText(&dlg, IDC_STATUS), "Retrieving the file");
    auto* pBar = FindControl<QProgressBar>(&dlg, IDC_PROGRESS);
    EXPECT_EQ(pBar->maximum(), 68); // (70000 + 512) / 1024 whole KB
    EXPECT_EQ(pBar->value(), 68);
}

// Every text the transfer gives the status line reaches the window, in order, the last one
// included, and so does the end of the progress.
TEST_F(HttpDownloadDlg, ShowsEveryStatusAndTheEnd)
{
    const std::string strTarget = Url("/size/70000");
    CStatusRecorder<CHttpDownloadDlg> dlg;
    dlg.m_strUrl = Url("/redirect/302?to=" + strTarget);
    dlg.m_strLocalFile = LocalPath();
    EXPECT_EQ(dlg.DoModal(), IDOK);
    const std::vector<std::string> expected = {"Connecting to 127.0.0.1", "Connected to 127.0.0.1",
                                               "Redirecting to " + strTarget,
                                               "Getting file information", "Retrieving the file"};
    EXPECT_EQ(dlg.Statuses(), expected);
    EXPECT_EQ(dlg.windowTitle(), "100% of 70000 Completed");
    auto* pBar = FindControl<QProgressBar>(&dlg, IDC_PROGRESS);
    EXPECT_EQ(pBar->value(), pBar->maximum());
}

// A download whose window takes no events from start to end (a busy UI thread) runs to its
// end all the same; the window then shows what it measured.
TEST_F(HttpDownloadDlg, TransferDoesNotWaitForTheWindow)
{
    class CWatchedDlg : public CHttpDownloadDlg
    {
    public:
        void Download() override
        {
            CHttpDownloadDlg::Download();
            m_bWorkerDone = true;
        }
        std::atomic<bool> m_bWorkerDone{false};
    } dlg;
    // Over a second, so the rate and time left are sampled.
    dlg.m_strUrl = Url("/slow/150000/100000");
    dlg.m_strLocalFile = LocalPath();
    bool bDoneWhileBusy = false;
    WhenStatus(&dlg, "", [&] {
        // A worker that waits for the window would wait here for good: bounded generously.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!dlg.m_bWorkerDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bDoneWhileBusy = dlg.m_bWorkerDone;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(bDoneWhileBusy);
    EXPECT_EQ(dlg.Result().nBytes, 150000u);
    EXPECT_TRUE(FileContents(LocalPath()) == Pattern(0, 150000));
    EXPECT_EQ(ControlText(&dlg, IDC_STATUS), "Retrieving the file");
    EXPECT_EQ(dlg.windowTitle(), "100% of 100000 Completed");
    auto* pBar = FindControl<QProgressBar>(&dlg, IDC_PROGRESS);
    EXPECT_EQ(pBar->value(), pBar->maximum());
    EXPECT_EQ(ControlText(&dlg, IDC_RATE), RateText(dlg.Result().dblRate, 0));
}

TEST_F(HttpDownloadDlg, ObjectCanRunAgain)
{
    CHttpDownloadDlg dlg;
    dlg.m_strUrl = Url("/size/600");
    dlg.m_strLocalFile = LocalPath("first.bin");
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(FileContents(LocalPath("first.bin")), Pattern(0, 600));
    // A fast transfer takes no rate sample: no rate and no time left are shown, and the rate
    // member holds the whole transfer's average instead.
    EXPECT_GT(dlg.Result().dblRate, 0.0);
    EXPECT_EQ(ControlText(&dlg, IDC_RATE), "");
    EXPECT_EQ(ControlText(&dlg, IDC_TIMELEFT), "");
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
            dlg.m_strUrl = Url("/slow/200000/40000");
            dlg.m_strLocalFile = LocalPath();
            dlg.m_bPromptOverwrite = false;
            bool bStillOpen = false;
            bool bButtonDisabled = false;
            std::string strStatus;
            WhenStatus(&dlg, "Retrieving the file", [&] {
                cancel(dlg);
                bStillOpen = dlg.isVisible();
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
    InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwTimeout, sizeof dwTimeout);
    for (int i = 0; i < 20; ++i) {
        auto pDlg = std::make_unique<CHttpDownloadDlg>();
        pDlg->m_strUrl = Url(i % 2 ? "/stall/5000/100" : "/slow/100000/50000");
        pDlg->m_strLocalFile = LocalPath();
        pDlg->m_bPromptOverwrite = false;
        WhenStatus(pDlg.get(), "",
                   [&] { FindControl<QPushButton>(pDlg.get(), IDCANCEL)->click(); });
        EXPECT_EQ(pDlg->DoModal(), IDCANCEL);
        pDlg.reset();
    }
    EXPECT_TRUE(Messages().empty());
    dwTimeout = 10000;
    InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwTimeout, sizeof dwTimeout);
}

TEST_F(HttpDownloadDlg, ByteBarBeyondSixtyFourMegabytes)
{
    CHttpDownloadDlg dlg;
    auto* pBar = FindControl<QProgressBar>(&dlg, IDC_PROGRESS);
    dlg.SetProgressRange(200u << 20);
    EXPECT_EQ(pBar->maximum(), 204800);
    dlg.SetProgressPos(150u << 20);
    EXPECT_EQ(pBar->value(), 153600);
    dlg.SetProgressPos(300u << 20); // more than announced: the bar stays full
    EXPECT_EQ(pBar->value(), 204800);
}

} // namespace
