#include "core/measure/IcmpPinger.h"

#include "core/platform/LastError.h"

#include <vector>

namespace {

constexpr unsigned char ECHO_FILL = 0x45;

// The process-wide state is found during static initialisation and dropped at exit.
struct CIcmpStartup
{
    CIcmpStartup() { CIcmpPinger::Load(); }
    ~CIcmpStartup() { CIcmpPinger::Unload(); }
} g_icmpStartup;

} // namespace

void CIcmpPinger::Load()
{
    m_nSocketKind = IcmpProbeSocketKind();
}

void CIcmpPinger::Unload()
{
    m_nSocketKind = EIcmpSocketKind::None;
}

bool CIcmpPinger::CanSend(const char* pszHost, std::string& strWhyNot)
{
    if (m_nSocketKind == EIcmpSocketKind::None) {
        // Both kinds were refused at start-up: the datagram socket with EACCES, the raw one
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
    if (m_nSocketKind == EIcmpSocketKind::None) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::uint32_t nAddress = 0;
    if (!InetAddr(pszHost, nAddress) && !GetHostByName(pszHost, nAddress))
        return false;

    HICMP hIcmp = IcmpCreateFile(m_nSocketKind);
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
