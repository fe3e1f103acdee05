#pragma once

#include "cli/RunOptions.h"
#include "mainwnd/IspConfig.h"

#include <string>

class IDialUpControl;
class IWaiter;

// A command-line run as Start would make it: the options over the remembered settings, the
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
    // Auto dialup: each target's ping row first brings its connection up.
    bool bDial = false;
    std::string strBezeqEntry;
    std::string strIspEntry;
    bool bLog = true;
    std::string strLogPath;
    std::string strTempPath;
    EOutputFormat format = EOutputFormat::Text;
    // Go on after a failed measurement instead of skipping the rows after it.
    bool bKeepGoing = false;
    // A measurement that takes longer ends as an error; 0: no limit.
    int nMaxSeconds = 0;

    bool HasRow(int nRow) const { return (nRows >> nRow) & 1u; }
};

// Reads the configuration the options name (--config, else the one beside the program) into
// config, its path into strPath; false with a one-line message when it cannot be read.
bool LoadRunConfig(const CRunOptions& options, const std::string& strProgramPath,
                   CIspConfig& config, std::string& strPath, std::string& strError);

// False, with a one-line message naming the option, setting or file at fault, when the run
// cannot be made. The phone book (control, waiting through waiter) is read only when a dial is
// wanted. Settings are read through CSettings, so the organization must be set.
bool PlanRun(const CRunOptions& options, const std::string& strProgramPath, IDialUpControl& control,
             IWaiter& waiter, CRunPlan& plan, std::string& strError);
