#include "cli/CommandLineMain.h"

#include "cli/PlanRun.h"
#include "cli/RunOptions.h"
#include "cli/TerminalEvents.h"
#include "core/config/Paths.h"
#include "core/config/Settings.h"
#include "core/history/History.h"
#include "core/history/LogImport.h"
#include "core/measure/IcmpPinger.h"
#include "core/output/OutputText.h"
#include "core/output/ReplaceFile.h"
#include "core/output/ResultsLog.h"
#include "core/platform/DialUpControl.h"
#include "core/platform/Internet.h"
#include "core/platform/Waiter.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "core/run/MetricsPush.h"
#include "core/run/Run.h"
#include "core/run/RunMetrics.h"
#include "core/run/RunReport.h"

#include <QSysInfo>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Raised by SIGINT, SIGTERM or SIGHUP (the terminal closed, an ssh session dropped); every wait of
// a run looks at it within some 50 ms. A lock-free atomic is safe to store from a signal handler.
std::atomic<bool> g_bAbort{false};
volatile std::sig_atomic_t g_nSignal = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int nSignal)
{
    // A second signal while the first is still being answered ends the process at once.
    if (g_nSignal != 0)
        _exit(EXIT_SIGNAL_BASE + nSignal);
    g_nSignal = nSignal;
    g_bAbort.store(true);
}

void CatchSignals()
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(nSignal, &action, nullptr);
}

// A message may hold a server's text (a reply in an error): it reaches the terminal made safe.
void PrintError(const std::string& strMessage)
{
    std::fprintf(stderr, "qordal: %s\n", OutputText(strMessage).c_str());
}

// False when standard output did not take it all (a full disk, a closed pipe).
bool Print(const std::string& str)
{
    return std::fwrite(str.data(), 1, str.size(), stdout) == str.size() && std::fflush(stdout) == 0;
}

// Installed, on the first start: the per-user configuration is made from the packaged example,
// and one line tells where it is. A failure is told; reading the configuration then says more.
void PrepareUserFiles(const CRunOptions& options, const std::string& strProgramPath)
{
    if (options.optConfig)
        return;
    std::string strNotice;
    std::string strError;
    if (!PrepareUserConfig(PathsOfProgram(strProgramPath), strNotice, strError))
        PrintError(strError);
    else if (!strNotice.empty())
        PrintError(strNotice);
}

// --paths: each file, its path and why it is there, TAB-separated, one per line. A path from the
// environment reaches the terminal made safe.
std::string FormatPathList(const CRunOptions& options, const std::string& strProgramPath)
{
    const CPaths paths = PathsOfProgram(strProgramPath);
    std::string str;
    const auto line = [&str](const char* pszFile, const std::string& strPath,
                             const std::string& strWhy) {
        str += std::string(pszFile) + '\t' + OutputText(strPath) + '\t' + OutputText(strWhy) + '\n';
    };
    if (options.optConfig)
        line("configuration", *options.optConfig, "given with --config");
    else
        line("configuration", paths.strConfig, paths.strWhy);
    if (paths.bInstalled)
        line("example", paths.strPackagedConfig, "copied to the configuration on the first start");
    line("log", paths.strLog, paths.strWhy);
    line("history", paths.strStateFolder + "/qordal.db", "beside the log");
    line("download", paths.strTemp, "names the download's file, which has no name, in its folder");
    CSettings::SetRegistryKey("Brennock");
    line("settings", CSettings::FileName(), "where Qt keeps the user's settings");
    return str;
}

int ExitStatus(int nStatus)
{
    return g_nSignal != 0 ? EXIT_SIGNAL_BASE + g_nSignal : nStatus;
}

