#include "gui/transfer/TransferDlgBase.h"

#include "core/platform/UserServices.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "core/transfer/ProgressText.h"
#include "gui/shell/DialogTemplate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <system_error>
#include <utility>

namespace {
constexpr int kClipFramesPerSecond = 15;

QLabel* PlainLabel(const char* pszText = "")
{
    auto* pLabel = new QLabel(QString::fromUtf8(pszText));
    // Texts come from servers and URLs too: never interpret them as markup.
    pLabel->setTextFormat(Qt::PlainText);
    return pLabel;
}
} // namespace

CTransferDlgBase::CTransferDlgBase(QWidget* pParent, unsigned nIdOffset, bool bPercentBar)
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_nIdOffset(nIdOffset), m_bPercentBar(bPercentBar)
{
    m_strInitialTitle = QStringLiteral("File Download");
    auto* pTemplate = new CDialogTemplate(this, 228, 143);
    m_ctrlAnimate = new QLabel;
    pTemplate->Place(m_ctrlAnimate, IDC_ANIMATE, 7, 7, 192, 32);
    pTemplate->KeepOwnSize(m_ctrlAnimate);
    m_ctrlStatus = PlainLabel();
    pTemplate->Place(m_ctrlStatus, IDC_STATUS, 7, 47, 214, 8);
    m_ctrlFileStatus = PlainLabel();
    pTemplate->Place(m_ctrlFileStatus, IDC_FILESTATUS, 7, 60, 214, 8);
    m_ctrlProgress = new QProgressBar;
    m_ctrlProgress->setTextVisible(false);
    pTemplate->Place(m_ctrlProgress, IDC_PROGRESS, 7, 74, 214, 10);
    pTemplate->Place(PlainLabel("Estimated time left:"), -1, 7, 91, 60, 8);
    m_ctrlTimeLeft = PlainLabel();
    pTemplate->Place(m_ctrlTimeLeft, IDC_TIMELEFT, 79, 91, 142, 8);
    // The value lines get room for their longest usual texts from the start, so the dialog
    // seldom has to grow while a transfer runs.
    pTemplate->ReserveText(m_ctrlTimeLeft, QString::fromStdString(TimeLeftText(
                                               3599, 1048575, 0xFFFFFFFF, m_nIdOffset)));
    pTemplate->Place(PlainLabel("Transfer rate:"), -1, 7, 104, 43, 8);
    m_ctrlRate = PlainLabel();
    pTemplate->Place(m_ctrlRate, IDC_RATE, 80, 104, 141, 8);
    pTemplate->ReserveText(m_ctrlRate, QString::fromStdString(RateText(0.999, m_nIdOffset)));
    m_ctrlCancel = new QPushButton(QStringLiteral("Cancel"));
    m_ctrlCancel->setDefault(true);
    pTemplate->Place(m_ctrlCancel, IDCANCEL, 171, 122, 50, 14);
    connect(m_ctrlCancel, &QPushButton::clicked, this, [this] { OnCancel(); });

    // The clip keeps its own size, as an animation control does, and is stepped at its frame
    // rate by a timer, endlessly from the first to the last frame.
    m_pClip = new QMovie(QStringLiteral(":/clip.gif"), QByteArray(), this);
    m_pClip->setCacheMode(QMovie::CacheAll);
    m_ctrlAnimate->setMovie(m_pClip);
    m_pClip->jumpToFrame(0);
    m_pClipTimer = new QTimer(this);
    m_pClipTimer->setTimerType(Qt::PreciseTimer);
    m_pClipTimer->setInterval(1000 / kClipFramesPerSecond);
    connect(m_pClipTimer, &QTimer::timeout, this, [this] { StepAnimation(); });
    m_pRefreshTimer = new QTimer(this);
    m_pRefreshTimer->setSingleShot(true);
    connect(m_pRefreshTimer, &QTimer::timeout, this, [this] { Refresh(); });

    ResetControls();
    pTemplate->Fit();
}

CTransferDlgBase::~CTransferDlgBase()
{
    JoinWorker();
}

int CTransferDlgBase::DoModal()
{
    // Each run starts from the template's state; the members keep what earlier runs left.
    ResetControls();
    m_result = CTransferResult();
    m_nInitResult = 0;
    m_bDonePosted = false;
    m_bInitialising = true;
    OnInitDialog();
    m_bInitialising = false;
    const int nResult = m_nInitResult != 0 ? m_nInitResult : exec();
    OnDestroy();
    return nResult;
}

void CTransferDlgBase::ResetControls()
{
    setWindowTitle(m_strInitialTitle);
    for (QLabel* pLabel : {m_ctrlStatus, m_ctrlFileStatus, m_ctrlTimeLeft, m_ctrlRate})
        pLabel->clear();
    m_ctrlProgress->setRange(0, 100);
    m_ctrlProgress->setValue(0);
    m_ctrlCancel->setEnabled(true);
    StopAnimation();
    m_pClip->jumpToFrame(0);
    // A run ends only after its last view was shown; nothing of an earlier one is left.
    m_pRefreshTimer->stop();
    const std::lock_guard<std::mutex> lock(m_mutexPending);
    m_pending = CPendingView();
}

