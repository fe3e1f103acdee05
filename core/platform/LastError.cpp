/*
 * Keeps the last-error value per thread, so threads never overwrite each other's.
 */
#include "core/platform/LastError.h"

namespace {
thread_local DWORD t_dwLastError = 0;
}

DWORD GetLastError()
{
    return t_dwLastError;
}

void SetLastError(DWORD dwError)
{
    t_dwLastError = dwError;
}
