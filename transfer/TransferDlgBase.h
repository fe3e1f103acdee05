#pragma once

#include "platform/Internet.h"
#include "platform/Types.h"
#include "platform/WindowMessage.h"
#include "transfer/LocalFile.h"
#include "transfer/ProgressDisplay.h"

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>

class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class QTimer;

// What the HTTP download and FTP transfer dialogs share: the window of their (identical)
// templates with the looping clip, the progress display, the local file, the worker thread they
// own, and cancel and close. A run: DoModal prepares it (OnInitDialog), which may end it at
// once; otherwise the worker runs until it posts WM_TRANSFER_DONE, the only way the dialog ends
// while a worker exists. The worker is joined before the internet handles are closed.
class CTransferDlgBase : public QDialog, public IProgressDisplay
{
    Q_OBJECT

public:
    ~CTransferDlgBase() override;

    // Runs the dialog: IDOK when the transfer completed, IDCANCEL otherwise.
    int DoModal();

    // Rate limit in bytes per millisecond; 0 or less: none.
    double m_dblRateLimit = 0.0;
    // Last rate sample in bytes per millisecond (the whole transfer's average when it completed
    // before the first sample); read it after DoModal.
    double m_dblRate = 0.0;

    // Whether the user cancelled the last run (Cancel, Esc or the close box).
    bool Cancelled() const { return m_bAbort; }

    // Called by the worker; each crosses to the UI thread and waits until it has been done.
    void ShowPercentage(int nPercent) override;
    void SetProgressPos(DWORD dwBytesRead) override;
    void ShowTimeLeft(DWORD dwSecondsLeft, DWORD dwBytesRead, DWORD dwFileSize) override;
    void ShowTransferRate(double dblRate) override;
    // Byte-scaled bar: 0 to the size in whole KB.
    virtual void SetProgressRange(DWORD dwFileSize);
    virtual void SetStatus(unsigned nID, const std::string& strInsert);
    virtual void SetStatus(unsigned nID);
    virtual void SetStatus(const std::string& strText);
    virtual void PlayAnimation();
    // After every chunk: refreshes the display and samples m_dblRate.
    virtual void UpdateProgress(DWORD dwStart, DWORD& dwLastTick, DWORD dwTotal, DWORD& dwLastTotal,
                                int& nLastPercent, bool bSizeKnown, DWORD dwFileSize);

protected:
    // nIdOffset picks the dialog's copy of the progress strings; bPercentBar a bar of 0..100
    // moved by the percentage instead of one counting KB.
    CTransferDlgBase(QWidget* pParent, unsigned nIdOffset, bool bPercentBar);

    // Prepares the run and starts the worker, or ends the dialog with EndDialog.
    virtual void OnInitDialog() = 0;
    // The file name of the caption "37% of <name> Completed".
    virtual std::string ProgressFileName() const = 0;
    // Closes the internet handles; the worker has ended.
    virtual void CloseHandles() = 0;

    // Opens m_file for a download (the replace question first, unless resuming), positioned at
    // its end. On failure it has shown why and ended the dialog: false. The string ids are the
    // dialog's question (%1 the path), open failure and seek failure (%1 the error number).
    bool OpenDownloadFile(const std::string& strPath, DWORD dwResumeOffset, bool bPrompt,
                          unsigned nIdAsk, unsigned nIdOpenFailed, unsigned nIdSeekFailed);
    // An error number as the error texts show it: signed decimal.
    static std::string ErrorNumberText(DWORD dwError);

    // The internet library's status callback; pContext is the dialog (events of handles opened
    // without one are ignored).
    static void StatusCallback(HINTERNET hInternet, void* pContext, DWORD dwInternetStatus,
                               void* pStatusInformation, DWORD dwStatusInformationLength);
    virtual void OnStatusCallback(HINTERNET hInternet, DWORD dwInternetStatus,
                                  void* pStatusInformation, DWORD dwStatusInformationLength) = 0;
    // Shows a status event on the status line: the string of its code in statusTexts, with the
    // event's text for %1. Codes not listed change nothing.
    template <std::size_t N>
    void ShowStatusEvent(const std::pair<DWORD, unsigned> (&statusTexts)[N], DWORD dwInternetStatus,
                         void* pStatusInformation)
    {
        for (const auto& [dwStatus, nID] : statusTexts)
            if (dwStatus == dwInternetStatus)
                SetStatus(nID,
                          pStatusInformation ? static_cast<const char*>(pStatusInformation) : "");
    }

    // Shows the file line and starts pfnProc(this) on the worker thread; when no thread can be
    // made, ends the dialog without a word.
    void StartTransfer(const std::string& strFileLine, unsigned (*pfnProc)(void*));
    void EndDialog(int nResult);
    // The worker's last act on the dialog.
    void PostTransferDone(WPARAM wParam);
    // Holds the worker back while dwBytes moved since dwStart exceed the rate limit: sleeps
    // until the average would equal it, waking early for a cancel.
    void Throttle(DWORD dwStart, DWORD dwBytes);
    // At the end of a completed transfer that took no rate sample (dwLastTick, as UpdateProgress
    // left it, is still dwStart): m_dblRate becomes the whole transfer's average, the bytes
    // moved over the milliseconds from dwStart to the last byte (at least 1), so a fast
    // transfer is not reported as standing still.
    void TakeAverageRate(DWORD dwStart, DWORD dwLastTick, DWORD dwTotal);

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
    CLocalFile m_file;
    std::unique_ptr<std::thread> m_pThread;

private:
    void ResetControls();
    void StopAnimation();
    void StepAnimation();
    void JoinWorker();

    const unsigned m_nIdOffset;
    const bool m_bPercentBar;
    QString m_strInitialTitle;
    QMovie* m_pClip;
    QTimer* m_pClipTimer;
    DWORD m_dwBarSize = 0;
    // When UpdateProgress last saw the byte count grow, and that count.
    DWORD m_dwLastDataTick = 0;
    DWORD m_dwSeenTotal = 0;
    bool m_bInitialising = false;
    int m_nInitResult = 0;
    std::atomic<bool> m_bDonePosted{false};
};
