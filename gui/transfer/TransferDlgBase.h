#pragma once

#include "core/platform/Types.h"
#include "core/platform/WindowMessage.h"
#include "core/transfer/TransferEvents.h"
#include "core/transfer/TransferResult.h"

#include <QDialog>
#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class QTimer;

// What the HTTP download and FTP transfer dialogs share: the window of their (identical)
// templates with the looping clip, the progress display, the worker thread they own, and
// cancel and close. The transfer itself is windowless (CHttpDownload, CFtpTransfer); a dialog
// runs it on its worker thread and carries out its events here, on the UI thread. A run:
// DoModal prepares it (OnInitDialog), which may end it at once; otherwise the worker runs until
// it posts WM_TRANSFER_DONE, the only way the dialog ends while a worker exists. The worker is
// joined before the transfer (and with it its internet handles) is released. What the worker
// shows never makes it wait for this thread: it is posted, and the window catches up.
class CTransferDlgBase : public QDialog, public ITransferEvents
{
    Q_OBJECT

public:
    ~CTransferDlgBase() override;

    // Runs the dialog: IDOK when the transfer completed, IDCANCEL otherwise.
    int DoModal();

    // Whether the user cancelled the last run (Cancel, Esc or the close box).
    bool Cancelled() const { return m_bAbort; }
    // How the last run ended and what it measured (its rate: the last sample in bytes per
    // millisecond, or the whole transfer's average when it completed before the first sample);
    // read it after DoModal.
    const CTransferResult& Result() const { return m_result; }

    // Shows a transfer that runs elsewhere (a run's worker thread) with this dialog as its
    // events, until CloseView: Cancel, Esc and the close box raise *pAbort, the transfer's flag.
    void OpenView(const std::string& strFileLine, const std::string& strFileName,
                  std::atomic<bool>* pAbort);
    // The viewed transfer is over: a failure's message over the dialog, then the dialog closes.
    void CloseView(const CTransferResult& result);

    // The transfer's events. Called on the worker thread, the displays return at once: each
    // leaves its value for the UI thread, which shows every status text in turn and of the rest
    // the latest, at most one refresh per kRefreshMs. Called on the UI thread they show at
    // once. Only the two questions wait there for their answer.
    void ShowPercentage(int nPercent) override;
    void SetProgressPos(std::uint64_t nBytesRead) override;
    void ShowTimeLeft(DWORD dwSecondsLeft, std::uint64_t nBytesRead,
                      std::uint64_t nFileSize) override;
    void ShowTransferRate(double dblRate) override;
    // Byte-scaled bar: 0 to the size in whole KB.
    void SetProgressRange(std::uint64_t nFileSize) override;
    void SetStatus(const std::string& strText) override;
    void PlayAnimation() override;
    bool AskOverwrite(const std::string& strQuestion) override;
    bool AskCredentials(const std::string& strTarget, bool bProxy, std::string& strUserName,
                        std::string& strPassword) override;
    // The status line from the string table.
    void SetStatus(unsigned nID, const std::string& strInsert);
    void SetStatus(unsigned nID);

protected:
    // nIdOffset picks the dialog's copy of the progress strings; bPercentBar a bar of 0..100
    // moved by the percentage instead of one counting KB.
    CTransferDlgBase(QWidget* pParent, unsigned nIdOffset, bool bPercentBar);

    // Prepares the run and starts the worker (StartPrepared), or ends the dialog with EndDialog.
    virtual void OnInitDialog() = 0;
    // Releases the transfer and its internet handles; the worker has ended.
    virtual void CloseHandles() = 0;
    // The file name of the caption "37% of <name> Completed": the one the transfer gave.
    virtual std::string ProgressFileName() const { return m_strFileName; }

    // Prepares transfer; then shows its file line and starts run (the transfer, then its
    // TransferEnded) on the worker thread. A transfer that could not be prepared ends the dialog
    // with its message, if it has one; so does a thread that cannot be made, without a word.
    // fileName gives the caption's name once the transfer is prepared.
    template <typename TTransfer, typename TFileName>
    void StartPrepared(TTransfer& transfer, TFileName fileName, std::function<void()> run)
    {
        if (!transfer.Prepare())
            return EndPrepared(transfer.Result());
        m_strFileName = fileName();
        StartTransfer(transfer.FileLine(), std::move(run));
    }
    void EndDialog(int nResult);
    // The worker's last act on the dialog: keeps what the transfer measured and reports how it
    // ended.
    void TransferEnded(const CTransferResult& result);

    // The status line, on the UI thread: every text the transfer shows passes here, in order.
    virtual void ShowStatusText(const QString& strText);

    void OnTransferDone(WPARAM wParam, LPARAM lParam);
    void OnCancel();
    void OnClose();
    void OnDestroy();
    virtual void OnWindowMessage(CWindowMessage& message);

    bool event(QEvent* pEvent) override;
    void reject() override;
    void closeEvent(QCloseEvent* pEvent) override;

    QLabel* m_ctrlStatus;
    QLabel* m_ctrlFileStatus;
    QLabel* m_ctrlTimeLeft;
    QLabel* m_ctrlRate;
    QLabel* m_ctrlAnimate;
    QProgressBar* m_ctrlProgress;
    QPushButton* m_ctrlCancel;

    std::string m_strError;
    std::atomic<bool> m_bAbort{false};
    bool m_bThreadDone = false;
    std::unique_ptr<std::thread> m_pThread;

private:
    // What the worker has shown and the window not yet: every status text, in order, and of the
    // rest the latest values only.
    struct CPendingView
    {
        std::vector<QString> statuses;
        std::optional<std::uint64_t> barSize;
        std::optional<std::uint64_t> barPos;
        std::optional<int> percent;
        std::optional<QString> title;
        std::optional<QString> timeLeft;
        std::optional<QString> rate;
        bool bPlay = false;
    };
    void EndPrepared(const CTransferResult& result);
    void StartTransfer(const std::string& strFileLine, std::function<void()> run);

    // A person sees no more than one refresh in this many milliseconds.
    static constexpr int kRefreshMs = 30;

    // Makes change to the pending view and sees that the UI thread shows it: on the UI thread
    // at once, from the worker by a posted message, unless one is already on its way.
    void Show(const std::function<void(CPendingView&)>& change);
    // WM_TRANSFER_PROGRESS: a refresh now, or when kRefreshMs have passed since the last.
    void OnProgressPosted();
    // Shows the pending view, emptying it.
    void Refresh();

    void ResetControls();
    void StopAnimation();
    void StepAnimation();
    void JoinWorker();

    // The caption's file name: "37% of <name> Completed".
    std::string m_strFileName;
    // The flag a viewed transfer stops at, raised with the dialog's own.
    std::atomic<bool>* m_pViewAbort = nullptr;
    const unsigned m_nIdOffset;
    const bool m_bPercentBar;
    QString m_strInitialTitle;
    QMovie* m_pClip;
    QTimer* m_pClipTimer;
    std::uint64_t m_nBarSize = 0;
    bool m_bInitialising = false;
    int m_nInitResult = 0;
    CTransferResult m_result;
    std::atomic<bool> m_bDonePosted{false};

    std::mutex m_mutexPending;
    CPendingView m_pending;        // under m_mutexPending
    bool m_bRefreshPosted = false; // under m_mutexPending
    QTimer* m_pRefreshTimer;
    QElapsedTimer m_lastRefresh;
};
