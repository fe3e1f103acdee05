#include "engine/ResultLines.h"

std::string FormatPingLine(const std::string& strSection, const std::string& strServer,
                           DWORD nRoundTripTime)
{
    return "[" + strSection + "] Ping to " + strServer + " at " + std::to_string(nRoundTripTime) +
           "ms\n";
}

std::string FormatPingErrorLine(const std::string& strSection, const std::string& strServer)
{
    return "[" + strSection + "] Ping to " + strServer + " - Error\n";
}

std::string FormatAverageLine(const std::string& strSection, const std::string& strServer,
                              DWORD nAverage)
{
    return "[" + strSection + "] Average ping to " + strServer + " at " + std::to_string(nAverage) +
           "ms\n";
}

std::string FormatNoAverageLine(const std::string& strSection, const std::string& strServer)
{
    return "[" + strSection + "] Average ping to " + strServer + " - Error\n";
}
