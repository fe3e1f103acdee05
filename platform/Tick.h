#pragma once

#include "platform/Types.h"

// Milliseconds from a monotonic clock, wrapping at 32 bits: differences taken as unsigned
// 32-bit values stay right across the wrap.
DWORD GetTickCount();
void Sleep(DWORD dwMilliseconds);
