/*
 * Turns a running byte count into calls on the progress display. The percentage and bar position
 * are sent whenever the whole percentage changes. More than a second after the last sample, a rate
 * and a time-left estimate are sent. The caller keeps the state between calls (last tick, last
 * total, last percent, rate) and passes it by reference for each chunk.
 */
#include "transfer/TransferProgress.h"

#include "transfer/ProgressDisplay.h"

#include <algorithm>

void UpdateTransferProgress(IProgressDisplay& display, DWORD dwNow, DWORD dwStart,
                            DWORD& dwLastTick, DWORD dwTotal, DWORD& dwLastTotal, int& nLastPercent,
                            bool bSizeKnown, DWORD dwFileSize, double& dblRate)
{
    ShowTransferPercentage(display, dwTotal, nLastPercent, bSizeKnown, dwFileSize);
    ShowTransferRateAndTimeLeft(display, dwNow, dwStart, dwLastTick, dwTotal, dwLastTotal,
                                bSizeKnown, dwFileSize, dblRate);
}

void ShowTransferPercentage(IProgressDisplay& display, DWORD dwTotal, int& nLastPercent,
                            bool bSizeKnown, DWORD dwFileSize)
{
    if (bSizeKnown && dwFileSize != 0) {
        // 1536 of 4096 bytes gives 37.5, truncated to 37; a count past the size stops at 100.
        const int nPercent = static_cast<int>(std::min(dwTotal * 100.0 / dwFileSize, 100.0));
        if (nPercent != nLastPercent) {
            display.ShowPercentage(nPercent);
            nLastPercent = nPercent;
            display.SetProgressPos(dwTotal);
        }
    }
}

void ShowTransferRateAndTimeLeft(IProgressDisplay& display, DWORD dwNow, DWORD dwStart,
                                 DWORD& dwLastTick, DWORD dwTotal, DWORD& dwLastTotal,
                                 bool bSizeKnown, DWORD dwFileSize, double& dblRate)
{
    // Unsigned differences stay right across the 32-bit wrap of the tick count.
    const DWORD dwInterval = dwNow - dwLastTick;
    // A sample therefore covers at least 1001 ms and gives bytes per millisecond.
    if (dwInterval <= 1000)
        return;
    dblRate = static_cast<double>(dwTotal - dwLastTotal) / dwInterval;
    display.ShowTransferRate(dblRate);
    dwLastTick = dwNow;
    dwLastTotal = dwTotal;

    if (bSizeKnown && dwFileSize != 0 && dwTotal > 0) {
        // The run's average so far is extrapolated: 500 of 2000 bytes after 2000 ms gives
        // 2000/500*1500*0.001 = 6 seconds.
        const double dblLeft = dwTotal < dwFileSize ? static_cast<double>(dwNow - dwStart) /
                                                          dwTotal * (dwFileSize - dwTotal) * 0.001
                                                    : 0.0;
        // A large size announced and a trickle received give more seconds than the counter
        // holds: the figure stops at its largest value.
        display.ShowTimeLeft(static_cast<DWORD>(std::min(dblLeft, 4294967295.0)), dwTotal,
                             dwFileSize);
    }
}
