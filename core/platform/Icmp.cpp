#include "core/platform/Icmp.h"

#include "core/platform/LastError.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

struct CIcmpHandle
{
    int m_fd = -1;
    bool m_bRaw = false;
    std::uint16_t m_nId = 0; // our identifier; a datagram socket's is set by the kernel
};

namespace {

// Sequence numbers go on across handles, so a late reply to an earlier request never passes
// for the answer to a later one.
std::atomic<std::uint16_t> g_nSequence{0};

// How often a wait that may be ended early looks at its abort flag.
constexpr long kAbortPollMs = 50;

std::uint16_t Checksum(const unsigned char* p, size_t n)
{
    std::uint32_t nSum = 0;
    for (; n > 1; p += 2, n -= 2)
        nSum += static_cast<std::uint32_t>(p[0] << 8 | p[1]);
    if (n == 1)
        nSum += static_cast<std::uint32_t>(p[0] << 8);
    while (nSum >> 16)
        nSum = (nSum & 0xFFFF) + (nSum >> 16);
    return htons(static_cast<std::uint16_t>(~nSum));
}

int OpenSocket(EIcmpSocketKind kind)
{
    return ::socket(AF_INET, (kind == EIcmpSocketKind::Raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC,
                    IPPROTO_ICMP);
}

bool SetOptions(int fd, const IP_OPTION_INFORMATION* pOptions)
{
    if (!pOptions)
        return true;
    const int nTtl = pOptions->Ttl;
    const int nTos = pOptions->Tos;
    // Without an explicit choice Linux sets DF on everything (path MTU discovery).
    const int nPmtu = (pOptions->Flags & IP_FLAG_DF) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    return ::setsockopt(fd, IPPROTO_IP, IP_TTL, &nTtl, sizeof nTtl) == 0 &&
           ::setsockopt(fd, IPPROTO_IP, IP_TOS, &nTos, sizeof nTos) == 0 &&
           ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &nPmtu, sizeof nPmtu) == 0;
}

} // namespace

EIcmpSocketKind IcmpProbeSocketKind()
{
    int fd = OpenSocket(EIcmpSocketKind::Datagram);
    if (fd >= 0) {
        ::close(fd);
        return EIcmpSocketKind::Datagram;
    }
    // EACCES: net.ipv4.ping_group_range does not include any of our groups.
    fd = OpenSocket(EIcmpSocketKind::Raw);
    if (fd >= 0) {
        ::close(fd);
        return EIcmpSocketKind::Raw;
    }
    // EPERM: no CAP_NET_RAW (not root, and the executable has no such file capability).
    return EIcmpSocketKind::None;
}

HICMP IcmpCreateFile(EIcmpSocketKind kind)
{
    if (kind == EIcmpSocketKind::None) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const int fd = OpenSocket(kind);
    if (fd < 0) {
        SetLastError(static_cast<DWORD>(errno));
        return nullptr;
    }
    auto* hIcmp = new CIcmpHandle;
    hIcmp->m_fd = fd;
    hIcmp->m_bRaw = kind == EIcmpSocketKind::Raw;
    // A raw socket sees every ICMP packet of the host: our identifier picks out ours.
    hIcmp->m_nId = static_cast<std::uint16_t>(::getpid() ^ reinterpret_cast<std::uintptr_t>(hIcmp));
    return hIcmp;
}

void IcmpCloseHandle(HICMP hIcmp)
{
    if (!hIcmp)
        return;
    ::close(hIcmp->m_fd);
    delete hIcmp;
}

