#pragma once

#include "core/transfer/http/HttpDownload.h"
#include "gui/transfer/TransferDlgBase.h"

#include <memory>
#include <string>

// Downloads one http:// or https:// URL into one local file, on a worker thread, showing the
// progress. DoModal returns IDOK once the whole body is stored, IDCANCEL for every failure,
// refusal or cancel. One object may run again with a new URL and file. The settings are the
// members of CHttpDownloadSettings; the download itself is a CHttpDownload.
class CHttpDownloadDlg : public CTransferDlgBase, public CHttpDownloadSettings
{
    Q_OBJECT

public:
    explicit CHttpDownloadDlg(QWidget* pParent = nullptr);
    ~CHttpDownloadDlg() override;

    // The worker thread's body: the whole download, then its report to the dialog.
    virtual void Download();

protected:
    void OnInitDialog() override;
    void CloseHandles() override;

private:
    std::unique_ptr<CHttpDownload> m_pDownload;
};
