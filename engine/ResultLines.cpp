/*
 * Formats the lines a test appends to the results text, each starting with the section in brackets
 * and ending in "\n". For example, FormatPingLine("Isp", "host", 42) gives "[Isp] Ping to host at
 * 42ms\n". The download line ends in the rate for a completed transfer, or in " - Error" or " -
 * Cancelled" otherwise.
 */
#include "engine/ResultLines.h"

#include "transfer/ProgressText.h"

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

std::string FormatRate(double dblRate)
{
    return RateText(dblRate, 0);
}

std::string FormatDownloadLine(const std::string& strSection, const std::string& strFile,
                               EDownloadOutcome outcome, double dblRate)
{
    const std::string strHead = "[" + strSection + "] File \"" + strFile + "\"";
    // A completed transfer leaves the switch to get the rate line; an error or cancel returns
    // without any rate.
    switch (outcome) {
    case EDownloadOutcome::Completed:
        break;
    case EDownloadOutcome::Error:
        return strHead + " - Error\n";
    case EDownloadOutcome::Cancelled:
        return strHead + " - Cancelled\n";
    }
    return strHead + " at " + FormatRate(dblRate) + "\n";
}
