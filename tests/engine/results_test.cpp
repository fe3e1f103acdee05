/*
 * Checks the ping and average result lines, including their error forms, and the results log. The
 * log is a date line formatted from a std::tm, followed by blocks appended to a file that report
 * failure when the file cannot be opened.
 */
#include "engine/ResultLines.h"
#include "engine/ResultsLog.h"
#include "platform/TestFiles.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

TEST(ResultLines, Formats)
{
    EXPECT_EQ(FormatPingLine("Bezeq", "192.0.2.1", 20), "[Bezeq] Ping to 192.0.2.1 at 20ms\n");
    EXPECT_EQ(FormatPingErrorLine("My ISP", "ping.example"),
              "[My ISP] Ping to ping.example - Error\n");
    // A value above 2^31 still prints in full, not as a negative number.
    EXPECT_EQ(FormatAverageLine("Bezeq", "192.0.2.1", 4000000000u),
              "[Bezeq] Average ping to 192.0.2.1 at 4000000000ms\n");
    EXPECT_EQ(FormatNoAverageLine("Bezeq", "192.0.2.1"),
              "[Bezeq] Average ping to 192.0.2.1 - Error\n");
}

TEST(ResultsLog, BlocksAreAppended)
{
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December and the line reads
    // day/month/year.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 6;
    when.tm_hour = 14;
    when.tm_min = 5;
    EXPECT_EQ(FormatLogDateLine(when), "06/12/2026 14:05\n");

    QTemporaryDir dir;
    const std::string strLog = dir.path().toStdString() + "/qordal.txt";
    ASSERT_TRUE(AppendLogBlock(strLog, "06/12/2026 14:05\n", "a\nb\n"));
    ASSERT_TRUE(AppendLogBlock(strLog, "07/12/2026 09:00\n", "c\n"));
    // Each block is its date line, its results and one blank line; the second call appends after
    // the first.
    EXPECT_EQ(ReadFile(strLog), "06/12/2026 14:05\na\nb\n\n07/12/2026 09:00\nc\n\n");

    // A missing folder is not created, so the call fails.
    EXPECT_FALSE(AppendLogBlock(dir.path().toStdString() + "/missing/qordal.txt", "d\n", "r\n"));
    EXPECT_FALSE(AppendLogBlock(dir.path().toStdString(), "d\n", "r\n")); // a folder
    // /dev/full opens but takes nothing: the block is not written whole.
    EXPECT_FALSE(AppendLogBlock("/dev/full", "d\n", std::string(100000, 'r')));
}
