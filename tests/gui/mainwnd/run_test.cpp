// Whole runs of the main dialog: Start, the posted steps, the row colours and the log.
#include "support/QordalDlgFixture.h"

#include "core/history/History.h"
#include "core/measure/IcmpPinger.h"
#include "core/platform/WindowMessage.h"
#include "support/PrivateNetns.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <regex>
#include <unistd.h>
#include <utility>

namespace {

constexpr DWORD GREEN = ROW_COLOR_SUCCEEDED;
constexpr DWORD RED = ROW_COLOR_FAILED;
constexpr DWORD GREY = ROW_COLOR_SKIPPED;

const char* const DATE_LINE = R"(\d\d/\d\d/\d{4} \d\d:\d\d\n)";

} // namespace

class Run : public CQordalDlgFixture
{
protected:
    void SetUp() override
    {
        CQordalDlgFixture::SetUp();
        Store("AutoDial", 0);
        WriteIni("[Bezeq]\nServer=127.0.0.1\n[Local]\nServer=127.0.0.2\n[Empty]\nUsername=u\n");
    }
};

TEST_F(Run, PingRowsAreMeasuredAndLogged)
{
    if (CIcmpPinger::SocketKind() == EIcmpSocketKind::None)
        GTEST_SKIP() << "no ICMP socket: ping_group_range excludes us and we lack CAP_NET_RAW";
    Store("List", 5);
    Store("Ping", 2);
    Store("ISP", "Local");
    auto pDlg = Open();

    ASSERT_TRUE(RunToEnd(*pDlg));
    EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{GREEN, GREY, GREEN, GREY}));
    // Each row measured shows its last result beside it; the others show none.
    for (int nRow : {0, 2})
        EXPECT_TRUE(std::regex_match(pDlg->m_listActions->item(nRow, 1)->text().toStdString(),
                                     std::regex(R"(\d+ ms)")))
            << pDlg->m_listActions->item(nRow, 1)->text().toStdString();
    for (int nRow : {1, 3})
        EXPECT_EQ(pDlg->m_listActions->item(nRow, 1)->text(), QString());
    const std::string strResults = pDlg->m_strResults;
    EXPECT_TRUE(std::regex_match(
        strResults, std::regex(R"(\[Bezeq\] Ping to 127\.0\.0\.1 at \d+ms\n)"
                               R"(\[Bezeq\] Ping to 127\.0\.0\.1 at \d+ms\n)"
                               R"(\[Bezeq\] Average ping to 127\.0\.0\.1 at \d+ms\n)"
                               R"(\[Local\] Ping to 127\.0\.0\.2 at \d+ms\n)"
                               R"(\[Local\] Ping to 127\.0\.0\.2 at \d+ms\n)"
                               R"(\[Local\] Average ping to 127\.0\.0\.2 at \d+ms\n)")))
        << strResults;
    EXPECT_TRUE(std::regex_match(
        ReadLog(),
        std::regex(DATE_LINE + std::regex_replace(strResults, std::regex(R"([\[\]\.])"), R"(\$&)") +
                   "\n")))
        << ReadLog();
    EXPECT_EQ(CScriptedServices::Current().OpenedFiles(), std::vector<std::string>{LogPath()});
    EXPECT_TRUE(CScriptedServices::Current().Messages().empty());

    // A second run appends its own block and leaves the first as it was.
    const std::string strFirst = ReadLog();
    CheckRows(*pDlg, 1);
    ASSERT_TRUE(RunToEnd(*pDlg));
    const std::string strLog = ReadLog();
    ASSERT_EQ(strLog.substr(0, strFirst.size()), strFirst);
    EXPECT_TRUE(std::regex_match(strLog.substr(strFirst.size()),
                                 std::regex(std::string(DATE_LINE) + R"((\[Bezeq\] .*\n){3}\n)")))
        << strLog;
    EXPECT_EQ(CScriptedServices::Current().OpenedFiles().size(), 2u);
}

// Echo requests answered as a test says: each answer's time in whole milliseconds (-1: no
// answer), and the colour the row being measured had when each request went out (read on the
// window's thread; the requests go out on the run's).
class CScriptedPinger : public IPinger
{
public:
    CScriptedPinger(const CQordalDlg& dlg, int nRow, std::vector<int> answers)
        : m_dlg(dlg), m_nRow(nRow), m_answers(std::move(answers))
    {
    }
    bool Ping(const char*, PingReply& reply, unsigned char, unsigned long, unsigned char,
              unsigned char, bool) override
    {
        SendToUiThread(const_cast<CQordalDlg*>(&m_dlg), [this] {
            m_rowColors.push_back(
                m_dlg.m_listActions->item(m_nRow, 0)->data(Qt::UserRole).toUInt());
        });
        const int nAnswer = m_next < m_answers.size() ? m_answers[m_next] : -1;
        ++m_next;
        if (nAnswer < 0)
            return false;
        reply.RoundTripTime = static_cast<DWORD>(nAnswer);
        reply.dblRoundTripTime = nAnswer + 0.25;
        return true;
    }
    std::vector<DWORD> m_rowColors;

private:
    const CQordalDlg& m_dlg;
    int m_nRow;
    std::vector<int> m_answers;
    size_t m_next = 0;
};

