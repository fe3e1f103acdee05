/*
 * Builds the text lines of ping and download results. Every line starts with the bracketed section
 * from Head, passes section, server and file text through OutputText, and ends in a newline.
 * FormatPingLines and FormatDownloadLine read one measurement record and pick which single-line
 * formatters apply from its bRan flag and its status.
 */
#include "core/output/ResultLines.h"

#include "core/output/OutputText.h"
#include "core/transfer/ProgressText.h"

namespace {

// The head of every line: the section as the configuration spells it, safe to write.
std::string Head(const std::string& strSection)
{
    return "[" + OutputText(strSection) + "] ";
}

} // namespace

// The round trip is printed as a plain decimal by std::to_string, with no padding or unit spacing:
// 12 gives "at 12ms".
std::string FormatPingLine(const std::string& strSection, const std::string& strServer,
                           DWORD nRoundTripTime)
{
    return Head(strSection) + "Ping to " + OutputText(strServer) + " at " +
           std::to_string(nRoundTripTime) + "ms\n";
}

std::string FormatPingErrorLine(const std::string& strSection, const std::string& strServer)
{
    return Head(strSection) + "Ping to " + OutputText(strServer) + " - Error\n";
}

std::string FormatAverageLine(const std::string& strSection, const std::string& strServer,
                              DWORD nAverage)
{
    return Head(strSection) + "Average ping to " + OutputText(strServer) + " at " +
           std::to_string(nAverage) + "ms\n";
}

std::string FormatNoAverageLine(const std::string& strSection, const std::string& strServer)
{
    return Head(strSection) + "Average ping to " + OutputText(strServer) + " - Error\n";
}

std::string FormatRate(double dblRate)
{
    return RateText(dblRate, 0);
}

std::string FormatPingLines(const CPingRecord& record)
{
    // A record that never ran gives an empty string, so callers can append the result without
    // checking.
    if (!record.bRan)
        return std::string();
    std::string strLines;
    // One line per echo, in the record's order: an answered echo shows its round trip, an
    // unanswered one the error form.
    for (const CPingRecord::CEcho& echo : record.echoes)
        strLines += echo.bAnswered
                        ? FormatPingLine(record.strSection, record.strServer, echo.dwRoundTripMs)
                        : FormatPingErrorLine(record.strSection, record.strServer);
    // Only Ok and Error add a closing line, so any other status, such as Cancelled, leaves just
    // the echo lines. Example: three echoes, one unanswered, status Ok, give two timed lines, one
    // error line, then the average line.
    if (record.status == EMeasurementStatus::Ok)
        strLines += FormatAverageLine(record.strSection, record.strServer, record.LogAverageMs());
    else if (record.status == EMeasurementStatus::Error)
        strLines += FormatNoAverageLine(record.strSection, record.strServer);
    return strLines;
}

std::string FormatDownloadLine(const CDownloadRecord& record)
{
    if (!record.bRan)
        return std::string();
    const std::string strHead =
        Head(record.strSection) + "File \"" + OutputText(record.strFile) + "\"";
    // Only Ok falls through to the rate line; Cancelled has its own word, and every other status
    // is reported as an error.
    switch (record.status) {
    case EMeasurementStatus::Ok:
        break;
    case EMeasurementStatus::Cancelled:
        return strHead + " - Cancelled\n";
    default:
        return strHead + " - Error\n";
    }
    return strHead + " at " + FormatRate(record.dblRate) + "\n";
}
