// The history's database: what a run becomes and reads back as, the filters at their edges,
// files it must not write, and a log read back.
#include "core/history/History.h"
#include "core/history/HistoryStore.h"
#include "core/history/LogImport.h"
#include "core/run/Run.h"
#include "core/run/RunReport.h"
#include "support/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// A run of all four rows: a ping with a lost request, a download, a failed ping, a skipped row;
// texts a terminal must not get as they are.
CRunReport SampleRun(const QDateTime& started)
{
    CRunReport report;
    report.started = started;
    report.finished = started.addSecs(75);
    CRunMeasurement ping;
    ping.nRow = ROW_BEZEQ_PING;
    ping.ping.strSection = "Bezeq";
    ping.ping.strServer = "192.0.2.1";
    ping.ping.bRan = true;
    ping.ping.echoes = {{true, 20, 20.417}, {false, 0, 0.0}, {true, 21, 21.902}};
    ping.ping.status = EMeasurementStatus::Ok;
    CRunMeasurement download;
    download.nRow = ROW_BEZEQ_DOWNLOAD;
    download.bPing = false;
    download.download.strSection = "Bezeq";
    download.download.strFile = "http://user:***@127.0.0.1/f\x1b[2J";
    download.download.bRan = true;
    download.download.status = EMeasurementStatus::Ok;
    download.download.nBytes = 3000000;
    download.download.nMicroseconds = 1234567;
    download.download.dblRate = 2431.7;
    // The address reached, and five echo requests while the bytes flowed, one lost.
    ping.ping.strAddress = "192.0.2.1";
    download.download.strAddress = "2001:db8::7";
    download.download.bLoadedPing = true;
    download.download.nLoadedSent = 5;
    download.download.loadedRoundTrips = {48.25, 61.5, 55.125, 70.875};
    LinkIdleLatency(download, {ping});
    // Three connections, fewer than asked for.
    download.download.nStreams = 3;
    download.download.streamBytes = {1000000, 1200000, 800000};
    download.download.strStreamsNote = "asked for 4, \"3\" used";
    CRunMeasurement failed;
    failed.nRow = ROW_ISP_PING;
    failed.ping.strSection = "Net, \"Fast\"";
    failed.ping.strServer = "isp.example";
    failed.ping.bRan = true;
    failed.ping.echoes = {{false, 0, 0.0}};
    failed.ping.strError = "no answer from isp.example";
    CRunMeasurement skipped;
    skipped.nRow = ROW_ISP_DOWNLOAD;
    skipped.bPing = false;
    skipped.download.strSection = "Net, \"Fast\"";
    skipped.download.status = EMeasurementStatus::Skipped;
    skipped.download.strError = "Not run: isp-ping failed";
    report.measurements = {ping, download, failed, skipped};
    report.strResults = ResultLinesOf(report);
    return report;
}

QDateTime At(const char* pszIso)
{
    return QDateTime::fromString(QString::fromLatin1(pszIso), Qt::ISODate);
}

class History : public ::testing::Test
{
protected:
    std::string Db() const { return m_dir.filePath("qordal.db").toStdString(); }

    std::vector<CHistoryRun> Read(const CHistoryFilter& filter = {},
                                  std::int64_t* pSkipped = nullptr)
    {
        std::vector<CHistoryRun> runs;
        std::int64_t nSkipped = 0;
        std::string strError;
        EXPECT_TRUE(ReadHistory(
            Db(), filter,
            [&](const CHistoryRun& run) {
                runs.push_back(run);
                return true;
            },
            nSkipped, strError))
            << strError;
        if (pSkipped)
            *pSkipped = nSkipped;
        else
            EXPECT_EQ(nSkipped, 0);
        return runs;
    }

    void Record(const CRunReport& report, ERunOrigin origin = ERunOrigin::CommandLine)
    {
        std::string strError;
        ASSERT_TRUE(RecordRun(Db(), report, origin, strError)) << strError;
    }

