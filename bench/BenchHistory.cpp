// The history at the scale of years: a database of 100,000 runs (every 15 minutes for about
// three years, each of two pings of three requests and two downloads), then the time to record
// one more run, to list them all as JSON, to list one week of them, the bytes on disk per
// measurement, and the import of a log of as many blocks. Beside the listings, the sqlite3
// program's own time for the same rows from the same file.
// Usage: qordal_bench_history [runs, default 100000] [folder to keep qordal.db and qordal.txt in]
#include "core/history/History.h"
#include "core/history/HistoryStore.h"
#include "core/history/LogImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The steady clock never jumps when the system time is changed, so spans stay positive.
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// This process's processor time in seconds: on a shared machine the wall time says less.
double CpuSeconds()
{
    timespec ts{};
    // If the call fails, ts stays zero and the result is 0.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Wall and processor time since it was made, as "1.234 s (processor 1.000 s)".
class CTimer
{
public:
    // Both spans are measured at the moment of the call, so assigning a fresh CTimer restarts
    // them.
    std::string Text() const
    {
        char sz[96];
        std::snprintf(sz, sizeof sz, "%.4f s (processor %.4f s)", Seconds(m_start),
                      CpuSeconds() - m_dblCpu);
        return sz;
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    double m_dblCpu = CpuSeconds();
};

// The report depends only on nSeed and the start time, so the bulk set and the log built later
// hold the same runs. It fills one measurement for each of the ROW_COUNT rows, a ping or a
// download as IsPingRow says, and it finishes 40 s after it started.
CRunReport SampleRun(const QDateTime& started, int nSeed)
{
    CRunReport report;
    report.started = started;
    report.finished = started.addSecs(40);
    for (int nRow = 0; nRow < ROW_COUNT; ++nRow) {
        CRunMeasurement m;
        m.nRow = nRow;
        m.bPing = IsPingRow(nRow);
        const std::string strSection = IsIspRow(nRow) ? "My ISP" : "Bezeq";
        if (m.bPing) {
            m.ping.strSection = strSection;
            m.ping.strServer = IsIspRow(nRow) ? "ping.isp.example" : "192.0.2.1";
            m.ping.bRan = true;
            for (int i = 0; i < 3; ++i) {
                // The % and / here group left to right, so the result is 10 + ((nSeed*7 + i*13) %
                // 97) / 3.0, between 10 and 42. For nSeed 1 and i 0: 7 % 97 = 7, and 10 + 7/3
                // gives 12.333, stored whole as 12.
                const double dbl = 10.0 + (nSeed * 7 + i * 13) % 97 / 3.0;
                // An echo is marked unanswered when nSeed + i is a multiple of 50, so a few runs
                // carry a loss.
                m.ping.echoes.push_back({(nSeed + i) % 50 != 0, static_cast<DWORD>(dbl), dbl});
            }
            // The status is Error only when Received() is zero.
            m.ping.status =
                m.ping.Received() > 0 ? EMeasurementStatus::Ok : EMeasurementStatus::Error;
        } else {
            m.download.strSection = strSection;
            m.download.strFile = "http://speed.example/files/10MB.bin";
            m.download.bRan = true;
            m.download.status = EMeasurementStatus::Ok;
            m.download.nBytes = 10485760;
            // This adds up to 999 × 997 µs, so a download lasts between 2.0 and about 3.0 s.
            m.download.nMicroseconds = 2000000 + static_cast<std::uint64_t>(nSeed % 1000) * 997;
            m.download.dblRate = 5000.0 + nSeed % 777;
            m.download.streamBytes = {m.download.nBytes};
        }
        report.measurements.push_back(m);
    }
    return report;
}

// The sqlite3 program's time for a query, its output thrown away.
double Sqlite3Seconds(const std::string& strDb, const std::string& strSql)
{
    // The database path goes inside single quotes and the SQL inside double quotes for the shell.
    // A non-zero exit, such as sqlite3 not being installed, prints -1.
    const std::string strCommand = "sqlite3 -json '" + strDb + "' \"" + strSql + "\" > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(strCommand.c_str()) != 0)
        return -1.0;
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    // There is no check: a non-numeric argument gives 0 runs.
    const int nRuns = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir temporary;
    // A named folder keeps the files. Otherwise the temporary folder is removed at exit.
    const QDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path());
    const std::string strDb = dir.filePath("qordal.db").toStdString();
    // Both databases start empty, so the counts below describe this run alone.
    QFile::remove(QString::fromStdString(strDb));
    QFile::remove(dir.filePath("imported.db"));
    // The last bulk run falls 15 minutes before now. For example, 100000 runs start about 1042
    // days back.
    const QDateTime first = QDateTime::currentDateTime().addSecs(-900LL * nRuns);

    CTimer timer;
    {
        CHistoryStore store(strDb);
        bool bInserted = false;
        // All inserts share one transaction. Each comma expression prints the store's error and
        // then returns 1.
        if (!store.BeginWrite())
            return std::fprintf(stderr, "%s\n", store.Error().c_str()), 1;
        for (int i = 0; i < nRuns; ++i)
            if (!store.InsertRun(SampleRun(first.addSecs(900LL * i), i), ERunOrigin::CommandLine,
                                 QORDAL_VERSION_TEXT, std::string(), bInserted))
                return std::fprintf(stderr, "%s\n", store.Error().c_str()), 1;
        if (!store.Commit())
            return std::fprintf(stderr, "%s\n", store.Error().c_str()), 1;
    }
    // The store closes at the end of its scope before this print, so the time includes opening,
    // inserting, committing and closing.
    std::printf("made %d runs in one transaction: %s\n", nRuns, timer.Text().c_str());

    // Recording one run, as a run does it: open, lock, insert, commit, close.
    std::vector<double> records;
    // RecordRun opens and closes the database on every call, so each sample is the full cost of
    // one real run's recording.
    CTimer recording;
    for (int i = 0; i < 50; ++i) {
        std::string strError;
        const auto start = std::chrono::steady_clock::now();
        if (!RecordRun(strDb, SampleRun(QDateTime::currentDateTime(), i), ERunOrigin::CommandLine,
                       strError))
            return std::fprintf(stderr, "%s\n", strError.c_str()), 1;
        records.push_back(Seconds(start) * 1e3);
    }
    // After sorting, the element at size / 2 is the median, which is index 25 of the 50 samples.
    std::sort(records.begin(), records.end());
    std::printf("record 50 runs one by one: %s\n", recording.Text().c_str());
    std::printf("record one run: median %.2f ms, max %.2f ms (of %zu)\n",
                records[records.size() / 2], records.back(), records.size());

    // This formats every run as JSON, as the history listing does, but only sums the sizes. The
    // callback returns true for each run.
    const auto list = [&](const CHistoryFilter& filter, std::size_t& nBytes) {
        std::int64_t nSkipped = 0;
        std::string strError;
        nBytes = 0;
        int nListed = 0;
        ReadHistory(
            strDb, filter,
            [&](const CHistoryRun& run) {
                nBytes += FormatHistoryRun(run, EOutputFormat::Json).size();
                ++nListed;
                return true;
            },
            nSkipped, strError);
        return nListed;
    };
    std::size_t nBytes = 0;
    timer = CTimer();
    std::int64_t nSkipped = 0;
    std::string strReadError;
    int nListed = 0;
    // Reading without formatting first separates the database's share from the formatting's in the
    // next timing.
    ReadHistory(
        strDb, {},
        [&](const CHistoryRun&) {
            ++nListed;
            return true;
        },
        nSkipped, strReadError);
    std::printf("reading all %d runs back, without formatting them: %s\n", nListed,
                timer.Text().c_str());
    timer = CTimer();
    nListed = list({}, nBytes);
    std::printf("--history --format json, all %d runs: %s, %zu bytes of JSON\n", nListed,
                timer.Text().c_str(), nBytes);
    const std::int64_t nWeekAgo = QDateTime::currentDateTime().addDays(-7).toMSecsSinceEpoch();
    timer = CTimer();
    // The first field is the lower bound in milliseconds since the epoch; the other two are left
    // unset.
    nListed = list({nWeekAgo, std::nullopt, std::nullopt}, nBytes);
    std::printf("--history --format json --since a week ago, %d runs: %s\n", nListed,
                timer.Text().c_str());

    // The LEFT JOIN keeps download measurements, which have no echo rows.
    const std::string strJoin =
        "SELECT * FROM runs r JOIN measurements m ON m.run_id = r.id LEFT JOIN echoes e ON "
        "e.run_id = m.run_id AND e.seq = m.seq";
    std::printf("peer: sqlite3 -json, the same rows of all runs: %.3f s\n",
                Sqlite3Seconds(strDb, strJoin + " ORDER BY r.started_ms, r.id, m.seq, e.n"));
    std::printf("peer: sqlite3 -json, the same rows of the week: %.4f s\n",
                Sqlite3Seconds(strDb, strJoin +
                                          " WHERE r.started_ms >= " + std::to_string(nWeekAgo) +
                                          " ORDER BY r.started_ms, r.id, m.seq, e.n"));

    // TRUNCATE folds the write-ahead log into the main file, so the size taken next includes every
    // page.
    std::system(("sqlite3 '" + strDb + "' 'PRAGMA wal_checkpoint(TRUNCATE)' > /dev/null").c_str());
    const double dblFile = static_cast<double>(QFileInfo(QString::fromStdString(strDb)).size());
    // The divisor counts the bulk runs plus the 50 recorded one by one, each with ROW_COUNT
    // measurements.
    std::printf("on disk: %.0f bytes, %.0f bytes per measurement\n", dblFile,
                dblFile / ((nRuns + 50.0) * ROW_COUNT));

    // The same runs as a log, imported into a new history.
    const std::string strLog = dir.filePath("qordal.txt").toStdString();
    {
        // The log uses the same seeds and start times as the bulk set, in the text format, so the
        // import handles the same number of runs.
        std::ofstream log(strLog, std::ios::binary);
        for (int i = 0; i < nRuns; ++i) {
            CHistoryRun run;
            run.report = SampleRun(first.addSecs(900LL * i), i);
            log << FormatHistoryRun(run, EOutputFormat::Text);
        }
    }
    CLogImport result;
    bool bLogFault = false;
    std::string strError;
    timer = CTimer();
    const bool bImported =
        ImportLog(strLog, dir.filePath("imported.db").toStdString(), result, bLogFault, strError);
    // When the import fails, its error is appended after ", failed: ".
    std::printf("--import-log of %lld blocks (%.1f MB): %s, %lld added, %zu lines not read%s%s\n",
                static_cast<long long>(result.nBlocks),
                static_cast<double>(QFileInfo(QString::fromStdString(strLog)).size()) / 1e6,
                timer.Text().c_str(), static_cast<long long>(result.nAdded), result.badLines.size(),
                bImported ? "" : ", failed: ", strError.c_str());
    return 0;
}
