// The History window on databases the tests make: its range and table agree with the file, its
// charts show the figures and the failures, a run added behind its back appears, and it exports
// the range as CSV and the charts as a picture.
#include "gui/history/HistoryWnd.h"

#include "core/run/RunReport.h"
#include "support/HistoryRuns.h"
#include "support/ScriptedServices.h"
#include "support/TestFiles.h"

#include <QAbstractItemModel>
#include <QChartView>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// Loads are read off the UI thread: a generous bound for one to be shown.
constexpr int LOAD_WAIT_MS = 10000;

class HistoryWnd : public ::testing::Test
{
protected:
    void SetUp() override { CScriptedServices::Current().Reset(); }

    std::string Db() const { return m_dir.filePath("qordal.db").toStdString(); }
    std::string Path(const char* pszName) const { return m_dir.filePath(pszName).toStdString(); }

    // A run of the Bezeq target, hours before now.
    CRunReport Record(double dblHoursAgo, double dblMbit = 50.0, double dblPingMs = 20.0)
    {
        CSampleRun sample;
        sample.started = m_now.addSecs(static_cast<qint64>(-dblHoursAgo * 3600));
        sample.dblMbit = dblMbit;
        sample.dblPingMs = dblPingMs;
        const CRunReport report = MakeSampleRun(sample);
        std::string strError;
        EXPECT_TRUE(RecordRun(Db(), report, ERunOrigin::Window, strError)) << strError;
        return report;
    }

    std::unique_ptr<CHistoryWnd> Open()
    {
        auto pWnd = std::make_unique<CHistoryWnd>(Db());
        pWnd->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pWnd.get()));
        WaitLoaded(*pWnd, 1);
        return pWnd;
    }

    static void WaitLoaded(const CHistoryWnd& wnd, int nLoads)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return wnd.LoadsShown() >= nLoads; }, LOAD_WAIT_MS));
    }

    // Chooses a range, or steps, and waits until it is shown.
    template <typename Act> static void Change(CHistoryWnd& wnd, Act act)
    {
        const int nLoads = wnd.LoadsShown();
        act();
        WaitLoaded(wnd, nLoads + 1);
    }

    static QAbstractItemModel* Table(CHistoryWnd& wnd)
    {
        return wnd.findChild<QTableView*>(QStringLiteral("runs"))->model();
    }
    static QString Cell(CHistoryWnd& wnd, int nRow, int nColumn)
    {
        QAbstractItemModel* pModel = Table(wnd);
        return pModel->data(pModel->index(nRow, nColumn)).toString();
    }

    QDateTime m_now = QDateTime::currentDateTime();
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(HistoryWnd, RangesTableAndChartsAgreeWithTheFile)
{
    Record(1.0, 94.3, 21.0);
    Record(30.0, 0.0); // a failed download
    Record(24 * 10, 60.0);
    Record(24 * 400, 70.0);
    auto pWnd = Open();
    EXPECT_EQ(pWnd->windowTitle(), QStringLiteral("Qordal History"));
    auto* pRange = pWnd->findChild<QComboBox*>(QStringLiteral("range"));
    ASSERT_NE(pRange, nullptr);
    EXPECT_EQ(pRange->currentText(), QStringLiteral("Week"));

    // A week: the two recent runs, newest first; a ping and a download each.
    QAbstractItemModel* pModel = Table(*pWnd);
    ASSERT_EQ(pModel->rowCount(), 4);
    EXPECT_EQ(Cell(*pWnd, 0, 1), QStringLiteral("bezeq-ping"));
    EXPECT_EQ(Cell(*pWnd, 0, 0),
              m_now.addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(Cell(*pWnd, 1, 4), QStringLiteral("94.3 Mbit/s"));
    EXPECT_EQ(Cell(*pWnd, 3, 3), QStringLiteral("Error"));
    EXPECT_EQ(Cell(*pWnd, 3, 5), QStringLiteral("connection refused"));
    // Sorted by another column on request: downloads by rate, then pings by round trip.
    auto* pTable = pWnd->findChild<QTableView*>(QStringLiteral("runs"));
    pTable->sortByColumn(4, Qt::AscendingOrder);
    EXPECT_EQ(Cell(*pWnd, 0, 3), QStringLiteral("Error"));
    EXPECT_EQ(Cell(*pWnd, 1, 4), QStringLiteral("94.3 Mbit/s"));
    EXPECT_EQ(Cell(*pWnd, 2, 4), QStringLiteral("22 ms (min 20, max 23), 0 % lost"));
    pTable->sortByColumn(0, Qt::DescendingOrder);

    // One target: its summary over the range's measurements, a rate chart with its point and a
    // failure mark, a ping chart.
    const auto boxes = pWnd->findChildren<QGroupBox*>(QStringLiteral("target"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->title(), QStringLiteral("Bezeq"));
    EXPECT_EQ(boxes[0]->findChild<QLabel*>(QStringLiteral("summary"))->text().toStdString(),
              FormatTargetSummary(SummarizeTarget(pWnd->Points(), "Bezeq")));
    const auto views = boxes[0]->findChildren<QChartView*>();
    ASSERT_EQ(views.size(), 2);
    QChart* pRates = views[0]->chart();
    auto rates = pRates->series();
    ASSERT_GE(rates.size(), 2);
    EXPECT_EQ(qobject_cast<QLineSeries*>(rates[0])->points().size(), 1);
    EXPECT_DOUBLE_EQ(qobject_cast<QLineSeries*>(rates[0])->points()[0].y(), 94.3);
    auto* pMarks = qobject_cast<QScatterSeries*>(rates[1]);
    ASSERT_EQ(pMarks->points().size(), 1);
    // Hovering a point tells its time and figures; a mark, its error.
    const QPointF point = qobject_cast<QLineSeries*>(rates[0])->points()[0];
    emit qobject_cast<QLineSeries*>(rates[0])->hovered(point, true);
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("94.3 Mbit/s")))
        << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::text().contains(
        m_now.addSecs(-3600).toString(QStringLiteral("ddd d MMM yyyy HH:mm:ss"))));
    emit pMarks->hovered(pMarks->points()[0], true);
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Error: connection refused")))
        << QToolTip::text().toStdString();

    // A day; a week back; everything.
    Change(*pWnd, [&] { pRange->setCurrentIndex(0); });
    EXPECT_EQ(pModel->rowCount(), 2);
    Change(*pWnd, [&] { pRange->setCurrentIndex(1); });
    Change(*pWnd, [&] { pWnd->findChild<QPushButton*>(QStringLiteral("back"))->click(); });
    EXPECT_EQ(pModel->rowCount(), 2);
    EXPECT_EQ(Cell(*pWnd, 1, 4), QStringLiteral("60.0 Mbit/s"));
    EXPECT_TRUE(pWnd->Span().until < m_now.addDays(-6));
    Change(*pWnd, [&] { pWnd->findChild<QPushButton*>(QStringLiteral("forth"))->click(); });
    EXPECT_EQ(pModel->rowCount(), 4);
    Change(*pWnd, [&] { pRange->setCurrentIndex(4); });
    EXPECT_EQ(pModel->rowCount(), 8);
    EXPECT_FALSE(pWnd->findChild<QPushButton*>(QStringLiteral("back"))->isEnabled());
}

