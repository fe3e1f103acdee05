#pragma once

#include "core/run/Run.h"
#include "core/run/RunPlan.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The history: every run kept in an SQLite database beside the results log (qordal.db), which
// the command line lists and other tools read with SQL. A run is recorded before its log block;
// a database that cannot take it never stops the run, it only says why the run is not in it.

enum class ERunOrigin { Window, CommandLine, Import };

// "window", "command line", "import", as the database and the JSON output spell them.
const char* OriginName(ERunOrigin origin);

// The database beside the log, named like it: /opt/qordal/qordal.txt -> /opt/qordal/qordal.db.
std::string HistoryPathForLog(const std::string& strLogPath);

// Adds the run to the database at strDbPath, making the file when it is missing. False, with a
// one-line message naming the file in strError, when it could not (a file that is corrupt,
// read-only, of a newer version, locked past the wait, a full disk): the run is then not in the
// history, and nothing else in the file changed. A raised *pAbort ends a wait for the lock.
bool RecordRun(const std::string& strDbPath, const CRunReport& report, ERunOrigin origin,
               std::string& strError, const std::atomic<bool>* pAbort = nullptr);

// A run as the history holds it.
struct CHistoryRun
{
    CRunReport report;
    ERunOrigin origin = ERunOrigin::CommandLine;
    // The program's version that measured it; empty for an imported run (the log does not say).
    std::string strVersion;
};

// Which runs to read, by their start (Unix milliseconds, both ends included), and of those only
// the last nLast.
struct CHistoryFilter
{
    std::optional<std::int64_t> optSinceMs;
    std::optional<std::int64_t> optUntilMs;
    std::optional<std::int64_t> optLast;
};

// Calls onRun with each run the filter takes, oldest first, until it returns false. A missing
// file holds no runs. A run with impossible values in the file is skipped and counted in
// nSkipped. False, with a message naming the file, when the file cannot be read.
bool ReadHistory(const std::string& strDbPath, const CHistoryFilter& filter,
                 const std::function<bool(const CHistoryRun&)>& onRun, std::int64_t& nSkipped,
                 std::string& strError);

// A run as --history prints it. Text: the log's block (date line, result lines, empty line;
// nothing for a run without result lines, which the log does not get either); JSON: the line of
// --run --format json with "origin"; CSV: --run's lines.
std::string FormatHistoryRun(const CHistoryRun& run, EOutputFormat format);

// The results text of a run, as the log has it: its measurements' result lines in order.
std::string ResultLinesOf(const CRunReport& report);
