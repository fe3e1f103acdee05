#pragma once

#include "core/platform/Types.h"

#include <cstdint>

// Milliseconds from a monotonic clock, wrapping at 32 bits: differences taken as unsigned
// 32-bit values stay right across the wrap.
DWORD GetTickCount();
void Sleep(DWORD dwMilliseconds);
// Microseconds from the same monotonic clock, in 64 bits: what a measurement's time is taken in.
std::uint64_t MonotonicMicroseconds();
