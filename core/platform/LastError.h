#pragma once

#include "core/platform/Types.h"

// The calling thread's last-error value: every failing platform operation sets it, and the
// callers read it right after the failed call, as their error reports expect.
DWORD GetLastError();
void SetLastError(DWORD dwError);

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_UNEXP_NET_ERR = 59;
