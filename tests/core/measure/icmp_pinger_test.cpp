#include "core/measure/IcmpPinger.h"
#include "core/platform/LastError.h"
#include "support/PrivateNetns.h"
#include "support/TestFiles.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string>

namespace {

bool PingOnce(const char* pszHost, PingReply& reply, unsigned long nTimeoutMs = 5000)
{
    return CIcmpPinger().Ping(pszHost, reply, 10, nTimeoutMs, 32, 0, false);
}

} // namespace

TEST(IcmpPinger, LoopbackAnswers)
{
    if (CIcmpPinger::SocketKind() == EIcmpSocketKind::None)
        GTEST_SKIP() << "no ICMP socket: ping_group_range excludes us and we lack CAP_NET_RAW";
    const bool bNames = LocalhostResolves();
    // ::1 goes over ICMPv6.
    for (const char* pszHost : {"127.0.0.1", "localhost", "::1"}) {
        if (!bNames && std::string(pszHost) == "localhost")
            continue;
        PingReply reply;
        EXPECT_TRUE(PingOnce(pszHost, reply)) << pszHost;
        EXPECT_EQ(reply.strAddress, pszHost == std::string("::1") ? "::1" : "127.0.0.1");
        EXPECT_EQ(reply.Status, 0u);
    }
    // The family asked for: a literal of the other is refused before anything is sent.
    CIcmpPinger pinger;
    pinger.SetIpVersion(EIpVersion::V4);
    std::string strWhyNot;
    EXPECT_FALSE(pinger.CanSend("::1", strWhyNot));
    EXPECT_EQ(strWhyNot, "cannot resolve ::1 to IPv4: it is not an IPv4 address");
    PingReply reply;
    EXPECT_FALSE(pinger.Ping("::1", reply, 10, 5000, 32, 0, false));
    pinger.SetIpVersion(EIpVersion::V6);
    EXPECT_TRUE(pinger.Ping("::1", reply, 10, 5000, 32, 0, false));
    if (!bNames)
        GTEST_SKIP() << "the name not pinged: this system does not resolve localhost";
}

TEST(IcmpPinger, FailuresLeaveTheReplyAlone)
{
    const PingReply before{2, 3, 4.0, "192.0.2.1"};
    // Found here, before a namespace of the test's own could decide it.
    const EIcmpSocketKind kind = CIcmpPinger::SocketKind();

    // A host that never answers.
    CPrivateNetns silent(true);
    if (silent.IsValid()) {
        CNetnsScope scope(silent);
        ASSERT_TRUE(scope.IsEntered());
        PingReply reply = before;
        EXPECT_FALSE(PingOnce("127.0.0.1", reply, 200));
        EXPECT_EQ(reply.RoundTripTime, before.RoundTripTime);
    } else {
        std::cout << "host that never answers not tried: " << silent.WhyNot() << "\n";
    }

    // No socket kind available at all: every request fails with error 2.
    CIcmpPinger::Unload();
    PingReply reply = before;
    SetLastError(0);
    EXPECT_FALSE(PingOnce("127.0.0.1", reply));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reply.strAddress, before.strAddress);
    CIcmpPinger::Load();
    EXPECT_EQ(CIcmpPinger::SocketKind(), kind);
}