// The average is over the answered requests only, the fraction dropped; the row shows the
// running colour while its requests go out.
TEST_F(Run, PingAverageOfTheAnswers)
{
    const struct
    {
        std::vector<int> answers;
        DWORD nColor;
        std::string strResults;
    } cases[] = {
        {{20, 21, 24},
         GREEN,
         "[Bezeq] Ping to 127.0.0.1 at 20ms\n[Bezeq] Ping to 127.0.0.1 at 21ms\n"
         "[Bezeq] Ping to 127.0.0.1 at 24ms\n[Bezeq] Average ping to 127.0.0.1 at 21ms\n"},
        {{20, -1, 25},
         GREEN,
         "[Bezeq] Ping to 127.0.0.1 at 20ms\n[Bezeq] Ping to 127.0.0.1 - Error\n"
         "[Bezeq] Ping to 127.0.0.1 at 25ms\n[Bezeq] Average ping to 127.0.0.1 at 22ms\n"},
        {{-1, -1, -1},
         RED,
         "[Bezeq] Ping to 127.0.0.1 - Error\n[Bezeq] Ping to 127.0.0.1 - Error\n"
         "[Bezeq] Ping to 127.0.0.1 - Error\n[Bezeq] Average ping to 127.0.0.1 - Error\n"},
    };
    Store("Ping", 3);
    for (const auto& c : cases) {
        auto pDlg = Open();
        CScriptedPinger pinger(*pDlg, 0, c.answers);
        pDlg->m_pPinger = &pinger;
        CheckRows(*pDlg, 1);
        ASSERT_TRUE(RunToEnd(*pDlg));
        EXPECT_EQ(pDlg->m_strResults, c.strResults);
        EXPECT_EQ(RowColors(*pDlg)[0], c.nColor);
        EXPECT_EQ(pinger.m_rowColors, std::vector<DWORD>(3, ROW_COLOR_RUNNING));
    }
}

TEST_F(Run, RunsWithoutResults)
{
    struct Case
    {
        const char* name;
        unsigned nRows;
        const char* isp;
        std::vector<DWORD> colors;
    } cases[] = {
        {"nothing checked", 0, "Local", {GREY, GREY, GREY, GREY}},
        {"download row fails, later rows untouched", 2 | 4 | 8, "Local", {GREY, RED, 0, 0}},
        {"no ISP selected", 8, "Nowhere", {GREY, GREY, GREY, RED}},
        {"section without a server", 4, "Empty", {GREY, GREY, RED, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedServices::Current().Reset();
        Store("ISP", c.isp);
        auto pDlg = Open();
        CheckRows(*pDlg, c.nRows);
        ASSERT_TRUE(RunToEnd(*pDlg));
        EXPECT_EQ(RowColors(*pDlg), c.colors);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No results"});
        EXPECT_TRUE(Control<QPushButton>(*pDlg, IDC_BUTTON_UPDATE)->isEnabled());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(LogPath())));
        EXPECT_TRUE(CScriptedServices::Current().OpenedFiles().empty());
    }
}

// No request answered: no average, the row fails and the run stops there, and what was measured
// is still logged.
TEST_F(Run, ServerThatNeverAnswers)
{
    CPrivateNetns silent(true);
    if (!silent.IsValid())
        GTEST_SKIP() << silent.WhyNot();
    CNetnsScope scope(silent);
    ASSERT_TRUE(scope.IsEntered());
    Store("Ping", 2);
    auto pDlg = Open();
    pDlg->m_nPingTimeout = 200;
    CheckRows(*pDlg, 1 | 4);

    ASSERT_TRUE(RunToEnd(*pDlg));
    EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{RED, 0, 0, 0}));
    const std::string strExpected = "[Bezeq] Ping to 127.0.0.1 - Error\n"
                                    "[Bezeq] Ping to 127.0.0.1 - Error\n"
                                    "[Bezeq] Average ping to 127.0.0.1 - Error\n";
    EXPECT_EQ(pDlg->m_strResults, strExpected);
    EXPECT_TRUE(std::regex_match(ReadLog(),
                                 std::regex(std::string(DATE_LINE) + R"((\[Bezeq\] .*\n){3}\n)")));
    EXPECT_EQ(CScriptedServices::Current().OpenedFiles(), std::vector<std::string>{LogPath()});
}

