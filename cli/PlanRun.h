#pragma once

#include "cli/RunOptions.h"
#include "core/run/RunPlan.h"

#include <string>

class IDialUpControl;
class IWaiter;

// Reads the configuration the options name (--config, else the program's own, see Paths.h) into
// config, its path into strPath; false with a one-line message when it cannot be read.
bool LoadRunConfig(const CRunOptions& options, const std::string& strProgramPath,
                   CIspConfig& config, std::string& strPath, std::string& strError);

// The results log of the program at strProgramPath; the history lies beside it.
std::string LogPathForProgram(const std::string& strProgramPath);

// False, with a one-line message naming the option, setting or file at fault, when the run
// cannot be made. The phone book (control, waiting through waiter) is read only when a dial is
// wanted. Settings are read through CSettings, so the organization must be set.
bool PlanRun(const CRunOptions& options, const std::string& strProgramPath, IDialUpControl& control,
             IWaiter& waiter, CRunPlan& plan, std::string& strError);