namespace {

// An echo request with our identifier, nSequence and the data, checksummed (a datagram
// socket's kernel fills in the checksum itself, but a raw socket's does not).
std::vector<unsigned char> EchoRequest(const CIcmpHandle* hIcmp, std::uint16_t nSequence,
                                       const void* pRequestData, WORD nRequestSize)
{
    std::vector<unsigned char> packet(sizeof(icmphdr) + nRequestSize);
    auto* pHeader = reinterpret_cast<icmphdr*>(packet.data());
    pHeader->type = ICMP_ECHO;
    pHeader->code = 0;
    pHeader->un.echo.id = htons(hIcmp->m_nId);
    pHeader->un.echo.sequence = htons(nSequence);
    if (nRequestSize)
        std::memcpy(packet.data() + sizeof(icmphdr), pRequestData, nRequestSize);
    pHeader->checksum = Checksum(packet.data(), packet.size());
    return packet;
}

// The data of a received packet (p, n) when it is the reply to our request nSequence with the
// data sent, else null.
const unsigned char* ReplyData(const CIcmpHandle* hIcmp, const unsigned char* p, size_t n,
                               std::uint16_t nSequence, const void* pRequestData, WORD nRequestSize)
{
    if (hIcmp->m_bRaw) {
        // A raw socket hands over the IP header too.
        if (n < sizeof(iphdr))
            return nullptr;
        const size_t nHeader = static_cast<size_t>(reinterpret_cast<const iphdr*>(p)->ihl) * 4;
        if (nHeader < sizeof(iphdr) || n < nHeader)
            return nullptr;
        p += nHeader;
        n -= nHeader;
    }
    if (n < sizeof(icmphdr))
        return nullptr;
    const auto* pReply = reinterpret_cast<const icmphdr*>(p);
    if (pReply->type != ICMP_ECHOREPLY || ntohs(pReply->un.echo.sequence) != nSequence)
        return nullptr;
    // The kernel delivers to a datagram socket only the replies to its own identifier.
    if (hIcmp->m_bRaw && ntohs(pReply->un.echo.id) != hIcmp->m_nId)
        return nullptr;
    const unsigned char* pData = p + sizeof(icmphdr);
    const size_t nData = n - sizeof(icmphdr);
    if (nData != nRequestSize || (nData && std::memcmp(pData, pRequestData, nData) != 0))
        return nullptr;
    return pData;
}

} // namespace

DWORD IcmpSendEcho(HICMP hIcmp, std::uint32_t nAddress, const void* pRequestData, WORD nRequestSize,
                   const IP_OPTION_INFORMATION* pOptions, ICMP_ECHO_REPLY& reply, DWORD nTimeoutMs,
                   const std::atomic<bool>* pAbort)
{
    if (!hIcmp || !SetOptions(hIcmp->m_fd, pOptions)) {
        SetLastError(IP_GENERAL_FAILURE);
        return 0;
    }
    const std::uint16_t nSequence = g_nSequence.fetch_add(1);
    const std::vector<unsigned char> packet =
        EchoRequest(hIcmp, nSequence, pRequestData, nRequestSize);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = nAddress;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(nTimeoutMs);
    if (::sendto(hIcmp->m_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) < 0) {
        SetLastError(IP_GENERAL_FAILURE);
        return 0;
    }

    std::vector<unsigned char> buffer(65536);
    for (;;) {
        if (pAbort && pAbort->load(std::memory_order_relaxed)) {
            SetLastError(IP_REQ_CANCELLED);
            return 0;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        // Short polls when someone may want the wait ended.
        auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        if (pAbort)
            nLeft = std::min<decltype(nLeft)>(nLeft, kAbortPollMs);
        pollfd pfd{hIcmp->m_fd, POLLIN, 0};
        const int nReady = ::poll(&pfd, 1, static_cast<int>(nLeft));
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady < 0)
            break;
        if (nReady == 0)
            continue;
        sockaddr_in from{};
        socklen_t nFromSize = sizeof from;
        const ssize_t nReceived = ::recvfrom(hIcmp->m_fd, buffer.data(), buffer.size(), 0,
                                             reinterpret_cast<sockaddr*>(&from), &nFromSize);
        if (nReceived < 0) {
            if (errno == EINTR)
                continue;
            // An ICMP error for our request (unreachable, TTL exceeded) ends a datagram socket's
            // wait this way.
            SetLastError(IP_GENERAL_FAILURE);
            return 0;
        }
        const unsigned char* pData = ReplyData(hIcmp, buffer.data(), static_cast<size_t>(nReceived),
                                               nSequence, pRequestData, nRequestSize);
        if (!pData)
            continue;

        reply.Address = from.sin_addr.s_addr;
        reply.Status = 0;
        const std::chrono::duration<double, std::milli> roundTrip =
            std::chrono::steady_clock::now() - start;
        reply.dblRoundTripTime = roundTrip.count();
        reply.RoundTripTime = static_cast<std::uint32_t>(roundTrip.count());
        reply.Data.assign(pData, pData + nRequestSize);
        return 1;
    }
    SetLastError(IP_REQ_TIMED_OUT);
    return 0;
}

bool InetAddr(const char* pszHost, std::uint32_t& nAddress)
{
    in_addr address{};
    if (!pszHost || ::inet_pton(AF_INET, pszHost, &address) != 1)
        return false;
    nAddress = address.s_addr;
    return true;
}

bool GetHostByName(const char* pszHost, std::uint32_t& nAddress, std::string* pstrReason)
{
    if (!pszHost)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* pResult = nullptr;
    const int nError = ::getaddrinfo(pszHost, nullptr, &hints, &pResult);
    if (nError != 0 || !pResult) {
        if (pstrReason)
            *pstrReason = nError == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(nError);
        return false;
    }
    nAddress = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(pResult);
    return true;
}
