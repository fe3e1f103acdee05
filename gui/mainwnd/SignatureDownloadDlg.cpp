#include "gui/mainwnd/SignatureDownloadDlg.h"

#include "core/resources/Resource.h"
#include "core/resources/Strings.h"

CSignatureDownloadDlg::CSignatureDownloadDlg()
{
    m_bPromptOverwrite = false;
    m_bStrictCertificates = true;
}

void CSignatureDownloadDlg::OnWindowMessage(CWindowMessage& message)
{
    // The transfer's result is in place before its end is posted.
    if (message.Message() == WM_TRANSFER_DONE && message.m_wParam != 0 && !Cancelled() &&
        Result().strError == LoadString(IDS_HTTPDOWNLOAD_INVALID_HTTP_RESPONSE)) {
        m_bNotFound = true;
        // An empty text is not shown.
        m_strError.clear();
    }
    CHttpDownloadDlg::OnWindowMessage(message);
}