void CTransferDlgBase::EndDialog(int nResult)
{
    if (m_bInitialising)
        m_nInitResult = nResult;
    else
        done(nResult);
}

void CTransferDlgBase::StartTransfer(const std::string& strFileLine, std::function<void()> run)
{
    m_ctrlFileStatus->setText(QString::fromStdString(strFileLine));
    try {
        m_pThread = std::make_unique<std::thread>(std::move(run));
    } catch (const std::system_error&) {
        m_pThread.reset();
        EndDialog(IDCANCEL);
    }
}

void CTransferDlgBase::EndPrepared(const CTransferResult& result)
{
    m_result = result;
    if (!result.strError.empty())
        UserServices().MessageBox(this, result.strError, MB_OK);
    EndDialog(IDCANCEL);
}

void CTransferDlgBase::TransferEnded(const CTransferResult& result)
{
    // Written before the message that the UI thread reads them after.
    m_result = result;
    m_strError = result.strError;
    m_bDonePosted = true;
    PostMessage(this, WM_TRANSFER_DONE, result.outcome == ETransferOutcome::Failed ? 1 : 0, 0);
}

void CTransferDlgBase::OpenView(const std::string& strFileLine, const std::string& strFileName,
                                std::atomic<bool>* pAbort)
{
    ResetControls();
    m_result = CTransferResult();
    m_bAbort = false;
    m_bThreadDone = false;
    m_pViewAbort = pAbort;
    m_strFileName = strFileName;
    m_ctrlFileStatus->setText(QString::fromStdString(strFileLine));
    setWindowModality(Qt::ApplicationModal);
    show();
}

void CTransferDlgBase::CloseView(const CTransferResult& result)
{
    m_result = result;
    m_strError = result.strError;
    OnTransferDone(result.outcome == ETransferOutcome::Failed ? 1 : 0, 0);
    m_pViewAbort = nullptr;
}

void CTransferDlgBase::JoinWorker()
{
    if (!m_pThread)
        return;
    // The dialog only ends after the worker's last message, so this loop does not run in
    // practice; should the window end any other way, it keeps answering the worker's questions
    // (the worker waits on this thread for them) until the worker has stopped.
    while (!m_bDonePosted) {
        m_bAbort = true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    m_pThread->join();
    m_pThread.reset();
}

void CTransferDlgBase::OnDestroy()
{
    JoinWorker();
    CloseHandles();
}

bool CTransferDlgBase::event(QEvent* pEvent)
{
    if (pEvent->type() >= QEvent::User && pEvent->type() <= QEvent::MaxUser) {
        if (auto* pMessage = dynamic_cast<CWindowMessage*>(pEvent)) {
            OnWindowMessage(*pMessage);
            return true;
        }
    }
    return QDialog::event(pEvent);
}

void CTransferDlgBase::OnWindowMessage(CWindowMessage& message)
{
    if (message.Message() == WM_TRANSFER_PROGRESS)
        OnProgressPosted();
    else if (message.Message() == WM_TRANSFER_DONE)
        OnTransferDone(message.m_wParam, message.m_lParam);
}

void CTransferDlgBase::OnTransferDone(WPARAM wParam, LPARAM)
{
    // The worker's last view, posted before this message, is shown before the dialog ends.
    Refresh();
    m_bThreadDone = true;
    StopAnimation();
    if (m_bAbort)
        EndDialog(IDCANCEL);
    else if (wParam == 0)
        EndDialog(IDOK);
    else {
        // An empty text is a refusal the user already answered, not an error to show.
        if (!m_strError.empty())
            UserServices().MessageBox(this, m_strError, MB_OK);
        EndDialog(IDCANCEL);
    }
}

void CTransferDlgBase::OnCancel()
{
    m_bAbort = true;
    if (m_pViewAbort)
        *m_pViewAbort = true;
    m_ctrlCancel->setEnabled(false);
    SetStatus(IDS_HTTPDOWNLOAD_ABORTING_TRANSFER + m_nIdOffset);
}

void CTransferDlgBase::OnClose()
{
    // Never closes the window itself: with the worker running that is a cancel, and after its
    // report the Cancel command is what closing a dialog amounts to.
    if (!m_bThreadDone || m_ctrlCancel->isEnabled())
        OnCancel();
}

// Esc and the Cancel button.
void CTransferDlgBase::reject()
{
    OnCancel();
}

void CTransferDlgBase::closeEvent(QCloseEvent* pEvent)
{
    pEvent->ignore();
    OnClose();
}

void CTransferDlgBase::SetStatus(unsigned nID, const std::string& strInsert)
{
    SetStatus(FormatString1(nID, strInsert));
}

void CTransferDlgBase::SetStatus(unsigned nID)
{
    SetStatus(LoadString(nID));
}

void CTransferDlgBase::Show(const std::function<void(CPendingView&)>& change)
{
    bool bPost = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutexPending);
        change(m_pending);
        bPost = !std::exchange(m_bRefreshPosted, true);
    }
    if (QThread::currentThread() == thread())
        Refresh();
    else if (bPost)
        PostMessage(this, WM_TRANSFER_PROGRESS, 0, 0);
}

