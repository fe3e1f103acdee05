/*
 * Sends ICMP echo requests over Linux sockets and waits for the matching reply, behind a handle
 * interface of IcmpCreateFile, IcmpSendEcho and IcmpCloseHandle. IcmpProbeSocketKind finds which
 * socket kind this process may open, trying an unprivileged datagram socket first and then a raw
 * one. A CIcmpHandle holds the socket, its family and its identifier. IcmpSendEcho sets options,
 * sends one request with a process-wide sequence number, then polls until a reply with that
 * sequence, identifier and data arrives, the deadline passes or the abort flag is seen.
 * ResolveAddress, FindBinding and IcmpBind turn host and interface text into addresses and bind a
 * handle to them.
 */
#include "core/platform/Icmp.h"

#include "core/platform/LastError.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Reached through the HICMP that IcmpCreateFile returns, and freed together with its socket by
// IcmpCloseHandle.
struct CIcmpHandle
{
    int m_fd = -1;
    bool m_bRaw = false;
    bool m_bIpv6 = false;
    std::uint16_t m_nId = 0; // our identifier; a datagram socket's is set by the kernel
};

namespace {

// Sequence numbers go on across handles, so a late reply to an earlier request never passes
// for the answer to a later one.
std::atomic<std::uint16_t> g_nSequence{0};

// How often a wait that may be ended early looks at its abort flag.
constexpr long kAbortPollMs = 50;

// The Internet checksum: sums 16-bit big-endian words, pads an odd last byte with zero, folds
// carries back into 16 bits and returns the complement in network order. The checksum field must
// be zero while it is summed, which the zero-filled packet in EchoRequest ensures.
std::uint16_t Checksum(const unsigned char* p, size_t n)
{
    std::uint32_t nSum = 0;
    for (; n > 1; p += 2, n -= 2)
        nSum += static_cast<std::uint32_t>(p[0] << 8 | p[1]);
    if (n == 1)
        nSum += static_cast<std::uint32_t>(p[0] << 8);
    // Folding repeats because one fold can carry again: 0x1FFFF becomes 0x10000, then 0x0001.
    while (nSum >> 16)
        nSum = (nSum & 0xFFFF) + (nSum >> 16);
    return htons(static_cast<std::uint16_t>(~nSum));
}

int OpenSocket(EIcmpSocketKind kind, bool bIpv6)
{
    return ::socket(bIpv6 ? AF_INET6 : AF_INET,
                    (kind == EIcmpSocketKind::Raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC,
                    bIpv6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
}

// A null pOptions leaves the socket as it is, including any options an earlier call set, since
// they stay on the socket.
bool SetOptions(int fd, bool bIpv6, const IP_OPTION_INFORMATION* pOptions)
{
    if (!pOptions)
        return true;
    const int nTtl = pOptions->Ttl;
    const int nTos = pOptions->Tos;
    // Without an explicit choice Linux sets DF on everything (path MTU discovery); IPv6 routers
    // never fragment, so there it only decides whether the sender may.
    if (bIpv6) {
        const int nPmtu =
            (pOptions->Flags & IP_FLAG_DF) ? int{IPV6_PMTUDISC_DO} : int{IPV6_PMTUDISC_DONT};
        return ::setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &nTtl, sizeof nTtl) == 0 &&
               ::setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &nTos, sizeof nTos) == 0 &&
               ::setsockopt(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &nPmtu, sizeof nPmtu) == 0;
    }
    const int nPmtu = (pOptions->Flags & IP_FLAG_DF) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    return ::setsockopt(fd, IPPROTO_IP, IP_TTL, &nTtl, sizeof nTtl) == 0 &&
           ::setsockopt(fd, IPPROTO_IP, IP_TOS, &nTos, sizeof nTos) == 0 &&
           ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &nPmtu, sizeof nPmtu) == 0;
}

} // namespace

