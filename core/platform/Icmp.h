#pragma once

#include "core/platform/Types.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// ICMP echo (ICMPv6 echo for an IPv6 address) over the sockets Linux offers to a desktop
// program, and name resolution.

// Which address family a name resolves to: Any takes IPv4 where the name has one, else IPv6.
enum class EIpVersion { Any = 0, V4 = 4, V6 = 6 };

// An IPv4 or IPv6 address, in network byte order (IPv4: the first 4 bytes).
struct CIpAddress
{
    bool bIpv6 = false;
    unsigned char abBytes[16] = {};

    // "192.0.2.1", "2001:db8::1".
    std::string Text() const;
};

// Which kind of ICMP socket this process may open.
enum class EIcmpSocketKind {
    None,     // neither: every echo request fails
    Datagram, // SOCK_DGRAM/IPPROTO_ICMP, allowed when net.ipv4.ping_group_range covers our group
    Raw,      // SOCK_RAW/IPPROTO_ICMP, needs CAP_NET_RAW
};

// Tries the kinds in the order above and tells the first that opens, for ICMP or for ICMPv6.
EIcmpSocketKind IcmpProbeSocketKind(bool bIpv6 = false);

struct CIcmpHandle;
using HICMP = CIcmpHandle*;

// Opens an ICMP socket of the given kind; null on failure (last error set to the errno).
HICMP IcmpCreateFile(EIcmpSocketKind kind, bool bIpv6 = false);
void IcmpCloseHandle(HICMP hIcmp);

constexpr unsigned char IP_FLAG_DF = 2;
struct IP_OPTION_INFORMATION
{
    unsigned char Ttl = 0;
    unsigned char Tos = 0;
    unsigned char Flags = 0; // IP_FLAG_DF or 0
};

// Last-error values of a failed IcmpSendEcho.
constexpr DWORD IP_REQ_TIMED_OUT = 11010;
constexpr DWORD IP_GENERAL_FAILURE = 11050;
constexpr DWORD IP_REQ_CANCELLED = 1223; // ERROR_CANCELLED

struct ICMP_ECHO_REPLY
{
    std::uint32_t Status = 0;        // 0: success
    std::uint32_t RoundTripTime = 0; // whole milliseconds
    double dblRoundTripTime = 0.0;   // the same, to the fraction the monotonic clock gives
    std::vector<unsigned char> Data; // the echoed data
    CIpAddress Address;              // who replied
};

// Sends one echo request to address, over a handle of its family (for IPv6 Ttl is the hop
// limit and Tos the traffic class), and waits up to nTimeoutMs for its reply: the echo reply
// carrying our identifier, our sequence number and the data we sent. Returns the number of
// replies stored in reply: 1, or 0 on failure or time-out. A raised *pAbort ends the wait within
// a short poll (a failure with IP_REQ_CANCELLED).
DWORD IcmpSendEcho(HICMP hIcmp, const CIpAddress& address, const void* pRequestData,
                   WORD nRequestSize, const IP_OPTION_INFORMATION* pOptions, ICMP_ECHO_REPLY& reply,
                   DWORD nTimeoutMs, const std::atomic<bool>* pAbort = nullptr);

// What a socket is bound to, so that it leaves by one network interface: the interface's name,
// or an address of this machine (the source address, which also picks the interface).
struct CIpBinding
{
    std::string strInterface; // empty: not bound
    bool bAddress = false;    // strInterface is an address, in address
    CIpAddress address;
};

// The binding of strInterface, a network interface's name or an address one of this machine's
// interfaces holds; false, with why in strWhyNot, when it is neither.
bool FindBinding(const std::string& strInterface, CIpBinding& binding, std::string& strWhyNot);

// Binds hIcmp as binding says (an address must be of the handle's family); false, with the last
// error set to the errno, when the system refuses.
bool IcmpBind(HICMP hIcmp, const CIpBinding& binding);

// An address literal of the family asked for, else the first address of a host name in that
// family (Any: an IPv4 one where there is one, else IPv6); false, with why in *pstrReason when
// given, when there is none.
bool ResolveAddress(const char* pszHost, EIpVersion version, CIpAddress& address,
                    std::string* pstrReason = nullptr);
