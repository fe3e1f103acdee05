#include "core/output/OutputText.h"
#include "core/output/ResultLines.h"
#include "core/output/ResultsLog.h"
#include "core/transfer/http/ParseUrl.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

TEST(ResultLines, Formats)
{
    EXPECT_EQ(FormatPingLine("Bezeq", "192.0.2.1", 20), "[Bezeq] Ping to 192.0.2.1 at 20ms\n");
    EXPECT_EQ(FormatPingErrorLine("My ISP", "ping.example"),
              "[My ISP] Ping to ping.example - Error\n");
    EXPECT_EQ(FormatAverageLine("Bezeq", "192.0.2.1", 4000000000u),
              "[Bezeq] Average ping to 192.0.2.1 at 4000000000ms\n");
    EXPECT_EQ(FormatNoAverageLine("Bezeq", "192.0.2.1"),
              "[Bezeq] Average ping to 192.0.2.1 - Error\n");
}

// The lines a record gives: one per request and the average, or the line of a download by how
// it ended; nothing for a measurement that never ran.
TEST(ResultLines, FromRecords)
{
    CPingRecord ping;
    ping.strSection = "Bezeq";
    ping.strServer = "192.0.2.1";
    ping.bRan = true;
    ping.echoes = {{true, 20, 20.4}, {false, 0, 0.0}, {true, 21, 21.9}};
    ping.status = EMeasurementStatus::Ok;
    EXPECT_EQ(FormatPingLines(ping), "[Bezeq] Ping to 192.0.2.1 at 20ms\n"
                                     "[Bezeq] Ping to 192.0.2.1 - Error\n"
                                     "[Bezeq] Ping to 192.0.2.1 at 21ms\n"
                                     "[Bezeq] Average ping to 192.0.2.1 at 20ms\n");
    ping.status = EMeasurementStatus::Cancelled;
    EXPECT_EQ(FormatPingLines(ping).find("Average"), std::string::npos);
    ping.echoes = {{false, 0, 0.0}};
    ping.status = EMeasurementStatus::Error;
    EXPECT_EQ(FormatPingLines(ping), "[Bezeq] Ping to 192.0.2.1 - Error\n"
                                     "[Bezeq] Average ping to 192.0.2.1 - Error\n");
    ping.bRan = false;
    EXPECT_EQ(FormatPingLines(ping), "");

    CDownloadRecord download;
    download.strSection = "Bezeq";
    download.strFile = "ftp://host/pub/test.bin";
    download.bRan = true;
    download.dblRate = 3.14159;
    const struct
    {
        EMeasurementStatus status;
        const char* pszLine;
    } cases[] = {
        {EMeasurementStatus::Ok, "[Bezeq] File \"ftp://host/pub/test.bin\" at 3.14 KB/Sec\n"},
        {EMeasurementStatus::Error, "[Bezeq] File \"ftp://host/pub/test.bin\" - Error\n"},
        {EMeasurementStatus::Cancelled, "[Bezeq] File \"ftp://host/pub/test.bin\" - Cancelled\n"},
    };
    for (const auto& c : cases) {
        download.status = c.status;
        EXPECT_EQ(FormatDownloadLine(download), c.pszLine);
    }
    download.bRan = false;
    EXPECT_EQ(FormatDownloadLine(download), "");
}

// The figures of a ping record: over the answered requests only; the log's average in whole
// milliseconds with the fraction dropped.
TEST(MeasurementRecord, PingFigures)
{
    CPingRecord ping;
    ping.echoes = {{true, 20, 20.5}, {false, 0, 0.0}, {true, 24, 24.5}, {true, 21, 21.5}};
    EXPECT_EQ(ping.Sent(), 4);
    EXPECT_EQ(ping.Received(), 3);
    EXPECT_DOUBLE_EQ(ping.LossPercent(), 25.0);
    EXPECT_DOUBLE_EQ(ping.MinMs(), 20.5);
    EXPECT_DOUBLE_EQ(ping.MaxMs(), 24.5);
    EXPECT_DOUBLE_EQ(ping.AverageMs(), 22.166666666666668);
    EXPECT_DOUBLE_EQ(ping.JitterMs(), (4.0 + 3.0) / 2);
    EXPECT_EQ(ping.LogAverageMs(), 21u); // 65 / 3
    const CPingRecord none;
    EXPECT_EQ(none.LogAverageMs(), 0u);
    EXPECT_DOUBLE_EQ(none.LossPercent(), 0.0);
    EXPECT_DOUBLE_EQ(none.JitterMs(), 0.0);

    CDownloadRecord download;
    download.nBytes = 3000000;
    download.nMicroseconds = 1500000;
    EXPECT_DOUBLE_EQ(download.Seconds(), 1.5);
    EXPECT_DOUBLE_EQ(download.AverageBytesPerSecond(), 2000000.0);
    download.nMicroseconds = 1234; // to the microsecond
    EXPECT_DOUBLE_EQ(download.Seconds(), 0.001234);
    EXPECT_DOUBLE_EQ(download.AverageBytesPerSecond(), 3000000 / 0.001234);
}