// While a run waits for echo replies that never come (four requests of 5 s each), the window
// answers at once: a queued call and a repaint are each served within 100 ms, time after time,
// and Esc cancels the run there and then, as destroying the window does.
TEST_F(Run, WindowAnswersWhileAPingWaits)
{
    CPrivateNetns silent(true);
    if (!silent.IsValid())
        GTEST_SKIP() << silent.WhyNot();
    CNetnsScope scope(silent);
    ASSERT_TRUE(scope.IsEntered());
    Store("Ping", 4);
    auto pDlg = Open();
    CheckRows(*pDlg, 1);
    QWidget* pViewport = pDlg->m_listActions->viewport();
    CPaintCounter painted(pViewport);
    QPushButton* pStart = Control<QPushButton>(*pDlg, IDOK);
    pStart->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return RowColors(*pDlg)[0] == ROW_COLOR_RUNNING; }, 5000));

    // A hang check: a window that waits on the ping misses each bound by seconds.
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer answered;
        answered.start();
        bool bServed = false;
        QMetaObject::invokeMethod(
            pDlg.get(), [&] { bServed = true; }, Qt::QueuedConnection);
        painted.m_nPaints = 0;
        pViewport->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bServed && painted.m_nPaints > 0; }, 5000));
        EXPECT_LT(answered.elapsed(), 100) << "sample " << i;
        EXPECT_EQ(RowColors(*pDlg)[0], ROW_COLOR_RUNNING);
        QTest::qWait(50);
    }

    QElapsedTimer cancelled;
    cancelled.start();
    QTest::keyClick(pDlg.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pStart->isEnabled(); }, 10000));
    EXPECT_LT(cancelled.elapsed(), 2000);
    EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{ROW_COLOR_CANCELLED, 0, 0, 0}));
    EXPECT_EQ(pDlg->m_strResults.find("Average"), std::string::npos) << pDlg->m_strResults;
    EXPECT_FALSE(pDlg->isVisible());

    // A window destroyed during a run cancels it and waits only for its worker to stop.
    pDlg = Open();
    CheckRows(*pDlg, 1);
    Control<QPushButton>(*pDlg, IDOK)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return RowColors(*pDlg)[0] == ROW_COLOR_RUNNING; }, 5000));
    QElapsedTimer destroyed;
    destroyed.start();
    pDlg.reset();
    EXPECT_LT(destroyed.elapsed(), 2000);
}

TEST_F(Run, LogThatCannotBeOpenedShowsTheResults)
{
    // A folder, and a symbolic link, which is never followed, in the log's place: the message
    // says so, naming the file, above the results.
    const std::string strVictim = LogPath() + ".victim";
    const struct
    {
        const char* name;
        bool bLink;
        std::string strWhy;
    } cases[] = {{"a folder", false, "Is a directory"},
                 {"a symbolic link", true, "it is a symbolic link; nothing was written"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QString::fromStdString(LogPath())).removeRecursively();
        QFile::remove(QString::fromStdString(LogPath()));
        if (c.bLink) {
            std::ofstream(strVictim) << "victim";
            ASSERT_EQ(::symlink(strVictim.c_str(), LogPath().c_str()), 0);
        } else {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(LogPath())));
        }
        auto pDlg = Open();
        pDlg->m_nPingTimeout = 200;
        CheckRows(*pDlg, 1);
        ASSERT_TRUE(RunToEnd(*pDlg));
        ASSERT_FALSE(pDlg->m_strResults.empty());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Cannot write " + LogPath() + ": " +
                                                           c.strWhy + "\n\n" + pDlg->m_strResults});
        EXPECT_TRUE(CScriptedServices::Current().OpenedFiles().empty());
        if (c.bLink) {
            EXPECT_EQ(ReadFile(strVictim), "victim");
        }
        CScriptedServices::Current().Reset();
    }
}

