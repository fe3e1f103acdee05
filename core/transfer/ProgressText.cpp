#include "core/transfer/ProgressText.h"

#include "core/resources/Resource.h"
#include "core/resources/Strings.h"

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

std::string SizeText(std::uint64_t nBytes, unsigned nIdOffset)
{
    if (nBytes < 1024)
        return FormatString1(IDS_HTTPDOWNLOAD_BYTES + nIdOffset, std::to_string(nBytes));
    if (nBytes < 1048576)
        return FormatString1(IDS_HTTPDOWNLOAD_KILOBYTES + nIdOffset,
                             Fixed(static_cast<double>(nBytes) / 1024.0, 1));
    return FormatString1(IDS_HTTPDOWNLOAD_MEGABYTES + nIdOffset,
                         Fixed(static_cast<double>(nBytes) / 1048576.0, 2));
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

std::string TimeLeftText(DWORD dwSeconds, std::uint64_t nCopied, std::uint64_t nFileSize,
                         unsigned nIdOffset)
{
    const std::string strCopied =
        FormatString2(IDS_HTTPDOWNLOAD_OF + nIdOffset, SizeText(nCopied, nIdOffset),
                      SizeText(nFileSize, nIdOffset));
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

int KilobyteBarRange(std::uint64_t nFileSize)
{
    // The bar's int holds 2 TiB in KB; a larger size (or the rounding half past the largest)
    // stops there rather than wrapping to a tiny range.
    constexpr std::uint64_t kMaxKilobytes = 0x7FFFFFFF;
    return static_cast<int>(std::clamp<std::uint64_t>(
        (std::min<std::uint64_t>(nFileSize, kMaxKilobytes * 1024) + 512) / 1024, 1, kMaxKilobytes));
}

int KilobyteBarPos(std::uint64_t nBytes, std::uint64_t nFileSize)
{
    return static_cast<int>(std::min<std::uint64_t>(
        nBytes / 1024, static_cast<std::uint64_t>(KilobyteBarRange(nFileSize))));
}
