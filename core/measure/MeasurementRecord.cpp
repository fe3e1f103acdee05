/*
 * Computes the summary figures of ping and download records from the samples they store. The ping
 * figures look only at answered echoes, while loss counts every echo sent. The download's loaded
 * figures work on a sorted copy of its round trips, so the record itself is never reordered. Every
 * figure falls back to 0 when there is nothing to measure.
 */
#include "core/measure/MeasurementRecord.h"

#include <algorithm>
#include <cmath>

int CPingRecord::Received() const
{
    return static_cast<int>(
        std::count_if(echoes.begin(), echoes.end(), [](const CEcho& e) { return e.bAnswered; }));
}

double CPingRecord::LossPercent() const
{
    // Sent() is the echo count, so the empty check keeps the division from being by zero; for
    // example, 4 sent and 3 answered gives 25.
    return echoes.empty() ? 0.0 : 100.0 * (Sent() - Received()) / Sent();
}

double CPingRecord::MinMs() const
{
    double dblMin = 0.0;
    // bAny lets the first answered echo set the minimum, so the starting 0.0 is never taken for a
    // real round trip; the result is 0 when none was answered.
    bool bAny = false;
    for (const CEcho& e : echoes)
        if (e.bAnswered && (!bAny || e.dblRoundTripMs < dblMin)) {
            dblMin = e.dblRoundTripMs;
            bAny = true;
        }
    return dblMin;
}

double CPingRecord::MaxMs() const
{
    double dblMax = 0.0;
    for (const CEcho& e : echoes)
        if (e.bAnswered)
            dblMax = std::max(dblMax, e.dblRoundTripMs);
    return dblMax;
}

double CPingRecord::AverageMs() const
{
    double dblSum = 0.0;
    for (const CEcho& e : echoes)
        if (e.bAnswered)
            dblSum += e.dblRoundTripMs;
    const int nReceived = Received();
    return nReceived == 0 ? 0.0 : dblSum / nReceived;
}

double CPingRecord::JitterMs() const
{
    double dblSum = 0.0;
    int nPairs = 0;
    // Unanswered echoes are skipped without breaking the chain; for example, answered 10, lost,
    // 14, 11 gives (4 + 3) / 2 = 3.5.
    const CEcho* pPrevious = nullptr;
    for (const CEcho& e : echoes) {
        if (!e.bAnswered)
            continue;
        if (pPrevious) {
            dblSum += std::fabs(e.dblRoundTripMs - pPrevious->dblRoundTripMs);
            ++nPairs;
        }
        pPrevious = &e;
    }
    return nPairs == 0 ? 0.0 : dblSum / nPairs;
}

DWORD CPingRecord::LogAverageMs() const
{
    // The sum is of whole milliseconds and the division is an integer one; for example, 10, 11 and
    // 11 give 32 / 3 = 10.
    DWORD dwSum = 0;
    for (const CEcho& e : echoes)
        if (e.bAnswered)
            dwSum += e.dwRoundTripMs;
    const int nReceived = Received();
    return nReceived == 0 ? 0 : dwSum / static_cast<DWORD>(nReceived);
}

double CDownloadRecord::AverageBytesPerSecond() const
{
    // The zero checks keep Seconds() from being a divisor of zero.
    return nBytes == 0 || nMicroseconds == 0 ? 0.0 : static_cast<double>(nBytes) / Seconds();
}

namespace {

std::vector<double> Sorted(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

} // namespace

double CDownloadRecord::LoadedMedianMs() const
{
    const std::vector<double> rtts = Sorted(loadedRoundTrips);
    const size_t n = rtts.size();
    if (n == 0)
        return 0.0;
    // An odd count takes the middle value, and an even count averages the two middle ones; for
    // example, 1, 2, 5, 9 gives 3.5.
    return n % 2 ? rtts[n / 2] : (rtts[n / 2 - 1] + rtts[n / 2]) / 2.0;
}

double CDownloadRecord::LoadedP90Ms() const
{
    const std::vector<double> rtts = Sorted(loadedRoundTrips);
    if (rtts.empty())
        return 0.0;
    // The smallest value at least 90% of the samples do not exceed.
    const size_t nRank = (rtts.size() * 9 + 9) / 10;
    // nRank is ceil(0.9 n): n = 10 gives the 9th smallest, and n = 1 gives the only one.
    return rtts[nRank - 1];
}

double CDownloadRecord::LoadedLossPercent() const
{
    if (nLoadedSent == 0)
        return 0.0;
    // loadedRoundTrips holds only the answered requests, so the difference is the number that went
    // unanswered; for example, 20 sent and 18 answered gives 10.
    return 100.0 * static_cast<double>(nLoadedSent - static_cast<int>(loadedRoundTrips.size())) /
           nLoadedSent;
}
