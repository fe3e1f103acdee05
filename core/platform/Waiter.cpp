#include "core/platform/Waiter.h"

#include "core/platform/Tick.h"

#include <algorithm>

bool CSleepWaiter::Wait(DWORD dwMilliseconds)
{
    // Short slices: a cancel is noticed within one of them.
    constexpr DWORD SLICE = 10;
    const DWORD dwStart = GetTickCount();
    for (;;) {
        if (m_pAbort && m_pAbort->load())
            return false;
        const DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= dwMilliseconds)
            return true;
        Sleep(std::min(SLICE, dwMilliseconds - dwElapsed));
    }
}