std::string CIpAddress::Text() const
{
    char szText[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(bIpv6 ? AF_INET6 : AF_INET, abBytes, szText, sizeof szText);
    return szText;
}

// Each test socket is closed at once, so the answer reflects only what was permitted when this
// call ran.
EIcmpSocketKind IcmpProbeSocketKind(bool bIpv6)
{
    int fd = OpenSocket(EIcmpSocketKind::Datagram, bIpv6);
    if (fd >= 0) {
        ::close(fd);
        return EIcmpSocketKind::Datagram;
    }
    // EACCES: net.ipv4.ping_group_range does not include any of our groups.
    fd = OpenSocket(EIcmpSocketKind::Raw, bIpv6);
    if (fd >= 0) {
        ::close(fd);
        return EIcmpSocketKind::Raw;
    }
    // EPERM: no CAP_NET_RAW (not root, and the executable has no such file capability).
    return EIcmpSocketKind::None;
}

HICMP IcmpCreateFile(EIcmpSocketKind kind, bool bIpv6)
{
    // None gives no handle with ERROR_FILE_NOT_FOUND as the last error; a failed socket call
    // leaves its errno there instead.
    if (kind == EIcmpSocketKind::None) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const int fd = OpenSocket(kind, bIpv6);
    if (fd < 0) {
        SetLastError(static_cast<DWORD>(errno));
        return nullptr;
    }
    auto* hIcmp = new CIcmpHandle;
    hIcmp->m_fd = fd;
    hIcmp->m_bRaw = kind == EIcmpSocketKind::Raw;
    hIcmp->m_bIpv6 = bIpv6;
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
// socket's kernel fills in the checksum itself, but a raw socket's does not; for ICMPv6 the
// kernel always does, as the checksum covers the addresses it picks).
std::vector<unsigned char> EchoRequest(const CIcmpHandle* hIcmp, std::uint16_t nSequence,
                                       const void* pRequestData, WORD nRequestSize)
{
    // The vector is zero-filled, so the checksum field is still zero when Checksum runs over the
    // whole packet.
    std::vector<unsigned char> packet(sizeof(icmphdr) + nRequestSize);
    auto* pHeader = reinterpret_cast<icmphdr*>(packet.data());
    // ICMP and ICMPv6 echoes share this layout: type, code, checksum, identifier, sequence.
    static_assert(sizeof(icmphdr) == sizeof(icmp6_hdr));
    pHeader->type = hIcmp->m_bIpv6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
    pHeader->code = 0;
    pHeader->un.echo.id = htons(hIcmp->m_nId);
    pHeader->un.echo.sequence = htons(nSequence);
    if (nRequestSize)
        std::memcpy(packet.data() + sizeof(icmphdr), pRequestData, nRequestSize);
    if (!hIcmp->m_bIpv6)
        pHeader->checksum = Checksum(packet.data(), packet.size());
    return packet;
}

// The data of a received packet (p, n) when it is the reply to our request nSequence with the
// data sent, else null.
const unsigned char* ReplyData(const CIcmpHandle* hIcmp, const unsigned char* p, size_t n,
                               std::uint16_t nSequence, const void* pRequestData, WORD nRequestSize)
{
    if (hIcmp->m_bRaw && !hIcmp->m_bIpv6) {
        // A raw IPv4 socket hands over the IP header too (an IPv6 one does not).
        if (n < sizeof(iphdr))
            return nullptr;
        // ihl counts 32-bit words: 5 means a 20-byte header, and options make it longer. A value
        // below 5, or one longer than the packet, drops the packet.
        const size_t nHeader = static_cast<size_t>(reinterpret_cast<const iphdr*>(p)->ihl) * 4;
        if (nHeader < sizeof(iphdr) || n < nHeader)
            return nullptr;
        p += nHeader;
        n -= nHeader;
    }
    if (n < sizeof(icmphdr))
        return nullptr;
    const auto* pReply = reinterpret_cast<const icmphdr*>(p);
    const unsigned char nReplyType = hIcmp->m_bIpv6 ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY;
    // Anything but an echo reply, or a reply to another sequence number, is skipped here.
    if (pReply->type != nReplyType || ntohs(pReply->un.echo.sequence) != nSequence)
        return nullptr;
    // The kernel delivers to a datagram socket only the replies to its own identifier.
    if (hIcmp->m_bRaw && ntohs(pReply->un.echo.id) != hIcmp->m_nId)
        return nullptr;
    const unsigned char* pData = p + sizeof(icmphdr);
    const size_t nData = n - sizeof(icmphdr);
    // The reply must carry back exactly the bytes sent, in length and content.
    if (nData != nRequestSize || (nData && std::memcmp(pData, pRequestData, nData) != 0))
        return nullptr;
    return pData;
}

CIpAddress AddressOf(const sockaddr_storage& from)
{
    CIpAddress address;
    address.bIpv6 = from.ss_family == AF_INET6;
    if (address.bIpv6)
        std::memcpy(address.abBytes, &reinterpret_cast<const sockaddr_in6&>(from).sin6_addr, 16);
    else
        std::memcpy(address.abBytes, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, 4);
    return address;
}

} // namespace

DWORD IcmpSendEcho(HICMP hIcmp, const CIpAddress& address, const void* pRequestData,
                   WORD nRequestSize, const IP_OPTION_INFORMATION* pOptions, ICMP_ECHO_REPLY& reply,
                   DWORD nTimeoutMs, const std::atomic<bool>* pAbort)
{
    // A handle of another family than the address, or options the socket refuses, fail before any
    // packet is sent.
    if (!hIcmp || hIcmp->m_bIpv6 != address.bIpv6 ||
        !SetOptions(hIcmp->m_fd, hIcmp->m_bIpv6, pOptions)) {
        SetLastError(IP_GENERAL_FAILURE);
        return 0;
    }
    // The counter wraps at 65536, so sequence numbers repeat only after that many requests across
    // all handles.
    const std::uint16_t nSequence = g_nSequence.fetch_add(1);
    const std::vector<unsigned char> packet =
        EchoRequest(hIcmp, nSequence, pRequestData, nRequestSize);

    sockaddr_storage to{};
    socklen_t nToSize = 0;
    if (address.bIpv6) {
        auto* pTo = reinterpret_cast<sockaddr_in6*>(&to);
        pTo->sin6_family = AF_INET6;
        std::memcpy(&pTo->sin6_addr, address.abBytes, sizeof pTo->sin6_addr);
        nToSize = sizeof *pTo;
    } else {
        auto* pTo = reinterpret_cast<sockaddr_in*>(&to);
        pTo->sin_family = AF_INET;
        std::memcpy(&pTo->sin_addr, address.abBytes, sizeof pTo->sin_addr);
        nToSize = sizeof *pTo;
    }
    // The clock starts before sendto, so the round trip includes the send call itself.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(nTimeoutMs);
    if (::sendto(hIcmp->m_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 nToSize) < 0) {
        SetLastError(IP_GENERAL_FAILURE);
        return 0;
    }

    // Large enough for the largest IP packet, so a received reply is never cut short.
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
        // An interrupted poll, like a timed-out one below, goes back to the top, where the abort
        // flag and the deadline are checked again.
        if (nReady < 0 && errno == EINTR)
            continue;
        // Any other poll error ends the wait and is reported as a timeout.
        if (nReady < 0)
            break;
        if (nReady == 0)
            continue;
        sockaddr_storage from{};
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
        // A packet for someone else: keep waiting with whatever time remains.
        if (!pData)
            continue;

        reply.Address = AddressOf(from);
        reply.Status = 0;
        const std::chrono::duration<double, std::milli> roundTrip =
            std::chrono::steady_clock::now() - start;
        reply.dblRoundTripTime = roundTrip.count();
        // The whole-millisecond field truncates: 12.7 ms gives 12, while dblRoundTripTime keeps
        // 12.7.
        reply.RoundTripTime = static_cast<std::uint32_t>(roundTrip.count());
        reply.Data.assign(pData, pData + nRequestSize);
        return 1;
    }
    SetLastError(IP_REQ_TIMED_OUT);
    return 0;
}

