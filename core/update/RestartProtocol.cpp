#include "core/update/RestartProtocol.h"

#include "core/platform/Process.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

ERestartStep RestartStepOf(const CQordalCommandLine& args)
{
    if (args.GetSize() != 4)
        return ERestartStep::None;
    if (args[1] == "RESTART1")
        return ERestartStep::Step1;
    if (args[1] == "RESTART2")
        return ERestartStep::Step2;
    return ERestartStep::None;
}

std::string Restart1CommandLine(const std::string& strBasePath, DWORD nProcessId,
                                const std::string& strProgramPath)
{
    return CQordalCommandLine::Quote(strBasePath + "new") + " RESTART1 " +
           std::to_string(nProcessId) + " " + CQordalCommandLine::Quote(strProgramPath);
}

std::string Restart2CommandLine(const std::string& strProgramPath, DWORD nProcessId,
                                const std::string& strNewPath)
{
    return CQordalCommandLine::Quote(strProgramPath) + " RESTART2 " + std::to_string(nProcessId) +
           " " + CQordalCommandLine::Quote(strNewPath);
}

DWORD ParseProcessId(const std::string& strText)
{
    errno = 0;
    const long long nValue = std::strtoll(strText.c_str(), nullptr, 10);
    if (errno != 0 || nValue <= 0 || nValue > INT_MAX)
        return 0;
    return static_cast<DWORD>(nValue);
}

bool LaunchCommandLine(const std::string& strCommandLine)
{
    return CreateProcess(CQordalCommandLine(strCommandLine).Tokens());
}

void RunRestartStep1(const CQordalCommandLine& args)
{
    WaitForProcess(ParseProcessId(args[2]));
    // Neither result is looked at: when the copy failed, step 2 runs the old program, which
    // still removes the new copy. What is copied is the file running here, the one the update
    // checked, not whatever bears its name by now.
    CopyFileReplacing("/proc/self/exe", args[3]);
    LaunchCommandLine(Restart2CommandLine(args[3], GetCurrentProcessId(), args[0]));
}

void RunRestartStep2(const CQordalCommandLine& args)
{
    WaitForProcess(ParseProcessId(args[2]));
    DeleteFile(args[3]);
}