// --history: the recorded runs, oldest first, written out in pieces as they are read.
int PrintHistory(const CRunOptions& options, const std::string& strDbPath)
{
    std::string strOutput;
    bool bWritten = true;
    std::int64_t nSkipped = 0;
    std::string strError;
    const bool bRead = ReadHistory(
        strDbPath, options.historyFilter,
        [&](const CHistoryRun& run) {
            strOutput += FormatHistoryRun(run, options.format);
            if (strOutput.size() >= (1u << 20)) {
                bWritten = Print(strOutput);
                strOutput.clear();
            }
            return bWritten;
        },
        nSkipped, strError);
    if (bWritten)
        bWritten = Print(strOutput);
    if (nSkipped > 0)
        PrintError(std::to_string(nSkipped) + " runs in " + strDbPath +
                   " hold impossible values and were skipped");
    if (!bRead) {
        PrintError(strError);
        return EXIT_MEASUREMENT_FAILED;
    }
    if (!bWritten) {
        PrintError("the history could not be written to standard output");
        return EXIT_MEASUREMENT_FAILED;
    }
    return EXIT_ALL_OK;
}

// --import-log: the log's runs into the history; every line that could not be read named.
int ImportLogFile(const CRunOptions& options, const std::string& strDbPath)
{
    CatchSignals();
    CLogImport result;
    bool bLogFault = false;
    std::string strError;
    if (!ImportLog(options.strImportPath, strDbPath, result, bLogFault, strError, &g_bAbort)) {
        PrintError(strError);
        return ExitStatus(bLogFault ? EXIT_USAGE : EXIT_MEASUREMENT_FAILED);
    }
    // The first hundred bad lines by number; a log of nothing but those says enough by then.
    constexpr size_t LINES_NAMED = 100;
    const std::string strLog = MessageText(options.strImportPath);
    for (size_t i = 0; i < result.badLines.size() && i < LINES_NAMED; ++i)
        PrintError(strLog + " line " + std::to_string(result.badLines[i]) +
                   ": cannot be read as a line of the results log");
    if (result.badLines.size() > LINES_NAMED)
        PrintError(strLog + ": " + std::to_string(result.badLines.size() - LINES_NAMED) +
                   " more lines not read");
    const bool bPrinted = Print(
        std::to_string(result.nBlocks) + " runs in " + strLog + ", " +
        std::to_string(result.nAdded) + " added to the history " + strDbPath + ", " +
        std::to_string(result.nBlocks - result.nAdded - result.nBadBlocks) + " already there" +
        (result.badLines.empty() ? std::string()
                                 : ", " + std::to_string(result.nBadBlocks) +
                                       " left out for lines that could not be read (" +
                                       std::to_string(result.badLines.size()) + " lines)") +
        "\n");
    return result.badLines.empty() && bPrinted ? EXIT_ALL_OK : EXIT_MEASUREMENT_FAILED;
}

} // namespace

