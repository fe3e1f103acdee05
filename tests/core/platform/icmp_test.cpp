#include "core/platform/Icmp.h"
#include "core/platform/LastError.h"
#include "support/PrivateNetns.h"
#include "support/TestFiles.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

CIpAddress Loopback(bool bIpv6)
{
    CIpAddress address;
    EXPECT_TRUE(ResolveAddress(bIpv6 ? "::1" : "127.0.0.1", EIpVersion::Any, address));
    return address;
}

struct Echo
{
    DWORD nReplies;
    DWORD nError;
    ICMP_ECHO_REPLY reply;
};

Echo SendEcho(EIcmpSocketKind kind, bool bIpv6, const IP_OPTION_INFORMATION& options,
              DWORD nTimeoutMs)
{
    Echo echo{0, 0, {}};
    HICMP hIcmp = IcmpCreateFile(kind, bIpv6);
    EXPECT_NE(hIcmp, nullptr);
    if (!hIcmp)
        return echo;
    const std::vector<unsigned char> data(32, 0x45);
    SetLastError(0);
    echo.nReplies =
        IcmpSendEcho(hIcmp, Loopback(bIpv6), data.data(), 32, &options, echo.reply, nTimeoutMs);
    echo.nError = GetLastError();
    IcmpCloseHandle(hIcmp);
    return echo;
}

} // namespace

// Both kinds of socket of both families, each inside a namespace of the test's own where the
// group range allows datagram sockets: one echo to the loopback (127.0.0.1, ::1) comes back with
// the data sent; with echo replies switched off the request times out.
TEST(Icmp, EchoOverBothSocketKinds)
{
    CPrivateNetns answering(false);
    CPrivateNetns silent(true);
    if (!answering.IsValid() || !silent.IsValid())
        GTEST_SKIP() << answering.WhyNot() << silent.WhyNot();

    for (const bool bIpv6 : {false, true})
        for (EIcmpSocketKind kind : {EIcmpSocketKind::Datagram, EIcmpSocketKind::Raw}) {
            SCOPED_TRACE(std::string(kind == EIcmpSocketKind::Raw ? "raw" : "datagram") +
                         (bIpv6 ? " IPv6" : " IPv4"));
            {
                CNetnsScope scope(answering);
                ASSERT_TRUE(scope.IsEntered());
                IP_OPTION_INFORMATION options;
                options.Ttl = 10;
                for (unsigned char nFlags : {static_cast<unsigned char>(0), IP_FLAG_DF}) {
                    options.Flags = nFlags;
                    const Echo echo = SendEcho(kind, bIpv6, options, 5000);
                    EXPECT_EQ(echo.nReplies, 1u);
                    EXPECT_EQ(echo.reply.Address.Text(), bIpv6 ? "::1" : "127.0.0.1");
                    EXPECT_EQ(echo.reply.Data, std::vector<unsigned char>(32, 0x45));
                }
            }
            {
                CNetnsScope scope(silent);
                ASSERT_TRUE(scope.IsEntered());
                IP_OPTION_INFORMATION options;
                options.Ttl = 10;
                const Echo echo = SendEcho(kind, bIpv6, options, 200);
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

// Literals and names, of the family asked for or either; a literal of the other family and a
// name without an address of the family asked for are refused, saying so.
TEST(Icmp, AddressesAndNames)
{
    struct Case
    {
        const char* host;
        EIpVersion version;
        const char* address; // null: refused
        bool bName;
    } cases[] = {
        {"127.0.0.1", EIpVersion::Any, "127.0.0.1", false},
        {"127.0.0.1", EIpVersion::V4, "127.0.0.1", false},
        {"127.0.0.1", EIpVersion::V6, nullptr, false},
        {"::1", EIpVersion::Any, "::1", false},
        {"::1", EIpVersion::V6, "::1", false},
        {"::1", EIpVersion::V4, nullptr, false},
        {"127.0.0.256", EIpVersion::Any, nullptr, false},
        // From the hosts file, no name server asked; it has no IPv6 address there.
        {"localhost", EIpVersion::Any, "127.0.0.1", true},
        {"localhost", EIpVersion::V4, "127.0.0.1", true},
    };
    const bool bNames = LocalhostResolves();
    for (const Case& c : cases) {
        if (c.bName && !bNames)
            continue;
        SCOPED_TRACE(std::string(c.host) + " " + std::to_string(static_cast<int>(c.version)));
        CIpAddress address;
        std::string strReason;
        EXPECT_EQ(ResolveAddress(c.host, c.version, address, &strReason), c.address != nullptr)
            << strReason;
        if (c.address) {
            EXPECT_EQ(address.Text(), c.address);
        } else {
            EXPECT_FALSE(strReason.empty());
        }
    }
    CIpAddress address;
    std::string strReason;
    ASSERT_FALSE(ResolveAddress("::1", EIpVersion::V4, address, &strReason));
    EXPECT_EQ(strReason, "it is not an IPv4 address");
    if (!bNames)
        GTEST_SKIP() << "names not checked: this system does not resolve localhost";
}

// A handle bound to an interface or to an address of its family sends from there; an address of
// the other family, or an interface the machine lacks, cannot be bound.
TEST(Icmp, BindingChoosesTheWayOut)
{
    const EIcmpSocketKind kind = IcmpProbeSocketKind();
    if (kind == EIcmpSocketKind::None)
        GTEST_SKIP() << "no ICMP socket: ping_group_range excludes us and we lack CAP_NET_RAW";
    struct Case
    {
        const char* way;
        bool bFound;
        bool bBinds;
    } cases[] = {
        {"lo", true, true},           {"127.0.0.1", true, true},
        {"::1", true, false},         {"qordal-none0", false, false},
        {"192.0.2.77", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        CIpBinding binding;
        std::string strWhyNot;
        EXPECT_EQ(FindBinding(c.way, binding, strWhyNot), c.bFound) << strWhyNot;
        if (!c.bFound)
            continue;
        HICMP hIcmp = IcmpCreateFile(kind);
        ASSERT_NE(hIcmp, nullptr);
        EXPECT_EQ(IcmpBind(hIcmp, binding), c.bBinds);
        if (c.bBinds) {
            const std::vector<unsigned char> data(8, 0x45);
            ICMP_ECHO_REPLY reply;
            EXPECT_EQ(IcmpSendEcho(hIcmp, Loopback(false), data.data(), 8, nullptr, reply, 5000),
                      1u);
        }
        IcmpCloseHandle(hIcmp);
    }
}
