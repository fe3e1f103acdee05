// What the History window shows, without it: spans of a range and their steps, thinning that
// keeps dips, a target's summary, the measurements read from the file and its export, and the
// main window's last-result text.
#include "core/history/HistoryView.h"
#include "core/run/LastResult.h"
#include "core/run/RunReport.h"
#include "support/HistoryRuns.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QDateTime Local(const char* pszIso)
{
    return QDateTime::fromString(QString::fromLatin1(pszIso), Qt::ISODate);
}

} // namespace

TEST(HistoryRange, SpansEndWhereTheyAreStepped)
{
    const QDateTime end = Local("2026-03-31T12:00:00");
    struct Case
    {
        EHistoryRange range;
        int nSteps;
        const char* pszFrom;
        const char* pszUntil;
    };
    // A month back from the 31st of March is the last day of February.
    const Case cases[] = {
        {EHistoryRange::Day, 0, "2026-03-30T12:00:00.001", "2026-03-31T12:00:00"},
        {EHistoryRange::Day, 2, "2026-03-28T12:00:00.001", "2026-03-29T12:00:00"},
        {EHistoryRange::Week, 1, "2026-03-17T12:00:00.001", "2026-03-24T12:00:00"},
        {EHistoryRange::Month, 1, "2026-01-28T12:00:00.001", "2026-02-28T12:00:00"},
        {EHistoryRange::Year, 1, "2024-03-31T12:00:00.001", "2025-03-31T12:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(HistoryRangeName(c.range)) + " " + std::to_string(c.nSteps));
        const CHistorySpan span = HistoryRangeSpan(c.range, end, c.nSteps, -1);
        EXPECT_EQ(span.from, Local(c.pszFrom));
        EXPECT_EQ(span.until, Local(c.pszUntil));
    }
    // All reaches back to the first run and is never stepped; with no run it is empty.
    const std::int64_t nFirst = Local("2020-01-01T00:00:00").toMSecsSinceEpoch();
    const CHistorySpan all = HistoryRangeSpan(EHistoryRange::All, end, 3, nFirst);
    EXPECT_EQ(all.from.toMSecsSinceEpoch(), nFirst);
    EXPECT_EQ(all.until, end);
    EXPECT_EQ(HistoryRangeSpan(EHistoryRange::All, end, 0, -1).from, end);
}

TEST(HistoryDecimation, KeepsEachBucketsLowAndHighInOrder)
{
    std::vector<CChartPoint> points;
    for (int i = 0; i < 10000; ++i)
        points.push_back({static_cast<double>(i), 50.0 + (i % 7)});
    points[4321].y = 1.0;  // a dip
    points[8765].y = 99.0; // a peak
    const std::vector<CChartPoint> thinned = DecimateMinMax(points, 0.0, 10000.0, 100);
    EXPECT_LE(thinned.size(), 200u);
    EXPECT_GE(thinned.size(), 100u);
    const auto has = [&](double x, double y) {
        return std::any_of(thinned.begin(), thinned.end(),
                           [&](const CChartPoint& p) { return p.x == x && p.y == y; });
    };
    EXPECT_TRUE(has(4321.0, 1.0));
    EXPECT_TRUE(has(8765.0, 99.0));
    EXPECT_TRUE(
        std::is_sorted(thinned.begin(), thinned.end(),
                       [](const CChartPoint& a, const CChartPoint& b) { return a.x < b.x; }));
    // Few enough points are kept as they are.
    const std::vector<CChartPoint> few(points.begin(), points.begin() + 150);
    EXPECT_EQ(DecimateMinMax(few, 0.0, 10000.0, 100).size(), 150u);
}

TEST(HistorySummary, MediansPercentileLossAndFailures)
{
    std::vector<CHistoryPoint> points;
    const auto add = [&](const std::string& strSection, bool bPing, EMeasurementStatus status,
                         double dbl, int nSent, int nReceived) {
        CHistoryPoint p;
        p.strSection = strSection;
        p.bPing = bPing;
        p.status = status;
        (bPing ? p.dblAvgMs : p.dblMbit) = dbl;
        p.nSent = nSent;
        p.nReceived = nReceived;
        points.push_back(p);
    };
    const EMeasurementStatus ok = EMeasurementStatus::Ok;
    for (double dblMbit : {90.0, 10.0, 80.0, 100.0, 95.0, 85.0, 70.0, 92.0, 88.0, 60.0})
        add("Bezeq", false, ok, dblMbit, 0, 0);
    add("Bezeq", false, EMeasurementStatus::Cancelled, 0, 0, 0);
    add("Bezeq", true, ok, 20.0, 4, 4);
    add("Bezeq", true, ok, 30.0, 4, 3);
    add("Bezeq", true, ok, 22.0, 4, 4);
    add("Bezeq", true, EMeasurementStatus::Error, 0, 4, 0);
    add("Other", false, ok, 5.0, 0, 0);

    const CTargetSummary summary = SummarizeTarget(points, "Bezeq");
    EXPECT_EQ(summary.nDownloads, 10);
    EXPECT_DOUBLE_EQ(summary.dblMedianMbit, 86.5);
    EXPECT_DOUBLE_EQ(summary.dblP10Mbit, 10.0);
    EXPECT_DOUBLE_EQ(summary.dblMedianPingMs, 22.0);
    EXPECT_EQ(summary.nSent, 16);
    EXPECT_EQ(summary.nLost, 5);
    EXPECT_EQ(summary.nFailures, 2);
    EXPECT_EQ(FormatTargetSummary(summary),
              "Download median 86.5 Mbit/s, 10th percentile 10.0 Mbit/s; ping median 22 ms; "
              "loss 31.3 %; 2 failures");
    EXPECT_EQ(FormatTargetSummary(SummarizeTarget(points, "Nowhere")),
              "No downloads; no pings; 0 failures");
}

TEST(HistoryPoints, TheFileReadBackChangedAndExported)
{
    QTemporaryDir dir;
    const std::string strDb = dir.filePath("qordal.db").toStdString();
    std::vector<CHistoryPoint> points;
    std::string strError;
    // No file: no runs, nothing written.
    EXPECT_TRUE(ReadHistoryPoints(strDb, 0, INT64_MAX, points, strError)) << strError;
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(HistoryChangeMark(strDb), 0);
    EXPECT_EQ(HistoryFirstStartMs(strDb), -1);
    EXPECT_FALSE(QFile::exists(dir.filePath("qordal.db")));

    const QDateTime t0 = Local("2026-05-01T10:00:00");
    std::vector<CRunReport> reports;
    for (int i = 0; i < 4; ++i) {
        CSampleRun sample;
        sample.started = t0.addSecs(3600 * i);
        sample.dblMbit = i == 2 ? 0 : 40.0 + i;
        sample.nLost = i == 1 ? 1 : 0;
        reports.push_back(MakeSampleRun(sample));
        ASSERT_TRUE(RecordRun(strDb, reports.back(), ERunOrigin::CommandLine, strError))
            << strError;
    }
    const std::int64_t nMark = HistoryChangeMark(strDb);
    EXPECT_GT(nMark, 0);
    EXPECT_EQ(HistoryFirstStartMs(strDb), t0.toMSecsSinceEpoch());

    // The middle two runs, both ends included.
    const std::int64_t nFrom = t0.addSecs(3600).toMSecsSinceEpoch();
    const std::int64_t nUntil = t0.addSecs(7200).toMSecsSinceEpoch();
    ASSERT_TRUE(ReadHistoryPoints(strDb, nFrom, nUntil, points, strError)) << strError;
    ASSERT_EQ(points.size(), 4u);
    EXPECT_TRUE(points[0].bPing);
    EXPECT_EQ(points[0].nStartedMs, nFrom);
    EXPECT_EQ(points[0].strSection, "Bezeq");
    EXPECT_EQ(points[0].nSent, 4);
    EXPECT_EQ(points[0].nReceived, 3);
    EXPECT_DOUBLE_EQ(points[0].dblMinMs, 21.0);
    EXPECT_DOUBLE_EQ(points[0].dblMaxMs, 23.0);
    EXPECT_EQ(FormatPointFigures(points[0]), "22 ms (min 21, max 23), 25 % lost");
    EXPECT_NEAR(points[1].dblMbit, 41.0, 1e-9);
    EXPECT_EQ(FormatPointFigures(points[1]), "41.0 Mbit/s");
    EXPECT_EQ(points[3].status, EMeasurementStatus::Error);
    EXPECT_EQ(points[3].strError, "connection refused");

    std::string strCsv;
    ASSERT_TRUE(ExportHistoryCsv(strDb, nFrom, nUntil, strCsv, strError)) << strError;
    EXPECT_EQ(strCsv, CsvHeaderLine() + FormatRunCsv(reports[1]) + FormatRunCsv(reports[2]));

    // A run added moves the mark on.
    ASSERT_TRUE(RecordRun(strDb, reports[0], ERunOrigin::Window, strError)) << strError;
    EXPECT_GT(HistoryChangeMark(strDb), nMark);
}

TEST(LastResult, TheRowsTextByOutcome)
{
    CSampleRun sample;
    sample.started = Local("2026-05-01T10:00:00");
    sample.dblPingMs = 20.6;
    sample.dblMbit = 94.3;
    const CRunReport ok = MakeSampleRun(sample);
    EXPECT_EQ(LastResultText(ok.measurements[0]), "22 ms"); // 20.6, 21.6, 22.6, 23.6
    EXPECT_EQ(LastResultText(ok.measurements[1]), "94.3 Mbit/s");
    sample.dblPingMs = 0;
    sample.dblMbit = 0;
    const CRunReport failed = MakeSampleRun(sample);
    EXPECT_EQ(LastResultText(failed.measurements[0]), "Error");
    EXPECT_EQ(LastResultText(failed.measurements[1]), "Error");
    sample.bCancelled = true;
    EXPECT_EQ(LastResultText(MakeSampleRun(sample).measurements[1]), "Cancelled");
    CRunMeasurement skipped = ok.measurements[1];
    skipped.download.status = EMeasurementStatus::Skipped;
    EXPECT_EQ(LastResultText(skipped), "");
    // Read back from a log: the rate alone, in bytes per millisecond.
    CRunMeasurement imported = ok.measurements[1];
    imported.download.bTotalsKnown = false;
    imported.download.dblRate = 2500.0;
    EXPECT_EQ(LastResultText(imported), "20.0 Mbit/s");
}
