#pragma once

#include "core/history/History.h"
#include "core/run/RunPlan.h"

#include <QStringList>
#include <optional>
#include <string>

// What the command line asks for. Values not given are empty: the remembered settings apply.
struct CRunOptions
{
    enum class EMode { Help, Version, CsvHeader, List, Paths, Run, History, ImportLog, UsageError };
    EMode mode = EMode::UsageError;
    // UsageError: one line naming the option at fault.
    std::string strError;
    // Help: the text to print.
    std::string strHelp;

    std::optional<unsigned> optRows; // bit i: row i
    std::optional<std::string> optIsp;
    std::optional<int> optPingCount;
    bool bNoDial = false;
    bool bNoLog = false;
    bool bKeepGoing = false;
    EOutputFormat format = EOutputFormat::Text;
    std::optional<std::string> optConfig;
    // --max-time: a measurement that takes longer ends as an error; 0: no limit.
    int nMaxSeconds = 0;

    // --no-history: the run is not recorded.
    bool bNoHistory = false;
    // History: which runs to list (--since, --until, --last).
    CHistoryFilter historyFilter;
    // ImportLog: the log to import.
    std::string strImportPath;
    // Prometheus: the file the run's metrics replace, the Pushgateway they go to, and the
    // instance they are pushed as (empty: the host name).
    std::optional<std::string> optMetricsFile;
    std::optional<std::string> optPushUrl;
    std::optional<std::string> optInstance;
    // The way to the targets, over each section's own: --ipv4 / --ipv6 ("4", "6").
    std::optional<std::string> optIpVersion;
    // --interface: the network interface or source address.
    std::optional<std::string> optInterface;
    // --duration: the seconds a download measurement goes on.
    std::optional<int> optDuration;
    // --streams: the connections a download comes over.
    std::optional<int> optStreams;
};

// The longest --max-time: a day.
constexpr int MAX_TIME_MAX = 24 * 60 * 60;

// True when the arguments (the program's own first) name one of the command line's options:
// the command line then runs without a window. Any other command line starts the window.
bool IsCommandLineCall(int argc, char** argv);

// Parses the arguments (the program's own first). A QCoreApplication must exist.
CRunOptions ParseRunOptions(const QStringList& args);

// Text from the command line or a file, fit for a one-line message: made safe as OutputText
// makes it, and cut after 200 bytes.
std::string MessageText(const std::string& str);
// MessageText in double quotes, as a message names what it quotes.
std::string QuotedMessageText(const std::string& str);
