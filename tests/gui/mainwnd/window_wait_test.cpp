// The window during the waits of a run, on a real X server with input sent through it: a dial
// over a mock NetworkManager that comes up slowly, and echo requests that take their time on
// the run's thread. Nothing reachable meanwhile opens a window, the choices are locked, and
// closing the window cancels the run, logged.
#include "support/QordalDlgFixture.h"

#include "core/measure/IcmpPinger.h"
#include "core/platform/WindowMessage.h"
#include "support/MockNetworkManager.h"
#include "support/X11Input.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <thread>

namespace {

constexpr DWORD GREEN = ROW_COLOR_SUCCEEDED;
constexpr DWORD GREY = ROW_COLOR_SKIPPED;
constexpr DWORD CANCELLED = ROW_COLOR_CANCELLED;

// Echo requests that each take a while and are answered in 10 ms; during the first, action
// runs on the window's thread.
class CSlowPinger : public IPinger
{
public:
    bool Ping(const char*, PingReply& reply, unsigned char, unsigned long, unsigned char,
              unsigned char, bool) override
    {
        if (m_action) {
            SendToUiThread(qApp, m_action);
            m_action = nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reply.RoundTripTime = 10;
        reply.dblRoundTripTime = 10.0;
        return true;
    }
    std::function<void()> m_action;
};

// Whether the run's choices can be changed: the rows' check boxes, the tree, the combos,
// Auto dialup and the count.
bool ChoicesOpen(const CQordalDlg& dlg)
{
    bool bOpen = false;
    for (int i = 0; i < ACTION_COUNT; ++i)
        bOpen |= (dlg.m_listActions->item(i, 0)->flags() & Qt::ItemIsUserCheckable) != 0;
    for (const int nID : {IDC_TREE_ISP, IDC_COMBO_BEZEQ, IDC_COMBO_ISP, IDC_CHECK_AUTODIAL,
                          IDC_EDIT_PING, IDC_SPIN_PING})
        bOpen |= FindControl<QWidget>(&dlg, nID)->isEnabled();
    return bOpen;
}

} // namespace

class WindowWait : public CWithPrivateBus<CQordalDlgFixture>
{
protected:
    void SetUp() override
    {
        CWithPrivateBus::SetUp();
        if (IsSkipped())
            return;
        WriteIni("[Bezeq]\nServer=127.0.0.1\n[Local]\nServer=127.0.0.1\n");
        Store("ISP", "Local");
        Store("Ping", 2);
        // Sorted: 0 "DSL", which comes up at once, 1 "Slow", which takes its time.
        Store("CBezeq", 0);
        Store("CISP", 1);
    }

    // A NetworkManager with nothing up, and the dialog over it, active as after a user's
    // click, with the pinger answering its echo requests.
    std::unique_ptr<CQordalDlg> OpenActive(bool bAutoDial, unsigned nRows)
    {
        m_pNm.reset();
        m_pNm = std::make_unique<CMockNetworkManager>(*m_pBus);
        EXPECT_TRUE(m_pNm->IsReady()) << m_pNm->WhyNot().toStdString();
        m_pNm->AddProfile(QStringLiteral("pppoe"), QStringLiteral("DSL"));
        m_pNm->AddProfile(QStringLiteral("pppoe"), QStringLiteral("Slow"));
        m_pNm->SetActivation(QStringLiteral("Slow"), QStringLiteral("up"), 4000);
        Store("AutoDial", bAutoDial ? 1 : 0);
        auto pDlg = Open();
        pDlg->m_pPinger = &m_pinger;
        CheckRows(*pDlg, nRows);
        pDlg->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(pDlg.get()));
        return pDlg;
    }

    // Runs action once row nRow is running and the step under way has had nDelayMs.
    void WhenRowRuns(const CQordalDlg& dlg, int nRow, int nDelayMs, std::function<void()> action)
    {
        m_poll.disconnect();
        QObject::connect(&m_poll, &QTimer::timeout, [this, &dlg, nRow, nDelayMs, action] {
            if (RowColors(dlg)[nRow] != ROW_COLOR_RUNNING)
                return;
            m_poll.stop();
            QTimer::singleShot(nDelayMs, action);
        });
        m_poll.start(10);
    }

    std::unique_ptr<CMockNetworkManager> m_pNm;
    CSlowPinger m_pinger;
    QTimer m_poll;
};

