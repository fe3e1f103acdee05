/*
 * Builds a network namespace on a helper thread and lets a test's thread enter it and leave it
 * again. CPrivateNetns unshares on that thread, brings up the loopback, writes the ping sysctls,
 * and keeps the namespace open through a descriptor. CNetnsScope saves the calling thread's
 * current namespace, switches into the private one with setns, and switches back when it is
 * destroyed. The scope needs its CPrivateNetns to stay alive while it exists.
 */
#include "support/PrivateNetns.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Success means at least one byte was written.
bool WriteProc(const char* pszPath, const char* pszValue)
{
    const int fd = ::open(pszPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool bOk = ::write(fd, pszValue, std::strlen(pszValue)) > 0;
    ::close(fd);
    return bOk;
}

bool LoopbackUp()
{
    // The socket only serves as a handle for the interface ioctls.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Zero-initialising keeps the name null-terminated after strncpy.
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool bOk = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // Reads the current flags first, so that adding IFF_UP keeps the others.
    request.ifr_flags |= IFF_UP;
    bOk = bOk && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return bOk;
}

} // namespace

CPrivateNetns::CPrivateNetns(bool bIgnoreEcho)
{
    // A helper thread makes the namespace, so the test's own threads stay where they are; the
    // descriptor keeps the namespace alive after the thread has ended.
    std::thread maker([this, bIgnoreEcho] {
        if (::unshare(CLONE_NEWNET) != 0) {
            m_strWhyNot = std::string("cannot create a network namespace: ") + std::strerror(errno);
            return;
        }
        if (!LoopbackUp()) {
            m_strWhyNot = "cannot bring up the namespace's loopback";
            return;
        }
        // Sysctls under /proc/sys/net belong to the namespace of the thread that opens them.
        if (!WriteProc("/proc/sys/net/ipv4/ping_group_range", "0 2147483647") ||
            (bIgnoreEcho && (!WriteProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1") ||
                             !WriteProc("/proc/sys/net/ipv6/icmp/echo_ignore_all", "1")))) {
            m_strWhyNot = "cannot set the namespace's sysctls";
            return;
        }
        // thread-self is the helper thread, which now sits in the new namespace.
        m_fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            m_strWhyNot = "cannot open the namespace";
    });
    // The join makes m_fd and m_strWhyNot final before the constructor returns.
    maker.join();
}

CPrivateNetns::~CPrivateNetns()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

CNetnsScope::CNetnsScope(const CPrivateNetns& netns)
{
    m_fdOriginal = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    // setns is tried only once the original namespace is held open, so the destructor can always
    // switch back.
    m_bEntered = m_fdOriginal >= 0 && netns.IsValid() && ::setns(netns.Fd(), CLONE_NEWNET) == 0;
}

CNetnsScope::~CNetnsScope()
{
    // Switches back only if the thread actually entered the namespace.
    if (m_bEntered)
        ::setns(m_fdOriginal, CLONE_NEWNET);
    if (m_fdOriginal >= 0)
        ::close(m_fdOriginal);
}
