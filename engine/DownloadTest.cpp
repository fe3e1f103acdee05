// The download test: one transfer of the section's test file, timed by the transfer dialog.
#include "engine/DownloadTarget.h"
#include "engine/ResultLines.h"
#include "mainwnd/AsciiText.h"
#include "mainwnd/IspConfig.h"
#include "mainwnd/QordalDlg.h"
#include "transfer/ftp/FTPTransferDlg.h"
#include "transfer/http/HttpDownloadDlg.h"

#include <unistd.h>

bool CQordalDlg::RunDownloadTest(const char* pszSectionName)
{
    std::string strDownload;
    if (!FindIspValue(pszSectionName, ISP_KEY_DOWNLOAD, strDownload))
        return false;

    const std::string strTempFile = m_strBasePath + "tmp";
    std::string strUserName;
    std::string strPassword;
    FindIspValue(pszSectionName, ISP_KEY_USERNAME, strUserName);
    FindIspValue(pszSectionName, ISP_KEY_PASSWORD, strPassword);

    // Both dialogs take the same destination and credentials, and replace the file unasked.
    // Only a completed transfer is a measurement; a failure or a cancel is logged as such.
    double dblRate = 0.0;
    EDownloadOutcome outcome = EDownloadOutcome::Error;
    const auto run = [&](auto& dlg) {
        dlg.m_strLocalFile = strTempFile;
        dlg.m_strUserName = strUserName;
        dlg.m_strPassword = strPassword;
        dlg.m_bPromptOverwrite = false;
        if (dlg.DoModal() == IDOK)
            outcome = EDownloadOutcome::Completed;
        else if (dlg.Cancelled())
            outcome = EDownloadOutcome::Cancelled;
        dblRate = dlg.m_dblRate;
    };

    // What the result line names: the URL, and for FTP the remote file after the host.
    std::string strFile = strDownload;
    if (HasScheme(strDownload, "HTTP://")) {
        CHttpDownloadDlg dlg;
        dlg.m_strUrl = strDownload;
        run(dlg);
    } else if (HasScheme(strDownload, "FTP://")) {
        CFTPTransferDlg dlg;
        SplitFtpServer(strDownload.substr(6), dlg.m_strServer, dlg.m_nPort);
        FindIspValue(pszSectionName, ISP_KEY_FILENAME, dlg.m_strRemoteFile);
        dlg.m_bPassive = true;
        run(dlg);
        strFile += dlg.m_strRemoteFile;
    } else {
        return false;
    }

    // The file only served the measurement; a missing one is fine.
    ::unlink(strTempFile.c_str());
    m_strResults += FormatDownloadLine(pszSectionName, strFile, outcome, dblRate);
    return outcome == EDownloadOutcome::Completed;
}
