/*
 * Answers an HTTP request's authentication challenge. The response status chooses between the
 * server's and the proxy's credentials, and the handle's stored ones fill the prompt in advance.
 * The prompt runs on the UI thread while the worker waits for it, and with the change-options flag
 * the entered credentials are stored on the request before the caller sends it again.
 */
#include "platform/InternetErrorDlg.h"

#include "platform/InternetHandle.h"
#include "platform/InternetTransfer.h"
#include "platform/LastError.h"
#include "platform/UserServices.h"
#include "platform/WindowMessage.h"

#include <QCoreApplication>

DWORD InternetErrorDlg(QWidget* pWnd, HINTERNET hRequest, DWORD /*dwError*/, DWORD dwFlags,
                       void** /*ppvData*/)
{
    CInternetHandle* h = CInternetHandle::FromHandle(hRequest, CInternetHandle::EKind::HttpRequest);
    // A handle that is not an HTTP request returns the thread's last error code as it stands after
    // the lookup.
    if (h == nullptr)
        return GetLastError();
    const long nStatus = h->m_pTransfer->Status();
    // Only 401 and 407 ask for credentials; a 200 or a 404, for example, returns success and shows
    // no prompt.
    if (nStatus != 401 && nStatus != 407)
        return ERROR_SUCCESS;
    const bool bProxy = nStatus == 407;
    const std::string strTarget = bProxy ? h->Session()->m_strProxy : h->m_strServer;
    // These are copies: the prompt edits them, and the handle changes only through the options set
    // below.
    std::string strUserName = bProxy ? h->m_strProxyUserName : h->m_strUserName;
    std::string strPassword = bProxy ? h->m_strProxyPassword : h->m_strPassword;
    bool bRetry = false;
    // QWidget derives from QObject first, so the window is usable as the QObject it is without
    // this layer depending on the widgets library.
    QObject* pTarget =
        pWnd != nullptr ? reinterpret_cast<QObject*>(pWnd) : QCoreApplication::instance();
    // Writes bRetry and both strings through references, and they are read once the call that ran
    // it has returned.
    const auto prompt = [&] {
        bRetry =
            UserServices().PromptCredentials(pWnd, strTarget, bProxy, strUserName, strPassword);
    };
    if (pTarget != nullptr)
        SendToUiThread(pTarget, prompt);
    else
        prompt(); // no application object: there is no other thread to cross to
    if (!bRetry)
        return ERROR_CANCELLED;
    if ((dwFlags & FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS) != 0) {
        const DWORD dwUserOption =
            bProxy ? INTERNET_OPTION_PROXY_USERNAME : INTERNET_OPTION_USERNAME;
        const DWORD dwPasswordOption =
            bProxy ? INTERNET_OPTION_PROXY_PASSWORD : INTERNET_OPTION_PASSWORD;
        // The size counts the terminating null: a user name "bob" passes 4.
        InternetSetOption(hRequest, dwUserOption, strUserName.c_str(),
                          static_cast<DWORD>(strUserName.size() + 1));
        InternetSetOption(hRequest, dwPasswordOption, strPassword.c_str(),
                          static_cast<DWORD>(strPassword.size() + 1));
    }
    // Tells the caller to send the request again, with the new credentials if they were set.
    return ERROR_INTERNET_FORCE_RETRY;
}
