#pragma once

#include "core/platform/Types.h"

#include <cstdint>

class IProgressDisplay;

// The two halves of the progress display's refresh after a chunk moved: the percentage (and
// bar), which changes whenever the whole percentage does and needs no clock, and the rate and
// time left at tick dwNow, at most once per second (dblRate receives the rate of the last full
// interval in bytes per millisecond). A transfer that delivers more than its announced size
// stays at 100% with 0 sec left.
void ShowTransferPercentage(IProgressDisplay& display, std::uint64_t nTotal, int& nLastPercent,
                            bool bSizeKnown, std::uint64_t nFileSize);
void ShowTransferRateAndTimeLeft(IProgressDisplay& display, DWORD dwNow, DWORD dwStart,
                                 DWORD& dwLastTick, std::uint64_t nTotal, std::uint64_t& nLastTotal,
                                 bool bSizeKnown, std::uint64_t nFileSize, double& dblRate);
