#pragma once

#include "core/platform/Icmp.h"
#include "core/platform/Types.h"

#include <atomic>
#include <string>

// The outcome of one successful echo.
struct PingReply
{
    DWORD RoundTripTime = 0; // whole milliseconds
    DWORD Status = 0;        // IP status of the reply; kept, never examined
    // The round trip to the fraction of a millisecond the monotonic clock gives.
    double dblRoundTripTime = 0.0;
    // The address that replied, IPv4 or IPv6, as text.
    std::string strAddress;
};

// One echo round trip, as the ping test asks for it. True when exactly one reply came back with
// the data sent; reply is then filled in. On false reply is untouched.
class IPinger
{
public:
    virtual ~IPinger() = default;
    virtual bool Ping(const char* pszHost, PingReply& reply, unsigned char nTtl,
                      unsigned long nTimeoutMs, unsigned char nDataSize, unsigned char nTos,
                      bool bDontFragment) = 0;
    // False, with why, when no request to pszHost can be sent at all: a test then sends none
    // rather than count each as lost.
    virtual bool CanSend(const char* /*pszHost*/, std::string& /*strWhyNot*/) { return true; }
    // The flag that ends a wait for a reply early, where the pinger waits at all.
    virtual void SetAbortFlag(const std::atomic<bool>* /*pAbort*/) {}
    // The address family names resolve to from now on (a literal of the other family fails).
    virtual void SetIpVersion(EIpVersion /*version*/) {}
    // The interface or source address requests leave by from now on.
    virtual void SetBinding(const CIpBinding& /*binding*/) {}
};

// Echo requests through the ICMP socket kind this process may open. The kind is found once for
// the whole process, when first needed; instances carry no state of their own but the abort flag
// that ends a wait for a reply early.
class CIcmpPinger : public IPinger
{
public:
    explicit CIcmpPinger(const std::atomic<bool>* pAbort = nullptr) : m_pAbort(pAbort) {}

    // The last error tells why a request failed, where known.
    bool Ping(const char* pszHost, PingReply& reply, unsigned char nTtl, unsigned long nTimeoutMs,
              unsigned char nDataSize, unsigned char nTos, bool bDontFragment) override;
    void SetAbortFlag(const std::atomic<bool>* pAbort) override { m_pAbort = pAbort; }
    void SetIpVersion(EIpVersion version) override { m_version = version; }
    void SetBinding(const CIpBinding& binding) override { m_binding = binding; }

    // No socket this process may open, or a name that does not resolve.
    bool CanSend(const char* pszHost, std::string& strWhyNot) override;

    // The socket kind of each family, found on the first call. Load finds them anew; Unload
    // leaves none, so that every request fails as where no socket may be opened.
    static void Load();
    static void Unload();
    static EIcmpSocketKind SocketKind(bool bIpv6 = false);

private:
    const std::atomic<bool>* m_pAbort;
    EIpVersion m_version = EIpVersion::Any;
    CIpBinding m_binding;
};
