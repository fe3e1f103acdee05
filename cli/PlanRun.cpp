#include "cli/PlanRun.h"

#include "core/config/Paths.h"
#include "core/config/Settings.h"
#include "core/history/History.h"
#include "core/measure/DialUp.h"
#include "core/measure/PingMeasurement.h"
#include "core/text/AsciiText.h"

namespace {

bool HasSection(const CIspConfig& config, const std::string& strName)
{
    // The window selects the remembered ISP by its exact name; so does the command line.
    for (const CIspConfig::Section& section : config.m_sections)
        if (section.strName == strName)
            return true;
    return false;
}

// The dial-up connection a target dials: the remembered index into the sorted phone book.
bool ChooseEntry(const std::vector<std::string>& entries, const char* pszSetting,
                 const char* pszTarget, std::string& strEntry, std::string& strError)
{
    if (entries.empty()) {
        strError = "Auto dialup is on, but there is no dial-up connection on this computer to "
                   "dial; give --no-dial to measure over the connection that is up";
        return false;
    }
    const int nIndex = CSettings::GetProfileInt(pszSetting, -1);
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= entries.size()) {
        strError = std::string("Auto dialup is on, but no dial-up connection is chosen for the ") +
                   pszTarget + " target; choose one in the window, or give --no-dial";
        return false;
    }
    strEntry = entries[static_cast<size_t>(nIndex)];
    return true;
}

// The section's name as the file spells the one measured: values are looked up by name
// without case, so the first section of that name gives them.
std::string Spelling(const CIspConfig& config, const std::string& strName)
{
    for (const CIspConfig::Section& section : config.m_sections)
        if (EqualsNoCase(section.strName, strName))
            return section.strName;
    return strName;
}

std::string ConfigName(const CRunOptions& options, const std::string& strPath)
{
    return options.optConfig ? "--config " + QuotedMessageText(strPath)
                             : "the configuration file " + QuotedMessageText(strPath);
}

} // namespace

bool LoadRunConfig(const CRunOptions& options, const std::string& strProgramPath,
                   CIspConfig& config, std::string& strPath, std::string& strError)
{
    strPath = options.optConfig.value_or(PathsOfProgram(strProgramPath).strConfig);
    switch (config.LoadFile(strPath)) {
    case CIspConfig::ELoad::Loaded:
        return true;
    case CIspConfig::ELoad::CannotRead:
        strError = ConfigName(options, strPath) + " cannot be read";
        return false;
    case CIspConfig::ELoad::TooLarge:
        strError = ConfigName(options, strPath) + " is larger than " +
                   std::to_string(CIspConfig::kMaxFileSize >> 20) +
                   " MB, the most the program reads";
        return false;
    }
    return false;
}

std::string LogPathForProgram(const std::string& strProgramPath)
{
    return PathsOfProgram(strProgramPath).strLog;
}

bool PlanRun(const CRunOptions& options, const std::string& strProgramPath, IDialUpControl& control,
             IWaiter& waiter, CRunPlan& plan, std::string& strError)
{
    const CPaths paths = PathsOfProgram(strProgramPath);
    plan.strLogPath = paths.strLog;
    plan.strHistoryPath = HistoryPathForLog(plan.strLogPath);
    plan.bHistory = !options.bNoHistory;
    plan.strTempPath = paths.strTemp;
    plan.bLog = !options.bNoLog;
    plan.format = options.format;
    plan.bKeepGoing = options.bKeepGoing;
    plan.nMaxSeconds = options.nMaxSeconds;

    if (!LoadRunConfig(options, strProgramPath, plan.config, plan.strConfigPath, strError))
        return false;
    const std::string strConfig = ConfigName(options, plan.strConfigPath);

    // Bits above the four rows mean nothing, as in the window.
    plan.nRows = options.optRows.value_or(
        static_cast<unsigned>(CSettings::GetProfileInt("List", 15)) & 0xFu);
    if (plan.nRows == 0) {
        strError = "no measurement is chosen (the remembered list has none); give --rows";
        return false;
    }

    // An installed program's log and download file lie in a per-user folder made on first use.
    if ((plan.bLog || plan.HasRow(ROW_BEZEQ_DOWNLOAD) || plan.HasRow(ROW_ISP_DOWNLOAD)) &&
        !PrepareStateFolder(paths, strError))
        return false;

    if (options.optIsp) {
        plan.strIspSection = *options.optIsp;
        if (!HasSection(plan.config, plan.strIspSection)) {
            strError =
                "--isp: " + strConfig + " has no section " + QuotedMessageText(plan.strIspSection);
            return false;
        }
    } else if (plan.HasRow(ROW_ISP_PING) || plan.HasRow(ROW_ISP_DOWNLOAD)) {
        plan.strIspSection = CSettings::GetProfileString("ISP", "Bezeq");
        if (!HasSection(plan.config, plan.strIspSection)) {
            strError = "the remembered ISP " + QuotedMessageText(plan.strIspSection) +
                       " is no section of " + strConfig + "; give --isp";
            return false;
        }
    }

    plan.strBezeqSection = Spelling(plan.config, "Bezeq");
    if (!plan.strIspSection.empty())
        plan.strIspSection = Spelling(plan.config, plan.strIspSection);
    // The way to the targets given for this run wins over the sections' own.
    for (const std::string& strSection : {plan.strBezeqSection, plan.strIspSection}) {
        if (options.optIpVersion)
            plan.config.OverrideIspValue(strSection, ISP_KEY_IPVERSION, *options.optIpVersion);
        if (options.optDuration)
            plan.config.OverrideIspValue(strSection, ISP_KEY_DURATION,
                                         std::to_string(*options.optDuration));
        if (options.optStreams)
            plan.config.OverrideIspValue(strSection, ISP_KEY_STREAMS,
                                         std::to_string(*options.optStreams));
        if (options.optInterface)
            plan.config.OverrideIspValue(strSection, ISP_KEY_INTERFACE, *options.optInterface);
    }

    if (options.optPingCount) {
        plan.nPingCount = *options.optPingCount;
    } else {
        // The window refuses to start with a count outside its range; so does the command line.
        plan.nPingCount = CSettings::GetProfileInt("Ping", 3);
        if (plan.nPingCount < PING_COUNT_MIN || plan.nPingCount > PING_COUNT_MAX) {
            strError = "the remembered ping count " + std::to_string(plan.nPingCount) +
                       " is not from " + std::to_string(PING_COUNT_MIN) + " to " +
                       std::to_string(PING_COUNT_MAX) + "; give --ping-count";
            return false;
        }
    }

    // As Start: with Auto dialup on, each target with a row to run needs its connection chosen,
    // though only its ping row dials.
    plan.bDial = !options.bNoDial && CSettings::GetProfileInt("AutoDial", 1) != 0;
    if (plan.bDial) {
        const bool bBezeq = plan.HasRow(ROW_BEZEQ_PING) || plan.HasRow(ROW_BEZEQ_DOWNLOAD);
        const bool bIsp = plan.HasRow(ROW_ISP_PING) || plan.HasRow(ROW_ISP_DOWNLOAD);
        const std::vector<std::string> entries = CDialUp(control, waiter).SortedEntries();
        if (bBezeq && !ChooseEntry(entries, "CBezeq", "Bezeq", plan.strBezeqEntry, strError))
            return false;
        if (bIsp && !ChooseEntry(entries, "CISP", "ISP", plan.strIspEntry, strError))
            return false;
    }
    return true;
}
