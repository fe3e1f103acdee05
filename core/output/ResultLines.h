#pragma once

#include "core/measure/MeasurementRecord.h"
#include "core/platform/Types.h"

#include <string>

// The lines a ping test appends to the results text, each ending in "\n".
std::string FormatPingLine(const std::string& strSection, const std::string& strServer,
                           DWORD nRoundTripTime);
std::string FormatPingErrorLine(const std::string& strSection, const std::string& strServer);
std::string FormatAverageLine(const std::string& strSection, const std::string& strServer,
                              DWORD nAverage);
// The closing line of a test in which no request succeeded: there is no average to give.
std::string FormatNoAverageLine(const std::string& strSection, const std::string& strServer);

// A transfer rate in bytes per millisecond, as the download test reports it: "512 Bytes/Sec",
// "3.14 KB/Sec", "124 KB/Sec" (the split the transfer dialogs show too).
std::string FormatRate(double dblRate);
// The lines of a ping test: one per request, then the average (or, when none was answered,
// the line saying there is none). A cancelled test has only its requests' lines; one that never
// ran has none.
std::string FormatPingLines(const CPingRecord& record);

// The line of a download test: "[Bezeq] File "http://host/file" at 124 KB/Sec" for a completed
// transfer; "... - Error" after a failure and "... - Cancelled" after the user's cancel, which
// measured nothing. None for a test that never ran.
std::string FormatDownloadLine(const CDownloadRecord& record);
