// Making an entry the connected one: which connections are hung up, what is dialled, and the
// pauses between, against a mock NetworkManager on a private bus.
#include "core/measure/DialUp.h"
#include "core/platform/NmDialUpControl.h"
#include "core/platform/Waiter.h"
#include "support/MockNetworkManager.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using Trace = std::vector<std::string>;

// The service as the core sees it, with the hang-ups and dials written into a trace.
class CRecordingControl : public IDialUpControl
{
public:
    CRecordingControl(IDialUpControl& control, Trace& trace) : m_control(control), m_trace(trace) {}
    bool EnumEntries(std::vector<std::string>& entries) override
    {
        return m_control.EnumEntries(entries);
    }
    bool EnumConnections(std::vector<CDialUpConnection>& connections) override
    {
        return m_control.EnumConnections(connections);
    }
    bool GetConnectStatus(const CDialUpConnection& connection, bool& bConnected) override
    {
        return m_control.GetConnectStatus(connection, bConnected);
    }
    void HangUp(const CDialUpConnection& connection) override
    {
        m_trace.push_back("hang up " + connection.strEntryName);
        m_control.HangUp(connection);
    }
    bool Dial(const std::string& strEntryName) override
    {
        m_trace.push_back("dial " + strEntryName);
        return m_control.Dial(strEntryName);
    }

private:
    IDialUpControl& m_control;
    Trace& m_trace;
};

// The core's pauses, written into the same trace (the control has a waiter of its own).
class CRecordingWaiter : public IWaiter
{
public:
    explicit CRecordingWaiter(Trace& trace) : m_trace(trace) {}
    bool Wait(DWORD dwMilliseconds) override
    {
        m_trace.push_back("wait " + std::to_string(dwMilliseconds));
        return m_waiter.Wait(dwMilliseconds);
    }

private:
    Trace& m_trace;
    CSleepWaiter m_waiter;
};

} // namespace

using DialUp = CWithPrivateBus<::testing::Test>;

TEST_F(DialUp, ConnectsTheWantedEntry)
{
    struct Active
    {
        const char* kind;
        const char* id;
        unsigned nState;
    };
    const struct
    {
        const char* name;
        std::vector<Active> actives;
        const char* failing;
        bool bUp;
        Trace trace;
        QStringList journal;
    } cases[] = {
        {"already up: nothing done, no pause",
         {{"pppoe", "Bezeq", NM_ACTIVATED}},
         "",
         true,
         {},
         {}},
        {"already up after others that are up: nothing hung up, whatever the order",
         {{"vpn", "ISP", NM_ACTIVATED},
          {"gsm", "Mobile", NM_ACTIVATED},
          {"pppoe", "Bezeq", NM_ACTIVATED}},
         "",
         true,
         {},
         {}},
        {"another up: hung up, pause, dial, pause",
         {{"vpn", "ISP", NM_ACTIVATED}},
         "",
         true,
         {"hang up ISP", "wait 1000", "dial Bezeq", "wait 500"},
         {"DeactivateConnection ISP", "ActivateConnection Bezeq"}},
        {"each other one up is hung up, in the service's order",
         {{"vpn", "ISP", NM_ACTIVATED},
          {"pppoe", "Bezeq", NM_DEACTIVATING},
          {"gsm", "Mobile", NM_ACTIVATED}},
         "",
         true,
         {"hang up ISP", "wait 1000", "hang up Mobile", "wait 1000", "dial Bezeq", "wait 500"},
         {"DeactivateConnection ISP", "DeactivateConnection Mobile", "ActivateConnection Bezeq"}},
        {"coming up or going down: left alone, not taken as up",
         {{"vpn", "ISP", NM_ACTIVATING},
          {"gsm", "Mobile", NM_DEACTIVATING},
          {"pppoe", "Bezeq", NM_ACTIVATING}},
         "",
         true,
         {"dial Bezeq", "wait 500"},
         {"ActivateConnection Bezeq"}},
        {"the local network is never hung up",
         {{"802-3-ethernet", "Wired", NM_ACTIVATED}, {"802-11-wireless", "Home", NM_ACTIVATED}},
         "",
         true,
         {"dial Bezeq", "wait 500"},
         {"ActivateConnection Bezeq"}},
        {"a name differing in case is another entry",
         {{"vpn", "bezeq", NM_ACTIVATED}},
         "",
         true,
         {"hang up bezeq", "wait 1000", "dial Bezeq", "wait 500"},
         {"DeactivateConnection bezeq", "ActivateConnection Bezeq"}},
        {"failed dial: no pause after it",
         {{"vpn", "ISP", NM_ACTIVATED}},
         "Bezeq",
         false,
         {"hang up ISP", "wait 1000", "dial Bezeq"},
         {"DeactivateConnection ISP", "ActivateConnection Bezeq"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMockNetworkManager nm(*m_pBus);
        ASSERT_TRUE(nm.IsReady()) << nm.WhyNot().toStdString();
        bool bBezeq = false;
        for (const Active& active : c.actives) {
            bBezeq = bBezeq || active.id == std::string("Bezeq");
            nm.AddActive(nm.AddProfile(active.kind, active.id), active.nState);
        }
        if (!bBezeq)
            nm.AddProfile(QStringLiteral("pppoe"), QStringLiteral("Bezeq"));
        if (*c.failing)
            nm.SetActivation(c.failing, QStringLiteral("fail"), 100);

        Trace trace;
        CSleepWaiter controlWaiter;
        CNmDialUpControl nmControl(controlWaiter);
        CRecordingControl control(nmControl, trace);
        CRecordingWaiter waiter(trace);
        EXPECT_EQ(CDialUp(control, waiter).ConnectEntry("Bezeq"), c.bUp);
        EXPECT_EQ(trace, c.trace);
        EXPECT_EQ(nm.Journal(), c.journal);
    }
}

TEST_F(DialUp, NoConnectionListNoDial)
{
    // No NetworkManager on the bus.
    Trace trace;
    CSleepWaiter controlWaiter;
    CNmDialUpControl nmControl(controlWaiter);
    CRecordingControl control(nmControl, trace);
    CRecordingWaiter waiter(trace);
    EXPECT_FALSE(CDialUp(control, waiter).ConnectEntry("Bezeq"));
    EXPECT_TRUE(trace.empty());
}