// Every run from Start lands in the history beside the log, before its block; a history that
// cannot take it says why once, above the results, and the run is still logged and the file left
// as it was.
TEST_F(Run, RunsAreRecordedInTheHistory)
{
    const std::string strDb = HistoryPathForLog(LogPath());
    auto pDlg = Open();
    pDlg->m_nPingTimeout = 200;
    CheckRows(*pDlg, 1);
    ASSERT_TRUE(RunToEnd(*pDlg));
    ASSERT_FALSE(pDlg->m_strResults.empty());
    std::vector<CHistoryRun> runs;
    std::int64_t nSkipped = 0;
    std::string strError;
    ASSERT_TRUE(ReadHistory(
        strDb, CHistoryFilter(),
        [&](const CHistoryRun& run) {
            runs.push_back(run);
            return true;
        },
        nSkipped, strError))
        << strError;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].origin, ERunOrigin::Window);
    EXPECT_EQ(ResultLinesOf(runs[0].report), pDlg->m_strResults);
    EXPECT_TRUE(MessageTexts().empty());

    const std::string strGarbage(4096, 'x');
    std::ofstream(strDb, std::ios::trunc) << strGarbage;
    const std::string strLogBefore = ReadLog();
    ASSERT_TRUE(RunToEnd(*pDlg));
    const std::vector<std::string> messages = MessageTexts();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Cannot record the run in " + strDb, 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("\n\n" + pDlg->m_strResults), std::string::npos) << messages[0];
    EXPECT_NE(ReadLog().find(pDlg->m_strResults, strLogBefore.size()), std::string::npos);
    EXPECT_EQ(ReadFile(strDb), strGarbage);
}

// A desktop with no program for text files: the log is written, and the results still reach
// the user.
TEST_F(Run, LogThatNoProgramOpensShowsTheResults)
{
    CScriptedServices::Current().m_bOpenSucceeds = false;
    auto pDlg = Open();
    pDlg->m_nPingTimeout = 200;
    CheckRows(*pDlg, 1);
    ASSERT_TRUE(RunToEnd(*pDlg));
    CScriptedServices::Current().m_bOpenSucceeds = true;
    ASSERT_FALSE(pDlg->m_strResults.empty());
    EXPECT_NE(ReadLog().find(pDlg->m_strResults), std::string::npos);
    EXPECT_EQ(CScriptedServices::Current().OpenedFiles(), std::vector<std::string>{LogPath()});
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{pDlg->m_strResults});
}

// An update that ends during a run: Update now stays off until the run is over, and the restart
// into a downloaded program waits for the run's end, its block logged.
TEST_F(Run, AnUpdateEndingDuringARunWaitsForItsEnd)
{
    const std::string strMarker = m_strProgram + ".launched";
    {
        std::ofstream script(m_strProgram + ".new");
        // Written whole under another name first: the test looks for the marker as soon as it
        // exists, and a redirect makes it before the words are in.
        script << "#!/bin/sh\necho \"$@\" >'" << strMarker << ".part' && mv '" << strMarker
               << ".part' '" << strMarker << "'\n";
    }
    QFile::setPermissions(QString::fromStdString(m_strProgram + ".new"),
                          QFile::ReadOwner | QFile::ExeOwner);
    auto pDlg = Open();
    auto* pUpdate = Control<QPushButton>(*pDlg, IDC_BUTTON_UPDATE);
    struct CUpdateEndsPinger : IPinger
    {
        bool Ping(const char*, PingReply& reply, unsigned char, unsigned long, unsigned char,
                  unsigned char, bool) override
        {
            if (!m_bDone) {
                m_bDone = true;
                // The update ends on the window's thread, as it does.
                SendToUiThread(m_pDlg, [this] {
                    m_pDlg->m_bUpdating = true;
                    m_pDlg->OnUpdateDone(1, 0);
                    m_bUpdateNowEnabled = m_pUpdate->isEnabled();
                    m_bVisible = m_pDlg->isVisible();
                });
            }
            reply.RoundTripTime = 10;
            reply.dblRoundTripTime = 10.0;
            return true;
        }
        CQordalDlg* m_pDlg;
        QPushButton* m_pUpdate;
        bool m_bDone = false;
        bool m_bUpdateNowEnabled = true;
        bool m_bVisible = false;
    } pinger;
    pinger.m_pDlg = pDlg.get();
    pinger.m_pUpdate = pUpdate;
    pDlg->m_pPinger = &pinger;
    CheckRows(*pDlg, 1);
    ASSERT_TRUE(RunToEnd(*pDlg));
    EXPECT_FALSE(pinger.m_bUpdateNowEnabled);
    EXPECT_TRUE(pinger.m_bVisible);
    EXPECT_NE(ReadLog().find("[Bezeq] Average ping to 127.0.0.1 at 10ms\n"), std::string::npos);
    // The restart was launched, and the window ended for it.
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(QString::fromStdString(strMarker)) && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_EQ(ReadFile(strMarker).rfind("RESTART1 ", 0), 0u);
    EXPECT_FALSE(pDlg->isVisible());
}
