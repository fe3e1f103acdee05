#pragma once

#include "core/platform/Types.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// ICMP echo over the sockets Linux offers to a desktop program, and IPv4 name resolution.

// Which kind of ICMP socket this process may open.
enum class EIcmpSocketKind {
    None,     // neither: every echo request fails
    Datagram, // SOCK_DGRAM/IPPROTO_ICMP, allowed when net.ipv4.ping_group_range covers our group
    Raw,      // SOCK_RAW/IPPROTO_ICMP, needs CAP_NET_RAW
};

// Tries the kinds in the order above and tells the first that opens.
EIcmpSocketKind IcmpProbeSocketKind();

struct CIcmpHandle;
using HICMP = CIcmpHandle*;

// Opens an ICMP socket of the given kind; null on failure (last error set to the errno).
HICMP IcmpCreateFile(EIcmpSocketKind kind);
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
    std::uint32_t Address = 0;       // who replied, network byte order
    std::uint32_t Status = 0;        // 0: success
    std::uint32_t RoundTripTime = 0; // whole milliseconds
    double dblRoundTripTime = 0.0;   // the same, to the fraction the monotonic clock gives
    std::vector<unsigned char> Data; // the echoed data
};

// Sends one echo request to nAddress (IPv4, network byte order) and waits up to nTimeoutMs for
// its reply: the echo reply carrying our identifier, our sequence number and the data we sent.
// Returns the number of replies stored in reply: 1, or 0 on failure or time-out. A raised
// *pAbort ends the wait within a short poll (a failure with IP_REQ_CANCELLED).
DWORD IcmpSendEcho(HICMP hIcmp, std::uint32_t nAddress, const void* pRequestData, WORD nRequestSize,
                   const IP_OPTION_INFORMATION* pOptions, ICMP_ECHO_REPLY& reply, DWORD nTimeoutMs,
                   const std::atomic<bool>* pAbort = nullptr);

// A dotted IPv4 address (network byte order); false when pszHost is not one.
bool InetAddr(const char* pszHost, std::uint32_t& nAddress);
// The first IPv4 address of a host name; false when it cannot be resolved, with the resolver's
// reason in *pstrReason when given.
bool GetHostByName(const char* pszHost, std::uint32_t& nAddress, std::string* pstrReason = nullptr);
