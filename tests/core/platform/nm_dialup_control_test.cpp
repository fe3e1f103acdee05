// The dial-up service over NetworkManager, against a mock NetworkManager on a private bus.
#include "core/measure/DialUp.h"
#include "core/platform/NmDialUpControl.h"
#include "core/platform/Waiter.h"
#include "support/MockNetworkManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Names = std::vector<std::string>;

// Every kind of profile: the dial-up kinds appear, the local network's never do.
const struct
{
    const char* kind;
    const char* id;
    bool bDialUp;
} PROFILES[] = {
    {"pppoe", "DSL", true},
    {"802-3-ethernet", "Wired", false},
    {"gsm", "mobile", true},
    {"cdma", "Cdma", true},
    {"802-11-wireless", "Home WiFi", false},
    {"bluetooth-dun", "Phone", true},
    {"bluetooth-panu", "Phone PAN", false},
    {"vpn", "Office VPN", true},
    {"wireguard", "wg0", true},
};

} // namespace

class NmDialUp : public CWithPrivateBus<::testing::Test>
{
protected:
    void SetUp() override
    {
        CWithPrivateBus::SetUp();
        if (IsSkipped())
            return;
        m_pNm = std::make_unique<CMockNetworkManager>(*m_pBus);
        ASSERT_TRUE(m_pNm->IsReady()) << m_pNm->WhyNot().toStdString();
    }

    QString Profile(const char* pszKind, const char* pszId)
    {
        return m_pNm->AddProfile(QString::fromUtf8(pszKind), QString::fromUtf8(pszId));
    }

    std::unique_ptr<CMockNetworkManager> m_pNm;
    CSleepWaiter m_waiter;
};

TEST_F(NmDialUp, PhoneBookHasTheDialUpProfilesOnly)
{
    Names expected;
    for (const auto& profile : PROFILES) {
        Profile(profile.kind, profile.id);
        if (profile.bDialUp)
            expected.push_back(profile.id);
    }
    CNmDialUpControl control(m_waiter);
    Names entries;
    ASSERT_TRUE(control.EnumEntries(entries));
    EXPECT_EQ(entries, expected);

    // The lists sort ignoring case, then by case, and show a shared name once.
    Profile("vpn", "dsl");
    Profile("gsm", "mobile");
    EXPECT_EQ(CDialUp(control, m_waiter).SortedEntries(),
              (Names{"Cdma", "DSL", "dsl", "mobile", "Office VPN", "Phone", "wg0"}));
}

TEST_F(NmDialUp, ActiveConnectionsOfDialUpProfilesWithTheirState)
{
    m_pNm->AddActive(Profile("802-3-ethernet", "Wired"), NM_ACTIVATED);
    m_pNm->AddActive(Profile("802-11-wireless", "Home WiFi"), NM_ACTIVATED);
    m_pNm->AddActive(Profile("bluetooth-panu", "Phone PAN"), NM_ACTIVATED);
    const struct
    {
        const char* kind;
        const char* id;
        unsigned nState;
        bool bConnected;
    } actives[] = {
        {"pppoe", "DSL", NM_ACTIVATING, false},
        {"vpn", "Office VPN", NM_ACTIVATED, true},
        {"wireguard", "wg0", NM_DEACTIVATING, false},
        {"bluetooth-dun", "Phone", NM_ACTIVATED, true},
    };
    for (const auto& active : actives)
        m_pNm->AddActive(Profile(active.kind, active.id), active.nState);

    CNmDialUpControl control(m_waiter);
    std::vector<CDialUpConnection> connections;
    ASSERT_TRUE(control.EnumConnections(connections));
    ASSERT_EQ(connections.size(), std::size(actives));
    for (size_t i = 0; i < connections.size(); ++i) {
        SCOPED_TRACE(actives[i].id);
        EXPECT_EQ(connections[i].strEntryName, actives[i].id);
        bool bConnected = !actives[i].bConnected;
        ASSERT_TRUE(control.GetConnectStatus(connections[i], bConnected));
        EXPECT_EQ(bConnected, actives[i].bConnected);
    }

    // A hang-up ends the connection; its status can no longer be read.
    control.HangUp(connections[1]);
    EXPECT_EQ(m_pNm->Journal(), QStringList{"DeactivateConnection Office VPN"});
    bool bConnected = true;
    EXPECT_FALSE(control.GetConnectStatus(connections[1], bConnected));
}

