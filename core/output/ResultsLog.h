#pragma once

#include <ctime>
#include <string>

// The results log: one block per run, appended, never rewritten.

// The block's first line, e.g. "06/12/2026 14:05\n" (local time).
std::string FormatLogDateLine(const std::tm& localTime);

// Appends the date line, the results and an empty line to strPath, creating the file when it is
// missing. Only a regular file with no other name is written: a symbolic or hard link there
// would lead the block into another file, and a FIFO would hold the run. False, with a message
// naming the file in strError, when the file is refused, could not be opened or did not take
// the block whole.
bool AppendLogBlock(const std::string& strPath, const std::string& strDateLine,
                    const std::string& strResults, std::string& strError);
