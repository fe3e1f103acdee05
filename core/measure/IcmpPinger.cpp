#include "core/measure/IcmpPinger.h"

#include "core/platform/LastError.h"

#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr unsigned char ECHO_FILL = 0x45;

// The socket kind this process may open, found by the first request that needs it: a process
// that never pings (the restart steps, --help) opens no ICMP socket.
std::mutex g_kindMutex;
std::optional<EIcmpSocketKind> g_socketKind;

} // namespace

void CIcmpPinger::Load()
{
    const std::lock_guard<std::mutex> lock(g_kindMutex);
    g_socketKind = IcmpProbeSocketKind();
}

void CIcmpPinger::Unload()
{
    const std::lock_guard<std::mutex> lock(g_kindMutex);
    g_socketKind = EIcmpSocketKind::None;
}

EIcmpSocketKind CIcmpPinger::SocketKind()
{
    const std::lock_guard<std::mutex> lock(g_kindMutex);
    if (!g_socketKind)
        g_socketKind = IcmpProbeSocketKind();
    return *g_socketKind;
}

bool CIcmpPinger::CanSend(const char* pszHost, std::string& strWhyNot)
{
    if (SocketKind() == EIcmpSocketKind::None) {
        // Both kinds were refused: the datagram socket with EACCES, the raw one
        // with EPERM.
        strWhyNot = "cannot open an ICMP socket: net.ipv4.ping_group_range does not cover this "
                    "user's groups and the program lacks CAP_NET_RAW; widen the range (sysctl "
                    "net.ipv4.ping_group_range=\"0 2147483647\") or give the program the "
                    "capability (setcap cap_net_raw+ep on it)";
        return false;
    }
    std::uint32_t nAddress = 0;
    std::string strReason;
    if (!InetAddr(pszHost, nAddress) && !GetHostByName(pszHost, nAddress, &strReason)) {
        strWhyNot = std::string("cannot resolve ") + pszHost + ": " + strReason;
        return false;
    }
    return true;
}

bool CIcmpPinger::Ping(const char* pszHost, PingReply& reply, unsigned char nTtl,
                       unsigned long nTimeoutMs, unsigned char nDataSize, unsigned char nTos,
                       bool bDontFragment)
{
    const EIcmpSocketKind kind = SocketKind();
    if (kind == EIcmpSocketKind::None) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::uint32_t nAddress = 0;
    if (!InetAddr(pszHost, nAddress) && !GetHostByName(pszHost, nAddress))
        return false;

    HICMP hIcmp = IcmpCreateFile(kind);
    if (!hIcmp)
        return false;

    IP_OPTION_INFORMATION options;
    options.Ttl = nTtl;
    options.Tos = nTos;
    options.Flags = bDontFragment ? IP_FLAG_DF : 0;
    const std::vector<unsigned char> request(nDataSize, ECHO_FILL);
    ICMP_ECHO_REPLY echo;
    bool bOk = IcmpSendEcho(hIcmp, nAddress, request.data(), nDataSize, &options, echo,
                            static_cast<DWORD>(nTimeoutMs), m_pAbort) == 1;
    if (bOk) {
        for (unsigned char byte : echo.Data) {
            if (byte != ECHO_FILL) {
                SetLastError(ERROR_UNEXP_NET_ERR);
                bOk = false;
                break;
            }
        }
    }
    IcmpCloseHandle(hIcmp);

    if (bOk) {
        reply.Address = echo.Address;
        reply.RoundTripTime = echo.RoundTripTime;
        reply.dblRoundTripTime = echo.dblRoundTripTime;
        reply.Status = echo.Status;
    }
    return bOk;
}
