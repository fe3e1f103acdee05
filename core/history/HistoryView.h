#pragma once

#include "core/measure/MeasurementRecord.h"

#include <QDateTime>
#include <cstdint>
#include <string>
#include <vector>

// What the History window shows, without the window: the runs of a span of time as points on a
// chart, the span's arithmetic, the thinning of many points to a chart's width, a target's
// summary and the CSV export.

// One measurement of a recorded run, with the figures the charts and the table show.
struct CHistoryPoint
{
    std::int64_t nRunId = 0;
    std::int64_t nStartedMs = 0; // Unix milliseconds
    int nRow = 0;
    bool bPing = true;
    std::string strSection;
    EMeasurementStatus status = EMeasurementStatus::Error;
    std::string strError;
    // A download's average in Mbit/s (from its last interval's rate for an imported one).
    double dblMbit = 0.0;
    // A ping's round trips in ms over the answered requests, and its requests.
    double dblMinMs = 0.0;
    double dblAvgMs = 0.0;
    double dblMaxMs = 0.0;
    int nSent = 0;
    int nReceived = 0;

    bool IsOk() const { return status == EMeasurementStatus::Ok; }
    // Failed or cancelled: a red mark on the chart.
    bool IsFailure() const
    {
        return status == EMeasurementStatus::Error || status == EMeasurementStatus::Cancelled;
    }
};

// The measurements (skipped ones and rows that did not run left out) of the runs started in
// [nSinceMs, nUntilMs], oldest first. A missing file holds none. False, with a message naming
// the file, when it cannot be read; a value out of bounds is clamped, a text cut at a length
// no window shows.
bool ReadHistoryPoints(const std::string& strDbPath, std::int64_t nSinceMs, std::int64_t nUntilMs,
                       std::vector<CHistoryPoint>& points, std::string& strError);

// A number that changes whenever a run is added to the file (its highest run id); 0 for a file
// that is missing or holds none, -1 when it cannot be read. Cheap at any size.
std::int64_t HistoryChangeMark(const std::string& strDbPath);

// When the first run in the file started, or -1 when there is none.
std::int64_t HistoryFirstStartMs(const std::string& strDbPath);

enum class EHistoryRange { Day, Week, Month, Year, All };
// "Day", "Week", "Month", "Year", "All".
const char* HistoryRangeName(EHistoryRange range);

// A span of local time, both ends included.
struct CHistorySpan
{
    QDateTime from;
    QDateTime until;
};

// The span of the range that ends at end, moved nSteps whole ranges back (negative: forth).
// All covers everything up to end, back to firstMs (not moved).
CHistorySpan HistoryRangeSpan(EHistoryRange range, const QDateTime& end, int nSteps,
                              std::int64_t nFirstMs);

// A point of a chart: x in Unix milliseconds.
struct CChartPoint
{
    double x;
    double y;
};

// Thins points (in x order) over [xFrom, xTo] to nBuckets buckets of equal width: each bucket
// keeps its lowest and highest point, in their x order, so dips and peaks stay visible. Points
// that are already few enough are kept as they are.
std::vector<CChartPoint> DecimateMinMax(const std::vector<CChartPoint>& points, double xFrom,
                                        double xTo, int nBuckets);

// A target's measurements over a span.
struct CTargetSummary
{
    int nDownloads = 0; // successful ones
    double dblMedianMbit = 0.0;
    double dblP10Mbit = 0.0;
    int nPings = 0; // successful ones
    double dblMedianPingMs = 0.0;
    int nSent = 0;
    int nLost = 0;
    int nFailures = 0; // failed or cancelled measurements
};
CTargetSummary SummarizeTarget(const std::vector<CHistoryPoint>& points,
                               const std::string& strSection);
// One line: "Download median 94.3 Mbit/s, 10th percentile 80.1 Mbit/s; ping median 21 ms;
// loss 0.5 %; 2 failures", a part without figures saying "no downloads", "no pings".
std::string FormatTargetSummary(const CTargetSummary& summary);

// The sections of the points, in the order they first appear.
std::vector<std::string> HistorySections(const std::vector<CHistoryPoint>& points);

// The figures of a point as the table and the tool tips show them: "94.3 Mbit/s",
// "21 ms (min 19, max 25), 0 % lost", empty for a failure.
std::string FormatPointFigures(const CHistoryPoint& point);

// The runs started in [nSinceMs, nUntilMs] as --run --format csv writes them, header first.
bool ExportHistoryCsv(const std::string& strDbPath, std::int64_t nSinceMs, std::int64_t nUntilMs,
                      std::string& strCsv, std::string& strError);
