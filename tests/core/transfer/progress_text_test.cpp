#include "core/resources/Resource.h"
#include "core/transfer/ProgressDisplay.h"
#include "core/transfer/ProgressText.h"
#include "core/transfer/TransferProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Both dialogs show the same texts from their own strings (HTTP ids, and FTP ids = HTTP + 2000).
class ProgressText : public ::testing::TestWithParam<unsigned>
{
};
INSTANTIATE_TEST_SUITE_P(BothDialogs, ProgressText, ::testing::Values(0u, IDS_FTP_OFFSET));

TEST_P(ProgressText, Sizes)
{
    const struct
    {
        DWORD n;
        const char* expected;
    } cases[] = {
        {0, "0 Bytes"},       {512, "512 Bytes"},   {1023, "1023 Bytes"},
        {1024, "1.0 KB"},     {1536, "1.5 KB"},     {1048575, "1024.0 KB"},
        {1048576, "1.00 MB"}, {3407872, "3.25 MB"}, {0xFFFFFFFF, "4096.00 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.n, GetParam()), c.expected) << c.n;
}

TEST_P(ProgressText, Times)
{
    const struct
    {
        DWORD s;
        const char* expected;
    } cases[] = {
        {0, "0 sec"},        {45, "45 sec"}, {59, "59 sec"},       {60, "1 min"},
        {61, "1 min 1 sec"}, {120, "2 min"}, {125, "2 min 5 sec"}, {3600, "60 min"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeText(c.s, GetParam()), c.expected) << c.s;
}

TEST_P(ProgressText, RatesInBytesPerMillisecond)
{
    const struct
    {
        double r;
        const char* expected;
    } cases[] = {
        {0.0, "0 Bytes/Sec"}, {0.5, "512 Bytes/Sec"}, {0.999, "1023 Bytes/Sec"},
        {1.0, "1.00 KB/Sec"}, {4.371, "4.37 KB/Sec"}, {9.999, "10.00 KB/Sec"},
        {10.0, "10 KB/Sec"},  {37.6, "38 KB/Sec"},    {12345.4, "12345 KB/Sec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RateText(c.r, GetParam()), c.expected) << c.r;
}

TEST_P(ProgressText, TimeLeftLineAndCaption)
{
    EXPECT_EQ(TimeLeftText(125, 1572864, 3407872, GetParam()),
              "2 min 5 sec (1.50 MB of 3.25 MB copied)");
    EXPECT_EQ(PercentageText(37, "setup.exe", GetParam()), "37% of setup.exe Completed");
}

TEST(KilobyteBar, RangeAndPosition)
{
    const struct
    {
        std::uint64_t size, bytes;
        int range, pos;
    } cases[] = {
        {600, 600, 1, 0}, // one read of a small file: range 0..1, position 0
        {100, 100, 1, 0}, // never a 0..0 range (a busy bar)
        {1535, 1535, 1, 1},
        {1536, 1024, 2, 1},
        {67108864, 33554432, 65536, 32768}, // 64 MB: past the old 16-bit bound, still whole KB
        {0xFFFFFFFF, 0xFFFFFFFF, 4194304, 4194303},
        {0x100100000, 0x100000, 4195328, 1024}, // 4 GiB + 1 MiB, its first MiB in
        {std::uint64_t{1} << 50, std::uint64_t{1} << 49, 0x7FFFFFFF, 0x7FFFFFFF}, // the bar's most
        {2048, 10240, 2, 2}, // more than announced: held at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KilobyteBarRange(c.size), c.range) << c.size;
        EXPECT_EQ(KilobyteBarPos(c.bytes, c.size), c.pos) << c.size << " " << c.bytes;
    }
}

// Records what a refresh showed, in order.
class CRecordingDisplay : public IProgressDisplay
{
public:
    void ShowPercentage(int n) override { m_calls.push_back("pct " + std::to_string(n)); }
    void SetProgressPos(std::uint64_t n) override { m_calls.push_back("pos " + std::to_string(n)); }
    void ShowTimeLeft(DWORD s, std::uint64_t read, std::uint64_t size) override
    {
        m_calls.push_back("left " + std::to_string(s) + " " + std::to_string(read) + "/" +
                          std::to_string(size));
    }
    void ShowTransferRate(double r) override { m_calls.push_back("rate " + std::to_string(r)); }
    std::vector<std::string> m_calls;
};

// One refresh of the display after a chunk moved, as the transfers make it: both halves.
static void Refresh(IProgressDisplay& display, DWORD dwNow, DWORD dwStart, DWORD& dwLastTick,
                    std::uint64_t nTotal, std::uint64_t& nLastTotal, int& nLastPercent,
                    bool bSizeKnown, std::uint64_t nFileSize, double& dblRate)
{
    ShowTransferPercentage(display, nTotal, nLastPercent, bSizeKnown, nFileSize);
    ShowTransferRateAndTimeLeft(display, dwNow, dwStart, dwLastTick, nTotal, nLastTotal, bSizeKnown,
                                nFileSize, dblRate);
}

TEST(TransferProgress, RefreshSequence)
{
    // Progress state of one transfer, fed tick by tick: {now, total} -> calls of that refresh.
    const struct Step
    {
        DWORD now, total;
        std::vector<std::string> calls;
    } steps[] = {
        {1100, 5, {}},                     // 0%: never shown
        {1200, 500, {"pct 5", "pos 500"}}, // within the first second: no rate
        {2000, 500, {}},                   // exactly 1000 ms: still nothing
        {2001, 1000, {"pct 10", "pos 1000", "rate 0.999001", "left 9 1000/10000"}},
        {2500, 1050, {}},
        {3100, 10000, {"pct 100", "pos 10000", "rate 8.189263", "left 0 10000/10000"}},
        {4500, 15000, {"rate 3.571429", "left 0 15000/10000"}}, // more than announced
    };
    CRecordingDisplay display;
    const DWORD dwStart = 1000;
    DWORD dwLastTick = dwStart;
    std::uint64_t nLastTotal = 0;
    int nLastPercent = 0;
    double dblRate = 0.0;
    for (const Step& step : steps) {
        display.m_calls.clear();
        Refresh(display, step.now, dwStart, dwLastTick, step.total, nLastTotal, nLastPercent, true,
                10000, dblRate);
        EXPECT_EQ(display.m_calls, step.calls) << "at " << step.now;
    }
    EXPECT_DOUBLE_EQ(dblRate, 5000.0 / 1400.0);
    EXPECT_EQ(nLastPercent, 100);
}

TEST(TransferProgress, UnknownOrZeroSizeShowsOnlyTheRate)
{
    for (const bool bSizeKnown : {false, true}) {
        CRecordingDisplay display;
        DWORD dwLastTick = 0xFFFFFC00; // the tick count wraps meanwhile
        std::uint64_t nLastTotal = 0;
        int nLastPercent = 0;
        double dblRate = 0.0;
        Refresh(display, 100, 0xFFFFFC00, dwLastTick, 4096, nLastTotal, nLastPercent, bSizeKnown, 0,
                dblRate);
        EXPECT_EQ(display.m_calls, std::vector<std::string>{"rate 3.644128"});
        EXPECT_EQ(dwLastTick, 100u);
    }
}

TEST(TransferProgress, TransferWithinOneSecondLeavesRateAtZero)
{
    CRecordingDisplay display;
    DWORD dwLastTick = 50;
    std::uint64_t nLastTotal = 0;
    int nLastPercent = 0;
    double dblRate = 0.0;
    Refresh(display, 60, 50, dwLastTick, 600, nLastTotal, nLastPercent, true, 600, dblRate);
    Refresh(display, 70, 50, dwLastTick, 600, nLastTotal, nLastPercent, true, 600, dblRate);
    EXPECT_EQ(display.m_calls, (std::vector<std::string>{"pct 100", "pos 600"}));
    EXPECT_EQ(dblRate, 0.0);
}

// A huge size announced and a trickle received: more seconds than the counter holds. The figure
// stops at the counter's largest value instead of wrapping (or worse: the conversion of an
// out-of-range double is undefined, which the sanitizer build checks).
TEST(TransferProgress, TimeLeftStopsAtTheLargestFigure)
{
    CRecordingDisplay display;
    DWORD dwLastTick = 0;
    std::uint64_t nLastTotal = 0;
    int nLastPercent = 0;
    double dblRate = 0.0;
    Refresh(display, 3000, 0, dwLastTick, 1, nLastTotal, nLastPercent, true, 4000000000u, dblRate);
    EXPECT_EQ(display.m_calls.back(), "left 4294967295 1/4000000000");
}
