#include "gui/mainwnd/WindowRun.h"

#include "core/history/History.h"
#include "core/measure/IcmpPinger.h"
#include "core/platform/NmDialUpControl.h"
#include "core/platform/UserServices.h"
#include "core/platform/Waiter.h"
#include "core/run/LastResult.h"
#include "gui/mainwnd/QordalDlg.h"
#include "gui/transfer/FTPTransferDlg.h"
#include "gui/transfer/HttpDownloadDlg.h"

#include <QGuiApplication>
#include <utility>

CWindowRun::CWindowRun(CQordalDlg& dlg, CRunPlan plan, IPinger* pPinger, DWORD nDialTimeout)
    : m_dlg(dlg), m_thread([this, plan = std::move(plan), pPinger, nDialTimeout] {
          Run(plan, pPinger, nDialTimeout);
      })
{
}

CWindowRun::~CWindowRun()
{
    m_bAbort = true;
    m_bClosing = true;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
    }
    m_wake.notify_all();
    m_thread.join();
    ShowBusy(false);
}

void CWindowRun::ShowBusy(bool bBusy)
{
    if (bBusy == m_bBusyCursor)
        return;
    m_bBusyCursor = bBusy;
    if (bBusy)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void CWindowRun::Run(const CRunPlan& plan, IPinger* pPinger, DWORD nDialTimeout)
{
    // The waits of a dial and the echo requests end as soon as the run is cancelled.
    CSleepWaiter waiter(&m_bAbort);
    CNmDialUpControl control(waiter, nDialTimeout);
    CIcmpPinger icmp(&m_bAbort);
    CRunReport report =
        RunMeasurements(plan, pPinger ? *pPinger : icmp, control, waiter, *this, m_bAbort);
    // Into the history before the log, here rather than on the window's thread: the database
    // may be locked by another run for a while. A cancelled run is recorded too; only the
    // window going away ends the wait.
    std::string strHistoryError;
    if (plan.bHistory)
        RecordRun(plan.strHistoryPath, report, ERunOrigin::Window, strHistoryError, &m_bClosing);
    // To the window, not to this object, which the window then destroys.
    CQordalDlg* pDlg = &m_dlg;
    QMetaObject::invokeMethod(
        pDlg,
        [pDlg, report = std::move(report), strHistoryError] {
            pDlg->OnRunEnded(report, strHistoryError);
        },
        Qt::QueuedConnection);
}

bool CWindowRun::Call(const std::function<void()>& fn)
{
    // Once released, the window no longer runs what is still queued here: it destroys this
    // object, and the queued calls with it, without returning to its event loop.
    auto pDone = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        this,
        [this, fn, pDone] {
            fn();
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                *pDone = true;
            }
            m_wake.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [&] { return *pDone || m_bReleased; });
    return *pDone;
}

void CWindowRun::Post(const std::function<void()>& fn)
{
    QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection);
}

// A row's requests go out under its running colour.
void CWindowRun::RowStarted(int nRow)
{
    Call([&] {
        m_dlg.SetRowColor(nRow, ROW_COLOR_RUNNING);
        m_dlg.SetRowResult(nRow, std::string());
    });
}

void CWindowRun::RowPassed(int nRow)
{
    Post([this, nRow] { m_dlg.SetRowColor(nRow, ROW_COLOR_SKIPPED); });
}

// A dial takes seconds in which nothing seems to happen: the cursor shows that it goes on.
void CWindowRun::DialStarted(const std::string&)
{
    Post([this] { ShowBusy(true); });
}

void CWindowRun::DialEnded(bool)
{
    Post([this] { ShowBusy(false); });
}

void CWindowRun::RowFinished(const CRunMeasurement& m, bool bStarted)
{
    // The rows the run never began keep what they showed.
    if (!bStarted)
        return;
    const int nRow = m.nRow;
    const EMeasurementStatus status = m.Status();
    const std::string strResult = LastResultText(m);
    Post([this, nRow, status, strResult] {
        m_dlg.SetRowResult(nRow, strResult);
        // A measurement still under way when the window was closed ends as a cancelled one.
        m_dlg.SetRowColor(nRow, status == EMeasurementStatus::Cancelled || m_dlg.IsClosingAfterRun()
                                    ? ROW_COLOR_CANCELLED
                                : status == EMeasurementStatus::Ok ? ROW_COLOR_SUCCEEDED
                                                                   : ROW_COLOR_FAILED);
    });
}

void CWindowRun::TransferStarting(const CDownloadPlan& plan, const std::string& strFileLine,
                                  const std::string& strFileName)
{
    Call([&] {
        if (plan.kind == CDownloadPlan::EKind::Http) {
            auto pDlg = std::make_unique<CHttpDownloadDlg>();
            static_cast<CHttpDownloadSettings&>(*pDlg) = plan.http;
            m_pView = std::move(pDlg);
        } else {
            auto pDlg = std::make_unique<CFTPTransferDlg>();
            static_cast<CFtpTransferSettings&>(*pDlg) = plan.ftp;
            m_pView = std::move(pDlg);
        }
        m_pView->OpenView(strFileLine, strFileName, &m_bAbort);
    });
}

void CWindowRun::TransferEnded(const CTransferResult& result)
{
    Call([&] {
        if (m_pView) {
            m_pView->CloseView(result);
            m_pView.reset();
        } else if (!result.strError.empty()) {
            // A transfer that could not start shows no dialog, only why.
            UserServices().MessageBox(&m_dlg, result.strError, MB_OK);
        }
    });
}

// The progress goes to the dialog from here: it keeps it for its own thread. Only the worker
// sets and clears the dialog, inside the calls above.
void CWindowRun::SetStatus(const std::string& strText)
{
    if (m_pView)
        m_pView->SetStatus(strText);
}

void CWindowRun::SetProgressRange(std::uint64_t nFileSize)
{
    if (m_pView)
        m_pView->SetProgressRange(nFileSize);
}

void CWindowRun::PlayAnimation()
{
    if (m_pView)
        m_pView->PlayAnimation();
}

void CWindowRun::ShowPercentage(int nPercent)
{
    if (m_pView)
        m_pView->ShowPercentage(nPercent);
}

void CWindowRun::SetProgressPos(std::uint64_t nBytesRead)
{
    if (m_pView)
        m_pView->SetProgressPos(nBytesRead);
}

void CWindowRun::ShowTimeLeft(DWORD dwSecondsLeft, std::uint64_t nBytesRead,
                              std::uint64_t nFileSize)
{
    if (m_pView)
        m_pView->ShowTimeLeft(dwSecondsLeft, nBytesRead, nFileSize);
}

void CWindowRun::ShowTransferRate(double dblRate)
{
    if (m_pView)
        m_pView->ShowTransferRate(dblRate);
}

// The questions are asked over the transfer's dialog; a window going away answers no.
bool CWindowRun::AskOverwrite(const std::string& strQuestion)
{
    bool bReplace = false;
    Call([&] { bReplace = m_pView && m_pView->AskOverwrite(strQuestion); });
    return bReplace;
}

bool CWindowRun::AskCredentials(const std::string& strTarget, bool bProxy, std::string& strUserName,
                                std::string& strPassword)
{
    bool bRetry = false;
    Call([&] {
        bRetry = m_pView && m_pView->AskCredentials(strTarget, bProxy, strUserName, strPassword);
    });
    return bRetry;
}
