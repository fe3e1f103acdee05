#pragma once

#include "core/platform/Types.h"
#include "core/update/QordalCommandLine.h"

#include <string>

// The hand-over of a self-update through three processes:
//   step 0, the old program:  launches step 1 with its own ID, then ends;
//   step 1, "<base>new" RESTART1 <old ID> "<program>": waits for step 0, copies itself over the
//           program, launches step 2 with its own ID and ends without a window;
//   step 2, "<program>" RESTART2 <step 1 ID> "<base>new": waits for step 1, deletes the copy
//           and starts normally.
// Both paths are quoted, so folders with blanks keep the four tokens.

enum class ERestartStep { None, Step1, Step2 };

// Which step a command line asks for: exactly four tokens with "RESTART1" or "RESTART2" (case
// matters) as the second; anything else is a normal start.
ERestartStep RestartStepOf(const CQordalCommandLine& args);

std::string Restart1CommandLine(const std::string& strBasePath, DWORD nProcessId,
                                const std::string& strProgramPath);
std::string Restart2CommandLine(const std::string& strProgramPath, DWORD nProcessId,
                                const std::string& strNewPath);

// The process ID of a restart command line: the leading decimal digits of strText, 0 when there
// are none or they name no possible process.
DWORD ParseProcessId(const std::string& strText);

// Starts the program a command line names, with the line's tokens as its arguments.
bool LaunchCommandLine(const std::string& strCommandLine);

void RunRestartStep1(const CQordalCommandLine& args);
void RunRestartStep2(const CQordalCommandLine& args);
