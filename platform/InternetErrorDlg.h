#pragma once

#include "platform/Internet.h"

class QWidget;

// Flags of InternetErrorDlg.
constexpr DWORD FLAGS_ERROR_UI_FILTER_FOR_ERRORS = 0x01;
constexpr DWORD FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS = 0x02;
constexpr DWORD FLAGS_ERROR_UI_FLAGS_GENERATE_DATA = 0x04;

// Asks the user for the credentials hRequest's last answer wants: the server's after a 401, the
// proxy's after a 407. Called on the worker thread that owns hRequest; the prompt itself runs on
// pWnd's thread (the application's main thread when pWnd is null). When the user chooses to retry,
// the credentials are set on hRequest (with FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS) and the result is
// ERROR_INTERNET_FORCE_RETRY: send the request again. Otherwise ERROR_CANCELLED, or
// ERROR_SUCCESS when the answer asked for nothing.
DWORD InternetErrorDlg(QWidget* pWnd, HINTERNET hRequest, DWORD dwError, DWORD dwFlags,
                       void** ppvData);
