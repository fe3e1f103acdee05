#pragma once

#include "core/transfer/ftp/FtpTransfer.h"
#include "gui/transfer/TransferDlgBase.h"

#include <memory>
#include <string>

// Moves one file between the local disk and an FTP server on a worker thread, showing the
// progress: a download (the default) or an upload, optionally resumed at an offset. DoModal
// returns IDOK when the transfer completed, IDCANCEL otherwise. One object runs one transfer.
// The settings are the members of CFtpTransferSettings; the transfer itself is a CFtpTransfer.
class CFTPTransferDlg : public CTransferDlgBase, public CFtpTransferSettings
{
    Q_OBJECT

public:
    explicit CFTPTransferDlg(QWidget* pParent = nullptr);
    ~CFTPTransferDlg() override;

    // The worker thread's body: the whole transfer, then its report to the dialog.
    void Transfer();

protected:
    void OnInitDialog() override;
    void CloseHandles() override;
    // Known before the transfer is prepared.
    std::string ProgressFileName() const override { return m_strRemoteFile; }

private:
    std::unique_ptr<CFtpTransfer> m_pTransfer;
};
