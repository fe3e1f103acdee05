/*
 * Gives a self-update its process and file steps on Linux: the program's own ID and path, a spawn
 * that passes on only the standard descriptors and default signal handling, a wait for another
 * process to end, and a copy that lands on its target by rename. The wait uses a process
 * descriptor, or polls with kill and /proc where the kernel has none.
 */
#include "core/platform/Process.h"

#include "core/platform/PrivateFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

extern char** environ;

namespace {

bool CopyContents(int fdFrom, int fdTo)
{
    // Reads at most 64 KiB at a time; a short read is enough, since WriteAll puts all n bytes out
    // before the next read.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fdFrom, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!WriteAll(fdTo, buffer, static_cast<size_t>(n)))
            return false;
    }
}

// A process that has ended but was not yet collected by its parent still answers kill(pid, 0);
// its state letter in /proc says it is gone all the same.
bool IsZombie(pid_t pid)
{
    char szPath[64];
    std::snprintf(szPath, sizeof szPath, "/proc/%d/stat", static_cast<int>(pid));
    FILE* pFile = std::fopen(szPath, "r");
    if (!pFile)
        return false;
    char szLine[512] = {};
    const bool bRead = std::fgets(szLine, sizeof szLine, pFile) != nullptr;
    std::fclose(pFile);
    if (!bRead)
        return false;
    // The command name in parentheses may itself hold blanks and parentheses: the state follows
    // the last closing one.
    const char* pClose = nullptr;
    for (const char* p = szLine; *p; ++p)
        if (*p == ')')
            pClose = p;
    // For a line such as "42 (a) b) Z 1" the last ')' is followed by " Z", so the process is a
    // zombie; an unreadable file or a line with no ')' counts as not a zombie.
    return pClose && pClose[1] == ' ' && pClose[2] == 'Z';
}

} // namespace

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(::getpid());
}

std::string GetModuleFileName()
{
    std::string strPath(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", strPath.data(), strPath.size());
    if (n <= 0)
        return std::string();
    strPath.resize(static_cast<size_t>(n));
    return strPath;
}

bool CreateProcess(const std::vector<std::string>& args)
{
    if (args.empty() || args[0].empty())
        return false;
    std::vector<char*> argv;
    for (const std::string& strArg : args)
        argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The new process inherits no descriptors of ours beyond the standard three.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Nor our ignored SIGPIPE or blocked signals.
    sigset_t sigDefault, sigMask;
    sigemptyset(&sigDefault);
    sigaddset(&sigDefault, SIGPIPE);
    sigemptyset(&sigMask);
    posix_spawnattr_setsigdefault(&attr, &sigDefault);
    posix_spawnattr_setsigmask(&attr, &sigMask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    // posix_spawnp searches PATH when argv[0] has no slash, and reports failure as its return
    // value, not through errno.
    const int nError = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return nError == 0;
}

bool WaitForProcess(DWORD nProcessId)
{
    // 0 and values beyond INT_MAX are no valid pid_t; kill with 0 would also address the whole
    // process group.
    if (nProcessId == 0 || nProcessId > static_cast<DWORD>(INT_MAX))
        return false;
    const pid_t pid = static_cast<pid_t>(nProcessId);
    // Waiting for ourselves would never end.
    if (pid == ::getpid())
        return false;

    const int fdProcess = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fdProcess >= 0) {
        pollfd pfd{fdProcess, POLLIN, 0};
        // A process descriptor becomes readable when the process ends, so an untimed poll,
        // restarted after a signal, is the wait.
        while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(fdProcess);
        return true;
    }
    if (errno == ESRCH)
        return false;

    // Kernels before 5.3 have no process descriptors: look for the process until it is gone.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    // EPERM means the process lives but is not ours, so only ESRCH or the zombie state ends the
    // loop, probed every 50 ms.
    while ((::kill(pid, 0) == 0 || errno != ESRCH) && !IsZombie(pid))
        ::usleep(50 * 1000);
    return true;
}

bool CopyFileReplacing(const std::string& strSource, const std::string& strTarget)
{
    const int fdSource = ::open(strSource.c_str(), O_RDONLY | O_CLOEXEC);
    if (fdSource < 0)
        return false;
    struct stat st
    {
    };
    // The mode comes from the target when it exists, from the source otherwise.
    if (::stat(strTarget.c_str(), &st) != 0 && ::fstat(fdSource, &st) != 0) {
        ::close(fdSource);
        return false;
    }
    const mode_t mode = st.st_mode & 07777;

    std::string strTemp = strTarget + ".XXXXXX";
    // The temporary sits beside the target, so the final rename stays within one filesystem and
    // replaces the target in one step.
    const int fdTemp = ::mkostemp(strTemp.data(), O_CLOEXEC);
    if (fdTemp < 0) {
        ::close(fdSource);
        return false;
    }
    bool bOk =
        CopyContents(fdSource, fdTemp) && ::fchmod(fdTemp, mode) == 0 && ::fsync(fdTemp) == 0;
    ::close(fdSource);
    // close runs whatever bOk is, and its result counts too, as a late write error may show up
    // only there.
    bOk = ::close(fdTemp) == 0 && bOk;
    if (bOk)
        bOk = ::rename(strTemp.c_str(), strTarget.c_str()) == 0;
    if (!bOk)
        ::unlink(strTemp.c_str());
    return bOk;
}

bool DeleteFile(const std::string& strPath)
{
    return ::unlink(strPath.c_str()) == 0;
}

std::string GetMachineName()
{
    utsname name{};
    if (::uname(&name) != 0)
        return std::string();
    return name.machine;
}
