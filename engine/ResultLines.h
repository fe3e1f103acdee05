#pragma once

#include "platform/Types.h"

#include <string>

// The lines a ping test appends to the results text, each ending in "\n".
std::string FormatPingLine(const std::string& strSection, const std::string& strServer,
                           DWORD nRoundTripTime);
std::string FormatPingErrorLine(const std::string& strSection, const std::string& strServer);
std::string FormatAverageLine(const std::string& strSection, const std::string& strServer,
                              DWORD nAverage);
// The closing line of a test in which no request succeeded: there is no average to give.
std::string FormatNoAverageLine(const std::string& strSection, const std::string& strServer);
