#pragma once

#include "core/platform/Types.h"
#include "core/run/Run.h"
#include "core/run/RunPlan.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CQordalDlg;
class CTransferDlgBase;

// Start's run on a worker thread of its own, and the one place where it reaches the window: the
// window never waits for a measurement, so it repaints and answers throughout. What is only shown
// (a row passed or finished) is posted; a row's start, a transfer dialog opening or closing and a
// download's questions wait until the window has done them, so whatever the run does next happens
// under what the window shows. The transfer's progress goes straight to its dialog, which is
// made to be fed from another thread. At its end the run hands its report to the window's
// OnRunEnded.
class CWindowRun : public QObject, public IRunEvents
{
    Q_OBJECT
public:
    // pPinger: what sends the echo requests; null: the ICMP sockets, opened on the worker.
    CWindowRun(CQordalDlg& dlg, CRunPlan plan, IPinger* pPinger, DWORD nDialTimeout);
    // Cancels the run and waits for its worker; nothing reaches the window any more.
    ~CWindowRun() override;
    CWindowRun(const CWindowRun&) = delete;
    CWindowRun& operator=(const CWindowRun&) = delete;

    // Ends the measurement under way at once, and with it the run.
    void Cancel() { m_bAbort = true; }

    // IRunEvents, on the worker thread.
    void RowStarted(int nRow) override;
    void RowPassed(int nRow) override;
    void DialStarted(const std::string& strEntry) override;
    void DialEnded(bool bUp) override;
    void RowFinished(const CRunMeasurement& m, bool bStarted) override;
    void TransferStarting(const CDownloadPlan& plan, const std::string& strFileLine,
                          const std::string& strFileName) override;
    void TransferEnded(const CTransferResult& result) override;
    void SetStatus(const std::string& strText) override;
    void SetProgressRange(std::uint64_t nFileSize) override;
    void PlayAnimation() override;
    bool AskOverwrite(const std::string& strQuestion) override;
    bool AskCredentials(const std::string& strTarget, bool bProxy, std::string& strUserName,
                        std::string& strPassword) override;
    void ShowPercentage(int nPercent) override;
    void SetProgressPos(std::uint64_t nBytesRead) override;
    void ShowTimeLeft(DWORD dwSecondsLeft, std::uint64_t nBytesRead,
                      std::uint64_t nFileSize) override;
    void ShowTransferRate(double dblRate) override;

private:
    void Run(const CRunPlan& plan, IPinger* pPinger, DWORD nDialTimeout);
    // Runs fn on the window's thread and waits until it has; false, without waiting any
    // longer, once the window is going away.
    bool Call(const std::function<void()>& fn);
    void Post(const std::function<void()>& fn);
    void ShowBusy(bool bBusy);

    CQordalDlg& m_dlg;
    std::atomic<bool> m_bAbort{false};
    // The window is going away: even the history stops waiting for its lock.
    std::atomic<bool> m_bClosing{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bReleased = false; // under m_mutex
    // The busy cursor of a dial is shown (on the window's thread).
    bool m_bBusyCursor = false;
    // The dialog of the transfer under way: made and ended on the window's thread, fed by the
    // worker in between.
    std::unique_ptr<CTransferDlgBase> m_pView;
    std::thread m_thread; // last: it starts once the rest is made
};
