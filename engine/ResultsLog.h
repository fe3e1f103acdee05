#pragma once

#include <ctime>
#include <string>

// The results log: one block per run, appended, never rewritten.

// The block's first line, e.g. "06/12/2026 14:05\n" (local time).
std::string FormatLogDateLine(const std::tm& localTime);

// Appends the date line, the results and an empty line to strPath, creating the file when it is
// missing. False when the file could not be opened or the block could not be written whole.
bool AppendLogBlock(const std::string& strPath, const std::string& strDateLine,
                    const std::string& strResults);