    // SQL on the file as another program would run it.
    void Sql(const char* pszSql)
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(Db().c_str(), &pDb), SQLITE_OK);
        char* pszError = nullptr;
        EXPECT_EQ(sqlite3_exec(pDb, pszSql, nullptr, nullptr, &pszError), SQLITE_OK)
            << (pszError ? pszError : "");
        sqlite3_free(pszError);
        sqlite3_close(pDb);
    }

    std::string WriteLog(const std::string& strContents)
    {
        const std::string strPath = m_dir.filePath("old.txt").toStdString();
        std::ofstream(strPath, std::ios::binary) << strContents;
        return strPath;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST(HistoryPath, BesideTheLogNamedLikeIt)
{
    EXPECT_EQ(HistoryPathForLog("/opt/qordal/qordal.txt"), "/opt/qordal/qordal.db");
    EXPECT_EQ(HistoryPathForLog("/home/u/.local/state/qordal/qordal.txt"),
              "/home/u/.local/state/qordal/qordal.db");
    EXPECT_EQ(HistoryPathForLog("/opt/q.d/log"), "/opt/q.d/log.db");
}

// A run reads back as the same JSON, CSV and log block it was printed as, with where it came
// from and the version that measured it.
TEST_F(History, RunsReadBackAsTheyWerePrinted)
{
    const CRunReport first = SampleRun(At("2026-12-13T07:10:44.123+02:00"));
    const CRunReport second = SampleRun(At("2026-12-13T07:40:00-05:30"));
    Record(first);
    Record(second, ERunOrigin::Window);
    const std::vector<CHistoryRun> runs = Read();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].origin, ERunOrigin::CommandLine);
    EXPECT_EQ(runs[1].origin, ERunOrigin::Window);
    EXPECT_EQ(runs[0].strVersion, QORDAL_VERSION_TEXT);
    for (int i = 0; i < 2; ++i) {
        const CRunReport& original = i == 0 ? first : second;
        std::string strJson = FormatRunJson(original);
        const std::string strOrigin =
            i == 0 ? "\"origin\":\"command line\"," : "\"origin\":\"window\",";
        strJson.insert(strJson.find("\"program\""), strOrigin);
        EXPECT_EQ(FormatHistoryRun(runs[i], EOutputFormat::Json), strJson);
        EXPECT_EQ(FormatHistoryRun(runs[i], EOutputFormat::Csv), FormatRunCsv(original));
    }
    // The log's block: its date line the local time at the run's end, in the run's own offset.
    EXPECT_EQ(FormatHistoryRun(runs[0], EOutputFormat::Text),
              "13/12/2026 07:11\n" + first.strResults + "\n");
    EXPECT_EQ(FormatHistoryRun(runs[1], EOutputFormat::Text),
              "13/12/2026 07:41\n" + second.strResults + "\n");
    EXPECT_NE(first.strResults.find("\\x1b[2J"), std::string::npos);
}

