#include "core/transfer/TransferProgress.h"

#include "core/transfer/ProgressDisplay.h"

#include <algorithm>

void ShowTransferPercentage(IProgressDisplay& display, std::uint64_t nTotal, int& nLastPercent,
                            bool bSizeKnown, std::uint64_t nFileSize)
{
    if (bSizeKnown && nFileSize != 0) {
        const int nPercent = static_cast<int>(
            std::min(static_cast<double>(nTotal) * 100.0 / static_cast<double>(nFileSize), 100.0));
        if (nPercent != nLastPercent) {
            display.ShowPercentage(nPercent);
            nLastPercent = nPercent;
            display.SetProgressPos(nTotal);
        }
    }
}

void ShowTransferRateAndTimeLeft(IProgressDisplay& display, DWORD dwNow, DWORD dwStart,
                                 DWORD& dwLastTick, std::uint64_t nTotal, std::uint64_t& nLastTotal,
                                 bool bSizeKnown, std::uint64_t nFileSize, double& dblRate)
{
    // Unsigned differences stay right across the 32-bit wrap of the tick count.
    const DWORD dwInterval = dwNow - dwLastTick;
    if (dwInterval <= 1000)
        return;
    dblRate = static_cast<double>(nTotal - nLastTotal) / dwInterval;
    display.ShowTransferRate(dblRate);
    dwLastTick = dwNow;
    nLastTotal = nTotal;

    if (bSizeKnown && nFileSize != 0 && nTotal > 0) {
        const double dblLeft = nTotal < nFileSize
                                   ? static_cast<double>(dwNow - dwStart) /
                                         static_cast<double>(nTotal) *
                                         static_cast<double>(nFileSize - nTotal) * 0.001
                                   : 0.0;
        // A large size announced and a trickle received give more seconds than the counter
        // holds: the figure stops at its largest value.
        display.ShowTimeLeft(static_cast<DWORD>(std::min(dblLeft, 4294967295.0)), nTotal,
                             nFileSize);
    }
}
