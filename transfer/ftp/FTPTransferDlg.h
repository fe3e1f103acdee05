#pragma once

#include "platform/Internet.h"
#include "transfer/TransferDlgBase.h"

#include <string>

// Moves one file between the local disk and an FTP server on a worker thread, showing the
// progress: a download (the default) or an upload, optionally resumed at an offset. DoModal
// returns IDOK when the transfer completed, IDCANCEL otherwise. One object runs one transfer.
class CFTPTransferDlg : public CTransferDlgBase
{
    Q_OBJECT

public:
    explicit CFTPTransferDlg(QWidget* pParent = nullptr);
    ~CFTPTransferDlg() override;

    bool m_bDownload = true;
    std::string m_strServer;
    // Passed to the server unchanged.
    std::string m_strRemoteFile;
    std::string m_strLocalFile;
    // Empty: the library's anonymous log-in (the password is then not used either).
    std::string m_strUserName;
    std::string m_strPassword;
    INTERNET_PORT m_nPort = 21;
    bool m_bBinary = true;
    // Ask before replacing the destination: the local file of a download, the remote one of an
    // upload.
    bool m_bPromptOverwrite = true;
    bool m_bPassive = false;
    // Session access: the preconfigured one wins over m_bUseProxy; neither means direct.
    bool m_bUsePreconfig = true;
    bool m_bUseProxy = false;
    std::string m_strProxy;
    // Non-zero: the server is asked to start at this byte; a download continues the local file
    // from its end, an upload sends the local file from this offset on.
    DWORD m_dwResumeOffset = 0;
    // The caller's open session and connection in m_hInternet and m_hConnection (set them after
    // construction); the dialog then neither opens nor closes them.
    bool m_bUseCallerConnection = false;
    HINTERNET m_hInternet = nullptr;
    HINTERNET m_hConnection = nullptr;

    // The replace question for the remote file of an upload: 1 to replace it, 0 not to.
    LPARAM OnAskOverwrite(WPARAM wParam, LPARAM lParam);

protected:
    void OnInitDialog() override;
    std::string ProgressFileName() const override { return m_strRemoteFile; }
    void CloseHandles() override;

private:
    static unsigned TransferThreadProc(void* pParam);
    void OnStatusCallback(HINTERNET hInternet, DWORD dwInternetStatus, void* pStatusInformation,
                          DWORD dwStatusInformationLength) override;
    void Transfer();
    void ReportError(unsigned nID, DWORD dwError);
    void FailTransfer(const std::string& strError);
    bool SendResumeRequest(std::string& strError);
    // Ends a run that did not fail (wParam 0), or one the user declined (wParam 1, no text).
    void EndTransfer(WPARAM wParam);
    void RestoreCallback();

    HINTERNET m_hFtpFile = nullptr;
    std::string m_strAppName;
    INTERNET_STATUS_CALLBACK m_pfnPreviousCallback = nullptr;
    bool m_bCallbackSet = false;
};
