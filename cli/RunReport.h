#pragma once

#include <string>

struct CRunReport;

// The output of a command-line run. Numbers are written the same way whatever the locale:
// a point before the fraction, the shortest digits that read back as the value.

// One JSON document: the program, its version, when the run started and finished (ISO 8601
// with the offset from UTC) and its measurements.
std::string FormatRunJson(const CRunReport& report);
// One line per measurement (RFC 4180: fields with a comma, quote or line break quoted, quotes
// doubled; lines end in CR LF), no header.
std::string FormatRunCsv(const CRunReport& report);
// The header line of FormatRunCsv's lines.
std::string CsvHeaderLine();