void CTransferDlgBase::OnProgressPosted()
{
    const qint64 nWait = m_lastRefresh.isValid() ? kRefreshMs - m_lastRefresh.elapsed() : 0;
    if (nWait > 0) {
        if (!m_pRefreshTimer->isActive())
            m_pRefreshTimer->start(static_cast<int>(nWait));
    } else
        Refresh();
}

void CTransferDlgBase::Refresh()
{
    m_pRefreshTimer->stop();
    CPendingView view;
    {
        const std::lock_guard<std::mutex> lock(m_mutexPending);
        std::swap(view, m_pending);
        m_bRefreshPosted = false;
    }
    m_lastRefresh.start();
    for (const QString& strText : view.statuses)
        ShowStatusText(strText);
    if (view.bPlay)
        m_pClipTimer->start();
    if (view.barSize) {
        m_nBarSize = *view.barSize;
        m_ctrlProgress->setRange(0, KilobyteBarRange(m_nBarSize));
    }
    if (view.title)
        setWindowTitle(*view.title);
    if (view.percent)
        m_ctrlProgress->setValue(*view.percent);
    if (view.barPos)
        m_ctrlProgress->setValue(KilobyteBarPos(*view.barPos, m_nBarSize));
    if (view.timeLeft)
        m_ctrlTimeLeft->setText(*view.timeLeft);
    if (view.rate)
        m_ctrlRate->setText(*view.rate);
}

void CTransferDlgBase::ShowStatusText(const QString& strText)
{
    m_ctrlStatus->setText(strText);
}

void CTransferDlgBase::SetStatus(const std::string& strText)
{
    Show([&](CPendingView& view) { view.statuses.push_back(QString::fromStdString(strText)); });
}

// The questions wait on the UI thread for the user's answer, asked over the window as it stands
// at that moment.
bool CTransferDlgBase::AskOverwrite(const std::string& strQuestion)
{
    bool bReplace = false;
    SendToUiThread(this, [&] {
        Refresh();
        bReplace = UserServices().MessageBox(this, strQuestion, MB_YESNO) == IDYES;
    });
    return bReplace;
}

bool CTransferDlgBase::AskCredentials(const std::string& strTarget, bool bProxy,
                                      std::string& strUserName, std::string& strPassword)
{
    bool bRetry = false;
    SendToUiThread(this, [&] {
        Refresh();
        bRetry =
            UserServices().PromptCredentials(this, strTarget, bProxy, strUserName, strPassword);
    });
    return bRetry;
}

void CTransferDlgBase::PlayAnimation()
{
    Show([](CPendingView& view) { view.bPlay = true; });
}

void CTransferDlgBase::StepAnimation()
{
    if (m_pClip->currentFrameNumber() + 1 >= m_pClip->frameCount())
        m_pClip->jumpToFrame(0);
    else
        m_pClip->jumpToNextFrame();
}

void CTransferDlgBase::StopAnimation()
{
    m_pClipTimer->stop();
}

void CTransferDlgBase::ShowPercentage(int nPercent)
{
    QString strTitle =
        QString::fromStdString(PercentageText(nPercent, ProgressFileName(), m_nIdOffset));
    Show([&](CPendingView& view) {
        view.title = std::move(strTitle);
        if (m_bPercentBar)
            view.percent = nPercent;
    });
}

void CTransferDlgBase::SetProgressRange(std::uint64_t nFileSize)
{
    Show([&](CPendingView& view) {
        view.barSize = nFileSize;
        view.barPos.reset();
    });
}

void CTransferDlgBase::SetProgressPos(std::uint64_t nBytesRead)
{
    if (m_bPercentBar)
        return;
    Show([&](CPendingView& view) { view.barPos = nBytesRead; });
}

void CTransferDlgBase::ShowTimeLeft(DWORD dwSecondsLeft, std::uint64_t nBytesRead,
                                    std::uint64_t nFileSize)
{
    QString strText =
        QString::fromStdString(TimeLeftText(dwSecondsLeft, nBytesRead, nFileSize, m_nIdOffset));
    Show([&](CPendingView& view) { view.timeLeft = std::move(strText); });
}

void CTransferDlgBase::ShowTransferRate(double dblRate)
{
    QString strText = QString::fromStdString(RateText(dblRate, m_nIdOffset));
    Show([&](CPendingView& view) { view.rate = std::move(strText); });
}
