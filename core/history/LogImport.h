#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Reading a results log in the program's own format back into runs for the history.

// The most of a log the import reads, and of one of its lines.
constexpr std::int64_t IMPORT_LOG_MAX_BYTES = std::int64_t(1) << 30;
constexpr size_t IMPORT_LINE_MAX_BYTES = 64 * 1024;

struct CLogImport
{
    // The log's blocks, those of them new to the history, and those left out because a line of
    // theirs could not be read.
    std::int64_t nBlocks = 0;
    std::int64_t nAdded = 0;
    std::int64_t nBadBlocks = 0;
    // The lines that could not be read (1 for the first), in order.
    std::vector<std::int64_t> badLines;
};

// Adds the runs of the log at strLogPath to the history at strDbPath, origin "import", in one
// transaction: all or, on an error or a raised *pAbort, nothing. A block already imported (the
// same lines, the same how-many-th of its kind in the file) is not added again, nor one of a run
// the program recorded itself (the same result lines, ended within a minute of its date line). Each
// figure is taken as exactly as its line gives it: whole milliseconds, a rate in KB/Sec as bytes
// per millisecond, and no bytes or times for a download. A block with a line that is not one the
// program writes, or that does not follow from the lines before it, is left out whole, and the
// line counted; nothing is guessed. False, with a one-line message naming the file, when the log
// cannot be read (missing, not a regular file, over IMPORT_LOG_MAX_BYTES: bLogFault) or the
// history cannot be written.
bool ImportLog(const std::string& strLogPath, const std::string& strDbPath, CLogImport& result,
               bool& bLogFault, std::string& strError, const std::atomic<bool>* pAbort = nullptr);