int CommandLineMain(const QStringList& args, const std::string& strProgramPath,
                    const DialUpControlFactory& makeControl)
{
    const CRunOptions options = ParseRunOptions(args);
    switch (options.mode) {
    case CRunOptions::EMode::UsageError:
        PrintError(options.strError);
        return EXIT_USAGE;
    case CRunOptions::EMode::Help:
        return Print(options.strHelp) ? EXIT_ALL_OK : EXIT_MEASUREMENT_FAILED;
    case CRunOptions::EMode::Version:
        return Print("qordal " QORDAL_VERSION_TEXT "\n") ? EXIT_ALL_OK : EXIT_MEASUREMENT_FAILED;
    case CRunOptions::EMode::CsvHeader:
        return Print(CsvHeaderLine()) ? EXIT_ALL_OK : EXIT_MEASUREMENT_FAILED;
    case CRunOptions::EMode::Paths:
        return Print(FormatPathList(options, strProgramPath)) ? EXIT_ALL_OK
                                                              : EXIT_MEASUREMENT_FAILED;
    case CRunOptions::EMode::List: {
        PrepareUserFiles(options, strProgramPath);
        CIspConfig config;
        std::string strPath;
        std::string strError;
        if (!LoadRunConfig(options, strProgramPath, config, strPath, strError)) {
            PrintError(strError);
            return EXIT_USAGE;
        }
        return Print(FormatSectionList(config, options.format)) ? EXIT_ALL_OK
                                                                : EXIT_MEASUREMENT_FAILED;
    }
    case CRunOptions::EMode::History:
        return PrintHistory(options, HistoryPathForLog(LogPathForProgram(strProgramPath)));
    case CRunOptions::EMode::ImportLog:
        return ImportLogFile(options, HistoryPathForLog(LogPathForProgram(strProgramPath)));
    case CRunOptions::EMode::Run:
        break;
    }

    PrepareUserFiles(options, strProgramPath);
    // From here on a signal cancels, whatever is under way (the phone book read included).
    CatchSignals();
    if (!InternetStartup()) {
        PrintError(LoadString(IDS_SOCKETS_INIT_FAILED));
        return EXIT_MEASUREMENT_FAILED;
    }
    CSettings::SetRegistryKey("Brennock");
    CSleepWaiter waiter(&g_bAbort);
    const std::unique_ptr<IDialUpControl> pControl = makeControl(waiter);

    CRunPlan plan;
    std::string strError;
    if (!PlanRun(options, strProgramPath, *pControl, waiter, plan, strError)) {
        if (g_nSignal == 0)
            PrintError(strError);
        InternetCleanup();
        return ExitStatus(EXIT_USAGE);
    }

    CIcmpPinger pinger(&g_bAbort);
    CTerminalEvents events(stderr, ::isatty(STDERR_FILENO) == 1);
    const CRunReport report = RunMeasurements(plan, pinger, *pControl, waiter, events, g_bAbort);
    events.EndProgress();

    int nStatus = report.AllOk() ? EXIT_ALL_OK : EXIT_MEASUREMENT_FAILED;
    for (const CRunMeasurement& m : report.measurements)
        if (m.Status() == EMeasurementStatus::Error)
            PrintError(std::string(RowName(m.nRow)) + ": " + m.Error());

    std::string strOutput;
    switch (plan.format) {
    case EOutputFormat::Text:
        strOutput = report.strResults;
        break;
    case EOutputFormat::Json:
        strOutput = FormatRunJson(report);
        break;
    case EOutputFormat::Csv:
        strOutput = FormatRunCsv(report);
        break;
    case EOutputFormat::OpenMetrics:
        strOutput = FormatRunMetrics(report);
        break;
    }
    if (!Print(strOutput)) {
        PrintError("the results could not be written to standard output");
        nStatus = EXIT_MEASUREMENT_FAILED;
    }

    // Every run is recorded, before its log block. A cancelled run too: the wait for another
    // run's lock is not cut short by the signal that cancelled it.
    if (plan.bHistory) {
        std::string strHistoryError;
        if (!RecordRun(plan.strHistoryPath, report, ERunOrigin::CommandLine, strHistoryError)) {
            PrintError(strHistoryError);
            nStatus = EXIT_MEASUREMENT_FAILED;
        }
    }

    // As after Start: a run with result lines appends its block, a cancelled one too; one
    // without any leaves the log alone.
    if (plan.bLog && !report.strResults.empty()) {
        std::string strLogError;
        if (!AppendRunToLog(plan.strLogPath, report.strResults, strLogError)) {
            PrintError(strLogError);
            nStatus = EXIT_MEASUREMENT_FAILED;
        }
    }

    // Prometheus: the metrics to a file and to a Pushgateway once the results are out and
    // logged, so that a collector or gateway at fault costs none of them.
    if (options.optMetricsFile || options.optPushUrl) {
        const std::string strMetrics = FormatRunMetrics(report);
        std::string strMetricsError;
        if (options.optMetricsFile &&
            !ReplaceFile(*options.optMetricsFile, strMetrics, strMetricsError)) {
            PrintError("--metrics-file: " + strMetricsError);
            nStatus = EXIT_MEASUREMENT_FAILED;
        }
        // A signal ends the push before it starts: the run was stopped.
        if (options.optPushUrl && g_nSignal == 0) {
            const std::string strInstance =
                options.optInstance.value_or(QSysInfo::machineHostName().toStdString());
            if (!PushMetrics(*options.optPushUrl, strInstance, strMetrics, g_bAbort,
                             strMetricsError)) {
                if (g_nSignal == 0)
                    PrintError("--push-metrics: " + strMetricsError);
                nStatus = EXIT_MEASUREMENT_FAILED;
            }
        }
    }
    InternetCleanup();
    return ExitStatus(nStatus);
}
