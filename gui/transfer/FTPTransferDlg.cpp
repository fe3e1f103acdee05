#include "gui/transfer/FTPTransferDlg.h"

#include "core/resources/Resource.h"
#include "core/resources/Strings.h"

CFTPTransferDlg::CFTPTransferDlg(QWidget* pParent) : CTransferDlgBase(pParent, IDS_FTP_OFFSET, true)
{
}

CFTPTransferDlg::~CFTPTransferDlg()
{
    OnDestroy();
}

void CFTPTransferDlg::OnInitDialog()
{
    if (!m_bDownload)
        setWindowTitle(QString::fromStdString(LoadString(IDS_FTPTRANSFER_UPLOAD_TITLE)));
    m_pTransfer = std::make_unique<CFtpTransfer>(*this, *this, m_bAbort);
    StartPrepared(
        *m_pTransfer, [this] { return m_strRemoteFile; }, [this] { Transfer(); });
}

void CFTPTransferDlg::Transfer()
{
    m_pTransfer->Transfer();
    TransferEnded(m_pTransfer->Result());
}

void CFTPTransferDlg::CloseHandles()
{
    // The transfer closes what it opened; a caller's session and connection stay open, and
    // are the caller's business again.
    m_pTransfer.reset();
    m_hConnection = nullptr;
    m_hInternet = nullptr;
}
