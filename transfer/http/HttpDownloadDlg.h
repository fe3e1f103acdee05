#pragma once

#include "platform/Internet.h"
#include "transfer/TransferDlgBase.h"

#include <string>

// Downloads one http:// or https:// URL into one local file, on a worker thread, showing the
// progress. DoModal returns IDOK once the whole body is stored, IDCANCEL for every failure,
// refusal or cancel. One object may run again with a new URL and file.
class CHttpDownloadDlg : public CTransferDlgBase
{
    Q_OBJECT

public:
    explicit CHttpDownloadDlg(QWidget* pParent = nullptr);
    ~CHttpDownloadDlg() override;

    // A URL that does not parse is tried again with "http://" in front (and kept so).
    std::string m_strUrl;
    std::string m_strLocalFile;
    bool m_bPromptOverwrite = true;
    // Server credentials; empty user name: none.
    std::string m_strUserName;
    std::string m_strPassword;
    // 0: proxy from the environment, 1: direct, 2: through m_strProxy.
    int m_nAccessType = 0;
    std::string m_strProxy;
    // Applied when a proxy answers 407.
    std::string m_strProxyUserName;
    std::string m_strProxyPassword;
    // Ask the user for credentials on a 407 / 401 answer when none are set.
    bool m_bPromptProxyDetails = true;
    bool m_bPromptHttpDetails = true;
    // Empty: the application's name.
    std::string m_strUserAgent;
    // First byte to request; 0: the whole file.
    DWORD m_dwResumeOffset = 0;

    // The worker's reports: a failure with a numbered error (the local file is deleted) and one
    // with a fixed text (the file stays).
    virtual void ReportError(unsigned nID, DWORD dwError);
    virtual void ReportMessage(unsigned nID);
    // The worker body.
    virtual void Download();

protected:
    void OnInitDialog() override;
    std::string ProgressFileName() const override { return m_strFileName; }
    void CloseHandles() override;

private:
    static unsigned TransferThreadProc(void* pParam);
    void OnStatusCallback(HINTERNET hInternet, DWORD dwInternetStatus, void* pStatusInformation,
                          DWORD dwStatusInformationLength) override;
    void DiscardBody();
    bool PartStartsAt(DWORD dwOffset);
    bool ApplyCredentials(DWORD dwStatus, bool& bServerTried, bool& bProxyTried);

    std::string m_strServer;
    std::string m_strObject;
    INTERNET_PORT m_nPort = 0;
    bool m_bSecure = false;
    std::string m_strFileName;
    std::string m_strAppName;
    HINTERNET m_hInternet = nullptr;
    HINTERNET m_hConnection = nullptr;
    HINTERNET m_hRequest = nullptr;
};
