#include "core/update/RestartProtocol.h"

#include "core/platform/Process.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

ERestartStep RestartStepOf(const CArguments& args)
{
    if (args.size() != 4)
        return ERestartStep::None;
    if (args[1] == "RESTART1")
        return ERestartStep::Step1;
    if (args[1] == "RESTART2")
        return ERestartStep::Step2;
    return ERestartStep::None;
}

CArguments Restart1Arguments(const std::string& strBasePath, DWORD nProcessId,
                             const std::string& strProgramPath)
{
    return {strBasePath + "new", "RESTART1", std::to_string(nProcessId), strProgramPath};
}

CArguments Restart2Arguments(const std::string& strProgramPath, DWORD nProcessId,
                             const std::string& strNewPath)
{
    return {strProgramPath, "RESTART2", std::to_string(nProcessId), strNewPath};
}

DWORD ParseProcessId(const std::string& strText)
{
    errno = 0;
    const long long nValue = std::strtoll(strText.c_str(), nullptr, 10);
    if (errno != 0 || nValue <= 0 || nValue > INT_MAX)
        return 0;
    return static_cast<DWORD>(nValue);
}

void RunRestartStep1(const CArguments& args)
{
    WaitForProcess(ParseProcessId(args[2]));
    // Neither result is looked at: when the copy failed, step 2 runs the old program, which
    // still removes the new copy. What is copied is the file running here, the one the update
    // checked, not whatever bears its name by now.
    CopyFileReplacing("/proc/self/exe", args[3]);
    CreateProcess(Restart2Arguments(args[3], GetCurrentProcessId(), args[0]));
}

void RunRestartStep2(const CArguments& args)
{
    WaitForProcess(ParseProcessId(args[2]));
    DeleteFile(args[3]);
}
