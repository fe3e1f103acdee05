#pragma once

#include "core/platform/Types.h"

#include <string>
#include <vector>

// The hand-over of a self-update through three processes:
//   step 0, the old program:  launches step 1 with its own ID, then ends;
//   step 1, "<base>new" RESTART1 <old ID> "<program>": waits for step 0, copies itself over the
//           program, launches step 2 with its own ID and ends without a window;
//   step 2, "<program>" RESTART2 <step 1 ID> "<base>new": waits for step 1, deletes the copy
//           and starts normally.
// Each step gets these as its argument vector, so paths with blanks or quotes stay whole.

// The process's arguments: the running program's absolute path, then argv[1..argc-1].
using CArguments = std::vector<std::string>;

enum class ERestartStep { None, Step1, Step2 };

// Which step the arguments ask for: exactly four, with "RESTART1" or "RESTART2" (case matters)
// as the second; anything else is a normal start.
ERestartStep RestartStepOf(const CArguments& args);

CArguments Restart1Arguments(const std::string& strBasePath, DWORD nProcessId,
                             const std::string& strProgramPath);
CArguments Restart2Arguments(const std::string& strProgramPath, DWORD nProcessId,
                             const std::string& strNewPath);

// The process ID of a restart step's arguments: the leading decimal digits of strText, 0 when
// there are none or they name no possible process.
DWORD ParseProcessId(const std::string& strText);

void RunRestartStep1(const CArguments& args);
void RunRestartStep2(const CArguments& args);
