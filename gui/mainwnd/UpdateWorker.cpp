#include "gui/mainwnd/UpdateWorker.h"

#include "core/platform/UserServices.h"
#include "core/platform/WindowMessage.h"
#include "core/update/Update.h"
#include "core/update/UpdateSource.h"
#include "gui/mainwnd/QordalDlg.h"
#include "gui/mainwnd/SignatureDownloadDlg.h"
#include "gui/transfer/HttpDownloadDlg.h"

#include <QEventLoop>
#include <QThread>
#include <memory>

namespace {

// The update in the main window: its downloads in download dialogs, its messages in boxes
// owned by the window.
class CWindowUpdateView : public IUpdateView
{
public:
    explicit CWindowUpdateView(CQordalDlg* pDlg) : m_pDlg(pDlg) {}

    EFetched Download(const std::string& strUrl, const std::string& strPath,
                      bool bSignature) override
    {
        std::unique_ptr<CHttpDownloadDlg> pDownload;
        CSignatureDownloadDlg* pSignature = nullptr;
        if (bSignature)
            pDownload.reset(pSignature = new CSignatureDownloadDlg);
        else
            pDownload = std::make_unique<CHttpDownloadDlg>();
        pDownload->m_bPromptOverwrite = false;
        pDownload->m_bStrictCertificates = true;
        // The update's dialogs block no other window: Start stays usable, so a run's dialog
        // and the update's can be open together. exec() makes a dialog without a modality
        // application-modal; modal to its window hierarchy, and with no parent, it blocks
        // nothing.
        pDownload->setWindowModality(Qt::WindowModal);
        pDownload->m_strLocalFile = strPath;
        pDownload->m_strUrl = strUrl;
        if (pDownload->DoModal() == IDOK)
            return EFetched::Stored;
        return pSignature && pSignature->m_bNotFound ? EFetched::NotFound : EFetched::Failed;
    }

    // On a thread of its own while this thread goes on with its events, so the windows repaint
    // and take input meanwhile.
    void RunLong(const std::function<void()>& work) override
    {
        std::unique_ptr<QThread> pThread(QThread::create(work));
        QEventLoop loop;
        QObject::connect(pThread.get(), &QThread::finished, &loop, &QEventLoop::quit);
        pThread->start();
        loop.exec();
        pThread->wait();
    }

    void Tell(const std::string& strText, unsigned nType) override
    {
        UserServices().MessageBox(m_pDlg, strText, nType);
    }

private:
    CQordalDlg* m_pDlg;
};

} // namespace

bool LaunchUpdatedProgram(CQordalDlg* pDlg)
{
    CWindowUpdateView view(pDlg);
    return LaunchUpdatedProgram(view, pDlg->m_strBasePath, pDlg->ProgramPath());
}

unsigned UpdateWorker(CQordalDlg* pDlg)
{
    CWindowUpdateView view(pDlg);
    const bool bOk = RunUpdate(view, CUpdateSource(), pDlg->m_strBasePath, pDlg->ProgramPath());
    PostMessage(pDlg, WM_UPDATE_DONE, bOk ? 1 : 0, 0);
    return 0;
}