// The loaded latency: the median (the middle two averaged for an even count), the 90th
// percentile by nearest rank, in any order the samples came; the loss over those sent.
TEST(MeasurementRecord, LoadedLatencyFigures)
{
    const struct
    {
        std::vector<double> rtts;
        int nSent;
        double dblMedian;
        double dblP90;
        double dblLoss;
    } cases[] = {
        {{}, 0, 0.0, 0.0, 0.0},
        {{}, 3, 0.0, 0.0, 100.0},
        {{7.0}, 1, 7.0, 7.0, 0.0},
        {{9.0, 1.0, 5.0}, 4, 5.0, 9.0, 25.0},
        {{4.0, 2.0, 8.0, 6.0}, 4, 5.0, 8.0, 0.0},
        {{10, 1, 9, 2, 8, 3, 7, 4, 6, 5}, 10, 5.5, 9.0, 0.0},
        {{10, 1, 9, 2, 8, 3, 7, 4, 6, 5, 11}, 11, 6.0, 10.0, 0.0},
    };
    for (const auto& c : cases) {
        CDownloadRecord download;
        download.loadedRoundTrips = c.rtts;
        download.nLoadedSent = c.nSent;
        EXPECT_DOUBLE_EQ(download.LoadedMedianMs(), c.dblMedian) << c.rtts.size();
        EXPECT_DOUBLE_EQ(download.LoadedP90Ms(), c.dblP90) << c.rtts.size();
        EXPECT_DOUBLE_EQ(download.LoadedLossPercent(), c.dblLoss) << c.rtts.size();
    }
}

TEST(ResultsLog, BlocksAreAppended)
{
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 6;
    when.tm_hour = 14;
    when.tm_min = 5;
    EXPECT_EQ(FormatLogDateLine(when), "06/12/2026 14:05\n");

    QTemporaryDir dir;
    const std::string strLog = dir.path().toStdString() + "/qordal.txt";
    std::string strError;
    ASSERT_TRUE(AppendLogBlock(strLog, "06/12/2026 14:05\n", "a\nb\n", strError));
    ASSERT_TRUE(AppendLogBlock(strLog, "07/12/2026 09:00\n", "c\n", strError));
    EXPECT_EQ(ReadFile(strLog), "06/12/2026 14:05\na\nb\n\n07/12/2026 09:00\nc\n\n");

    EXPECT_FALSE(
        AppendLogBlock(dir.path().toStdString() + "/missing/qordal.txt", "d\n", "r\n", strError));
    EXPECT_FALSE(AppendLogBlock(dir.path().toStdString(), "d\n", "r\n", strError)); // a folder
    // /dev/full opens but takes nothing: the block is not written whole.
    EXPECT_FALSE(AppendLogBlock("/dev/full", "d\n", std::string(100000, 'r'), strError));
}

// Text from a server or the configuration as every output writes it: control characters
// escaped, what is no UTF-8 replaced, the rest kept byte for byte.
TEST(OutputText, EscapesControlsAndReplacesInvalidUtf8)
{
    const struct
    {
        std::string strIn;
        std::string strOut;
    } cases[] = {
        {"plain [Bezeq] 127.0.0.1", "plain [Bezeq] 127.0.0.1"},
        {"\x1b[2J\x1b]0;t\x07", "\\x1b[2J\\x1b]0;t\\x07"},
        {"a\rb\nc\td", "a\\x0db\\x0ac\\x09d"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\x9b31m"},
        {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc3(", "\xef\xbf\xbd("},                               // a lead byte without its tail
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                 // overlong
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // a surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // > U+10FFFF
        {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputText(c.strIn), c.strOut) << c.strIn;
}

TEST(OutputText, CsvFieldsThatLookLikeFormulasAreQuoted)
{
    for (const char* psz : {"=1+2", "+1", "-1", "@SUM(A1)", "\tx", "\rx"})
        EXPECT_EQ(CsvFormulaGuard(psz), std::string("'") + psz);
    for (const char* psz : {"", "Bezeq", "1=1", "'=x", "http://h/f"})
        EXPECT_EQ(CsvFormulaGuard(psz), psz);
}

// A URL's password is never shown, and serves as the credentials.
TEST(OutputText, UrlPasswordsAreHidden)
{
    const struct
    {
        std::string strUrl;
        std::string strShown;
        std::string strUser;
        std::string strPassword;
    } cases[] = {
        {"http://user:secret@host/f", "http://user:***@host/f", "user", "secret"},
        {"ftp://u%40x:p%3Aw@[::1]:2121/a@b", "ftp://u%40x:***@[::1]:2121/a@b", "u@x", "p:w"},
        {"http://a:b@c@host", "http://a:***@host", "a", "b@c"},
        {"http://user@host/f", "http://user@host/f", "user", ""},
        {"http://host/p?q=a:b@c", "http://host/p?q=a:b@c", "", ""},
        {"http://host/f", "http://host/f", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strUrl);
        EXPECT_EQ(UrlWithoutPassword(c.strUrl), c.strShown);
        std::string strUser;
        std::string strPassword;
        EXPECT_EQ(UrlCredentials(c.strUrl, strUser, strPassword), !c.strUser.empty());
        EXPECT_EQ(strUser, c.strUser);
        EXPECT_EQ(strPassword, c.strPassword);
    }
}
