#include "gui/transfer/HttpDownloadDlg.h"

CHttpDownloadDlg::CHttpDownloadDlg(QWidget* pParent) : CTransferDlgBase(pParent, 0, false) {}

CHttpDownloadDlg::~CHttpDownloadDlg()
{
    OnDestroy();
}

void CHttpDownloadDlg::OnInitDialog()
{
    m_pDownload = std::make_unique<CHttpDownload>(*this, *this, m_bAbort);
    if (!m_pDownload->Prepare())
        return EndPrepared(m_pDownload->Result());
    StartTransfer(m_pDownload->FileLine(), &TransferThreadProc);
}

unsigned CHttpDownloadDlg::TransferThreadProc(void* pParam)
{
    static_cast<CHttpDownloadDlg*>(pParam)->Download();
    return 0;
}

void CHttpDownloadDlg::Download()
{
    m_pDownload->Download();
    TransferEnded(m_pDownload->Result());
}

std::string CHttpDownloadDlg::ProgressFileName() const
{
    return m_pDownload ? m_pDownload->FileName() : std::string();
}

void CHttpDownloadDlg::CloseHandles()
{
    m_pDownload.reset();
}
