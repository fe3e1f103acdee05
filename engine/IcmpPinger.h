#pragma once

#include "platform/Icmp.h"
#include "platform/Types.h"

// The outcome of one successful echo.
struct PingReply
{
    DWORD Address = 0;       // IPv4 address that replied, network byte order
    DWORD RoundTripTime = 0; // milliseconds
    DWORD Status = 0;        // IP status of the reply; kept, never examined
};

// Echo requests through the ICMP socket kind this process may open. The kind is found once for
// the whole process at start-up; instances carry no state of their own.
class CIcmpPinger
{
public:
    // One echo round trip. True when exactly one reply came back with the data sent; reply is
    // then filled in. On false reply is untouched and the last error tells why where known.
    bool Ping(const char* pszHost, PingReply& reply, unsigned char nTtl, unsigned long nTimeoutMs,
              unsigned char nDataSize, unsigned char nTos, bool bDontFragment);

    // Finds the socket kind (start-up) and forgets it (exit).
    static void Load();
    static void Unload();
    static EIcmpSocketKind SocketKind() { return m_nSocketKind; }

private:
    static inline EIcmpSocketKind m_nSocketKind = EIcmpSocketKind::None;
};
