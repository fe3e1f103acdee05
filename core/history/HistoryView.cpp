/*
 * Reads the history database for the chart window and turns its rows into points, time spans,
 * thinned series and one-line summaries. Each reader opens the file read-only through OpenToRead,
 * prepares one statement with Prepare, and closes both on return through the unique_ptr deleters.
 * A missing file, or one whose schema was never written, reads as an empty history rather than an
 * error. Every number and text read back is clamped by Real, Count, Text or TIME_MAX_MS before
 * use. HistoryRangeSpan gives the window that ReadHistoryPoints fetches, and SummarizeTarget with
 * FormatTargetSummary condenses those points per section.
 */
#include "core/history/HistoryView.h"

#include "core/history/History.h"
#include "core/run/RunPlan.h"
#include "core/run/RunReport.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Beyond these a value read back is impossible; the window shows no longer texts.
constexpr std::int64_t TIME_MAX_MS = 253402300799999;
constexpr double FIGURE_MAX = 1e12;
constexpr int COUNT_MAX = 1 << 20;
// Text keeps at most this many bytes of a column.
constexpr int TEXT_MAX = 4096;
// A reader waits no longer for a writer's lock: the next poll tries again.
constexpr int READ_BUSY_MS = 2000;

// unique_ptr calls these deleters only for non-null pointers, so each early return releases
// exactly what was opened or prepared.
struct CloseDb
{
    void operator()(sqlite3* pDb) const { sqlite3_close_v2(pDb); }
};
struct FinalizeStatement
{
    void operator()(sqlite3_stmt* pStatement) const { sqlite3_finalize(pStatement); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Opens the file to read. Null with bMissing for a file that is not there; null with a message
// for one that cannot be opened or is no regular file (a link could lead elsewhere, a FIFO
// would hold the window).
DbPtr OpenToRead(const std::string& strDbPath, bool& bMissing, std::string& strError)
{
    bMissing = false;
    struct stat st = {};
    // lstat rather than stat, so a symbolic link at the path is judged as itself and refused by
    // the regular-file check below.
    if (::lstat(strDbPath.c_str(), &st) != 0) {
        // Only ENOENT counts as missing; EACCES, for example, gives a message instead.
        bMissing = errno == ENOENT;
        if (!bMissing)
            strError = "Cannot read the history " + strDbPath + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        strError = "Cannot read the history " + strDbPath + ": it is not a regular file";
        return nullptr;
    }
    sqlite3* pDb = nullptr;
    // READONLY never creates the file, and NOFOLLOW refuses a link at open time as well.
    const int nOpen = sqlite3_open_v2(strDbPath.c_str(), &pDb,
                                      SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    // Wrapped before the result is checked, because sqlite3_open_v2 can hand back a handle on
    // failure that still has to be closed.
    DbPtr db(pDb);
    if (nOpen != SQLITE_OK) {
        strError = "Cannot read the history " + strDbPath + ": " +
                   (pDb ? sqlite3_errmsg(pDb) : "out of memory");
        return nullptr;
    }
    sqlite3_busy_timeout(pDb, READ_BUSY_MS);
    return db;
}

// A statement, or null for a file that holds no history yet (no tables: never written).
StatementPtr Prepare(sqlite3* pDb, const char* pszSql, const std::string& strDbPath,
                     std::string& strError)
{
    sqlite3_stmt* pStatement = nullptr;
    if (sqlite3_prepare_v2(pDb, pszSql, -1, &pStatement, nullptr) == SQLITE_OK)
        return StatementPtr(pStatement);
    // On failure, a readable user_version of 0 marks a file whose schema was never written, and
    // null comes back with no message; if the version cannot be read it stays -1 and the error is
    // reported.
    sqlite3_stmt* pVersion = nullptr;
    int nVersion = -1;
    if (sqlite3_prepare_v2(pDb, "PRAGMA user_version", -1, &pVersion, nullptr) == SQLITE_OK &&
        sqlite3_step(pVersion) == SQLITE_ROW)
        nVersion = sqlite3_column_int(pVersion, 0);
    sqlite3_finalize(pVersion);
    if (nVersion != 0)
        strError = "Cannot read the history " + strDbPath + ": " + sqlite3_errmsg(pDb);
    return nullptr;
}

// NULL and non-finite values read as 0; others are clamped to 0..FIGURE_MAX, so -3 becomes 0.
double Real(sqlite3_stmt* pStatement, int nColumn)
{
    if (sqlite3_column_type(pStatement, nColumn) == SQLITE_NULL)
        return 0.0;
    const double dbl = sqlite3_column_double(pStatement, nColumn);
    return std::isfinite(dbl) ? std::clamp(dbl, 0.0, FIGURE_MAX) : 0.0;
}

// Clamped to 0..COUNT_MAX: 2^21 reads as 1048576.
int Count(sqlite3_stmt* pStatement, int nColumn)
{
    return static_cast<int>(
        std::clamp<sqlite3_int64>(sqlite3_column_int64(pStatement, nColumn), 0, COUNT_MAX));
}

// The text is fetched before its byte count, so the count refers to that text; a NULL column gives
// an empty string.
std::string Text(sqlite3_stmt* pStatement, int nColumn)
{
    const auto* psz = reinterpret_cast<const char*>(sqlite3_column_text(pStatement, nColumn));
    const int nBytes = sqlite3_column_bytes(pStatement, nColumn);
    return psz ? std::string(psz, static_cast<size_t>(std::min(nBytes, TEXT_MAX))) : std::string();
}

// An integer from a one-row query, -1 when there is no row or no value.
std::int64_t QueryInteger(const std::string& strDbPath, const char* pszSql)
{
    bool bMissing = false;
    std::string strError;
    DbPtr db = OpenToRead(strDbPath, bMissing, strError);
    if (!db)
        return bMissing ? 0 : -1;
    StatementPtr statement = Prepare(db.get(), pszSql, strDbPath, strError);
    if (!statement)
        return strError.empty() ? 0 : -1;
    const int nStep = sqlite3_step(statement.get());
    if (nStep == SQLITE_ROW && sqlite3_column_type(statement.get(), 0) != SQLITE_NULL)
        return sqlite3_column_int64(statement.get(), 0);
    // A row holding NULL, as max(id) over an empty table gives, also reads as 0.
    return nStep == SQLITE_ROW || nStep == SQLITE_DONE ? 0 : -1;
}

// Sorts the caller's vector in place; it must not be empty. {1,3,5,7} gives (3+5)/2 = 4.
double Median(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Nearest rank.
double Percentile(std::vector<double>& values, int nPercent)
{
    std::sort(values.begin(), values.end());
    // 25 values at 10 % give rank ceil(2.5) = 3, so values[2]; 5 values give rank 1, so values[0].
    // The max with 1 keeps a rank of 0 from wrapping around.
    const auto nRank = static_cast<size_t>(std::ceil(values.size() * nPercent / 100.0));
    return values[std::max<size_t>(nRank, 1) - 1];
}

// QString::number ignores the locale, so the decimal point is always '.'.
std::string Fixed(double dbl, int nDecimals)
{
    return QString::number(dbl, 'f', nDecimals).toStdString();
}

} // namespace

// Returns true with no points for a missing or never-written file. When a step fails partway, the
// rows read before the failure stay in points.
bool ReadHistoryPoints(const std::string& strDbPath, std::int64_t nSinceMs, std::int64_t nUntilMs,
                       std::vector<CHistoryPoint>& points, std::string& strError)
{
    points.clear();
    bool bMissing = false;
    DbPtr db = OpenToRead(strDbPath, bMissing, strError);
    if (!db)
        return bMissing;
    // BETWEEN includes both ends. Measurements that did not run or were skipped are left out, and
    // the order by start, run id and seq gives the chart's order.
    StatementPtr statement = Prepare(
        db.get(),
        "SELECT r.id, r.started_ms, m.row, m.section, m.kind, m.status, m.error, "
        "m.average_mbit_per_second, m.last_interval_kb_per_sec, m.rtt_min_ms, m.rtt_avg_ms, "
        "m.rtt_max_ms, m.sent, m.received FROM runs r JOIN measurements m ON m.run_id = r.id "
        "WHERE r.started_ms BETWEEN ?1 AND ?2 AND m.ran = 1 AND m.status <> 'skipped' "
        "ORDER BY r.started_ms, r.id, m.seq",
        strDbPath, strError);
    if (!statement)
        return strError.empty();
    sqlite3_stmt* p = statement.get();
    sqlite3_bind_int64(p, 1, nSinceMs);
    sqlite3_bind_int64(p, 2, nUntilMs);
    int nStep;
    while ((nStep = sqlite3_step(p)) == SQLITE_ROW) {
        CHistoryPoint point;
        point.nRunId = sqlite3_column_int64(p, 0);
        point.nStartedMs = std::clamp<std::int64_t>(sqlite3_column_int64(p, 1), 0, TIME_MAX_MS);
        const std::string strRow = Text(p, 2);
        point.nRow = -1;
        // A row name with no match in RowName is dropped by the continue below.
        for (int nRow = 0; nRow < ROW_COUNT; ++nRow)
            if (strRow == RowName(nRow))
                point.nRow = nRow;
        if (point.nRow < 0)
            continue;
        point.bPing = IsPingRow(point.nRow);
        point.strSection = Text(p, 3);
        const std::string strStatus = Text(p, 5);
        // Any status text other than ok or cancelled, including an unknown one, counts as an
        // error.
        point.status = strStatus == "ok"          ? EMeasurementStatus::Ok
                       : strStatus == "cancelled" ? EMeasurementStatus::Cancelled
                                                  : EMeasurementStatus::Error;
        point.strError = Text(p, 6);
        // When the average is NULL, the last interval's rate stands in: 12500 × 8 / 1000 gives
        // 100.
        point.dblMbit =
            sqlite3_column_type(p, 7) != SQLITE_NULL ? Real(p, 7) : Real(p, 8) * 8.0 / 1000.0;
        point.dblMinMs = Real(p, 9);
        point.dblAvgMs = Real(p, 10);
        point.dblMaxMs = Real(p, 11);
        point.nSent = Count(p, 12);
        // Received is capped at sent, so the loss worked out later is never negative.
        point.nReceived = std::min(Count(p, 13), point.nSent);
        points.push_back(std::move(point));
    }
    // The loop ends on DONE or on an error, and only an error gets a message.
    if (nStep == SQLITE_DONE)
        return true;
    strError = "Cannot read the history " + strDbPath + ": " + sqlite3_errmsg(db.get());
    return false;
}

std::int64_t HistoryChangeMark(const std::string& strDbPath)
{
    // Changes whenever a run with a higher id is added; 0 for a missing or empty history, -1 when
    // reading fails.
    return QueryInteger(strDbPath, "SELECT max(id) FROM runs");
}

std::int64_t HistoryFirstStartMs(const std::string& strDbPath)
{
    // With no runs, or when reading fails, -1 is returned without the second query.
    if (HistoryChangeMark(strDbPath) <= 0)
        return -1;
    return QueryInteger(strDbPath, "SELECT min(started_ms) FROM runs");
}

const char* HistoryRangeName(EHistoryRange range)
{
    // All, and any value outside the listed ones, names "All".
    switch (range) {
    case EHistoryRange::Day:
        return "Day";
    case EHistoryRange::Week:
        return "Week";
    case EHistoryRange::Month:
        return "Month";
    case EHistoryRange::Year:
        return "Year";
    case EHistoryRange::All:
        break;
    }
    return "All";
}

// Steps nSteps whole ranges back from end and spans one range before that. For Day with nSteps 1
// and end at Tuesday 00:00, until is Monday 00:00 and the span starts at Sunday 00:00 plus 1 ms;
// that 1 ms keeps neighbouring spans from sharing an instant under the inclusive BETWEEN.
CHistorySpan HistoryRangeSpan(EHistoryRange range, const QDateTime& end, int nSteps,
                              std::int64_t nFirstMs)
{
    // Calendar steps in local time, so a day is midnight to midnight across a clock change.
    const auto back = [range](const QDateTime& when, int n) {
        switch (range) {
        case EHistoryRange::Day:
            return when.addDays(-n);
        case EHistoryRange::Week:
            return when.addDays(-7 * n);
        case EHistoryRange::Month:
            return when.addMonths(-n);
        case EHistoryRange::Year:
            return when.addYears(-n);
        case EHistoryRange::All:
            break;
        }
        return when;
    };
    // Starts at the first run, or at end when there are no runs (nFirstMs < 0), and never after
    // end.
    if (range == EHistoryRange::All) {
        const std::int64_t nFrom =
            std::min(nFirstMs < 0 ? end.toMSecsSinceEpoch() : nFirstMs, end.toMSecsSinceEpoch());
        return {QDateTime::fromMSecsSinceEpoch(nFrom), end};
    }
    const QDateTime until = back(end, nSteps);
    return {back(until, 1).addMSecs(1), until};
}

std::vector<CChartPoint> DecimateMinMax(const std::vector<CChartPoint>& points, double xFrom,
                                        double xTo, int nBuckets)
{
    // Input comes back unchanged when it holds no more than two points per bucket, when there are
    // no buckets, or when the x range is empty or reversed.
    if (nBuckets < 1 || points.size() <= 2 * static_cast<size_t>(nBuckets) || !(xTo > xFrom))
        return points;
    std::vector<CChartPoint> thinned;
    thinned.reserve(2 * static_cast<size_t>(nBuckets));
    const double dblWidth = (xTo - xFrom) / nBuckets;
    size_t i = 0;
    while (i < points.size()) {
        // x outside the range is clamped into the first or last bucket: with xFrom 0, xTo 100 and
        // 10 buckets, x 37 goes to bucket 3, -5 to 0 and 120 to 9.
        const auto nBucket = static_cast<long long>(
            std::clamp(std::floor((points[i].x - xFrom) / dblWidth), 0.0, nBuckets - 1.0));
        size_t nLow = i;
        size_t nHigh = i;
        // Only consecutive points in the same bucket are grouped, so the input must be sorted by x
        // to get one group per bucket.
        size_t j = i + 1;
        for (; j < points.size(); ++j) {
            const auto nNext = static_cast<long long>(
                std::clamp(std::floor((points[j].x - xFrom) / dblWidth), 0.0, nBuckets - 1.0));
            if (nNext != nBucket)
                break;
            if (points[j].y < points[nLow].y)
                nLow = j;
            if (points[j].y > points[nHigh].y)
                nHigh = j;
        }
        // The lowest and highest points are kept in their x order, and only one of them when they
        // are the same point.
        thinned.push_back(points[std::min(nLow, nHigh)]);
        if (nLow != nHigh)
            thinned.push_back(points[std::max(nLow, nHigh)]);
        i = j;
    }
    return thinned;
}

// Counts failures of both kinds. Ping loss includes failed pings, while medians take only
// successful points of the given section.
CTargetSummary SummarizeTarget(const std::vector<CHistoryPoint>& points,
                               const std::string& strSection)
{
    CTargetSummary summary;
    std::vector<double> rates;
    std::vector<double> pings;
    for (const CHistoryPoint& point : points) {
        if (point.strSection != strSection)
            continue;
        if (point.IsFailure())
            ++summary.nFailures;
        if (point.bPing) {
            // A failed ping's requests were lost too, as far as they were sent.
            summary.nSent += point.nSent;
            // 10 sent and 7 received add 3 lost.
            summary.nLost += point.nSent - point.nReceived;
            if (point.IsOk())
                pings.push_back(point.dblAvgMs);
        } else if (point.IsOk()) {
            rates.push_back(point.dblMbit);
        }
    }
    summary.nDownloads = static_cast<int>(rates.size());
    summary.nPings = static_cast<int>(pings.size());
    if (!rates.empty()) {
        summary.dblMedianMbit = Median(rates);
        summary.dblP10Mbit = Percentile(rates, 10);
    }
    if (!pings.empty())
        summary.dblMedianPingMs = Median(pings);
    return summary;
}

std::string FormatTargetSummary(const CTargetSummary& summary)
{
    // Gives, for example, "Download median 87.3 Mbit/s, 10th percentile 52.0 Mbit/s; ping median
    // 14 ms; loss 0.5 %; 1 failure".
    std::string strLine = summary.nDownloads
                              ? "Download median " + Fixed(summary.dblMedianMbit, 1) +
                                    " Mbit/s, 10th percentile " + Fixed(summary.dblP10Mbit, 1) +
                                    " Mbit/s"
                              : std::string("No downloads");
    strLine += summary.nPings ? "; ping median " + Fixed(summary.dblMedianPingMs, 0) + " ms"
                              : std::string("; no pings");
    // Loss is left out when no requests were sent, avoiding a division by zero.
    if (summary.nSent)
        strLine += "; loss " + Fixed(100.0 * summary.nLost / summary.nSent, 1) + " %";
    strLine += "; " + std::to_string(summary.nFailures) +
               (summary.nFailures == 1 ? " failure" : " failures");
    return strLine;
}

std::vector<std::string> HistorySections(const std::vector<CHistoryPoint>& points)
{
    // Sections come in the order they first appear in points.
    std::vector<std::string> sections;
    for (const CHistoryPoint& point : points)
        if (std::find(sections.begin(), sections.end(), point.strSection) == sections.end())
            sections.push_back(point.strSection);
    return sections;
}

std::string FormatPointFigures(const CHistoryPoint& point)
{
    // Failed or cancelled points have no figures, so the text is empty.
    if (!point.IsOk())
        return std::string();
    if (!point.bPing)
        return Fixed(point.dblMbit, 1) + " Mbit/s";
    // Loss is 0 when nothing was sent; 10 sent and 9 received gives 10 %.
    const double dblLoss = point.nSent ? 100.0 * (point.nSent - point.nReceived) / point.nSent : 0;
    return Fixed(point.dblAvgMs, 0) + " ms (min " + Fixed(point.dblMinMs, 0) + ", max " +
           Fixed(point.dblMaxMs, 0) + "), " + Fixed(dblLoss, 0) + " % lost";
}

bool ExportHistoryCsv(const std::string& strDbPath, std::int64_t nSinceMs, std::int64_t nUntilMs,
                      std::string& strCsv, std::string& strError)
{
    // The header stays in strCsv even when reading fails.
    strCsv = CsvHeaderLine();
    CHistoryFilter filter;
    filter.optSinceMs = nSinceMs;
    filter.optUntilMs = nUntilMs;
    std::int64_t nSkipped = 0;
    return ReadHistory(
        strDbPath, filter,
        [&strCsv](const CHistoryRun& run) {
            // The callback always returns true, so every matching run is read; the skipped count
            // is not used.
            strCsv += FormatHistoryRun(run, EOutputFormat::Csv);
            return true;
        },
        nSkipped, strError);
}
