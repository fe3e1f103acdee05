// qordal --history, --import-log and the history of --run: the real program as a process with no
// display, in a folder of the test's own, downloading from an HTTP server the test starts.
#include "support/ProgramProcess.h"
#include "support/TestFiles.h"
#include "support/TestProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Lines of a text, each with its end.
std::vector<std::string> Lines(const std::string& str)
{
    std::vector<std::string> lines;
    for (size_t nAt = 0; nAt < str.size();) {
        const size_t nEnd = str.find('\n', nAt);
        const size_t nNext = nEnd == std::string::npos ? str.size() : nEnd + 1;
        lines.push_back(str.substr(nAt, nNext - nAt));
        nAt = nNext;
    }
    return lines;
}

// --run's JSON line as --history gives it back: with where the run came from.
std::string WithOrigin(std::string strJson, const std::string& strOrigin)
{
    strJson.insert(strJson.find("\"program\""), "\"origin\":\"" + strOrigin + "\",");
    return strJson;
}

} // namespace

class HistoryCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QFile::copy(QStringLiteral(QORDAL_PROGRAM), Program()));
        QFile::setPermissions(Program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_pHttp.reset(CTestProcess::StartServer(QStringLiteral("http_server.py")));
        ASSERT_TRUE(m_pHttp->WaitReady()) << m_pHttp->Output().toStdString();
        const std::string strUrl = "http://127.0.0.1:" + std::to_string(m_pHttp->Port());
        std::ofstream(Beside("ini").toStdString(), std::ios::binary)
            << "[Bezeq]\nDownload=" << strUrl << "/size/5000\n[ISP]\nDownload=" << strUrl
            << "/size/20000\n";
    }

    QString Program() const { return m_folder.path() + QStringLiteral("/qordal"); }
    QString Beside(const char* pszSuffix) const
    {
        return Program() + QLatin1Char('.') + QLatin1String(pszSuffix);
    }
    std::string Db() const { return Beside("db").toStdString(); }

    void Start(QProcess& process, const QStringList& args) const
    {
        process.setProcessEnvironment(NoDisplayEnvironment(m_settings.path()));
        process.start(Program(), args);
    }
    CRunResult Run(const QStringList& args) const
    {
        QProcess process;
        Start(process, args);
        return FinishProgram(process);
    }
    // Both downloads, measured with nothing remembered.
    CRunResult Measure(const QStringList& more = {}) const
    {
        return Run(QStringList{"--run", "--no-dial", "--rows", "bezeq-download,isp-download",
                               "--isp", "ISP"} +
                   more);
    }

    QTemporaryDir m_folder;
    QTemporaryDir m_settings;
    std::unique_ptr<CTestProcess> m_pHttp;
};

// A run lands with the figures it printed: its JSON and CSV lines come back the same, and the
// text is the log itself. --no-history leaves the history alone.
TEST_F(HistoryCommand, RunsLandWithTheFiguresTheyPrinted)
{
    const CRunResult json = Measure({"--format", "json"});
    ASSERT_EQ(json.nExit, 0) << json.strErr;
    const CRunResult csv = Measure({"--format", "csv"});
    ASSERT_EQ(csv.nExit, 0) << csv.strErr;
    const CRunResult text = Measure();
    ASSERT_EQ(text.nExit, 0) << text.strErr;
    ASSERT_EQ(Measure({"--no-history", "--no-log"}).nExit, 0);

    const CRunResult historyJson = Run({"--history", "--format", "json"});
    ASSERT_EQ(historyJson.nExit, 0) << historyJson.strErr;
    const std::vector<std::string> lines = Lines(historyJson.strOut);
    ASSERT_EQ(lines.size(), 3u) << historyJson.strOut;
    EXPECT_EQ(lines[0], WithOrigin(json.strOut, "command line"));
    const CRunResult historyCsv = Run({"--history", "--format", "csv", "--last", "2"});
    EXPECT_EQ(historyCsv.strOut.substr(0, csv.strOut.size()), csv.strOut);
    const CRunResult historyText = Run({"--history"});
    EXPECT_EQ(historyText.strOut, ReadFile(Beside("txt").toStdString()));
    EXPECT_EQ(historyText.strErr, "");
}

// Eight runs finishing at the same moment all land.
TEST_F(HistoryCommand, ConcurrentRunsAllLand)
{
    constexpr int RUNS = 8;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < RUNS; ++i) {
        processes.push_back(std::make_unique<QProcess>());
        Start(*processes.back(),
              {"--run", "--no-dial", "--rows", "bezeq-download", "--format", "json", "--no-log"});
    }
    std::vector<std::string> printed;
    for (const auto& pProcess : processes) {
        const CRunResult result = FinishProgram(*pProcess);
        EXPECT_EQ(result.nExit, 0) << result.strErr;
        printed.push_back(WithOrigin(result.strOut, "command line"));
    }
    std::vector<std::string> recorded = Lines(Run({"--history", "--format", "json"}).strOut);
    std::sort(printed.begin(), printed.end());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, printed);
}

