#include "core/platform/Icmp.h"
#include "core/platform/LastError.h"
#include "support/PrivateNetns.h"
#include "support/TestFiles.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

std::uint32_t Loopback()
{
    std::uint32_t nAddress = 0;
    EXPECT_TRUE(InetAddr("127.0.0.1", nAddress));
    return nAddress;
}

struct Echo
{
    DWORD nReplies;
    DWORD nError;
    ICMP_ECHO_REPLY reply;
};

Echo SendEcho(EIcmpSocketKind kind, const IP_OPTION_INFORMATION& options, DWORD nTimeoutMs)
{
    Echo echo{0, 0, {}};
    HICMP hIcmp = IcmpCreateFile(kind);
    EXPECT_NE(hIcmp, nullptr);
    if (!hIcmp)
        return echo;
    const std::vector<unsigned char> data(32, 0x45);
    SetLastError(0);
    echo.nReplies =
        IcmpSendEcho(hIcmp, Loopback(), data.data(), 32, &options, echo.reply, nTimeoutMs);
    echo.nError = GetLastError();
    IcmpCloseHandle(hIcmp);
    return echo;
}

} // namespace

// Both kinds of socket, each inside a namespace of the test's own where the group range allows
// datagram sockets: one echo to the loopback comes back with the data sent; with echo replies
// switched off the request times out.
TEST(Icmp, EchoOverBothSocketKinds)
{
    CPrivateNetns answering(false);
    CPrivateNetns silent(true);
    if (!answering.IsValid() || !silent.IsValid())
        GTEST_SKIP() << answering.WhyNot() << silent.WhyNot();

    for (EIcmpSocketKind kind : {EIcmpSocketKind::Datagram, EIcmpSocketKind::Raw}) {
        SCOPED_TRACE(kind == EIcmpSocketKind::Raw ? "raw" : "datagram");
        {
            CNetnsScope scope(answering);
            ASSERT_TRUE(scope.IsEntered());
            IP_OPTION_INFORMATION options;
            options.Ttl = 10;
            for (unsigned char nFlags : {static_cast<unsigned char>(0), IP_FLAG_DF}) {
                options.Flags = nFlags;
                const Echo echo = SendEcho(kind, options, 5000);
                EXPECT_EQ(echo.nReplies, 1u);
                EXPECT_EQ(echo.reply.Address, Loopback());
                EXPECT_EQ(echo.reply.Data, std::vector<unsigned char>(32, 0x45));
            }
        }
        {
            CNetnsScope scope(silent);
            ASSERT_TRUE(scope.IsEntered());
            IP_OPTION_INFORMATION options;
            options.Ttl = 10;
            const Echo echo = SendEcho(kind, options, 200);
            EXPECT_EQ(echo.nReplies, 0u);
            EXPECT_EQ(echo.nError, IP_REQ_TIMED_OUT);
        }
    }
}

TEST(Icmp, ProbeFindsAKindAsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root is sure to have an ICMP socket";
    EXPECT_NE(IcmpProbeSocketKind(), EIcmpSocketKind::None);
    EXPECT_EQ(IcmpCreateFile(EIcmpSocketKind::None), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Icmp, AddressesAndNames)
{
    struct Case
    {
        const char* host;
        bool bDotted;
        bool bResolved;
    } cases[] = {
        {"127.0.0.1", true, true},
        {"localhost", false, true}, // from the hosts file, no name server asked
        {"127.0.0.256", false, false},
    };
    const bool bNames = LocalhostResolves();
    for (const Case& c : cases) {
        std::uint32_t nAddress = 0;
        EXPECT_EQ(InetAddr(c.host, nAddress), c.bDotted) << c.host;
        if (c.bResolved && (c.bDotted || bNames)) {
            nAddress = 0;
            EXPECT_TRUE(GetHostByName(c.host, nAddress)) << c.host;
            EXPECT_EQ(nAddress, htonl(INADDR_LOOPBACK)) << c.host;
        }
    }
    if (!bNames)
        GTEST_SKIP() << "names not checked: this system does not resolve localhost";
}
