// The download test: one transfer of the section's test file, timed by the transfer dialog.
#include "engine/ResultLines.h"
#include "mainwnd/AsciiText.h"
#include "mainwnd/IspConfig.h"
#include "mainwnd/QordalDlg.h"
#include "transfer/ftp/FTPTransferDlg.h"
#include "transfer/http/HttpDownloadDlg.h"

#include <unistd.h>

namespace {

// True when str begins with strScheme, letters compared without case. A shorter str never does.
bool HasScheme(const std::string& str, const std::string& strScheme)
{
    return str.size() >= strScheme.size() &&
           EqualsNoCase(str.substr(0, strScheme.size()), strScheme);
}

// The FTP server is the text after "FTP://". A trailing ":port" names a server on another
// port than 21; the host alone is passed on unchanged.
void SplitFtpServer(const std::string& strServer, std::string& strHost, INTERNET_PORT& nPort)
{
    strHost = strServer;
    const std::size_t nColon = strServer.rfind(':');
    if (nColon == std::string::npos || nColon + 1 == strServer.size() ||
        strServer.find_first_not_of("0123456789", nColon + 1) != std::string::npos ||
        strServer.size() - nColon - 1 > 5)
        return;
    const unsigned long nValue = std::stoul(strServer.substr(nColon + 1));
    if (nValue == 0 || nValue > 65535)
        return;
    strHost = strServer.substr(0, nColon);
    nPort = static_cast<INTERNET_PORT>(nValue);
}

} // namespace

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
    double dblRate = 0.0;
    const auto run = [&](auto& dlg) {
        dlg.m_strLocalFile = strTempFile;
        dlg.m_strUserName = strUserName;
        dlg.m_strPassword = strPassword;
        dlg.m_bPromptOverwrite = false;
        dlg.DoModal();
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
    m_strResults += FormatDownloadLine(pszSectionName, strFile, dblRate);
    return true;
}