bool ResolveAddress(const char* pszHost, EIpVersion version, CIpAddress& address,
                    std::string* pstrReason)
{
    if (!pszHost)
        return false;
    // Later, pszFamily + 3 skips "an " to give "IPv4" or "IPv6"; that branch is never reached with
    // Any, whose text is just "an".
    const char* pszFamily = version == EIpVersion::V4   ? "an IPv4"
                            : version == EIpVersion::V6 ? "an IPv6"
                                                        : "an";
    const auto fail = [&](const std::string& strWhy) {
        if (pstrReason)
            *pstrReason = strWhy;
        return false;
    };
    // Literals first: a name resolver could take "1" or "0x7f.1" for addresses of its own.
    CIpAddress literal;
    const bool bV4 = ::inet_pton(AF_INET, pszHost, literal.abBytes) == 1;
    // IPv6 is tried only when IPv4 parsing failed, so bV6 alone decides bIpv6.
    const bool bV6 = !bV4 && ::inet_pton(AF_INET6, pszHost, literal.abBytes) == 1;
    if (bV4 || bV6) {
        literal.bIpv6 = bV6;
        if ((version == EIpVersion::V4 && bV6) || (version == EIpVersion::V6 && bV4))
            return fail(std::string("it is not ") + pszFamily + " address");
        address = literal;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = version == EIpVersion::V4   ? AF_INET
                      : version == EIpVersion::V6 ? AF_INET6
                                                  : AF_UNSPEC;
    // Asking for one socket type keeps getaddrinfo to one entry per address instead of one per
    // socket type.
    hints.ai_socktype = SOCK_RAW;
    addrinfo* pResult = nullptr;
    const int nError = ::getaddrinfo(pszHost, nullptr, &hints, &pResult);
    if (nError != 0 || !pResult) {
        // EAI_SYSTEM means the real cause is in errno, so strerror describes it.
        const std::string strWhy =
            nError == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(nError);
        if (version == EIpVersion::Any)
            return fail(strWhy);
        return fail(std::string("it has no ") + (pszFamily + 3) + " address (" + strWhy + ")");
    }
    // IPv4 where the name has both, as the IPv4-only program always pinged.
    const addrinfo* pChosen = pResult;
    // The first IPv4 entry wins; without one the first entry is kept, whose family is checked
    // below.
    for (const addrinfo* p = pResult; p; p = p->ai_next) {
        if (p->ai_family == AF_INET) {
            pChosen = p;
            break;
        }
    }
    sockaddr_storage chosen{};
    // The address is copied out before freeaddrinfo releases the list, cut to sockaddr_storage's
    // size.
    std::memcpy(&chosen, pChosen->ai_addr, std::min<size_t>(pChosen->ai_addrlen, sizeof chosen));
    ::freeaddrinfo(pResult);
    if (chosen.ss_family != AF_INET && chosen.ss_family != AF_INET6)
        return fail("no IPv4 or IPv6 address");
    address = AddressOf(chosen);
    return true;
}

bool FindBinding(const std::string& strInterface, CIpBinding& binding, std::string& strWhyNot)
{
    // Starting from an empty binding means a name leaves bAddress false, which IcmpBind takes as
    // binding to the device by name.
    binding = CIpBinding();
    binding.strInterface = strInterface;
    CIpAddress address;
    // The assignment inside the || runs only when IPv4 parsing failed, so a parsed IPv4 address
    // leaves bIpv6 false.
    const bool bAddress =
        ::inet_pton(AF_INET, strInterface.c_str(), address.abBytes) == 1 ||
        (address.bIpv6 = ::inet_pton(AF_INET6, strInterface.c_str(), address.abBytes) == 1);
    if (!bAddress) {
        // IFNAMSIZ counts the terminating NUL.
        if (strInterface.size() < IFNAMSIZ && ::if_nametoindex(strInterface.c_str()) != 0)
            return true;
        strWhyNot = "no network interface has that name";
        return false;
    }
    ifaddrs* pList = nullptr;
    bool bFound = false;
    // If the list cannot be read, bFound stays false and the address is reported as not this
    // machine's.
    if (::getifaddrs(&pList) == 0) {
        for (const ifaddrs* p = pList; p && !bFound; p = p->ifa_next) {
            if (!p->ifa_addr || p->ifa_addr->sa_family != (address.bIpv6 ? AF_INET6 : AF_INET))
                continue;
            sockaddr_storage held{};
            std::memcpy(&held, p->ifa_addr,
                        address.bIpv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
            // Held and wanted addresses are compared through Text(), so only the address bytes of
            // the matching family take part.
            bFound = AddressOf(held).Text() == address.Text();
        }
        ::freeifaddrs(pList);
    }
    if (!bFound) {
        strWhyNot = "no network interface of this machine has that address";
        return false;
    }
    binding.bAddress = true;
    binding.address = address;
    return true;
}

bool IcmpBind(HICMP hIcmp, const CIpBinding& binding)
{
    // An empty interface means no binding: true for any handle, false only for a null one.
    if (!hIcmp || binding.strInterface.empty())
        return hIcmp != nullptr;
    int nResult = 0;
    if (!binding.bAddress) {
        // A name binding makes the socket send and receive only through that interface.
        nResult =
            ::setsockopt(hIcmp->m_fd, SOL_SOCKET, SO_BINDTODEVICE, binding.strInterface.c_str(),
                         static_cast<socklen_t>(binding.strInterface.size()));
    } else if (binding.address.bIpv6 != hIcmp->m_bIpv6) {
        // A family mismatch goes through the same error path as a failed call, with EAFNOSUPPORT
        // as the last error.
        errno = EAFNOSUPPORT;
        nResult = -1;
    } else if (binding.address.bIpv6) {
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        std::memcpy(&local.sin6_addr, binding.address.abBytes, sizeof local.sin6_addr);
        nResult = ::bind(hIcmp->m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    } else {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        std::memcpy(&local.sin_addr, binding.address.abBytes, sizeof local.sin_addr);
        nResult = ::bind(hIcmp->m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    if (nResult != 0) {
        // The errno of the failed setsockopt or bind, or the EAFNOSUPPORT set above, becomes the
        // last error.
        SetLastError(static_cast<DWORD>(errno));
        return false;
    }
    return true;
}