// The JSON line is written as Qt's own writer writes the same document: its keys in order,
// numbers in their shortest form (whole, fractions, very large and very small), text escaped.
TEST(HistoryJson, WrittenAsQtWritesIt)
{
    CRunReport report = SampleRun(At("2026-12-13T07:10:44+02:00"));
    report.measurements[0].ping.echoes.push_back({true, 0, 1e-7});
    report.measurements[0].ping.echoes.push_back({true, 4000000000u, 4e9});
    report.measurements[1].download.nBytes = (1ull << 53) + 7;
    report.measurements[1].download.dblRate = 1e21;
    report.measurements[3].download.status = EMeasurementStatus::Ok;
    report.measurements[3].download.bRan = true;
    report.measurements[3].download.nBytes = 1;
    report.measurements[3].download.nMicroseconds = 10;
    report.measurements[3].download.dblRate = 9.5e15;
    report.measurements[2].ping.strError = "tab\there, quote \" and backslash \\";
    const CRunProvenance imported{"import", ""};
    for (const CRunProvenance* pProvenance :
         {static_cast<const CRunProvenance*>(nullptr), &imported}) {
        const std::string strJson = FormatRunJson(report, pProvenance);
        QJsonParseError error{};
        QJsonObject expected =
            QJsonDocument::fromJson(QByteArray::fromStdString(strJson), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << strJson;
        // The measurements as Qt writes them, the run's texts as read back.
        QJsonArray measurements;
        for (const CRunMeasurement& m : report.measurements)
            measurements.append(MeasurementJson(m));
        expected.insert("measurements", measurements);
        EXPECT_EQ(QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString() + "\n",
                  strJson);
    }
}

// A download's streams come last in its CSV line: how many, each one's bytes in one field
// separated by spaces, and the note quoted as any text is.
TEST(RunCsv, StreamsAreTheLastColumns)
{
    const std::string strHeader = CsvHeaderLine();
    EXPECT_EQ(strHeader.substr(strHeader.find(",rtt_increase_ms,")),
              ",rtt_increase_ms,streams,stream_bytes,streams_note\r\n");
    const std::string strCsv = FormatRunCsv(SampleRun(At("2026-12-13T07:10:44+02:00")));
    const auto line = [&strCsv](int n) {
        size_t nStart = 0;
        for (int i = 0; i < n; ++i)
            nStart = strCsv.find("\r\n", nStart) + 2;
        return strCsv.substr(nStart, strCsv.find("\r\n", nStart) - nStart);
    };
    const std::string strDownload = line(1);
    const std::string strStreams = ",3,1000000 1200000 800000,\"asked for 4, \"\"3\"\" used\"";
    ASSERT_GT(strDownload.size(), strStreams.size());
    EXPECT_EQ(strDownload.substr(strDownload.size() - strStreams.size()), strStreams);
    // A ping has none; a download not made has no connections.
    EXPECT_EQ(line(0).substr(line(0).size() - 4), ",,,,");
    EXPECT_EQ(line(3).substr(line(3).size() - 4), ",,,,");
    // A download cancelled gives no bytes, nor any of its streams'.
    CRunReport cancelled = SampleRun(At("2026-12-13T07:10:44+02:00"));
    cancelled.measurements[1].download.status = EMeasurementStatus::Cancelled;
    const std::string strCancelled = FormatRunCsv(cancelled);
    EXPECT_NE(strCancelled.find(",3,,\"asked for 4,"), std::string::npos) << strCancelled;
}

// --since and --until take a run that started at the very moment they name; --last the newest.
TEST_F(History, FiltersAtTheirEdges)
{
    const QDateTime base = At("2026-12-01T00:00:00Z");
    for (int i = 0; i < 5; ++i)
        Record(SampleRun(base.addSecs(i * 900)));
    // Two runs starting in the same millisecond: both kept, in the order recorded.
    Record(SampleRun(base.addSecs(4 * 900)), ERunOrigin::Window);
    const std::int64_t nBase = base.toMSecsSinceEpoch();
    const auto starts = [&](const CHistoryFilter& filter) {
        std::vector<std::int64_t> minutes;
        for (const CHistoryRun& run : Read(filter))
            minutes.push_back((run.report.started.toMSecsSinceEpoch() - nBase) / 60000);
        return minutes;
    };
    using V = std::vector<std::int64_t>;
    const std::int64_t n15 = nBase + 900000;
    EXPECT_EQ(starts({}), (V{0, 15, 30, 45, 60, 60}));
    EXPECT_EQ(starts({n15, std::nullopt, std::nullopt}), (V{15, 30, 45, 60, 60}));
    EXPECT_EQ(starts({n15 + 1, std::nullopt, std::nullopt}), (V{30, 45, 60, 60}));
    EXPECT_EQ(starts({std::nullopt, n15, std::nullopt}), (V{0, 15}));
    EXPECT_EQ(starts({std::nullopt, n15 - 1, std::nullopt}), (V{0}));
    EXPECT_EQ(starts({n15, n15, std::nullopt}), (V{15}));
    EXPECT_EQ(starts({std::nullopt, std::nullopt, 2}), (V{60, 60}));
    EXPECT_EQ(starts({std::nullopt, std::nullopt, 3}), (V{45, 60, 60}));
    EXPECT_EQ(starts({std::nullopt, nBase + 2700000, 2}), (V{30, 45}));
    EXPECT_EQ(starts({n15, std::nullopt, 99}), (V{15, 30, 45, 60, 60}));
    EXPECT_EQ(Read({std::nullopt, std::nullopt, 1}).at(0).origin, ERunOrigin::Window);
}

// A file that is not a history of this program's, or cannot be written, keeps every byte it
// had; the message names it.
TEST_F(History, FilesItMustNotWriteAreLeftAsTheyAre)
{
    const CRunReport report = SampleRun(At("2026-12-13T07:10:44+02:00"));
    std::string strError;

    // Corrupt: not a database at all.
    const std::string strGarbage(5000, 'x');
    std::ofstream(Db(), std::ios::binary) << strGarbage;
    EXPECT_FALSE(RecordRun(Db(), report, ERunOrigin::CommandLine, strError));
    EXPECT_NE(strError.find(Db()), std::string::npos) << strError;
    EXPECT_EQ(ReadFile(Db()), strGarbage);
    std::int64_t nSkipped = 0;
    EXPECT_FALSE(ReadHistory(
        Db(), {}, [](const CHistoryRun&) { return true; }, nSkipped, strError));
    EXPECT_EQ(ReadFile(Db()), strGarbage);

    // Another program's database.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Db())));
    Sql("CREATE TABLE notes (text TEXT)");
    EXPECT_FALSE(RecordRun(Db(), report, ERunOrigin::CommandLine, strError));
    EXPECT_NE(strError.find("another program"), std::string::npos) << strError;

    // A newer version's: read, never written.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Db())));
    Record(report);
    Sql(("PRAGMA user_version = " + std::to_string(CHistoryStore::SCHEMA_VERSION + 1)).c_str());
    EXPECT_FALSE(RecordRun(Db(), report, ERunOrigin::CommandLine, strError));
    EXPECT_NE(strError.find("newer version"), std::string::npos) << strError;
    EXPECT_NE(strError.find(Db()), std::string::npos) << strError;
    EXPECT_EQ(Read().size(), 1u);

    // Read-only.
    Sql(("PRAGMA user_version = " + std::to_string(CHistoryStore::SCHEMA_VERSION)).c_str());
    ASSERT_EQ(::chmod(Db().c_str(), 0444), 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(RecordRun(Db(), report, ERunOrigin::CommandLine, strError));
        EXPECT_NE(strError.find(Db()), std::string::npos) << strError;
    }
    EXPECT_EQ(Read().size(), 1u);
    ASSERT_EQ(::chmod(Db().c_str(), 0644), 0);

    // A symbolic link in its place is not followed.
    const std::string strLink = m_dir.filePath("link.db").toStdString();
    ASSERT_EQ(::symlink(Db().c_str(), strLink.c_str()), 0);
    EXPECT_FALSE(RecordRun(strLink, report, ERunOrigin::CommandLine, strError));
    EXPECT_NE(strError.find("symbolic link"), std::string::npos) << strError;
    EXPECT_EQ(Read().size(), 1u);
}

// A history of an earlier version (the first: before the address and the loaded latency; the
// second: before the streams) reads as it will be, and is brought up to date by the next run,
// its runs kept: their downloads came over one connection.
TEST_F(History, EarlierVersionsAreMigrated)
{
    const char TO_2[] = "DROP TABLE stream_bytes; "
                        "ALTER TABLE measurements DROP COLUMN streams; "
                        "ALTER TABLE measurements DROP COLUMN streams_note; "
                        "PRAGMA user_version = 2;";
    const char TO_1[] = "DELETE FROM echoes WHERE (run_id, seq) IN "
                        "(SELECT run_id, seq FROM measurements WHERE kind = 'download'); "
                        "ALTER TABLE measurements DROP COLUMN address; "
                        "ALTER TABLE measurements DROP COLUMN loaded_rtt_ms; "
                        "ALTER TABLE measurements DROP COLUMN loaded_rtt_p90_ms; "
                        "ALTER TABLE measurements DROP COLUMN loaded_rtt_samples; "
                        "ALTER TABLE measurements DROP COLUMN loaded_loss_percent; "
                        "ALTER TABLE measurements DROP COLUMN rtt_increase_ms; "
                        "PRAGMA user_version = 1;";
    for (const int nVersion : {1, 2}) {
        SCOPED_TRACE(nVersion);
        ASSERT_TRUE(!QFile::exists(QString::fromStdString(Db())) ||
                    QFile::remove(QString::fromStdString(Db())));
        CRunReport report = SampleRun(At("2026-12-13T07:10:44+02:00"));
        Record(report);
        Sql((std::string(TO_2) + (nVersion == 1 ? TO_1 : "")).c_str());
        const auto oldDownload = [&] {
            const std::vector<CHistoryRun> runs = Read();
            EXPECT_FALSE(runs.empty());
            return runs.empty() ? QJsonObject()
                                : MeasurementJson(runs[0].report.measurements.at(1));
        };
        for (int nTime = 0; nTime < 2; ++nTime) {
            const QJsonObject download = oldDownload();
            EXPECT_EQ(download.value("streams").toInt(), 1);
            EXPECT_EQ(download.value("stream_bytes").toArray(), QJsonArray{3000000});
            EXPECT_TRUE(download.value("streams_note").isNull());
            EXPECT_TRUE(download.value("url").isString());
            if (nTime == 0)
                Record(report);
        }
        const std::vector<CHistoryRun> runs = Read();
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(FormatHistoryRun(runs[1], EOutputFormat::Csv), FormatRunCsv(report));
        EXPECT_TRUE(MeasurementJson(runs[0].report.measurements[3]).value("streams").isNull());
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(Db().c_str(), &pDb), SQLITE_OK);
        sqlite3_stmt* pStatement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(pDb,
                                     "SELECT (SELECT user_version FROM pragma_user_version), "
                                     "count(loaded_rtt_ms IS NULL), count(streams_note IS NULL) "
                                     "FROM measurements",
                                     -1, &pStatement, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(pDb);
        ASSERT_EQ(sqlite3_step(pStatement), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(pStatement, 0), CHistoryStore::SCHEMA_VERSION);
        EXPECT_EQ(sqlite3_column_int(pStatement, 1),
                  2 * static_cast<int>(report.measurements.size()));
        EXPECT_EQ(sqlite3_column_int(pStatement, 2),
                  2 * static_cast<int>(report.measurements.size()));
        sqlite3_finalize(pStatement);
        sqlite3_close(pDb);
    }
}

// A writer holding the lock past the wait: the run is not recorded, and says why; within the
// wait it lands.
TEST_F(History, LockedPastTheWait)
{
    const CRunReport report = SampleRun(At("2026-12-13T07:10:44+02:00"));
    Record(report);
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(Db().c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::atomic<bool> bAbort{true}; // a cancel ends the wait at once
    std::string strError;
    EXPECT_FALSE(RecordRun(Db(), report, ERunOrigin::CommandLine, strError, &bAbort));
    EXPECT_NE(strError.find("cancelled while waiting"), std::string::npos) << strError;
    sqlite3_exec(pDb, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(pDb);
    EXPECT_EQ(Read().size(), 1u);
}

// Rows with impossible values are skipped and counted; the rest reads on.
TEST_F(History, ImpossibleValuesAreSkippedAndCounted)
{
    for (int i = 0; i < 12; ++i)
        Record(SampleRun(At("2026-12-13T07:00:00Z").addSecs(i * 60)));
    Sql("UPDATE runs SET origin = 'elsewhere' WHERE id = 1;"
        "UPDATE measurements SET status = 'fine' WHERE run_id = 2 AND seq = 0;"
        "UPDATE echoes SET rtt_ms = -5 WHERE run_id = 3 AND seq = 0 AND n = 0;"
        "UPDATE measurements SET kind = 'download' WHERE run_id = 4 AND seq = 0;"
        "UPDATE echoes SET n = 7 WHERE run_id = 5 AND seq = 0 AND n = 2;"
        // A download's streams: a negative count of bytes (the sum still right), more than a
        // section may ask for, their bytes short of the download's, one missing, a download that
        // was never made with connections, fewer connections than streams' bytes.
        "UPDATE stream_bytes SET bytes = -1 WHERE run_id = 6 AND stream = 0;"
        "UPDATE stream_bytes SET bytes = 2200001 WHERE run_id = 6 AND stream = 1;"
        "DELETE FROM stream_bytes WHERE run_id = 7;"
        "UPDATE measurements SET streams = 17 WHERE run_id = 7 AND seq = 1;"
        "UPDATE stream_bytes SET bytes = bytes - 1 WHERE run_id = 8 AND stream = 2;"
        "UPDATE stream_bytes SET stream = 5 WHERE run_id = 9 AND stream = 1;"
        "UPDATE measurements SET streams = 1 WHERE run_id = 10 AND seq = 3;"
        "UPDATE measurements SET streams = 2 WHERE run_id = 11 AND seq = 1;");
    std::int64_t nSkipped = 0;
    const std::vector<CHistoryRun> runs = Read({}, &nSkipped);
    EXPECT_EQ(nSkipped, 11);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].report.started, At("2026-12-13T07:11:00Z"));
    EXPECT_EQ(runs[0].report.measurements[1].download.streamBytes,
              (std::vector<std::uint64_t>{1000000, 1200000, 800000}));
}

// Every kind of line the log has reads back into the run it came from, its figures as exactly
// as the line gives them; a second import adds nothing; lines that are no log lines are
// numbered, and their blocks left out.
TEST_F(History, ImportReadsEveryKindOfLineOnce)
{
    const std::string strLog = "06/12/2026 14:05\n"
                               "[Bezeq] Ping to 192.0.2.1 at 20ms\n"
                               "[Bezeq] Ping to 192.0.2.1 - Error\n"
                               "[Bezeq] Ping to 192.0.2.1 at 23ms\n"
                               "[Bezeq] Average ping to 192.0.2.1 at 21ms\n"
                               "[Bezeq] File \"http://h/f\" at 124 KB/Sec\n"
                               "[My ISP] Average ping to isp.example - Error\n"
                               "\n"
                               "06/12/2026 14:35\r\n" // a log written with CR LF
                               "[Bezeq] File \"http://h/f\" at 512 Bytes/Sec\r\n"
                               "[Bezeq] Ping to 192.0.2.1 at 7ms\r\n" // not after its download
                               "\r\n"
                               "06/12/2026 15:05\n"
                               "[Bezeq] File \"http://h/f\" - Error\n"
                               "[ISP] Ping to 10.0.0.1 at 7ms\n"
                               "[ISP] Average ping to 10.0.0.1 at 8ms\n" // 8 does not follow
                               "\n"
                               "06/12/2026 15:20\n" // a date line alone: no run
                               "\n"
                               "junk\n"
                               "06/12/2026 15:35\n"
                               "[Bezeq] File \"http://h/f\" - Error\n"
                               "[ISP] Ping to 10.0.0.1 at 7ms\n"
                               "\n"
                               "06/12/2026 16:05\n"
                               "[ISP] File \"ftp://h/f\" at 3.14 KB/Sec\n"
                               "\n"
                               "06/12/2026 16:05\n" // the same lines again: a run of its own
                               "[ISP] File \"ftp://h/f\" at 3.14 KB/Sec\n"
                               "\n"
                               "06/12/2026 16:35\n"
                               "[ISP] File \"ftp://h/f\" - Cancelled\n"
                               "\n"
                               "31/02/2026 10:00\n"
                               "06/12/2026 17:05\n"
                               "[ISP] File \"ftp://h/f\" at " +
                               std::string(IMPORT_LINE_MAX_BYTES, '9') + " KB/Sec\n";
    const std::string strPath = WriteLog(strLog);
    for (int nTime = 0; nTime < 2; ++nTime) {
        CLogImport result;
        bool bLogFault = true;
        std::string strError;
        ASSERT_TRUE(ImportLog(strPath, Db(), result, bLogFault, strError)) << strError;
        EXPECT_EQ(result.nBlocks, 8);
        EXPECT_EQ(result.nBadBlocks, 3);
        EXPECT_EQ(result.nAdded, nTime == 0 ? 5 : 0);
        EXPECT_EQ(result.badLines, (std::vector<std::int64_t>{11, 16, 20, 34, 36}));
    }
    const std::vector<CHistoryRun> runs = Read();
    ASSERT_EQ(runs.size(), 5u);
    std::string strBlocks;
    for (const CHistoryRun& run : runs) {
        EXPECT_EQ(run.origin, ERunOrigin::Import);
        EXPECT_EQ(run.strVersion, "");
        EXPECT_EQ(run.report.started, run.report.finished);
        strBlocks += FormatHistoryRun(run, EOutputFormat::Text);
    }
    // The readable blocks, exactly as the log has them.
    EXPECT_EQ(strBlocks,
              strLog.substr(0, strLog.find("06/12/2026 14:35")) +
                  strLog.substr(strLog.find("06/12/2026 15:35"),
                                strLog.find("31/02/2026") - strLog.find("06/12/2026 15:35")));
    EXPECT_EQ(runs[0].report.started, QDateTime(QDate(2026, 12, 6), QTime(14, 5), Qt::LocalTime));
    const QJsonObject ping = MeasurementJson(runs[0].report.measurements[0]);
    EXPECT_EQ(ping.value("rtt_avg_ms").toDouble(), 21.5);
    EXPECT_EQ(ping.value("sent").toInt(), 3);
    EXPECT_EQ(ping.value("received").toInt(), 2);
    const QJsonObject download = MeasurementJson(runs[0].report.measurements[1]);
    EXPECT_EQ(download.value("last_interval_kb_per_sec").toDouble(), 124.0);
    EXPECT_TRUE(download.value("bytes").isNull());
    EXPECT_TRUE(download.value("seconds").isNull());
    // The log's downloads came over one connection; its line gives no bytes.
    EXPECT_EQ(download.value("streams").toInt(), 1);
    EXPECT_TRUE(download.value("stream_bytes").isNull());
    const CRunMeasurement& failed = runs[0].report.measurements[2];
    EXPECT_EQ(failed.nRow, ROW_ISP_PING);
    EXPECT_EQ(failed.Status(), EMeasurementStatus::Error);
    EXPECT_EQ(failed.ping.Sent(), 0);
    EXPECT_EQ(runs[1].report.measurements[1].Status(), EMeasurementStatus::Cancelled);
    EXPECT_EQ(runs[2].report.measurements[0].download.dblRate, 3.14);
    EXPECT_EQ(runs[4].report.measurements[0].Status(), EMeasurementStatus::Cancelled);
}

// What cannot be a log is refused before anything is read; a history that cannot be written
// takes nothing.
TEST_F(History, ImportRefusesWhatIsNoLog)
{
    CLogImport result;
    bool bLogFault = false;
    std::string strError;
    const std::string strFifo = m_dir.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    EXPECT_FALSE(ImportLog(strFifo, Db(), result, bLogFault, strError));
    EXPECT_TRUE(bLogFault);
    EXPECT_NE(strError.find("not a regular file"), std::string::npos) << strError;
    EXPECT_FALSE(
        ImportLog(m_dir.filePath("missing").toStdString(), Db(), result, bLogFault, strError));
    EXPECT_TRUE(bLogFault);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Db())));

    const std::string strPath = WriteLog("06/12/2026 16:05\n[ISP] File \"f\" - Error\n");
    std::ofstream(Db(), std::ios::binary) << "not a database";
    EXPECT_FALSE(ImportLog(strPath, Db(), result, bLogFault, strError));
    EXPECT_FALSE(bLogFault);
    EXPECT_NE(strError.find(Db()), std::string::npos) << strError;
    EXPECT_EQ(ReadFile(Db()), "not a database");
}
