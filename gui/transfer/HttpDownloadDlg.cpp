/*
 * OnInitDialog creates a fresh CHttpDownload and hands it to StartPrepared, with Download as the
 * worker's body. Download reports its result through TransferEnded, and CloseHandles destroys the
 * download.
 */
#include "gui/transfer/HttpDownloadDlg.h"

CHttpDownloadDlg::CHttpDownloadDlg(QWidget* pParent) : CTransferDlgBase(pParent, 0, false) {}

CHttpDownloadDlg::~CHttpDownloadDlg()
{
    OnDestroy();
}

void CHttpDownloadDlg::OnInitDialog()
{
    m_pDownload = std::make_unique<CHttpDownload>(*this, *this, m_bAbort);
    StartPrepared(
        *m_pDownload, [this] { return m_pDownload->FileName(); }, [this] { Download(); });
}

void CHttpDownloadDlg::Download()
{
    m_pDownload->Download();
    TransferEnded(m_pDownload->Result());
}

void CHttpDownloadDlg::CloseHandles()
{
    m_pDownload.reset();
}
