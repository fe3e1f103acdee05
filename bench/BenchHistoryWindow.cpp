// The History window (offscreen) on a database of 100,000 runs, a run every 15 minutes for
// nearly three years, each a ping and a download with now and then a failure. Prints the
// seconds to build the database, to open the window until its default range is shown, and to
// switch to each range until it is shown (the read, the table and the charts).
//   qordal_bench_history [DIR] [RUNS]
#include "core/history/HistoryStore.h"
#include "gui/history/HistoryWnd.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

CRunReport Run(const QDateTime& started, int i)
{
    CRunReport report;
    report.started = started;
    report.finished = started.addSecs(20);
    CRunMeasurement ping;
    ping.nRow = ROW_BEZEQ_PING;
    ping.ping.strSection = "Bezeq";
    ping.ping.strServer = "192.0.2.1";
    ping.ping.bRan = true;
    const bool bPingFails = i % 997 == 0;
    for (int n = 0; n < 4; ++n) {
        const double dblMs = 18.0 + 6.0 * std::sin(i * 0.01) + n + (i % 13);
        const bool bAnswered = !bPingFails && !(i % 101 == 0 && n == 0);
        ping.ping.echoes.push_back(
            {bAnswered, bAnswered ? static_cast<DWORD>(dblMs) : 0, bAnswered ? dblMs : 0.0});
    }
    ping.ping.status = bPingFails ? EMeasurementStatus::Error : EMeasurementStatus::Ok;
    ping.ping.strError = bPingFails ? "no answer from 192.0.2.1" : "";
    CRunMeasurement download;
    download.nRow = ROW_BEZEQ_DOWNLOAD;
    download.bPing = false;
    download.download.strSection = "Bezeq";
    download.download.strFile = "http://192.0.2.1/file";
    download.download.bRan = !bPingFails;
    download.download.status = bPingFails     ? EMeasurementStatus::Skipped
                               : i % 499 == 0 ? EMeasurementStatus::Error
                                              : EMeasurementStatus::Ok;
    if (download.download.status == EMeasurementStatus::Ok) {
        const double dblMbit = 90.0 + 10.0 * std::cos(i * 0.003) - (i % 211 == 0 ? 70.0 : 0.0);
        download.download.nMicroseconds = 2000000;
        download.download.nBytes = static_cast<std::uint64_t>(dblMbit * 1e6 / 8 * 2);
        download.download.dblRate = dblMbit * 1000.0 / 8.0;
    } else if (download.download.status == EMeasurementStatus::Error) {
        download.download.strError = "connection reset";
    }
    report.measurements = {ping, download};
    return report;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString strDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const int nRuns = argc > 2 ? std::atoi(argv[2]) : 100000;
    const std::string strDb = (strDir + QStringLiteral("/bench-history.db")).toStdString();

    QElapsedTimer timer;
    timer.start();
    if (!QFile::exists(QString::fromStdString(strDb))) {
        // One transaction: the store's bulk path.
        CHistoryStore store(strDb);
        const QDateTime now = QDateTime::currentDateTime();
        bool bInserted = false;
        bool bOk = store.BeginWrite();
        for (int i = 0; bOk && i < nRuns; ++i)
            bOk = store.InsertRun(Run(now.addSecs(-900LL * (nRuns - i)), i),
                                  ERunOrigin::CommandLine, "bench", std::string(), bInserted);
        if (!bOk || !store.Commit()) {
            std::fprintf(stderr, "%s\n", store.Error().c_str());
            return 1;
        }
    }
    std::printf("build %d runs: %.3f s\n", nRuns, timer.nsecsElapsed() / 1e9);

    timer.restart();
    CHistoryWnd wnd(strDb);
    wnd.show();
    const auto waitShown = [&](int nLoads) {
        while (wnd.LoadsShown() < nLoads)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The charts painted too.
        wnd.repaint();
        QCoreApplication::processEvents();
    };
    waitShown(1);
    std::printf("open (Week, %zu measurements): %.3f s\n", wnd.Points().size(),
                timer.nsecsElapsed() / 1e9);
    for (EHistoryRange range : {EHistoryRange::Day, EHistoryRange::Month, EHistoryRange::Year,
                                EHistoryRange::All, EHistoryRange::Week}) {
        const int nLoads = wnd.LoadsShown();
        timer.restart();
        wnd.SetRange(range);
        waitShown(nLoads + 1);
        std::printf("switch to %s (%zu measurements): %.3f s\n", HistoryRangeName(range),
                    wnd.Points().size(), timer.nsecsElapsed() / 1e9);
    }
    // The read alone, which runs off the UI thread: the rest of a switch is the UI thread's.
    {
        std::vector<CHistoryPoint> points;
        std::string strError;
        timer.restart();
        ReadHistoryPoints(strDb, 0, QDateTime::currentMSecsSinceEpoch(), points, strError);
        std::printf("read All alone (%zu measurements): %.3f s\n", points.size(),
                    timer.nsecsElapsed() / 1e9);
    }
    // Sorting the whole span's table by each column, as a click on its heading does.
    wnd.SetRange(EHistoryRange::All);
    waitShown(wnd.LoadsShown() + 1);
    auto* pTable = wnd.findChild<QTableView*>(QStringLiteral("runs"));
    for (int nColumn = 0; nColumn < pTable->model()->columnCount(); ++nColumn) {
        timer.restart();
        pTable->sortByColumn(nColumn, Qt::AscendingOrder);
        QCoreApplication::processEvents();
        std::printf("sort All by column %d: %.3f s\n", nColumn, timer.nsecsElapsed() / 1e9);
    }
    return 0;
}