TEST_F(HistoryWnd, ARunRecordedWhileOpenAppears)
{
    Record(2.0);
    auto pWnd = Open();
    ASSERT_EQ(Table(*pWnd)->rowCount(), 2);
    // As a job on the command line would, into the same file.
    Record(0.0, 33.3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Table(*pWnd)->rowCount() == 4; }, LOAD_WAIT_MS));
    EXPECT_EQ(Cell(*pWnd, 1, 4), QStringLiteral("33.3 Mbit/s"));
}

TEST_F(HistoryWnd, AnEmptyOrMissingFileShowsNoRuns)
{
    auto pWnd = Open();
    EXPECT_EQ(Table(*pWnd)->rowCount(), 0);
    EXPECT_NE(pWnd->findChild<QLabel*>(QStringLiteral("empty")), nullptr);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Db())));
    // Every control is reached with Tab and named for a screen reader.
    for (const char* pszName : {"range", "back", "forth", "runs", "export", "save"}) {
        auto* pWidget = pWnd->findChild<QWidget*>(QLatin1String(pszName));
        ASSERT_NE(pWidget, nullptr) << pszName;
        EXPECT_TRUE(pWidget->focusPolicy() & Qt::TabFocus) << pszName;
        EXPECT_FALSE(pWidget->accessibleName().isEmpty() && !qobject_cast<QPushButton*>(pWidget))
            << pszName;
    }
}

TEST_F(HistoryWnd, ExportsTheRangeAndSavesTheCharts)
{
    const CRunReport recent = Record(3.0, 80.0);
    Record(24 * 30, 10.0); // outside the week
    auto pWnd = Open();
    CScriptedServices& services = CScriptedServices::Current();

    // Cancelled: nothing written.
    pWnd->findChild<QPushButton*>(QStringLiteral("export"))->click();
    EXPECT_EQ(services.SaveQuestions().size(), 1u);

    services.QueueSaveFileName(Path("out.csv"));
    pWnd->findChild<QPushButton*>(QStringLiteral("export"))->click();
    EXPECT_EQ(ReadFile(Path("out.csv")), CsvHeaderLine() + FormatRunCsv(recent));

    services.QueueSaveFileName(Path("chart.png"));
    pWnd->findChild<QPushButton*>(QStringLiteral("save"))->click();
    const QImage image(QString::fromStdString(Path("chart.png")), "PNG");
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 100);

    // A file it cannot write is said so.
    services.QueueSaveFileName(Path("no-such-folder/out.csv"));
    pWnd->findChild<QPushButton*>(QStringLiteral("export"))->click();
    ASSERT_EQ(services.Messages().size(), 1u);
    EXPECT_NE(services.Messages()[0].strText.find("no-such-folder/out.csv"), std::string::npos);
    EXPECT_TRUE(services.Messages().size() == 1u);
}
