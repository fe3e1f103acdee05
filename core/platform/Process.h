#pragma once

#include "core/platform/Types.h"

#include <string>
#include <vector>

// Processes and files as the restart steps of a self-update need them.

// The calling process's ID.
DWORD GetCurrentProcessId();

// Absolute path of the running executable (empty when the system does not tell).
std::string GetModuleFileName();

// Starts argv[0] with the given arguments, the caller's environment and working directory, and
// no descriptors beyond the standard three. The new process is not waited for; false when it
// could not be started.
bool CreateProcess(const std::vector<std::string>& args);

// Blocks until the process nProcessId has ended, without a time limit. False, without waiting,
// when there is no such process (it has already ended, or the ID is not valid).
bool WaitForProcess(DWORD nProcessId);

// Copies strSource onto strTarget so that no reader ever sees a half-written file: the copy is
// written under a temporary name in the target's folder and then renamed over the target. The
// result keeps the target's permission bits, or the source's when there was no target.
bool CopyFileReplacing(const std::string& strSource, const std::string& strTarget);

// Removes the file; false when it could not be removed (a missing file included).
bool DeleteFile(const std::string& strPath);

// The machine's hardware name as `uname -m` prints it ("x86_64"); empty when the system does
// not tell.
std::string GetMachineName();
