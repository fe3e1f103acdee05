#include "core/output/ResultsLog.h"

#include "core/output/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string FormatLogDateLine(const std::tm& localTime)
{
    char szLine[64];
    const size_t n = std::strftime(szLine, sizeof szLine, "%d/%m/%Y %H:%M\n", &localTime);
    return std::string(szLine, n);
}

bool AppendLogBlock(const std::string& strPath, const std::string& strDateLine,
                    const std::string& strResults, std::string& strError)
{
    const auto fail = [&](const std::string& strWhy) {
        strError = "Cannot write " + strPath + ": " + strWhy;
        return false;
    };
    // O_NOFOLLOW: a symbolic link in the file's place is refused (ELOOP) rather than followed;
    // O_NONBLOCK: a FIFO there opens at once or fails, never waits for a reader.
    int fd;
    do
        fd = ::open(strPath.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        // ENXIO: a FIFO without a reader, or a socket.
        return fail(errno == ELOOP   ? "it is a symbolic link; nothing was written"
                    : errno == ENXIO ? "it is not a regular file; nothing was written"
                                     : std::strerror(errno));
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        const int nError = errno;
        ::close(fd);
        return fail(std::strerror(nError));
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return fail(S_ISREG(st.st_mode) ? "it has other names (a hard link); nothing was written"
                                        : "it is not a regular file; nothing was written");
    }
    if (const int nError = WriteAll(fd, strDateLine + strResults + "\n"); nError != 0) {
        ::close(fd);
        return fail(std::strerror(nError));
    }
    if (::close(fd) != 0)
        return fail(std::strerror(errno));
    return true;
}