// A database that cannot take the run: the run still measures, prints and logs; one line on
// standard error names the file; status 1; the file keeps every byte.
TEST_F(HistoryCommand, AHistoryThatCannotBeWrittenLosesNoMeasurement)
{
    const std::string strGarbage(4096, '\x7f');
    std::ofstream(Db(), std::ios::binary) << strGarbage;
    CRunResult result = Measure();
    EXPECT_EQ(result.nExit, 1);
    EXPECT_EQ(Lines(result.strOut).size(), 2u) << result.strOut;
    EXPECT_EQ(Lines(result.strErr).size(), 1u) << result.strErr;
    EXPECT_NE(result.strErr.find("Cannot record the run in " + Db()), std::string::npos)
        << result.strErr;
    EXPECT_EQ(ReadFile(Db()), strGarbage);
    EXPECT_NE(ReadFile(Beside("txt").toStdString()).find(result.strOut), std::string::npos);
    const CRunResult history = Run({"--history"});
    EXPECT_EQ(history.nExit, 1);
    EXPECT_NE(history.strErr.find(Db()), std::string::npos) << history.strErr;

    // A newer version's history: read, never written.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Db())));
    ASSERT_EQ(Measure().nExit, 0);
    ASSERT_EQ(QProcess::execute("sqlite3", {QString::fromStdString(Db()), "PRAGMA user_version=9"}),
              0);
    result = Measure({"--format", "csv"});
    EXPECT_EQ(result.nExit, 1);
    EXPECT_EQ(Lines(result.strOut).size(), 2u) << result.strOut;
    EXPECT_NE(result.strErr.find("newer version"), std::string::npos) << result.strErr;
    EXPECT_EQ(Lines(Run({"--history"}).strOut).size(), 4u); // one block of two lines

    // Read-only (root writes anyway).
    ASSERT_EQ(QProcess::execute("sqlite3", {QString::fromStdString(Db()), "PRAGMA user_version=2"}),
              0);
    ASSERT_EQ(::chmod(Db().c_str(), 0444), 0);
    if (::geteuid() != 0) {
        result = Measure();
        EXPECT_EQ(result.nExit, 1);
        EXPECT_EQ(Lines(result.strOut).size(), 2u) << result.strOut;
        EXPECT_NE(result.strErr.find(Db()), std::string::npos) << result.strErr;
    }
}

// --import-log adds a log's runs once, and none the program recorded itself; the lines it cannot
// read are named with their numbers.
TEST_F(HistoryCommand, ImportLogTwice)
{
    ASSERT_EQ(Measure().nExit, 0);
    const std::string strLog = Beside("txt").toStdString();
    std::ofstream(strLog, std::ios::app | std::ios::binary)
        << "07/12/2026 09:00\n[Bezeq] Ping to 192.0.2.1 at 9ms\n[Bezeq] Average ping to 192.0.2.1 "
           "at 9ms\n\nno date\n";
    const CRunResult first = Run({"--import-log", QString::fromStdString(strLog)});
    EXPECT_EQ(first.nExit, 1);
    EXPECT_NE(first.strOut.find("2 runs in "), std::string::npos) << first.strOut;
    EXPECT_NE(first.strOut.find(", 1 added"), std::string::npos) << first.strOut;
    EXPECT_NE(first.strOut.find(", 1 already there"), std::string::npos) << first.strOut;
    EXPECT_NE(first.strErr.find("line 9:"), std::string::npos) << first.strErr;
    const CRunResult second = Run({"--import-log", QString::fromStdString(strLog)});
    EXPECT_NE(second.strOut.find(", 0 added"), std::string::npos) << second.strOut;
    const CRunResult imported =
        Run({"--history", "--format", "json", "--since", "2026-12-07", "--until", "2026-12-07"});
    ASSERT_EQ(Lines(imported.strOut).size(), 1u) << imported.strOut;
    EXPECT_NE(imported.strOut.find("\"origin\":\"import\""), std::string::npos);
    EXPECT_NE(imported.strOut.find("\"rtt_ms\":[9]"), std::string::npos) << imported.strOut;
    EXPECT_EQ(Lines(Run({"--history", "--format", "json"}).strOut).size(), 2u);
}

// A bad option: one line naming it, status 2.
TEST_F(HistoryCommand, BadOptions)
{
    for (const QStringList& args : std::vector<QStringList>{
             {"--history", "--since", "yesterday"},
             {"--history", "--until", "2026-13-01"},
             {"--history", "--last", "0"},
             {"--history", "--format", "xml"},
             {"--history", "--rows", "bezeq-ping"},
             {"--history", "--config", "x.ini"},
             {"--since", "2026-12-01"},
             {"--import-log"},
             {"--import-log", "x", "--history"},
             {"--no-history"},
         }) {
        const CRunResult result = Run(args);
        EXPECT_EQ(result.nExit, 2) << args.join(' ').toStdString();
        EXPECT_EQ(Lines(result.strErr).size(), 1u) << result.strErr;
        EXPECT_EQ(result.strOut, "");
    }
    // Offsets and times of day are taken; a history not made yet lists nothing.
    for (const char* pszWhen : {"2026-12-01T10:00", "2026-12-01 10:00:30", "2026-12-01T10:00+02:00",
                                "2026-12-01T10:00:00Z"}) {
        const CRunResult result = Run({"--history", "--since", pszWhen});
        EXPECT_EQ(result.nExit, 0) << pszWhen << result.strErr;
        EXPECT_EQ(result.strOut, "");
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Db())));
}
