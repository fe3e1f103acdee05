#pragma once

#include "core/config/IspConfig.h"
#include "core/platform/Types.h"

#include <string>

// The action rows by their command-line names, in the order a run takes them.
constexpr int ROW_BEZEQ_PING = 0;
constexpr int ROW_BEZEQ_DOWNLOAD = 1;
constexpr int ROW_ISP_PING = 2;
constexpr int ROW_ISP_DOWNLOAD = 3;
constexpr int ROW_COUNT = 4;

// "bezeq-ping", "bezeq-download", "isp-ping", "isp-download".
const char* RowName(int nRow);
inline bool IsPingRow(int nRow)
{
    return nRow == ROW_BEZEQ_PING || nRow == ROW_ISP_PING;
}
inline bool IsIspRow(int nRow)
{
    return nRow >= ROW_ISP_PING;
}

// OpenMetrics: Prometheus' text exposition format 0.0.4 (FormatRunMetrics).
enum class EOutputFormat { Text, Json, Csv, OpenMetrics };

// A run as Start or the command line makes it: the options over the remembered settings, the
// configuration read, and everything checked before anything is measured.
struct CRunPlan
{
    std::string strConfigPath;
    CIspConfig config;
    unsigned nRows = 0; // bit i: row i
    // The targets' sections, as the file spells the ones measured. The ISP's is empty when no
    // ISP row runs and none was named.
    std::string strBezeqSection = "Bezeq";
    std::string strIspSection;
    int nPingCount = 3;
    // How long one echo request waits for its reply.
    DWORD nPingTimeoutMs = 5000;
    // Auto dialup: each target's ping row first brings its connection up.
    bool bDial = false;
    std::string strBezeqEntry;
    std::string strIspEntry;
    bool bLog = true;
    std::string strLogPath;
    // The history's database, recorded before the log.
    bool bHistory = true;
    std::string strHistoryPath;
    std::string strTempPath;
    EOutputFormat format = EOutputFormat::Text;
    // Go on after a failed measurement instead of skipping the rows after it.
    bool bKeepGoing = false;
    // A measurement that takes longer ends as an error; 0: no limit.
    int nMaxSeconds = 0;

    bool HasRow(int nRow) const { return (nRows >> nRow) & 1u; }
};
