// Auto dialup in the window: the connection lists, and whole runs that dial over a mock
// NetworkManager on a private bus.
#include "support/QordalDlgFixture.h"

#include "core/measure/IcmpPinger.h"
#include "support/MockNetworkManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

namespace {

constexpr DWORD GREEN = ROW_COLOR_SUCCEEDED;
constexpr DWORD RED = ROW_COLOR_FAILED;
constexpr DWORD GREY = ROW_COLOR_SKIPPED;

QStringList Items(const QComboBox* pCombo)
{
    QStringList items;
    for (int i = 0; i < pCombo->count(); ++i)
        items << pCombo->itemText(i);
    return items;
}

} // namespace

class DialRun : public CWithPrivateBus<CQordalDlgFixture>
{
protected:
    void SetUp() override
    {
        CWithPrivateBus::SetUp();
        if (IsSkipped())
            return;
        WriteIni("[Bezeq]\nServer=127.0.0.1\n[Local]\nServer=127.0.0.2\n");
        Store("ISP", "Local");
        Store("Ping", 1);
    }

    // A NetworkManager with these profiles besides an Ethernet and a Wi-Fi one that are up.
    void StartNm(const std::vector<std::pair<const char*, const char*>>& profiles)
    {
        m_pNm = std::make_unique<CMockNetworkManager>(*m_pBus);
        ASSERT_TRUE(m_pNm->IsReady()) << m_pNm->WhyNot().toStdString();
        m_pNm->AddActive(
            m_pNm->AddProfile(QStringLiteral("802-3-ethernet"), QStringLiteral("Wired")),
            NM_ACTIVATED);
        m_pNm->AddActive(
            m_pNm->AddProfile(QStringLiteral("802-11-wireless"), QStringLiteral("Cafe")),
            NM_ACTIVATED);
        for (const auto& [kind, id] : profiles)
            m_paths[id] = m_pNm->AddProfile(QString::fromUtf8(kind), QString::fromUtf8(id));
    }

    std::unique_ptr<CMockNetworkManager> m_pNm;
    std::map<std::string, QString> m_paths;
};

TEST_F(DialRun, ListsShowTheDialUpConnectionsSortedWithTheRememberedChoices)
{
    StartNm({{"pppoe", "Zeta DSL"}, {"vpn", "alpha VPN"}, {"gsm", "Mobile"}});
    const QStringList sorted{"alpha VPN", "Mobile", "Zeta DSL"};
    const struct
    {
        QVariant bezeq;
        QVariant isp;
        int nBezeq;
        int nIsp;
    } cases[] = {
        // No choice remembered: none made, though a combo picks its first item by itself.
        {{}, {}, -1, -1},
        {0, 2, 0, 2},
        {2, -1, 2, -1},
        // Past the end, or below -1: nothing selected.
        {3, -7, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bezeq.toString().toStdString() + "/" + c.isp.toString().toStdString());
        Settings().clear();
        if (c.bezeq.isValid())
            Store("CBezeq", c.bezeq);
        if (c.isp.isValid())
            Store("CISP", c.isp);
        auto pDlg = Open();
        EXPECT_EQ(Items(pDlg->m_comboBezeq), sorted);
        EXPECT_EQ(Items(pDlg->m_comboIsp), sorted);
        EXPECT_EQ(pDlg->m_comboBezeq->currentIndex(), c.nBezeq);
        EXPECT_EQ(pDlg->m_comboIsp->currentIndex(), c.nIsp);
    }

    // Without NetworkManager both lists are empty.
    m_pNm.reset();
    auto pDlg = Open();
    EXPECT_EQ(pDlg->m_comboBezeq->count(), 0);
    EXPECT_EQ(pDlg->m_comboIsp->count(), 0);
}

TEST_F(DialRun, EachTargetIsMeasuredOverItsOwnConnection)
{
    if (CIcmpPinger::SocketKind() == EIcmpSocketKind::None)
        GTEST_SKIP() << "no ICMP socket: ping_group_range excludes us and we lack CAP_NET_RAW";
    const struct
    {
        const char* name;
        int nBezeq;
        int nIsp;
        const char* up; // up before the run
        QStringList journal;
    } cases[] = {
        // Sorted: 0 "DSL", 1 "VPN".
        {"one entry for both: the ISP ping finds it up", 0, 0, "", {"ActivateConnection DSL"}},
        {"the entry already up is kept", 1, 1, "VPN", {}},
        {"switching entries hangs up the other",
         0,
         1,
         "VPN",
         {"DeactivateConnection VPN", "ActivateConnection DSL", "DeactivateConnection DSL",
          "ActivateConnection VPN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartNm({{"pppoe", "DSL"}, {"vpn", "VPN"}});
        if (*c.up)
            m_pNm->AddActive(m_paths[c.up], NM_ACTIVATED);
        Store("CBezeq", c.nBezeq);
        Store("CISP", c.nIsp);
        auto pDlg = Open();
        CheckRows(*pDlg, 1 | 4);
        ASSERT_TRUE(RunToEnd(*pDlg));
        EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{GREEN, GREY, GREEN, GREY}));
        EXPECT_EQ(m_pNm->Journal(), c.journal);
        EXPECT_NE(pDlg->m_strResults.find("[Local] Average ping"), std::string::npos);
        m_pNm.reset();
    }
}

