#include "transfer/ProgressText.h"

#include "res/Resource.h"
#include "res/Strings.h"

#include <algorithm>
#include <charconv>

namespace {

// Fixed-point text with nDecimals digits, rounded to nearest like printf's "%0.Nf", but never
// with the locale's decimal comma.
std::string Fixed(double dbl, int nDecimals)
{
    char sz[64];
    const auto result = std::to_chars(sz, sz + sizeof sz, dbl, std::chars_format::fixed, nDecimals);
    return std::string(sz, result.ptr);
}

} // namespace

std::string SizeText(DWORD dwBytes, unsigned nIdOffset)
{
    if (dwBytes < 1024)
        return FormatString1(IDS_HTTPDOWNLOAD_BYTES + nIdOffset, std::to_string(dwBytes));
    if (dwBytes < 1048576)
        return FormatString1(IDS_HTTPDOWNLOAD_KILOBYTES + nIdOffset, Fixed(dwBytes / 1024.0, 1));
    return FormatString1(IDS_HTTPDOWNLOAD_MEGABYTES + nIdOffset, Fixed(dwBytes / 1048576.0, 2));
}

std::string TimeText(DWORD dwSeconds, unsigned nIdOffset)
{
    if (dwSeconds < 60)
        return FormatString1(IDS_HTTPDOWNLOAD_SECONDS + nIdOffset, std::to_string(dwSeconds));
    if (dwSeconds % 60 == 0)
        return FormatString1(IDS_HTTPDOWNLOAD_MINUTES + nIdOffset, std::to_string(dwSeconds / 60));
    return FormatString2(IDS_HTTPDOWNLOAD_MINUTES_AND_SECONDS + nIdOffset,
                         std::to_string(dwSeconds / 60), std::to_string(dwSeconds % 60));
}

std::string TimeLeftText(DWORD dwSeconds, DWORD dwCopied, DWORD dwFileSize, unsigned nIdOffset)
{
    const std::string strCopied =
        FormatString2(IDS_HTTPDOWNLOAD_OF + nIdOffset, SizeText(dwCopied, nIdOffset),
                      SizeText(dwFileSize, nIdOffset));
    return FormatString2(IDS_HTTPDOWNLOAD_TIMELEFT + nIdOffset, TimeText(dwSeconds, nIdOffset),
                         strCopied);
}

std::string RateText(double dblRate, unsigned nIdOffset)
{
    // One byte per millisecond is shown as 1 KB/Sec, and Bytes/Sec as the rate times 1024.
    if (dblRate < 1.0)
        return FormatString1(IDS_HTTPDOWNLOAD_BYTESPERSECOND + nIdOffset,
                             Fixed(dblRate * 1024.0, 0));
    return FormatString1(IDS_HTTPDOWNLOAD_KILOBYTESPERSECOND + nIdOffset,
                         Fixed(dblRate, dblRate < 10.0 ? 2 : 0));
}

std::string PercentageText(int nPercent, const std::string& strFileName, unsigned nIdOffset)
{
    return FormatString2(IDS_HTTPDOWNLOAD_PERCENTAGE + nIdOffset, std::to_string(nPercent),
                         strFileName);
}

int KilobyteBarRange(DWORD dwFileSize)
{
    // 64-bit sum: a size near 4 GiB plus the rounding half must not wrap to a tiny range.
    return std::max(1, static_cast<int>((static_cast<std::uint64_t>(dwFileSize) + 512) / 1024));
}

int KilobyteBarPos(DWORD dwBytes, DWORD dwFileSize)
{
    return std::min(static_cast<int>(dwBytes / 1024), KilobyteBarRange(dwFileSize));
}