// F1 and the context-menu key, pressed while the window dials or pings, open nothing, then or
// later in the run; the run goes on to its end.
TEST_F(WindowWait, AboutIsOutOfReachDuringARun)
{
    const struct
    {
        const char* name;
        bool bDial; // pressed during row 2's dial, else during row 0's echo requests
        const char* key;
    } cases[] = {
        {"F1 during a dial", true, "F1"},
        {"context menu during a dial", true, "Menu"},
        {"F1 during a ping", false, "F1"},
        {"context menu during a ping", false, "Menu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedServices::Current().Reset();
        auto pDlg = OpenActive(true, 1 | 4);
        const unsigned long nWindow = pDlg->winId();
        if (c.bDial)
            WhenRowRuns(*pDlg, 2, 1500, [&] { SendX11Key(nWindow, c.key); });
        else
            m_pinger.m_action = [&] { SendX11Key(nWindow, c.key); };
        // Whatever opens is noted and closed, so a fault shows as a failure, not a hang.
        QStringList opened;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* pWidget :
                 {QApplication::activeModalWidget(), QApplication::activePopupWidget()}) {
                if (!pWidget || pWidget == pDlg.get())
                    continue;
                if (!pWidget->property("seen").isValid())
                    opened << QString::fromLatin1(pWidget->metaObject()->className());
                pWidget->setProperty("seen", true);
                pWidget->close();
            }
        });
        watch.start(20);
        ASSERT_TRUE(RunToEnd(*pDlg));
        watch.stop();
        EXPECT_EQ(opened, QStringList{});
        EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{GREEN, GREY, GREEN, GREY}));
        EXPECT_TRUE(pDlg->isVisible());
        EXPECT_TRUE(ChoicesOpen(*pDlg)) << "the choices come back after the run";
    }
}

// Esc or the close box during a dial or during echo requests cancels the measurement under way
// and ends the run there: what was measured is logged, the choices are saved and the window
// closes, without a message or the log opened. Meanwhile the choices are locked.
TEST_F(WindowWait, ClosingDuringARunEndsItLogged)
{
    const struct
    {
        const char* name;
        bool bDial;
        bool bCloseBox;
        std::vector<DWORD> colors;
    } cases[] = {
        {"Esc during a dial", true, false, {GREEN, GREY, CANCELLED, 0}},
        {"close box during a dial", true, true, {GREEN, GREY, CANCELLED, 0}},
        // The rows the run did not reach stay unmarked.
        {"Esc during a ping", false, false, {CANCELLED, 0, 0, 0}},
        {"close box during a ping", false, true, {CANCELLED, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedServices::Current().Reset();
        std::remove(LogPath().c_str());
        Settings().remove(QStringLiteral("List"));
        auto pDlg = OpenActive(c.bDial, 1 | 4);
        const unsigned long nWindow = pDlg->winId();
        bool bLocked = false;
        const auto Close = [&] {
            bLocked = !ChoicesOpen(*pDlg);
            if (c.bCloseBox)
                SendX11CloseBox(nWindow);
            else
                SendX11Key(nWindow, "Escape");
        };
        if (c.bDial)
            WhenRowRuns(*pDlg, 2, 1500, Close);
        else
            m_pinger.m_action = Close;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(RunToEnd(*pDlg));
        // The slow dial is not waited out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_TRUE(bLocked);
        EXPECT_FALSE(pDlg->isVisible());
        const std::vector<DWORD> colors = RowColors(*pDlg);
        const std::string strResults = pDlg->m_strResults;
        if (!c.bDial && colors[2] == GREEN) {
            // The next step came before the close: its ping ran, and the run ended after it.
            EXPECT_EQ(colors, (std::vector<DWORD>{GREEN, GREY, GREEN, 0}));
            EXPECT_NE(strResults.find("[Local] Average ping"), std::string::npos) << strResults;
        } else {
            EXPECT_EQ(colors, c.colors);
            EXPECT_EQ(strResults.find("[Local]"), std::string::npos) << strResults;
        }
        EXPECT_EQ(strResults.rfind("[Bezeq] Ping to 127.0.0.1 at 10ms\n", 0), 0u) << strResults;
        const std::string strLog = ReadLog();
        ASSERT_GE(strLog.size(), strResults.size() + 1);
        EXPECT_EQ(strLog.substr(strLog.size() - strResults.size() - 1), strResults + "\n");
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
        EXPECT_EQ(CScriptedServices::Current().OpenedFiles(), std::vector<std::string>{});
        EXPECT_EQ(Stored("List").toInt(), 1 | 4);
    }
}
