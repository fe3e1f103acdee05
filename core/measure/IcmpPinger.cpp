/*
 * Sends ICMP echo requests for the ping tests over a socket kind that is probed once per address
 * family and shared by the whole process under a mutex. CanSend checks up front that a name
 * resolves, matches the family of a bound address and has a usable socket kind. Ping resolves
 * again, then opens, binds and closes one handle per request. It accepts a reply only when exactly
 * one came back carrying the fill bytes it sent.
 */
#include "core/measure/IcmpPinger.h"

#include "core/platform/LastError.h"

#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr unsigned char ECHO_FILL = 0x45;

// The socket kinds this process may open (ICMP, ICMPv6), each found by the first request that
// needs it: a process that never pings (the restart steps, --help) opens no ICMP socket.
std::mutex g_kindMutex;
// Index 0 is IPv4 and 1 is IPv6; an empty slot means that family is not yet probed.
std::optional<EIcmpSocketKind> g_socketKind[2];

} // namespace

void CIcmpPinger::Load()
{
    const std::lock_guard<std::mutex> lock(g_kindMutex);
    g_socketKind[0] = IcmpProbeSocketKind(false);
    g_socketKind[1] = IcmpProbeSocketKind(true);
}

void CIcmpPinger::Unload()
{
    const std::lock_guard<std::mutex> lock(g_kindMutex);
    // Set to None rather than emptied, so SocketKind does not probe again until Load is called.
    g_socketKind[0] = g_socketKind[1] = EIcmpSocketKind::None;
}

EIcmpSocketKind CIcmpPinger::SocketKind(bool bIpv6)
{
    const std::lock_guard<std::mutex> lock(g_kindMutex);
    std::optional<EIcmpSocketKind>& kind = g_socketKind[bIpv6 ? 1 : 0];
    if (!kind)
        kind = IcmpProbeSocketKind(bIpv6);
    return *kind;
}

bool CIcmpPinger::CanSend(const char* pszHost, std::string& strWhyNot)
{
    CIpAddress address;
    std::string strReason;
    if (!ResolveAddress(pszHost, m_version, address, &strReason)) {
        strWhyNot = std::string("cannot resolve ") + pszHost +
                    (m_version == EIpVersion::V4   ? " to IPv4"
                     : m_version == EIpVersion::V6 ? " to IPv6"
                                                   : "") +
                    ": " + strReason;
        return false;
    }
    // Only a binding to a specific address has a family that can clash with the target's.
    if (m_binding.bAddress && m_binding.address.bIpv6 != address.bIpv6) {
        strWhyNot = std::string("cannot reach ") + address.Text() + " from " +
                    m_binding.strInterface + ": the two are of different address families";
        return false;
    }
    if (SocketKind(address.bIpv6) == EIcmpSocketKind::None) {
        // Both kinds were refused: the datagram socket with EACCES, the raw one
        // with EPERM.
        strWhyNot = "cannot open an ICMP socket: net.ipv4.ping_group_range does not cover this "
                    "user's groups and the program lacks CAP_NET_RAW; widen the range (sysctl "
                    "net.ipv4.ping_group_range=\"0 2147483647\") or give the program the "
                    "capability (setcap cap_net_raw+ep on it)";
        return false;
    }
    return true;
}

bool CIcmpPinger::Ping(const char* pszHost, PingReply& reply, unsigned char nTtl,
                       unsigned long nTimeoutMs, unsigned char nDataSize, unsigned char nTos,
                       bool bDontFragment)
{
    CIpAddress address;
    const bool bResolved = ResolveAddress(pszHost, m_version, address);
    const EIcmpSocketKind kind = SocketKind(address.bIpv6);
    // This is checked before resolution, so a process with no socket reports ERROR_FILE_NOT_FOUND
    // even for a name that does not resolve.
    if (kind == EIcmpSocketKind::None) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (!bResolved)
        return false;

    HICMP hIcmp = IcmpCreateFile(kind, address.bIpv6);
    if (!hIcmp)
        return false;
    // A failed bind closes the handle here, because the common close below is never reached on
    // this path.
    if (!IcmpBind(hIcmp, m_binding)) {
        IcmpCloseHandle(hIcmp);
        return false;
    }

    IP_OPTION_INFORMATION options;
    options.Ttl = nTtl;
    options.Tos = nTos;
    options.Flags = bDontFragment ? IP_FLAG_DF : 0;
    const std::vector<unsigned char> request(nDataSize, ECHO_FILL);
    ICMP_ECHO_REPLY echo;
    // Anything but exactly one reply counts as a failure; m_pAbort can end the wait before
    // nTimeoutMs.
    bool bOk = IcmpSendEcho(hIcmp, address, request.data(), nDataSize, &options, echo,
                            static_cast<DWORD>(nTimeoutMs), m_pAbort) == 1;
    if (bOk) {
        // A reply whose data differs from the ECHO_FILL bytes sent is rejected with
        // ERROR_UNEXP_NET_ERR.
        for (unsigned char byte : echo.Data) {
            if (byte != ECHO_FILL) {
                SetLastError(ERROR_UNEXP_NET_ERR);
                bOk = false;
                break;
            }
        }
    }
    IcmpCloseHandle(hIcmp);

    // reply is written only on success, so on false the caller's copy stays as it was.
    if (bOk) {
        reply.RoundTripTime = echo.RoundTripTime;
        reply.dblRoundTripTime = echo.dblRoundTripTime;
        reply.Status = echo.Status;
        reply.strAddress = echo.Address.Text();
    }
    return bOk;
}