TEST_F(NmDialUp, Dials)
{
    const struct
    {
        const char* name;
        const char* behaviour;
        unsigned nDelay;
        const char* entry;
        bool bUp;
        QStringList journal;
    } cases[] = {
        {"up at once", "up", 0, "DSL", true, {"ActivateConnection DSL"}},
        {"up after a while", "up", 700, "DSL", true, {"ActivateConnection DSL"}},
        {"ends deactivated", "fail", 300, "DSL", false, {"ActivateConnection DSL"}},
        {"disappears", "vanish", 300, "DSL", false, {"ActivateConnection DSL"}},
        {"refused by polkit", "refuse", 0, "DSL", false, {"ActivateConnection DSL"}},
        // Never up: given up after the dial time-out and withdrawn.
        {"never finishes",
         "never",
         0,
         "DSL",
         false,
         {"ActivateConnection DSL", "DeactivateConnection DSL"}},
        // Answered only after the deadline, while the answer is still awaited and when it comes
        // later still: the activation it started is withdrawn either way.
        {"answered just too late",
         "slow",
         2000,
         "DSL",
         false,
         {"ActivateConnection DSL", "DeactivateConnection DSL"}},
        {"answered long after",
         "slow",
         3000,
         "DSL",
         false,
         {"ActivateConnection DSL", "DeactivateConnection DSL"}},
        {"names compare with case", "up", 0, "dsl", false, {}},
        {"no such entry", "up", 0, "Elsewhere", false, {}},
        {"no dialling the local network", "up", 0, "Wired", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_pNm.reset();
        CMockNetworkManager nm(*m_pBus);
        ASSERT_TRUE(nm.IsReady());
        nm.AddProfile(QStringLiteral("802-3-ethernet"), QStringLiteral("Wired"));
        nm.AddProfile(QStringLiteral("pppoe"), QStringLiteral("DSL"));
        nm.SetActivation(QStringLiteral("DSL"), QString::fromLatin1(c.behaviour), c.nDelay);

        CNmDialUpControl control(m_waiter, 1500);
        EXPECT_EQ(control.Dial(c.entry), c.bUp);
        EXPECT_EQ(nm.Journal(), c.journal);
        // Up afterwards exactly when the dial said so (a failed one may linger, deactivated).
        std::vector<CDialUpConnection> connections;
        ASSERT_TRUE(control.EnumConnections(connections));
        size_t nUp = 0;
        for (const CDialUpConnection& connection : connections) {
            bool bConnected = false;
            nUp += control.GetConnectStatus(connection, bConnected) && bConnected;
        }
        EXPECT_EQ(nUp, c.bUp ? 1u : 0u);
    }
}

TEST_F(NmDialUp, CancelledDialEndsAtOnceAndIsWithdrawn)
{
    Profile("gsm", "Mobile");
    m_pNm->SetActivation(QStringLiteral("Mobile"), QStringLiteral("never"));
    std::atomic<bool> bAbort{false};
    CSleepWaiter waiter(&bAbort);
    CNmDialUpControl control(waiter);
    std::thread canceller([&] {
        // Once the attempt is under way.
        for (int i = 0; i < 1000 && m_pNm->Journal().isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bAbort = true;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(control.Dial("Mobile"));
    canceller.join();
    // Far below the minute a dial may take.
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_EQ(m_pNm->Journal(),
              (QStringList{"ActivateConnection Mobile", "DeactivateConnection Mobile"}));
}

// Every call of a dial shares its deadline: NetworkManager stalling while the state is read
// does not keep the dial past it, and the activation is still withdrawn.
TEST_F(NmDialUp, OneDeadlineForTheWholeDial)
{
    Profile("pppoe", "DSL");
    m_pNm->SetActivation(QStringLiteral("DSL"), QStringLiteral("stall"), 11000);
    CNmDialUpControl control(m_waiter, 1500);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(control.Dial("DSL"));
    // A state read bounded on its own would have waited 10 s.
    EXPECT_LT(timer.elapsed(), 9000);
    EXPECT_EQ(m_pNm->Journal(),
              (QStringList{"ActivateConnection DSL", "DeactivateConnection DSL"}));
}

TEST_F(NmDialUp, NoNetworkManagerOrNoBus)
{
    m_pNm.reset();
    const QByteArray bus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    for (const QByteArray& address : {bus, "unix:path=/nonexistent/system_bus_socket"_qba}) {
        SCOPED_TRACE(address.toStdString());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        CNmDialUpControl control(m_waiter);
        Names entries{"left"};
        std::vector<CDialUpConnection> connections;
        EXPECT_FALSE(control.EnumEntries(entries));
        EXPECT_FALSE(control.EnumConnections(connections));
        EXPECT_FALSE(control.Dial("DSL"));
        EXPECT_TRUE(CDialUp(control, m_waiter).SortedEntries().empty());
    }
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus);
}