// Only a target's ping row dials: its download row runs over whatever connection is up.
TEST_F(DialRun, DownloadRowsAloneDialNothing)
{
    for (const unsigned nRows : {2u, 8u, 2u | 8u}) {
        SCOPED_TRACE(nRows);
        StartNm({{"pppoe", "DSL"}, {"vpn", "VPN"}});
        Store("CBezeq", 0);
        Store("CISP", 1);
        auto pDlg = Open();
        CheckRows(*pDlg, nRows);
        ASSERT_TRUE(RunToEnd(*pDlg));
        // The sections have nothing to download: the first download row fails, undialled.
        EXPECT_EQ(RowColors(*pDlg)[nRows == 8 ? 3 : 1], RED);
        EXPECT_EQ(m_pNm->Journal(), QStringList{});
        m_pNm.reset();
    }
}

TEST_F(DialRun, FailedDialEndsTheRun)
{
    const struct
    {
        const char* behaviour;
        unsigned nDelay;
    } cases[] = {{"fail", 200}, {"refuse", 0}, {"never", 0}, {"vanish", 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        CScriptedServices::Current().Reset();
        StartNm({{"pppoe", "DSL"}});
        m_pNm->SetActivation(QStringLiteral("DSL"), QString::fromLatin1(c.behaviour), c.nDelay);
        Store("CBezeq", 0);
        Store("CISP", 0);
        auto pDlg = Open();
        pDlg->m_nDialTimeout = 1000;
        CheckRows(*pDlg, 15);
        ASSERT_TRUE(RunToEnd(*pDlg));
        EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{RED, 0, 0, 0}));
        EXPECT_EQ(pDlg->m_strResults, "");
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No results"});
        EXPECT_EQ(m_pNm->Journal().value(0), "ActivateConnection DSL");
        m_pNm.reset();
    }
}

// While the line comes up the window paints and shows it is busy, but neither the keyboard, the
// mouse nor the close box reach it.
TEST_F(DialRun, WindowStaysAliveButTakesNoInputDuringTheDial)
{
    StartNm({{"pppoe", "DSL"}, {"vpn", "VPN"}});
    m_pNm->SetActivation(QStringLiteral("DSL"), QStringLiteral("up"), 3000);
    Store("CBezeq", 0);
    Store("CISP", 1);
    auto pDlg = Open();
    CheckRows(*pDlg, 1);
    auto* pAutoDial = Control<QCheckBox>(*pDlg, IDC_CHECK_AUTODIAL);
    CPaintCounter painted(pDlg->m_listActions->viewport());

    // Once the dial is under way: ask for a repaint, then on the next tick look and try input.
    bool bBusy = false;
    bool bPaintedMeanwhile = false;
    bool bSawDial = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!bSawDial) {
            bSawDial = m_pNm->Journal() == QStringList{"ActivateConnection DSL"};
            painted.m_nPaints = 0;
            pDlg->m_listActions->viewport()->update();
            return;
        }
        poll.stop();
        bBusy = QGuiApplication::overrideCursor() &&
                QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
        bPaintedMeanwhile = painted.m_nPaints > 0;
        QTest::mouseClick(pAutoDial, Qt::LeftButton);
        QTest::keyClick(pDlg->m_comboIsp, Qt::Key_Up);
        // Esc and the close box end the run instead (window_wait_test).
    });
    poll.start(100);
    ASSERT_TRUE(RunToEnd(*pDlg));

    EXPECT_TRUE(bSawDial);
    EXPECT_FALSE(poll.isActive());
    EXPECT_TRUE(bBusy);
    EXPECT_TRUE(bPaintedMeanwhile);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(pDlg->isVisible());
    EXPECT_TRUE(pAutoDial->isChecked());
    EXPECT_EQ(pDlg->m_comboIsp->currentIndex(), 1);
    EXPECT_FALSE(Stored("AutoDial").isValid());
    // After the run, the window takes input again.
    QTest::mouseClick(pAutoDial, Qt::LeftButton);
    EXPECT_FALSE(pAutoDial->isChecked());
}
