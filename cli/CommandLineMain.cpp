#include "cli/CommandLineMain.h"

#include "cli/PlanRun.h"
#include "cli/RunOptions.h"
#include "cli/TerminalEvents.h"
#include "core/config/Paths.h"
#include "core/config/Settings.h"
#include "core/measure/IcmpPinger.h"
#include "core/output/OutputText.h"
#include "core/output/ResultsLog.h"
#include "core/platform/DialUpControl.h"
#include "core/platform/Internet.h"
#include "core/platform/Waiter.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "core/run/Run.h"
#include "core/run/RunReport.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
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
    InternetCleanup();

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
    }
    if (!Print(strOutput)) {
        PrintError("the results could not be written to standard output");
        nStatus = EXIT_MEASUREMENT_FAILED;
    }

    // As after Start: a run with result lines appends its block, a cancelled one too; one
    // without any leaves the log alone.
    if (plan.bLog && !report.strResults.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm localTime{};
        localtime_r(&now, &localTime);
        std::string strLogError;
        if (!AppendLogBlock(plan.strLogPath, FormatLogDateLine(localTime), report.strResults,
                            strLogError)) {
            PrintError(strLogError);
            nStatus = EXIT_MEASUREMENT_FAILED;
        }
    }
    return ExitStatus(nStatus);
}
