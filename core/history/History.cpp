/*
 * Connects run reports to the SQLite history. It names the database after the log, records one run
 * in a single write transaction, reads runs back from one read snapshot, and turns a stored run
 * into the block, JSON or CSV that --history prints. Each call makes its own CHistoryStore, so a
 * connection lasts only for that call, and the store's destructor rolls back whatever was not
 * committed.
 */
#include "core/history/History.h"

#include "core/history/HistoryStore.h"
#include "core/output/ResultLines.h"
#include "core/output/ResultsLog.h"
#include "core/run/RunReport.h"

#include <ctime>

std::string HistoryPathForLog(const std::string& strLogPath)
{
    // A dot counts only inside the file name and after its first character: "qordal.txt" gives
    // "qordal.db", ".hidden" gives ".hidden.db", and "/opt/q.d/log" gives "/opt/q.d/log.db".
    const size_t nSlash = strLogPath.rfind('/');
    const size_t nNameStart = nSlash == std::string::npos ? 0 : nSlash + 1;
    const size_t nDot = strLogPath.rfind('.');
    const size_t nStemEnd =
        nDot == std::string::npos || nDot <= nNameStart ? strLogPath.size() : nDot;
    return strLogPath.substr(0, nStemEnd) + ".db";
}

bool RecordRun(const std::string& strDbPath, const CRunReport& report, ERunOrigin origin,
               std::string& strError, const std::atomic<bool>* pAbort)
{
    CHistoryStore store(strDbPath, pAbort);
    bool bInserted = false;
    // BeginWrite, InsertRun and Commit must run in this order. The first to fail stops the chain,
    // and destroying the store rolls back its transaction. An empty import key binds NULL, which
    // the UNIQUE column never treats as a duplicate.
    if (store.BeginWrite() &&
        store.InsertRun(report, origin, QORDAL_VERSION_TEXT, std::string(), bInserted) &&
        store.Commit())
        return true;
    strError = "Cannot record the run in " + store.Error();
    return false;
}

bool ReadHistory(const std::string& strDbPath, const CHistoryFilter& filter,
                 const std::function<bool(const CHistoryRun&)>& onRun, std::int64_t& nSkipped,
                 std::string& strError)
{
    nSkipped = 0;
    CHistoryStore store(strDbPath);
    bool bExists = false;
    // A missing file succeeds with no runs and never calls onRun.
    if (store.OpenRead(bExists) && (!bExists || store.Read(filter, onRun, nSkipped)))
        return true;
    strError = "Cannot read the history " + store.Error();
    return false;
}

std::string ResultLinesOf(const CRunReport& report)
{
    std::string strLines;
    for (const CRunMeasurement& m : report.measurements)
        strLines += m.bPing ? FormatPingLines(m.ping) : FormatDownloadLine(m.download);
    return strLines;
}

std::string FormatHistoryRun(const CHistoryRun& run, EOutputFormat format)
{
    switch (format) {
    case EOutputFormat::Json: {
        const CRunProvenance provenance{OriginName(run.origin), run.strVersion};
        return FormatRunJson(run.report, &provenance);
    }
    case EOutputFormat::Csv:
        return FormatRunCsv(run.report);
    case EOutputFormat::Text:
    // Falls through to the text block below.
    case EOutputFormat::OpenMetrics: // --history offers no metrics: the text stands in
        break;
    }
    const std::string strLines = ResultLinesOf(run.report);
    // A run without result lines gives no block at all, not even a date line.
    if (strLines.empty())
        return std::string();
    // The log's date line is the local time when the run ended, to the minute.
    const QDateTime& finished = run.report.finished;
    // Built from finished's own date and time fields, in the offset the report carries; seconds
    // and the remaining fields stay zero.
    std::tm localTime{};
    localTime.tm_year = finished.date().year() - 1900;
    localTime.tm_mon = finished.date().month() - 1;
    localTime.tm_mday = finished.date().day();
    localTime.tm_hour = finished.time().hour();
    localTime.tm_min = finished.time().minute();
    return FormatLogDateLine(localTime) + strLines + "\n";
}
