// qordal --run and its sibling options: the real program as a process with no display, in a
// folder of the test's own, measuring against servers the test starts; its output parsed as
// JSON and CSV, its exit statuses, and what Ctrl-C and SIGTERM leave.
#include "core/measure/IcmpPinger.h"
#include "support/MockNetworkManager.h"
#include "support/PrivateNetns.h"
#include "support/ProgramTest.h"
#include "support/TestFiles.h"
#include "support/TestProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

// RFC 4180: fields split at commas, quoted fields with doubled quotes, lines ending in CR LF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& str)
{
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> fields;
    std::string strField;
    bool bQuoted = false;
    for (size_t i = 0; i < str.size(); ++i) {
        const char c = str[i];
        if (bQuoted) {
            if (c == '"' && i + 1 < str.size() && str[i + 1] == '"')
                strField += str[++i];
            else if (c == '"')
                bQuoted = false;
            else
                strField += c;
        } else if (c == '"') {
            bQuoted = true;
        } else if (c == ',') {
            fields.push_back(std::exchange(strField, std::string()));
        } else if (c == '\r' && i + 1 < str.size() && str[i + 1] == '\n') {
            ++i;
            fields.push_back(std::exchange(strField, std::string()));
            lines.push_back(std::exchange(fields, {}));
        } else {
            strField += c;
        }
    }
    EXPECT_TRUE(strField.empty() && fields.empty()) << "the last line has no CR LF";
    return lines;
}

QJsonObject ParseJson(const std::string& str)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(str), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << str;
    return document.object();
}

std::vector<std::string> Statuses(const QJsonObject& document)
{
    std::vector<std::string> statuses;
    for (const QJsonValue& m : document.value("measurements").toArray())
        statuses.push_back(m.toObject().value("status").toString().toStdString());
    return statuses;
}

// The size of the nameless download file the process pid holds open in strFolder; -1 while it
// holds none.
qint64 PrivateFileSize(qint64 pid, const QString& strFolder)
{
    const std::string strFds = "/proc/" + std::to_string(pid) + "/fd";
    const std::string strPrefix = strFolder.toStdString() + "/";
    const std::string strDeleted = " (deleted)";
    for (const QString& strFd :
         QDir(QString::fromStdString(strFds))
             .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const std::string strLink = strFds + "/" + strFd.toStdString();
        char szTarget[4096];
        const ssize_t n = ::readlink(strLink.c_str(), szTarget, sizeof szTarget);
        if (n <= 0)
            continue;
        const std::string strTarget(szTarget, static_cast<size_t>(n));
        struct stat st = {};
        if (strTarget.rfind(strPrefix, 0) == 0 && strTarget.size() > strDeleted.size() &&
            strTarget.compare(strTarget.size() - strDeleted.size(), strDeleted.size(),
                              strDeleted) == 0 &&
            ::stat(strLink.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return st.st_size;
    }
    return -1;
}

bool HasIcmp()
{
    CIcmpPinger::Load();
    return CIcmpPinger::SocketKind() != EIcmpSocketKind::None;
}

} // namespace

class RunCommand : public CProgramTest
{
protected:
    void SetUp() override
    {
        QFile::remove(Beside("txt"));
        QFile::remove(Beside("ini"));
        QFile::remove(Beside("tmp"));
        m_pHttp.reset(CTestProcess::StartServer(QStringLiteral("http_server.py"),
                                                {"--user", "hu", "--password", "hp"}));
        ASSERT_TRUE(m_pHttp->WaitReady()) << m_pHttp->Output().toStdString();
    }

    std::string Url(const std::string& strPath) const
    {
        return "http://127.0.0.1:" + std::to_string(m_pHttp->Port()) + strPath;
    }
    static void WriteIni(const std::string& strContents)
    {
        std::ofstream(Beside("ini").toStdString(), std::ios::binary) << strContents;
    }
    static std::string ReadLog() { return ReadFile(Beside("txt").toStdString()); }
    // The remembered settings, where the program finds them.
    void Store(const char* pszName, const QVariant& value)
    {
        QSettings(m_settings.path() + QStringLiteral("/Brennock/qordal.conf"), QSettings::IniFormat)
            .setValue(QLatin1String(pszName), value);
    }

    // The Bezeq download of strPath with the section's further lines strKeys and the run's extra
    // options: its JSON record.
    QJsonObject Download(const std::string& strPath, const std::string& strKeys,
                         const QStringList& extra) const
    {
        WriteIni("[Bezeq]\nDownload=" + Url(strPath) + "\n" + strKeys);
        const CRunResult result = Run(QStringList{"--run", "--no-dial", "--rows", "bezeq-download",
                                                  "--format", "json", "--no-log"} +
                                      extra);
        return ParseJson(result.strOut).value("measurements").toArray().at(0).toObject();
    }

    // Both Bezeq rows of this configuration, one echo, each measured whatever the other did:
    // their JSON records.
    QJsonArray RunBezeqRows(const std::string& strIni, const QStringList& extra) const
    {
        WriteIni(strIni);
        const CRunResult result =
            Run(QStringList{"--run", "--no-dial", "--rows", "bezeq-ping,bezeq-download",
                            "--ping-count", "1", "--format", "json", "--no-log", "--keep-going"} +
                extra);
        return ParseJson(result.strOut).value("measurements").toArray();
    }

    // The program runs in a locale that writes a decimal comma, built into a folder of the
    // test's own (where the locale's sources are installed).
    void UseDecimalCommaLocale()
    {
        if (QProcess::execute(QStringLiteral("localedef"),
                              {"-i", "de_DE", "-f", "UTF-8", m_locales.path() + "/de_DE.UTF-8"}) !=
            0) {
            std::cerr << "localedef failed: the program keeps the C locale\n";
            return;
        }
        m_env.insert("LOCPATH", m_locales.path());
        m_env.insert("LC_ALL", "de_DE.UTF-8");
    }

    QTemporaryDir m_locales;
    std::unique_ptr<CTestProcess> m_pHttp;
};

// The options that only print run without a display and without settings.
TEST_F(RunCommand, HelpVersionAndCsvHeader)
{
    const CRunResult version = Run({"--version"});
    EXPECT_EQ(version.nExit, 0);
    EXPECT_EQ(version.strOut, "qordal 1.1.0.1\n");
    EXPECT_EQ(Run({"-v"}).strOut, "qordal 1.1.0.1\n");

    const CRunResult help = Run({"--help"});
    EXPECT_EQ(help.nExit, 0);
    for (const char* pszOption : {"--run", "--rows", "--isp", "--ping-count", "--no-dial",
                                  "--format", "--no-log", "--config", "--csv-header"})
        EXPECT_NE(help.strOut.find(pszOption), std::string::npos) << pszOption;

    const CRunResult header = Run({"--csv-header"});
    EXPECT_EQ(header.nExit, 0);
    const auto lines = ParseCsv(header.strOut);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 30u);
    EXPECT_EQ(lines[0][0], "started");
    EXPECT_EQ(lines[0][2], "row");
    EXPECT_EQ(lines[0][20], "last_interval_kb_per_sec");
    EXPECT_EQ(lines[0][21], "address");
    EXPECT_EQ(lines[0][26], "rtt_increase_ms");
    EXPECT_EQ(lines[0][27], "streams");
    EXPECT_EQ(lines[0].back(), "streams_note");
    EXPECT_TRUE(version.strErr.empty() && help.strErr.empty() && header.strErr.empty());
    EXPECT_FALSE(QFile::exists(m_settings.path() + QStringLiteral("/Brennock")));
}

// A command line or a configuration the run cannot use: status 2, one line on standard error
// naming what is at fault, nothing measured or logged.
TEST_F(RunCommand, UsageAndConfigurationErrors)
{
    WriteIni("[Bezeq]\nServer=127.0.0.1\n[Provider]\nServer=127.0.0.1\n");
    const std::string strBig = s_pFolder->path().toStdString() + "/big.ini";
    std::ofstream(strBig, std::ios::binary) << std::string((1 << 20) + 1, ';');
    const struct
    {
        QStringList args;
        std::map<const char*, QVariant> settings;
        std::string strNamed;
    } cases[] = {
        {{"--run", "--no-dial", "--bogus"}, {}, "bogus"},
        {{"--run", "--no-dial", "extra"}, {}, "extra"},
        {{"--rows", "isp-ping"}, {}, "--run"},
        {{"--run", "--run"}, {}, "--run"},
        {{"--csv-header", "--run"}, {}, "--csv-header"},
        {{"--run", "--no-dial", "--rows", "bezeq-ping,nope"}, {}, "nope"},
        {{"--run", "--no-dial", "--rows", "bezeq-ping,"}, {}, "--rows"},
        {{"--run", "--no-dial", "--rows"}, {}, "rows"},
        {{"--run", "--no-dial", "--ping-count", "0"}, {}, "--ping-count"},
        {{"--run", "--no-dial", "--ping-count", "1000"}, {}, "--ping-count"},
        {{"--run", "--no-dial", "--ping-count", "-3"}, {}, "--ping-count"},
        {{"--run", "--no-dial", "--ping-count", "3x"}, {}, "--ping-count"},
        {{"--run", "--no-dial", "--ping-count", "99999999999999999999"}, {}, "--ping-count"},
        {{"--run", "--no-dial", "--format", "xml"}, {}, "--format"},
        {{"--run", "--no-dial", "--max-time", "0"}, {}, "--max-time"},
        {{"--run", "--no-dial", "--max-time", "86401"}, {}, "--max-time"},
        {{"--run", "--no-dial", "--max-time", "1.5"}, {}, "--max-time"},
        {{"--max-time", "5"}, {}, "--run"},
        {{"--run", "--no-dial", "--isp", "Nowhere"}, {}, "--isp"},
        {{"--run", "--no-dial", "--config", "/nonexistent/q.ini"}, {}, "/nonexistent/q.ini"},
        {{"--run", "--no-dial", "--config", s_pFolder->path()},
         {},
         s_pFolder->path().toStdString()},
        {{"--run", "--no-dial", "--config", QString::fromStdString(strBig)}, {}, "big.ini"},
        // The remembered settings are checked as Start checks them.
        {{"--run", "--no-dial"}, {{"Ping", 0}}, "--ping-count"},
        {{"--run", "--no-dial"}, {{"List", 16}}, "--rows"},
        {{"--run", "--no-dial"}, {{"ISP", "Elsewhere"}}, "--isp"},
        // Auto dialup on, with no dial-up service to be found.
        {{"--run"}, {{"CBezeq", 0}}, "--no-dial"},
    };
    m_env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + s_pFolder->path() + "/no-bus");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        m_settings.remove();
        ASSERT_TRUE(QDir().mkpath(m_settings.path()));
        for (const auto& [pszName, value] : c.settings)
            Store(pszName, value);
        const CRunResult result = Run(c.args);
        EXPECT_EQ(result.nExit, 2);
        EXPECT_TRUE(result.strOut.empty()) << result.strOut;
        EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1) << result.strErr;
        EXPECT_NE(result.strErr.find(c.strNamed), std::string::npos) << result.strErr;
        EXPECT_FALSE(QFile::exists(Beside("txt")));
    }
}

// A ping of this machine and an HTTP download, in JSON: every field, numbers in the C locale's
// form whatever the user's locale.
TEST_F(RunCommand, JsonHasEveryFieldOfAPingAndADownload)
{
    if (!HasIcmp())
        GTEST_SKIP() << "no ICMP socket: ping_group_range excludes us and we lack CAP_NET_RAW";
    UseDecimalCommaLocale();
    WriteIni("[Bezeq]\nServer=127.0.0.1\nDownload=" + Url("/size/300000") + "\n");
    const CRunResult result = Run({"--run", "--no-dial", "--rows", "bezeq-download,bezeq-ping",
                                   "--ping-count", "4", "--format", "json"});
    ASSERT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_TRUE(result.strErr.empty()) << result.strErr;
    const QJsonObject document = ParseJson(result.strOut);
    EXPECT_EQ(document.value("program").toString(), "qordal");
    EXPECT_EQ(document.value("version").toString(), "1.1.0.1");
    const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)");
    const QString strStarted = document.value("started").toString();
    const QString strFinished = document.value("finished").toString();
    EXPECT_TRUE(iso.match(strStarted).hasMatch()) << strStarted.toStdString();
    EXPECT_TRUE(iso.match(strFinished).hasMatch()) << strFinished.toStdString();
    EXPECT_LE(QDateTime::fromString(strStarted, Qt::ISODate),
              QDateTime::fromString(strFinished, Qt::ISODate));

    const QJsonArray measurements = document.value("measurements").toArray();
    ASSERT_EQ(measurements.size(), 2);
    // The rows run in their fixed order, whatever the order asked.
    const QJsonObject ping = measurements[0].toObject();
    EXPECT_EQ(ping.value("row").toString(), "bezeq-ping");
    EXPECT_EQ(ping.value("section").toString(), "Bezeq");
    EXPECT_EQ(ping.value("kind").toString(), "ping");
    EXPECT_EQ(ping.value("status").toString(), "ok");
    EXPECT_TRUE(ping.value("error").isNull());
    EXPECT_EQ(ping.value("server").toString(), "127.0.0.1");
    EXPECT_EQ(ping.value("sent").toInt(), 4);
    EXPECT_EQ(ping.value("received").toInt(), 4);
    EXPECT_EQ(ping.value("loss_percent").toDouble(-1), 0.0);
    const QJsonArray rtts = ping.value("rtt_ms").toArray();
    ASSERT_EQ(rtts.size(), 4);
    double dblMin = 1e9, dblMax = 0, dblSum = 0, dblJitter = 0;
    for (qsizetype i = 0; i < rtts.size(); ++i) {
        ASSERT_TRUE(rtts[i].isDouble());
        const double dbl = rtts[i].toDouble();
        EXPECT_GE(dbl, 0.0);
        dblMin = std::min(dblMin, dbl);
        dblMax = std::max(dblMax, dbl);
        dblSum += dbl;
        if (i > 0)
            dblJitter += std::fabs(dbl - rtts[i - 1].toDouble()) / 3;
    }
    EXPECT_NEAR(ping.value("rtt_min_ms").toDouble(-1), dblMin, 1e-5);
    EXPECT_NEAR(ping.value("rtt_max_ms").toDouble(-1), dblMax, 1e-5);
    EXPECT_NEAR(ping.value("rtt_avg_ms").toDouble(-1), dblSum / 4, 1e-5);
    EXPECT_NEAR(ping.value("jitter_ms").toDouble(-1), dblJitter, 1e-5);

    const QJsonObject download = measurements[1].toObject();
    EXPECT_EQ(download.value("row").toString(), "bezeq-download");
    EXPECT_EQ(download.value("kind").toString(), "download");
    EXPECT_EQ(download.value("status").toString(), "ok");
    EXPECT_TRUE(download.value("error").isNull());
    EXPECT_EQ(download.value("url").toString().toStdString(), Url("/size/300000"));
    EXPECT_EQ(download.value("bytes").toInteger(), 300000);
    const double dblSeconds = download.value("seconds").toDouble(-1);
    EXPECT_GT(dblSeconds, 0.0);
    const double dblAverage = download.value("average_bytes_per_second").toDouble();
    EXPECT_NEAR(dblAverage, 300000 / dblSeconds, dblAverage * 1e-9);
    EXPECT_NEAR(download.value("average_mbit_per_second").toDouble(), dblAverage * 8 / 1e6,
                dblAverage * 1e-12);
    EXPECT_GT(download.value("last_interval_kb_per_sec").toDouble(), 0.0);
    // One connection brought every byte, as the section asked.
    EXPECT_EQ(download.value("streams").toInt(), 1);
    EXPECT_EQ(download.value("stream_bytes").toArray(), QJsonArray{300000});
    EXPECT_TRUE(download.value("streams_note").isNull());
    // The log has the block in the window's own form.
    EXPECT_NE(ReadLog().find("[Bezeq] Average ping to 127.0.0.1 at "), std::string::npos);
    EXPECT_FALSE(QFile::exists(Beside("tmp")));
}

// Text is the block's result lines, as the log gets them; CSV is one line per measurement with
// the header's columns, quoted where a field needs it; --no-log leaves the log alone.
TEST_F(RunCommand, TextIsTheLogsBlockAndCsvFollowsTheHeader)
{
    // A section name that CSV must quote.
    WriteIni("[Bezeq]\nDownload=" + Url("/size/5000") +
             "\n[Net, \"Fast\"]\nDownload=" + Url("/size/3000000") + "\n");
    Store("List", 2 | 8);
    Store("AutoDial", 1); // --no-dial wins over it
    Store("ISP", "Net, \"Fast\"");
    const CRunResult text = Run({"--run", "--no-dial"});
    ASSERT_EQ(text.nExit, 0) << text.strErr;
    // Standard error is no terminal here: no progress line.
    EXPECT_EQ(text.strErr, "");
    const std::string strLog = ReadLog();
    EXPECT_TRUE(QRegularExpression(R"(^\d\d/\d\d/\d{4} \d\d:\d\d\n)")
                    .match(QString::fromStdString(strLog))
                    .hasMatch())
        << strLog;
    EXPECT_EQ(strLog.substr(strLog.find('\n') + 1), text.strOut + "\n");
    EXPECT_TRUE(QRegularExpression(R"(^\[Bezeq\] File "[^"]*/size/5000" at .*\n)"
                                   R"(\[Net, "Fast"\] File "[^"]*/size/3000000" at .*\n$)")
                    .match(QString::fromStdString(text.strOut))
                    .hasMatch())
        << text.strOut;

    UseDecimalCommaLocale();
    const CRunResult csv = Run({"--run", "--no-dial", "--format", "csv", "--no-log"});
    ASSERT_EQ(csv.nExit, 0) << csv.strErr;
    EXPECT_EQ(ReadLog(), strLog);
    const auto header = ParseCsv(Run({"--csv-header"}).strOut).at(0);
    const auto lines = ParseCsv(csv.strOut);
    ASSERT_EQ(lines.size(), 2u) << csv.strOut;
    const auto field = [&](size_t nLine, const std::string& strName) {
        const auto it = std::find(header.begin(), header.end(), strName);
        EXPECT_NE(it, header.end()) << strName;
        return lines[nLine].at(static_cast<size_t>(it - header.begin()));
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), header.size());
        EXPECT_EQ(field(i, "kind"), "download");
        EXPECT_EQ(field(i, "status"), "ok");
        EXPECT_EQ(field(i, "error"), "");
        EXPECT_EQ(field(i, "server"), "");
    }
    EXPECT_EQ(field(0, "row"), "bezeq-download");
    EXPECT_EQ(field(1, "row"), "isp-download");
    EXPECT_EQ(field(1, "section"), "Net, \"Fast\"");
    EXPECT_EQ(field(1, "bytes"), "3000000");
    EXPECT_EQ(field(1, "url"), Url("/size/3000000"));
    EXPECT_EQ(field(1, "streams"), "1");
    EXPECT_EQ(field(1, "stream_bytes"), "3000000");
    EXPECT_EQ(field(1, "streams_note"), "");
    // Figures with a fraction (a transfer of some milliseconds), written with a point.
    for (const char* pszName : {"seconds", "average_bytes_per_second", "average_mbit_per_second",
                                "last_interval_kb_per_sec"})
        EXPECT_TRUE(QRegularExpression(R"(^\d+(\.\d+)?(e[+-]\d+)?$)")
                        .match(QString::fromStdString(field(1, pszName)))
                        .hasMatch())
            << pszName << " " << field(1, pszName);
    // The quoted field, as written.
    EXPECT_NE(csv.strOut.find(",\"Net, \"\"Fast\"\"\","), std::string::npos) << csv.strOut;
}

// The first failed measurement ends the run: status 1, the rows after it skipped; a server that
// wants credentials the configuration does not give fails at once, asking nobody.
TEST_F(RunCommand, FailedMeasurementsEndTheRun)
{
    const struct
    {
        const char* name;
        std::string strPath;
        std::string strError;
    } cases[] = {
        {"not found", "/status/404", ""},
        {"credentials wanted", "/auth/1000", "asks for a user name and password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Beside("txt"));
        WriteIni("[Bezeq]\nServer=127.0.0.1\nDownload=" + Url(c.strPath) +
                 "\n[ISP]\nServer=127.0.0.1\nDownload=" + Url("/size/10") + "\n");
        const CRunResult result = Run({"--run", "--no-dial", "--isp", "ISP", "--rows",
                                       "bezeq-download,isp-ping,isp-download", "--format", "json"});
        ASSERT_TRUE(result.bFinished);
        EXPECT_EQ(result.nExit, 1);
        const QJsonObject document = ParseJson(result.strOut);
        EXPECT_EQ(Statuses(document), (std::vector<std::string>{"error", "skipped", "skipped"}));
        const QJsonArray measurements = document.value("measurements").toArray();
        const QString strError = measurements[0].toObject().value("error").toString();
        EXPECT_FALSE(strError.isEmpty());
        EXPECT_TRUE(strError.contains(QString::fromStdString(c.strError)))
            << strError.toStdString();
        EXPECT_TRUE(measurements[0].toObject().value("bytes").isNull());
        EXPECT_EQ(measurements[1].toObject().value("section").toString(), "ISP");
        EXPECT_FALSE(measurements[2].toObject().value("error").toString().isEmpty());
        // The error on standard error too, naming the row.
        EXPECT_NE(result.strErr.find("bezeq-download: " + strError.toStdString()),
                  std::string::npos)
            << result.strErr;
        EXPECT_NE(ReadLog().find("[Bezeq] File \"" + Url(c.strPath) + "\" - Error\n"),
                  std::string::npos)
            << ReadLog();
    }
}

// SIGINT, SIGTERM or SIGHUP during a slow download cancels it at once: the cancelled measurement
// and the skipped rows are written, the log gets the block as after a cancel in the window, and
// the status tells the signal. A second signal ends the program at once; the download's file,
// which never had a name, is gone with it all the same.
TEST_F(RunCommand, SignalsCancelTheMeasurementUnderWay)
{
    WriteIni("[Bezeq]\nServer=127.0.0.1\nDownload=" + Url("/slow/10000000/50000") + "\n");
    const struct
    {
        std::vector<int> toSend;
        int nExit;
    } cases[] = {{{SIGINT}, 130}, {{SIGTERM}, 143}, {{SIGHUP}, 129}, {{SIGINT, SIGINT}, 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nExit);
        QFile::remove(Beside("txt"));
        QProcess process;
        Start(process, {"--run", "--no-dial", "--rows", "bezeq-download,isp-ping", "--isp", "Bezeq",
                        "--format", "json"});
        // Under way: the first bytes are in the download's nameless file.
        ASSERT_TRUE(Eventually(
            [&] { return PrivateFileSize(process.processId(), s_pFolder->path()) > 0; }));
        QElapsedTimer timer;
        timer.start();
        for (const int nSignal : c.toSend)
            ::kill(static_cast<pid_t>(process.processId()), nSignal);
        const CRunResult result = Finish(process, 20000);
        ASSERT_TRUE(result.bFinished) << "still running 20 s after the signal";
        std::cerr << "ended " << timer.elapsed() << " ms after the signal\n";
        EXPECT_EQ(result.nExit, c.nExit);
        EXPECT_EQ(QDir(s_pFolder->path())
                      .entryList(QDir::Files | QDir::Hidden | QDir::System)
                      .filter(QRegularExpression(QStringLiteral("tmp$|^\\.qordal-")))
                      .size(),
                  0);
        if (c.toSend.size() > 1)
            continue;
        const QJsonObject document = ParseJson(result.strOut);
        EXPECT_EQ(Statuses(document), (std::vector<std::string>{"cancelled", "skipped"}));
        EXPECT_TRUE(document.value("measurements")[0].toObject().value("bytes").isNull());
        EXPECT_NE(
            ReadLog().find("[Bezeq] File \"" + Url("/slow/10000000/50000") + "\" - Cancelled\n"),
            std::string::npos)
            << ReadLog();
    }
}

// --max-time ends a measurement that takes longer as an error, its partial figures not
// reported, and the run goes on as after any failed measurement.
TEST_F(RunCommand, MaxTimeEndsASlowMeasurement)
{
    WriteIni("[Bezeq]\nServer=127.0.0.1\nDownload=" + Url("/slow/10000000/50000") +
             "\n[Fast]\nDownload=" + Url("/size/1000") + "\n");
    QElapsedTimer timer;
    timer.start();
    const CRunResult result = Run({"--run", "--no-dial", "--rows", "bezeq-download,isp-download",
                                   "--isp", "Fast", "--format", "json", "--max-time", "1"});
    ASSERT_TRUE(result.bFinished);
    EXPECT_LT(timer.elapsed(), 20000) << "the download ran on past its time";
    EXPECT_EQ(result.nExit, 1) << result.strErr;
    const QJsonObject document = ParseJson(result.strOut);
    EXPECT_EQ(Statuses(document), (std::vector<std::string>{"error", "skipped"}));
    const QJsonObject download = document.value("measurements")[0].toObject();
    EXPECT_EQ(download.value("error").toString(), "took longer than 1 s");
    for (const char* pszName : {"bytes", "seconds", "average_bytes_per_second"})
        EXPECT_TRUE(download.value(pszName).isNull()) << pszName;
    EXPECT_NE(result.strErr.find("bezeq-download: took longer than 1 s"), std::string::npos)
        << result.strErr;
    EXPECT_NE(ReadLog().find("[Bezeq] File \"" + Url("/slow/10000000/50000") + "\" - Error\n"),
              std::string::npos)
        << ReadLog();

    // Within its time a measurement is untouched.
    EXPECT_EQ(
        Run({"--run", "--no-dial", "--rows", "isp-download", "--isp", "Fast", "--max-time", "30"})
            .nExit,
        0);
}

// A download's time runs from its first byte to its last, in microseconds: the end of the
// transfer that follows the last byte (an HTTP body's closing chunk, an FTP server's final
// reply, here held back 2 s) is no part of it; and the average is the bytes over that time.
TEST_F(RunCommand, DownloadTimesEndAtTheLastByte)
{
    QTemporaryDir ftpRoot;
    std::ofstream(ftpRoot.path().toStdString() + "/file.bin", std::ios::binary)
        << std::string(36864, 'f');
    const std::unique_ptr<CTestProcess> pFtp(
        CTestProcess::StartServer(QStringLiteral("ftp_server.py"),
                                  {ftpRoot.path(), "--anonymous", "--hold-final-reply", "2"}));
    ASSERT_TRUE(pFtp->WaitReady()) << pFtp->Output().toStdString();
    const struct
    {
        const char* name;
        std::string strDownload;
        qint64 nBytes;
        double dblMaxSeconds; // the run's whole time would be more
    } cases[] = {
        {"HTTP, the body's end held back", Url("/heldend/36864/2000"), 36864, 1.5},
        {"FTP, the final reply held back",
         "ftp://127.0.0.1:" + std::to_string(pFtp->Port()) + "\nFilename=/file.bin", 36864, 1.5},
        {"HTTP, a megabyte on loopback", Url("/size/1000000"), 1000000, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni("[Bezeq]\nDownload=" + c.strDownload + "\n");
        const CRunResult result =
            Run({"--run", "--no-dial", "--rows", "bezeq-download", "--format", "json", "--no-log"});
        ASSERT_EQ(result.nExit, 0) << result.strErr;
        const QJsonObject download = ParseJson(result.strOut).value("measurements")[0].toObject();
        EXPECT_EQ(download.value("bytes").toInteger(), c.nBytes);
        const double dblSeconds = download.value("seconds").toDouble(-1);
        EXPECT_GT(dblSeconds, 0.0);
        EXPECT_LT(dblSeconds, c.dblMaxSeconds);
        // Whole microseconds.
        EXPECT_NEAR(dblSeconds * 1e6, std::round(dblSeconds * 1e6), 1e-3) << dblSeconds;
        EXPECT_DOUBLE_EQ(download.value("average_bytes_per_second").toDouble(),
                         c.nBytes / dblSeconds);
    }
}

// A ping's wait for an answer ends at once, by a signal or when --max-time is up: the program
// runs in a namespace where nothing answers an echo request, and each request would wait 5 s
// and be lost.
TEST_F(RunCommand, PingWaitingForItsAnswerEndsAtOnce)
{
    CPrivateNetns silent(true);
    if (!silent.IsValid())
        GTEST_SKIP() << silent.WhyNot();
    WriteIni("[Bezeq]\nServer=127.0.0.1\n");
    const struct
    {
        const char* name;
        QStringList args;
        int nSignal; // sent half a second after the start; 0: none
        int nExit;
        std::vector<std::string> statuses;
        std::string strError;
        bool bLogged; // a cancel before any line leaves the log alone; a failure is logged
    } cases[] = {
        {"SIGINT",
         {"--rows", "bezeq-ping,bezeq-download", "--ping-count", "1"},
         SIGINT,
         130,
         {"cancelled", "skipped"},
         "Cancelled",
         false},
        {"--max-time",
         {"--rows", "bezeq-ping", "--ping-count", "3", "--max-time", "1"},
         0,
         1,
         {"error"},
         "took longer than 1 s",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Beside("txt"));
        QProcess process;
        {
            // The program starts in the namespace.
            CNetnsScope scope(silent);
            ASSERT_TRUE(scope.IsEntered());
            Start(process, QStringList{"--run", "--no-dial", "--format", "json"} + c.args);
        }
        QElapsedTimer timer;
        timer.start();
        if (c.nSignal != 0) {
            ::usleep(500 * 1000);
            ::kill(static_cast<pid_t>(process.processId()), c.nSignal);
        }
        const CRunResult result = Finish(process, 20000);
        ASSERT_TRUE(result.bFinished);
        // Ended at once, not by the reply's time-out (the suite's runs are labelled timing).
        EXPECT_LT(timer.elapsed(), 4000) << "the wait for the answer was not cut short";
        EXPECT_EQ(result.nExit, c.nExit);
        const QJsonObject document = ParseJson(result.strOut);
        EXPECT_EQ(Statuses(document), c.statuses);
        const QJsonObject ping = document.value("measurements")[0].toObject();
        EXPECT_EQ(ping.value("error").toString().toStdString(), c.strError);
        EXPECT_TRUE(ping.value("loss_percent").isNull());
        EXPECT_EQ(QFile::exists(Beside("txt")), c.bLogged);
    }
}

// Auto dialup, remembered in the window, makes the ping row bring its connection up first;
// --no-dial measures over what is up.
TEST_F(RunCommand, AutoDialDialsBeforeThePing)
{
    if (!HasIcmp())
        GTEST_SKIP() << "no ICMP socket: ping_group_range excludes us and we lack CAP_NET_RAW";
    CPrivateSystemBus bus;
    if (!bus.IsValid())
        GTEST_SKIP() << bus.WhyNot().toStdString();
    CMockNetworkManager nm(bus);
    ASSERT_TRUE(nm.IsReady()) << nm.WhyNot().toStdString();
    nm.AddProfile(QStringLiteral("pppoe"), QStringLiteral("DSL"));
    nm.AddProfile(QStringLiteral("gsm"), QStringLiteral("Mobile"));
    WriteIni("[Bezeq]\nServer=127.0.0.1\n");
    Store("CBezeq", 1);
    const QStringList args{"--run", "--rows", "bezeq-ping", "--ping-count", "1"};

    CRunResult result = Run(args + QStringList{"--no-dial"});
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(nm.Journal(), QStringList{});

    result = Run(args);
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(nm.Journal(), QStringList{"ActivateConnection Mobile"});
    EXPECT_NE(result.strOut.find("[Bezeq] Average ping"), std::string::npos);

    // A dial that fails fails the row, and nothing is measured.
    nm.SetActivation(QStringLiteral("DSL"), QStringLiteral("refuse"));
    Store("CBezeq", 0);
    result = Run(args + QStringList{"--format", "json"});
    EXPECT_EQ(result.nExit, 1);
    EXPECT_EQ(Statuses(ParseJson(result.strOut)), std::vector<std::string>{"error"});
    EXPECT_NE(result.strErr.find("\"DSL\""), std::string::npos) << result.strErr;
}

// On a terminal a download keeps one line on standard error up to date: the percentage, the
// bytes and the rate, erased before the results are written. (Elsewhere standard error stays
// empty, as the other tests find.)
TEST_F(RunCommand, ProgressLineOnATerminal)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/script")))
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    WriteIni("[Bezeq]\nDownload=" + Url("/slow/300000/150000") + "\n");
    QProcess process;
    process.setProcessEnvironment(Environment());
    // script runs the program on a pseudo-terminal and copies what it shows.
    process.start(
        QStringLiteral("/usr/bin/script"),
        {"-qfec", Program() + " --run --no-dial --rows bezeq-download --no-log", "/dev/null"});
    ASSERT_TRUE(process.waitForStarted());
    const CRunResult result = Finish(process);
    EXPECT_EQ(result.nExit, 0);
    const QString strShown = QString::fromStdString(result.strOut);
    EXPECT_TRUE(QRegularExpression(R"(\r50%  \d+ bytes(  \d+(\.\d\d)? (KB|Bytes)/Sec)?\x1b\[K)")
                    .match(strShown)
                    .hasMatch())
        << result.strOut;
    EXPECT_TRUE(
        QRegularExpression(R"(\r100%  300000 bytes  \d+ KB/Sec\x1b\[K\r\x1b\[K\[Bezeq\] File)")
            .match(strShown)
            .hasMatch())
        << result.strOut;
}

namespace {

// Output fit for a terminal, a log and a spreadsheet: valid UTF-8 with no control character but
// the line ends (LF; CR only before LF, as CSV ends its lines).
::testing::AssertionResult IsSafeText(const std::string& str)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString strText = decoder.decode(QByteArray::fromStdString(str));
    if (decoder.hasError())
        return ::testing::AssertionFailure() << "invalid UTF-8 in: " << str;
    for (qsizetype i = 0; i < strText.size(); ++i) {
        const char16_t c = strText[i].unicode();
        const bool bLineEnd =
            c == u'\n' || (c == u'\r' && i + 1 < strText.size() && strText[i + 1] == u'\n');
        if ((c < 0x20 && !bLineEnd) || (c >= 0x7F && c <= 0x9F))
            return ::testing::AssertionFailure()
                   << "control character " << int(c) << " at " << i << " in: " << str;
    }
    return ::testing::AssertionSuccess();
}

std::string MeasurementError(const CRunResult& result, int nIndex = 0)
{
    return ParseJson(result.strOut)
        .value("measurements")[nIndex]
        .toObject()
        .value("error")
        .toString()
        .toStdString();
}

} // namespace

// Text from a server or the configuration reaches no output raw: an FTP server's hostile reply
// and hostile configuration values, in every format, on standard error and in the log.
TEST_F(RunCommand, HostileTextIsWrittenSafely)
{
    QTemporaryDir ftpRoot;
    std::ofstream(ftpRoot.path().toStdString() + "/f.bin", std::ios::binary) << "data";
    std::unique_ptr<CTestProcess> pFtp(CTestProcess::StartServer(
        QStringLiteral("ftp_server.py"), {ftpRoot.path(), "--anonymous", "--hostile-reply"}));
    ASSERT_TRUE(pFtp->WaitReady()) << pFtp->Output().toStdString();
    const std::string strFtp = "ftp://127.0.0.1:" + std::to_string(pFtp->Port()) + "/f.bin";
    // A section and a URL with escape sequences, C1, BEL and bytes that are no UTF-8; the
    // section begins as a spreadsheet formula.
    // (A command line holds no invalid UTF-8, so only the URL does.)
    const std::string strEvil = "=SUM(1)\x1b[31m\x07\xc2\x9b";
    const struct
    {
        const char* name;
        std::string strIni;
        QStringList args;
        std::string strEscaped; // so on standard error, and in the CSV and JSON output
        bool bInLog;            // and in the log and the text output too
        std::string strCsvSection;
    } cases[] = {
        {"FTP reply",
         "[Bezeq]\nDownload=" + strFtp + "\n",
         {"--rows", "bezeq-download"},
         "\\x1b[2J\\x1b]0;owned\\x07 gone\\x0dqordal: all ok",
         false,
         "Bezeq"},
        {"configuration",
         "[" + strEvil + "]\nDownload=" + Url("/size/10") + "\x1b[2J\x07\xfe\n",
         {"--rows", "isp-download", "--isp", QString::fromStdString(strEvil)},
         "\\x1b[2J\\x07\xef\xbf\xbd",
         true,
         "'=SUM(1)\\x1b[31m\\x07\\x9b"},
    };
    for (const auto& c : cases) {
        for (const char* pszFormat : {"text", "csv", "json"}) {
            SCOPED_TRACE(std::string(c.name) + " " + pszFormat);
            QFile::remove(Beside("txt"));
            WriteIni(c.strIni);
            const CRunResult result =
                Run(QStringList{"--run", "--no-dial", "--format", pszFormat} + c.args);
            ASSERT_TRUE(result.bFinished);
            EXPECT_EQ(result.nExit, 1) << result.strErr;
            const std::string strLog = ReadLog();
            const bool bText = std::string(pszFormat) == "text";
            // JSON's texts as they read back (its own escapes undone).
            std::string strJsonTexts;
            if (std::string(pszFormat) == "json") {
                const QJsonObject m = ParseJson(result.strOut).value("measurements")[0].toObject();
                for (const char* pszName : {"section", "error", "url"})
                    strJsonTexts += m.value(pszName).toString().toStdString() + "\n";
            }
            for (const std::string* pOutput : {&result.strOut, &result.strErr, &strLog}) {
                EXPECT_TRUE(IsSafeText(*pOutput));
                const bool bShown =
                    pOutput == &result.strErr || (pOutput == &result.strOut && !bText) || c.bInLog;
                const std::string& strSeen =
                    pOutput == &result.strOut && !strJsonTexts.empty() ? strJsonTexts : *pOutput;
                if (bShown) {
                    EXPECT_NE(strSeen.find(c.strEscaped), std::string::npos) << strSeen;
                }
            }
            if (std::string(pszFormat) == "csv") {
                const auto lines = ParseCsv(result.strOut);
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0].at(3), c.strCsvSection);
            }
            if (std::string(pszFormat) == "json") {
                EXPECT_TRUE(ParseJson(result.strOut).contains("measurements"));
            }
        }
    }
}

// A measurement's error names what happened and where, never a bare number; the Download's
// forms (https, an FTP path, credentials in the URL) are taken, and its password is never
// written.
TEST_F(RunCommand, ErrorsNameTheCauseAndTheHost)
{
    QTemporaryDir ftpRoot;
    std::ofstream(ftpRoot.path().toStdString() + "/f.bin", std::ios::binary) << "ftp data";
    std::unique_ptr<CTestProcess> pFtp(CTestProcess::StartServer(QStringLiteral("ftp_server.py"),
                                                                 {ftpRoot.path(), "--anonymous"}));
    ASSERT_TRUE(pFtp->WaitReady()) << pFtp->Output().toStdString();
    const std::string strFtp = "ftp://127.0.0.1:" + std::to_string(pFtp->Port());
    const std::string strPort = std::to_string(m_pHttp->Port());
    const struct
    {
        std::string strSection; // the section's entries
        std::string strError;   // the whole error; empty: the download succeeds
    } cases[] = {
        {"Download=" + Url("/status/404"), "HTTP 404 Not Found from 127.0.0.1"},
        {"Download=" + Url("/status/503"), "HTTP 503 Service Unavailable from 127.0.0.1"},
        {"Download=" + Url("/auth/100") + "\nUsername=hu\nPassword=wrong",
         "HTTP 401 Unauthorized from 127.0.0.1"},
        {"Download=http://127.0.0.1:1/f", "cannot connect to 127.0.0.1"},
        // Redirects lead to web addresses only.
        {"Download=" + Url("/redirect/302?to=" + strFtp + "/f.bin"),
         "127.0.0.1 redirected to an address that is not followed (only http and https are)"},
        {"Download=" + Url("/redirect/302?to=/size/10"), ""},
        // The URL's credentials serve, its password written nowhere.
        {"Download=http://hu:hp@127.0.0.1:" + strPort + "/auth/100", ""},
        // An FTP path in the URL names the file; a refusal is the server's own reply.
        {"Download=" + strFtp + "/f.bin", ""},
        {"Download=" + strFtp + "/\nFilename=f.bin", ""},
        {"Download=" + strFtp + "/nothing.bin",
         "FTP server 127.0.0.1 replied: 550 No such file or directory."},
        {"Download=" + strFtp + "/",
         "The section \"Bezeq\" names no file to fetch: its Download value has no path after the "
         "host, and it has no Filename"},
        {"Download=gopher://127.0.0.1/f",
         "The section \"Bezeq\" has a Download value \"gopher://127.0.0.1/f\" that is none of "
         "http://, https:// or ftp://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strSection);
        QFile::remove(Beside("txt"));
        WriteIni("[Bezeq]\n" + c.strSection + "\n");
        const CRunResult result =
            Run({"--run", "--no-dial", "--rows", "bezeq-download", "--format", "json"});
        ASSERT_TRUE(result.bFinished);
        EXPECT_EQ(result.nExit, c.strError.empty() ? 0 : 1) << result.strErr;
        EXPECT_EQ(Statuses(ParseJson(result.strOut)),
                  std::vector<std::string>{c.strError.empty() ? "ok" : "error"});
        if (!c.strError.empty()) {
            EXPECT_EQ(MeasurementError(result), c.strError);
            EXPECT_NE(result.strErr.find("bezeq-download: " + c.strError), std::string::npos)
                << result.strErr;
        }
        for (const std::string& strOutput : {result.strOut, result.strErr, ReadLog()})
            EXPECT_EQ(strOutput.find(":hp@"), std::string::npos) << strOutput;
    }
    WriteIni("[Bezeq]\nDownload=http://hu:hp@127.0.0.1:" + strPort + "/auth/100\n");
    const CRunResult result = Run({"--run", "--no-dial", "--rows", "bezeq-download", "--no-log"});
    EXPECT_NE(
        result.strOut.find("[Bezeq] File \"http://hu:***@127.0.0.1:" + strPort + "/auth/100\""),
        std::string::npos)
        << result.strOut;

    // A proxy from the environment that wants credentials is named.
    std::unique_ptr<CTestProcess> pProxy(
        CTestProcess::StartServer(QStringLiteral("http_server.py"), {"--proxy-auth", "pu:pp"}));
    ASSERT_TRUE(pProxy->WaitReady()) << pProxy->Output().toStdString();
    const std::string strProxy = "http://127.0.0.1:" + std::to_string(pProxy->Port());
    m_env.insert("http_proxy", QString::fromStdString(strProxy));
    m_env.insert("no_proxy", "");
    WriteIni("[Bezeq]\nDownload=" + Url("/size/10") + "\n");
    const CRunResult proxied =
        Run({"--run", "--no-dial", "--rows", "bezeq-download", "--format", "json", "--no-log"});
    EXPECT_EQ(proxied.nExit, 1) << proxied.strErr;
    EXPECT_EQ(MeasurementError(proxied),
              "The proxy " + strProxy +
                  " asks for a user name and password, which the configuration does not give");
}

// With credentials an HTTPS download checks the certificate's name and dates before anything is
// sent; without them the tolerance of the window's downloads stays.
TEST_F(RunCommand, HttpsChecksTheCertificateWhenCredentialsGo)
{
    QTemporaryDir ca;
    TrustTestCa(ca);
    const struct
    {
        const char* cert;
        bool bCredentials;
        std::string strError; // empty: the download succeeds
    } cases[] = {
        {"good", true, ""},
        {"wrongname", false, ""},
        {"expired", false, ""},
        {"wrongname", true, "the certificate of 127.0.0.1 is for another name"},
        {"expired", true, "the certificate of 127.0.0.1 has expired or is not yet valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + (c.bCredentials ? " with credentials" : ""));
        std::unique_ptr<CTestProcess> pServer(CTestProcess::StartServer(
            QStringLiteral("http_server.py"),
            {"--tls", ca.path() + "/" + c.cert + ".pem", ca.path() + "/" + c.cert + ".key",
             "--user", "hu", "--password", "hp"}));
        ASSERT_TRUE(pServer->WaitReady()) << pServer->Output().toStdString();
        const std::string strUrl = "https://127.0.0.1:" + std::to_string(pServer->Port());
        WriteIni("[Bezeq]\n" + (c.bCredentials
                                    ? "Download=" + strUrl + "/auth/100\nUsername=hu\nPassword=hp\n"
                                    : "Download=" + strUrl + "/size/100\n"));
        const CRunResult result =
            Run({"--run", "--no-dial", "--rows", "bezeq-download", "--format", "json", "--no-log"});
        EXPECT_EQ(result.nExit, c.strError.empty() ? 0 : 1) << result.strErr;
        if (!c.strError.empty()) {
            EXPECT_EQ(MeasurementError(result), c.strError);
        }
    }
}

// A ping that cannot send anything sends nothing and says why; one whose every request is lost
// has a loss of 100.
TEST_F(RunCommand, PingErrorsSayWhyNothingCameBack)
{
    // Namespaces of the test's own: nothing asked there reaches a real name server, and in the
    // silent one nothing answers an echo request.
    CPrivateNetns isolated(false);
    CPrivateNetns silent(true);
    if (!isolated.IsValid() || !silent.IsValid())
        GTEST_SKIP() << isolated.WhyNot();
    const auto runIn = [&](const CPrivateNetns& netns, const std::string& strServer) {
        WriteIni("[Bezeq]\nServer=" + strServer + "\n");
        QProcess process;
        {
            CNetnsScope scope(netns);
            EXPECT_TRUE(scope.IsEntered());
            Start(process, {"--run", "--no-dial", "--rows", "bezeq-ping", "--ping-count", "2",
                            "--format", "json", "--no-log"});
        }
        const CRunResult result = Finish(process);
        EXPECT_EQ(result.nExit, 1) << result.strErr;
        return ParseJson(result.strOut).value("measurements")[0].toObject();
    };

    const QJsonObject unresolved = runIn(isolated, "host.invalid");
    EXPECT_EQ(unresolved.value("sent").toInt(-1), 0);
    EXPECT_EQ(unresolved.value("received").toInt(-1), 0);
    EXPECT_TRUE(unresolved.value("loss_percent").isNull());
    EXPECT_TRUE(unresolved.value("error").toString().startsWith("cannot resolve host.invalid: "))
        << unresolved.value("error").toString().toStdString();

    const QJsonObject lost = runIn(silent, "127.0.0.1");
    EXPECT_EQ(lost.value("sent").toInt(-1), 2);
    EXPECT_EQ(lost.value("received").toInt(-1), 0);
    EXPECT_EQ(lost.value("loss_percent").toDouble(-1), 100.0);
}

// A user who may open no ICMP socket is told so, and how to allow one; nothing counts as sent.
TEST_F(RunCommand, PingWithoutAnIcmpSocketSaysHowToAllowOne)
{
    // The program runs as nobody, without capabilities, where the machine's ping_group_range
    // leaves that user out; its folder is not nobody's, so the configuration is named.
    const std::string strRange = ReadFile("/proc/sys/net/ipv4/ping_group_range");
    long nLow = 1, nHigh = 0;
    std::sscanf(strRange.c_str(), "%ld %ld", &nLow, &nHigh);
    if (::geteuid() != 0 || !QFile::exists("/usr/bin/setpriv") || (nLow <= 65534 && 65534 <= nHigh))
        GTEST_SKIP() << "needs root, setpriv, and a ping_group_range without nobody's group";
    QTemporaryDir folder;
    const QString strProgram = folder.path() + "/qordal";
    ASSERT_TRUE(QFile::copy(Program(), strProgram));
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(strProgram,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    std::ofstream((folder.path() + "/qordal.ini").toStdString()) << "[Bezeq]\nServer=127.0.0.1\n";
    QFile::setPermissions(folder.path() + "/qordal.ini", QFile::ReadOwner | QFile::ReadOther);
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start("/usr/bin/setpriv",
                  {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                   "--bounding-set=-all", strProgram, "--run", "--no-dial", "--rows", "bezeq-ping",
                   "--format", "json", "--no-log", "--config", folder.path() + "/qordal.ini"});
    ASSERT_TRUE(process.waitForStarted());
    const CRunResult result = Finish(process);
    ASSERT_EQ(result.nExit, 1) << result.strErr;
    const QJsonObject ping = ParseJson(result.strOut).value("measurements")[0].toObject();
    EXPECT_EQ(ping.value("sent").toInt(-1), 0);
    const std::string strError = ping.value("error").toString().toStdString();
    for (const char* pszNamed : {"cannot open an ICMP socket", "net.ipv4.ping_group_range",
                                 "CAP_NET_RAW", "setcap cap_net_raw+ep"})
        EXPECT_NE(strError.find(pszNamed), std::string::npos) << strError;
}

// Options: an unknown one gets the usage line (never the window); --list shows the sections;
// --keep-going measures every row; JSON is one line per run.
TEST_F(RunCommand, UnknownOptionsListAndKeepGoing)
{
    for (const QStringList& args : {QStringList{"--bogus"}, QStringList{"--bogus=1"},
                                    QStringList{"--run", "--no-dial", "--nope"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CRunResult result = Run(args);
        EXPECT_EQ(result.nExit, 2);
        EXPECT_TRUE(result.strOut.empty());
        EXPECT_NE(result.strErr.find("usage: qordal --run"), std::string::npos) << result.strErr;
    }

    WriteIni("[Bezeq]\nServer=127.0.0.1\nDownload=http://u:secret@127.0.0.1/f\n[Far]\n"
             "Download=" +
             Url("/size/10") + "\n[far]\nServer=shadowed\n[FAR]\nServer=x\n");
    const CRunResult text = Run({"--list"});
    EXPECT_EQ(text.nExit, 0) << text.strErr;
    EXPECT_EQ(text.strOut, "Bezeq\t127.0.0.1\thttp://u:***@127.0.0.1/f\nFar\tshadowed\t" +
                               Url("/size/10") + "\n");
    const CRunResult json = Run({"--list", "--format", "json"});
    EXPECT_EQ(json.nExit, 0) << json.strErr;
    EXPECT_EQ(std::count(json.strOut.begin(), json.strOut.end(), '\n'), 1) << json.strOut;
    const QJsonArray sections = ParseJson(json.strOut).value("sections").toArray();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[1].toObject().value("section").toString(), "Far");
    EXPECT_EQ(sections[1].toObject().value("server").toString(), "shadowed");
    for (const QStringList& args :
         {QStringList{"--list", "--format", "csv"}, QStringList{"--list", "--rows", "isp-ping"}})
        EXPECT_EQ(Run(args).nExit, 2) << args.join(' ').toStdString();

    // A failed row does not end the run; the section is reported as the file spells the one
    // measured (the first of its name).
    WriteIni("[Bezeq]\nDownload=" + Url("/status/404") + "\n[isp]\nDownload=" + Url("/size/10") +
             "\n[ISP]\nDownload=" + Url("/status/500") + "\n");
    const QStringList args{"--run", "--no-dial", "--rows",   "bezeq-download,isp-download",
                           "--isp", "ISP",       "--format", "json"};
    const CRunResult stopped = Run(args);
    EXPECT_EQ(Statuses(ParseJson(stopped.strOut)), (std::vector<std::string>{"error", "skipped"}));
    const CRunResult kept = Run(args + QStringList{"--keep-going"});
    EXPECT_EQ(kept.nExit, 1);
    EXPECT_EQ(std::count(kept.strOut.begin(), kept.strOut.end(), '\n'), 1) << kept.strOut;
    const QJsonObject document = ParseJson(kept.strOut);
    EXPECT_EQ(Statuses(document), (std::vector<std::string>{"error", "ok"}));
    EXPECT_EQ(document.value("measurements")[1].toObject().value("section").toString(), "isp");
}

// The README's cron and systemd lines, run as written (the home folder a test folder), against
// a configuration of local servers: they record every row on a line that is simply up, whatever
// the window last remembered.
TEST_F(RunCommand, ReadmeExamplesRecordTheLine)
{
    std::ifstream readme(QORDAL_SOURCE_DIR "/README.md");
    std::vector<std::string> commands;
    for (std::string strLine; std::getline(readme, strLine);) {
        const std::string strCron = "    */30 * * * * ";
        const std::string strSystemd = "    ExecStart=/bin/sh -c '";
        if (strLine.rfind(strCron, 0) == 0)
            commands.push_back(strLine.substr(strCron.size()));
        else if (strLine.rfind(strSystemd, 0) == 0 && strLine.back() == '\'')
            commands.push_back(
                QString::fromStdString(
                    strLine.substr(strSystemd.size(), strLine.size() - strSystemd.size() - 1))
                    .replace("%h", "$HOME")
                    .toStdString());
    }
    ASSERT_EQ(commands.size(), 2u) << "the README's cron and systemd lines";

    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath("qordal"));
    ASSERT_TRUE(QFile::copy(Program(), home.path() + "/qordal/qordal"));
    QFile::setPermissions(home.path() + "/qordal/qordal",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::ofstream(home.path().toStdString() + "/qordal/qordal.ini")
        << "[Bezeq]\nServer=127.0.0.1\nDownload=" << Url("/size/1000")
        << "\n[MyISP]\nServer=127.0.0.1\nDownload=" << Url("/size/2000") << "\n";
    // What the window last remembered: one row, another provider, Auto dialup on.
    Store("List", 1);
    Store("ISP", "Elsewhere");
    Store("AutoDial", 1);
    m_env.insert("HOME", home.path());
    for (const std::string& strCommand : commands) {
        SCOPED_TRACE(strCommand);
        QFile::remove(home.path() + "/line.csv");
        // The lock where the test keeps its own files.
        const QString strRun = QString::fromStdString(strCommand)
                                   .replace("/tmp/qordal.lock", home.path() + "/qordal.lock");
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start("/bin/sh", {"-c", strRun});
        ASSERT_TRUE(process.waitForStarted());
        const CRunResult result = Finish(process);
        const std::string strCsv = ReadFile(home.path().toStdString() + "/line.csv");
        const auto lines = ParseCsv(strCsv);
        ASSERT_EQ(lines.size(), 4u) << strCsv << result.strErr;
        std::vector<std::string> rows;
        for (const auto& line : lines)
            rows.push_back(line.at(2) + " " + line.at(3));
        EXPECT_EQ(rows, (std::vector<std::string>{"bezeq-ping Bezeq", "bezeq-download Bezeq",
                                                  "isp-ping MyISP", "isp-download MyISP"}));
        // The downloads are measured whether or not this machine lets the program ping.
        EXPECT_EQ(lines[1].at(5), "ok");
        EXPECT_EQ(lines[3].at(5), "ok");
        if (HasIcmp()) {
            EXPECT_EQ(result.nExit, 0) << result.strErr;
            EXPECT_EQ(lines[0].at(5), "ok");
        }
    }
}

// What may lie in the program's folder under the names of its files: a download never opens the
// temporary file's name (it writes into a nameless file of its own, so a link there leads
// nowhere and a FIFO holds nothing up); the log is written only when it is a regular file with
// one name, else the run says so, naming it, and writes nothing. A local write error is told as
// such, not as a failed line.
TEST_F(RunCommand, FilesInTheProgramsFolder)
{
    const std::string strFolder = s_pFolder->path().toStdString();
    const std::string strVictim = strFolder + "/victim";
    const std::string strTmp = Beside("tmp").toStdString();
    const std::string strLog = Beside("txt").toStdString();
    const struct
    {
        const char* name;
        std::function<void()> prepare;
        int nExit;
        std::string strStatus; // of the download
        std::string strErr;    // on standard error ("": none)
        bool bLogged;
    } cases[] = {
        {"temporary file a symbolic link",
         [&] { ASSERT_EQ(::symlink(strVictim.c_str(), strTmp.c_str()), 0); }, 0, "ok", "", true},
        {"temporary file a hard link",
         [&] { ASSERT_EQ(::link(strVictim.c_str(), strTmp.c_str()), 0); }, 0, "ok", "", true},
        {"temporary file a FIFO", [&] { ASSERT_EQ(::mkfifo(strTmp.c_str(), 0600), 0); }, 0, "ok",
         "", true},
        {"log a symbolic link", [&] { ASSERT_EQ(::symlink(strVictim.c_str(), strLog.c_str()), 0); },
         1, "ok", "Cannot write " + strLog + ": it is a symbolic link", false},
        {"log a hard link", [&] { ASSERT_EQ(::link(strVictim.c_str(), strLog.c_str()), 0); }, 1,
         "ok", "Cannot write " + strLog + ": it has other names", false},
        {"log a FIFO", [&] { ASSERT_EQ(::mkfifo(strLog.c_str(), 0600), 0); }, 1, "ok",
         "Cannot write " + strLog + ": it is not a regular file", false},
        {"log a folder", [&] { ASSERT_EQ(::mkdir(strLog.c_str(), 0700), 0); }, 1, "ok",
         "Cannot write " + strLog + ": Is a directory", false},
        // A file size limit stands for a full disk: writes fail with EFBIG.
        {"download beyond the file size limit", [] {}, 1, "error",
         "bezeq-download: Cannot write " + strTmp + ": File too large", true},
    };
    WriteIni("[Bezeq]\nDownload=" + Url("/size/300000") + "\n");
    // Ignored, the limit's signal stays ignored in the program, and the write fails instead.
    ::signal(SIGXFSZ, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& str : {strTmp, strLog, strVictim})
            if (::unlink(str.c_str()) != 0)
                ::rmdir(str.c_str());
        std::ofstream(strVictim) << "victim";
        c.prepare();
        const bool bLimited = c.strStatus == "error";
        const QStringList args{"--run",          "--no-dial", "--rows",
                               "bezeq-download", "--format",  "json"};
        QProcess process;
        process.setProcessEnvironment(Environment());
        if (bLimited)
            process.start(QStringLiteral("prlimit"),
                          QStringList{"--fsize=65536", "--", Program()} + args);
        else
            process.start(Program(), args);
        ASSERT_TRUE(process.waitForStarted());
        const CRunResult result = Finish(process, 30000);
        ASSERT_TRUE(result.bFinished) << "the run hangs";
        EXPECT_EQ(result.nExit, c.nExit) << result.strErr;
        const QJsonObject download = ParseJson(result.strOut).value("measurements")[0].toObject();
        EXPECT_EQ(download.value("status").toString().toStdString(), c.strStatus);
        if (bLimited) {
            EXPECT_EQ(download.value("error").toString().toStdString(),
                      "Cannot write " + strTmp + ": File too large");
            EXPECT_TRUE(download.value("bytes").isNull());
        }
        if (c.strErr.empty())
            EXPECT_EQ(result.strErr, "");
        else
            EXPECT_NE(result.strErr.find(c.strErr), std::string::npos) << result.strErr;
        EXPECT_EQ(ReadFile(strVictim), "victim");
        struct stat st = {};
        const bool bLogIsFile = ::lstat(strLog.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        EXPECT_EQ(bLogIsFile && st.st_nlink == 1 &&
                      ReadLog().find("[Bezeq] File") != std::string::npos,
                  c.bLogged);
        // Nothing was left in the folder but what the case put there (and the log).
        EXPECT_EQ(QDir(s_pFolder->path())
                      .entryList(QDir::Files | QDir::Hidden | QDir::System)
                      .filter(QStringLiteral(".qordal-"))
                      .size(),
                  0);
    }
    ::signal(SIGXFSZ, SIG_DFL);
    for (const std::string& str : {strTmp, strLog, strVictim})
        if (::unlink(str.c_str()) != 0)
            ::rmdir(str.c_str());
}

// A target on IPv6 is pinged over ICMPv6 and fetched over IPv6, each record naming the address;
// the family chosen for the run or the section is kept to, and a target without an address of
// that family is refused saying so.
TEST_F(RunCommand, Ipv6TargetsAndTheFamilyChosen)
{
    if (CIcmpPinger::SocketKind(true) == EIcmpSocketKind::None)
        GTEST_SKIP() << "no ICMPv6 socket: ping_group_range excludes us and we lack CAP_NET_RAW";
    std::unique_ptr<CTestProcess> pHttp6(
        CTestProcess::StartServer(QStringLiteral("http_server.py"), {"--bind", "::1"}));
    ASSERT_TRUE(pHttp6->WaitReady()) << pHttp6->Output().toStdString();
    const std::string strTarget =
        "[Bezeq]\nServer=::1\nDownload=http://[::1]:" + std::to_string(pHttp6->Port()) +
        "/size/5000\n";

    for (const QStringList& extra : {QStringList{}, QStringList{"--ipv6"}}) {
        const QJsonArray m = RunBezeqRows(strTarget, extra);
        ASSERT_EQ(m.size(), 2) << extra.join(' ').toStdString();
        for (const QJsonValue& value : m) {
            EXPECT_EQ(value["status"].toString(), "ok") << value["error"].toString().toStdString();
            EXPECT_EQ(value["address"].toString(), "::1");
        }
        EXPECT_EQ(m[1]["bytes"].toInt(), 5000);
    }

    // The run's option wins over the section's key.
    const QString strNotV4 =
        QStringLiteral("cannot resolve ::1 to IPv4: it is not an IPv4 address");
    for (const auto& [strIni, extra] :
         {std::pair{strTarget, QStringList{"--ipv4"}},
          std::pair{strTarget + "IpVersion=4\n", QStringList{}},
          std::pair{strTarget + "IpVersion=6\n", QStringList{"--ipv4"}}}) {
        const QJsonArray m = RunBezeqRows(strIni, extra);
        ASSERT_EQ(m.size(), 2);
        EXPECT_EQ(m[0]["error"].toString(), strNotV4);
        EXPECT_EQ(m[0]["sent"].toInt(-1), 0);
        EXPECT_EQ(m[1]["status"].toString(), "error");
        EXPECT_TRUE(m[1]["bytes"].isNull());
    }
    EXPECT_EQ(
        RunBezeqRows(strTarget + "IpVersion=5\n", {}).at(0).toObject().value("error").toString(),
        "The section \"Bezeq\" has an IpVersion value \"5\" that is neither 4 nor 6");

    const CRunResult both = Run({"--run", "--ipv4", "--ipv6"});
    EXPECT_EQ(both.nExit, 2);
    EXPECT_NE(both.strErr.find("--ipv4 and --ipv6 exclude each other"), std::string::npos)
        << both.strErr;
}

// A name with IPv6 addresses only (a hosts file of the test's own, in a mount namespace; an
// address on the loopback of a network namespace of its own, as glibc answers a query for IPv4
// with 127.0.0.1 for a name of ::1) is pinged over ICMPv6 and fetched over IPv6; kept to IPv4,
// both are refused saying why.
TEST_F(RunCommand, NameWithIpv6AddressesOnly)
{
    const CPrivateNetns netns(false);
    if (!netns.IsValid())
        GTEST_SKIP() << netns.WhyNot();
    const CNetnsScope scope(netns);
    ASSERT_TRUE(scope.IsEntered());
    if (!QFile::exists("/etc/hosts"))
        GTEST_SKIP() << "no /etc/hosts to put the test's own in place of";
    if (QProcess::execute("unshare", {"--mount", "true"}) != 0)
        GTEST_SKIP() << "cannot make a mount namespace";
    ASSERT_EQ(
        QProcess::execute("ip", {"-6", "address", "add", "fd00:71::1/128", "dev", "lo", "nodad"}),
        0);
    std::unique_ptr<CTestProcess> pHttp6(
        CTestProcess::StartServer(QStringLiteral("http_server.py"), {"--bind", "fd00:71::1"}));
    ASSERT_TRUE(pHttp6->WaitReady()) << pHttp6->Output().toStdString();
    const std::string strHosts = Beside("hosts").toStdString();
    std::ofstream(strHosts) << "127.0.0.1 localhost\nfd00:71::1 qordal-v6only.test\n";
    WriteIni("[Bezeq]\nServer=qordal-v6only.test\nDownload=http://qordal-v6only.test:" +
             std::to_string(pHttp6->Port()) + "/size/5000\n");
    const auto run = [&](const QStringList& extra) {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start("unshare",
                      QStringList{"--mount", "--", "/bin/sh", "-c",
                                  "mount --bind \"$0\" /etc/hosts && exec \"$@\"",
                                  QString::fromStdString(strHosts), Program(), "--run", "--no-dial",
                                  "--rows", "bezeq-ping,bezeq-download", "--ping-count", "1",
                                  "--format", "json", "--no-log", "--keep-going"} +
                          extra);
        const CRunResult result = Finish(process);
        return ParseJson(result.strOut).value("measurements").toArray();
    };
    const QJsonArray m = run({});
    ASSERT_EQ(m.size(), 2);
    for (const QJsonValue& value : m) {
        EXPECT_EQ(value["status"].toString(), "ok") << value["error"].toString().toStdString();
        EXPECT_EQ(value["address"].toString(), "fd00:71::1");
    }
    const QJsonArray v4 = run({"--ipv4"});
    ASSERT_EQ(v4.size(), 2);
    EXPECT_TRUE(v4[0]["error"].toString().startsWith("cannot resolve qordal-v6only.test to IPv4: "))
        << v4[0]["error"].toString().toStdString();
    EXPECT_EQ(v4[1]["status"].toString(), "error");
    EXPECT_EQ(v4[1]["error"].toString(), "cannot resolve qordal-v6only.test to IPv4");
}

// Pings and downloads leave by the interface, or from the address, the section or the run names;
// one the machine does not have is refused before anything is sent.
TEST_F(RunCommand, InterfaceBindsPingsAndDownloads)
{
    if (!HasIcmp())
        GTEST_SKIP() << "no ICMP socket: ping_group_range excludes us and we lack CAP_NET_RAW";
    const std::string strTarget = "[Bezeq]\nServer=127.0.0.1\nDownload=" + Url("/size/4000") + "\n";
    const auto error = [](const QJsonArray& m, int i) {
        return m.at(i).toObject().value("error").toString().toStdString();
    };

    for (const auto& [strInterface, extra] :
         {std::pair{"lo", QStringList{}}, std::pair{"127.0.0.1", QStringList{}},
          std::pair{"qordal-none0", QStringList{"--interface", "lo"}}}) {
        const QJsonArray m = RunBezeqRows(strTarget + "Interface=" + strInterface + "\n", extra);
        ASSERT_EQ(m.size(), 2) << strInterface;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(m.at(i).toObject().value("status").toString(), "ok")
                << strInterface << ": " << error(m, i);
        EXPECT_EQ(m.at(1).toObject().value("bytes").toInt(), 4000);
    }

    // An address of the other family: neither the echo nor the connection can leave from it.
    const QJsonArray crossed = RunBezeqRows(strTarget + "Interface=::1\n", {});
    ASSERT_EQ(crossed.size(), 2);
    EXPECT_EQ(error(crossed, 0),
              "cannot reach 127.0.0.1 from ::1: the two are of different address families");
    EXPECT_EQ(crossed.at(1).toObject().value("status").toString(), "error");

    for (const auto& [strInterface, strWhy] :
         {std::pair{"qordal-none0", "no network interface has that name"},
          std::pair{"192.0.2.77", "no network interface of this machine has that address"}}) {
        const QJsonArray m = RunBezeqRows(strTarget + "Interface=" + strInterface + "\n", {});
        ASSERT_EQ(m.size(), 2);
        const std::string strError =
            std::string("The section \"Bezeq\" has an Interface value \"") + strInterface +
            "\": " + strWhy;
        EXPECT_EQ(error(m, 0), strError);
        EXPECT_EQ(error(m, 1), strError);
    }
    const CRunResult unknown = Run({"--run", "--interface", "qordal-none0"});
    EXPECT_EQ(unknown.nExit, 2);
    EXPECT_NE(
        unknown.strErr.find("--interface: \"qordal-none0\": no network interface has that name"),
        std::string::npos)
        << unknown.strErr;
}

// While a download's bytes flow (not while the server keeps silent before them), the section's
// Server is pinged every 250 ms: the record has the loaded round trips and how much they grew
// over the run's own ping of that section; LoadedPing=0 takes none.
TEST_F(RunCommand, LoadedLatencyIsSampledWhileBytesFlow)
{
    if (!HasIcmp())
        GTEST_SKIP() << "no ICMP socket: ping_group_range excludes us and we lack CAP_NET_RAW";
    // 1.5 s of silence, then about 1.5 s of body.
    const std::string strTarget =
        "[Bezeq]\nServer=127.0.0.1\nDownload=" + Url("/lateslow/1500/30000/20000") + "\n";
    const QJsonArray m = RunBezeqRows(strTarget, {});
    ASSERT_EQ(m.size(), 2);
    const QJsonObject d = m.at(1).toObject();
    ASSERT_EQ(d.value("status").toString(), "ok") << d.value("error").toString().toStdString();
    const int nSamples = d.value("loaded_rtt_samples").toInt(-1);
    // One every 250 ms over the body's time, and none in the silence before it.
    EXPECT_GE(nSamples, 2);
    EXPECT_LE(nSamples, d.value("seconds").toDouble() * 4 + 2) << d.value("seconds").toDouble();
    EXPECT_GT(d.value("loaded_rtt_ms").toDouble(-1), 0.0);
    EXPECT_GE(d.value("loaded_rtt_p90_ms").toDouble(), d.value("loaded_rtt_ms").toDouble());
    EXPECT_EQ(d.value("loaded_loss_percent").toDouble(-1), 0.0);
    EXPECT_NEAR(d.value("rtt_increase_ms").toDouble(),
                d.value("loaded_rtt_ms").toDouble() -
                    m.at(0).toObject().value("rtt_avg_ms").toDouble(),
                2e-6); // each figure is written to the nanosecond: two roundings apart
    // Not in the log's line; JSON only for downloads.
    EXPECT_FALSE(m.at(0).toObject().contains("loaded_rtt_ms"));

    const QJsonObject off = RunBezeqRows(strTarget + "LoadedPing=0\n", {}).at(1).toObject();
    EXPECT_EQ(off.value("status").toString(), "ok");
    for (const char* pszField : {"loaded_rtt_ms", "loaded_rtt_p90_ms", "loaded_rtt_samples",
                                 "loaded_loss_percent", "rtt_increase_ms"})
        EXPECT_TRUE(off.value(pszField).isNull()) << pszField;
}

// A download measurement with a duration goes on for that long, fetching a small file again
// and cutting a large one short; its figure counts only the bytes within the time.
TEST_F(RunCommand, DurationMeasuresForThatLong)
{
    const struct
    {
        const char* path;
        const char* key;
        QStringList extra;
        double dblSeconds;
        bool bRepeated; // more bytes than the file has, else fewer
    } cases[] = {
        {"/size/20000", "Duration=1\n", {}, 1.0, true},
        {"/size/20000", "", {"--duration", "1"}, 1.0, true},
        {"/slow/1000000/200000", "Duration=2\n", {}, 2.0, false}, // a file of 5 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QJsonObject d = Download(c.path, c.key, c.extra);
        ASSERT_EQ(d.value("status").toString(), "ok") << d.value("error").toString().toStdString();
        const double dblSeconds = d.value("seconds").toDouble();
        EXPECT_LE(dblSeconds, c.dblSeconds);
        EXPECT_GT(dblSeconds, 0.0);
        const qint64 nBytes = d.value("bytes").toInteger();
        const qint64 nFile = c.bRepeated ? 20000 : 1000000;
        EXPECT_TRUE(c.bRepeated ? nBytes > nFile : nBytes > 0 && nBytes < nFile) << nBytes;
    }
    EXPECT_EQ(Download("/size/20000", "Duration=0\n", {}).value("error").toString(),
              "The section \"Bezeq\" has a Duration value \"0\" that is no whole number of "
              "seconds from 1 to 3600");
    // A signal ends it at once, as any measurement, whichever fetch of the file is under way:
    // no figure.
    WriteIni("[Bezeq]\nDownload=" + Url("/size/20000") + "\nDuration=60\n");
    QProcess process;
    Start(process, {"--run", "--no-dial", "--rows", "bezeq-download", "--format", "json"});
    QThread::msleep(1000);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    const CRunResult cancelled = Finish(process, 20000);
    ASSERT_TRUE(cancelled.bFinished) << "still running 20 s after the signal";
    EXPECT_EQ(cancelled.nExit, 130);
    const QJsonObject d =
        ParseJson(cancelled.strOut).value("measurements").toArray().at(0).toObject();
    EXPECT_EQ(d.value("status").toString(), "cancelled");
    EXPECT_TRUE(d.value("bytes").isNull());

    const CRunResult bad = Run({"--run", "--duration", "0"});
    EXPECT_EQ(bad.nExit, 2);
    EXPECT_NE(bad.strErr.find("--duration: \"0\" is not a whole number from 1 to 3600"),
              std::string::npos)
        << bad.strErr;
}

// A download over several connections reports how many it used and what each brought; a
// server that serves no parts is measured over one, and the record says why.
TEST_F(RunCommand, StreamsFetchThePartsOfTheFile)
{
    const struct
    {
        const char* path;
        const char* key;
        QStringList extra;
        QJsonArray streamBytes;
        const char* note;
    } cases[] = {
        {"/size/100003", "Streams=4\n", {}, {25001, 25001, 25001, 25000}, ""},
        {"/size/100003", "Streams=1\n", {"--streams", "2"}, {50002, 50001}, ""},
        {"/parts/100003?whole=1",
         "",
         {"--streams", "3"},
         {100003},
         "the server sent the whole file, not a part of it: one connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QJsonObject d = Download(c.path, c.key, c.extra);
        ASSERT_EQ(d.value("status").toString(), "ok") << d.value("error").toString().toStdString();
        EXPECT_EQ(d.value("bytes").toInteger(), 100003);
        EXPECT_EQ(d.value("streams").toInt(), c.streamBytes.size());
        EXPECT_EQ(d.value("stream_bytes").toArray(), c.streamBytes);
        EXPECT_EQ(d.value("streams_note").toString(), c.note);
    }
    EXPECT_EQ(Download("/size/20000", "Streams=17\n", {}).value("error").toString(),
              "The section \"Bezeq\" has a Streams value \"17\" that is no whole number of "
              "connections from 1 to 16");
    const CRunResult bad = Run({"--run", "--streams", "0"});
    EXPECT_EQ(bad.nExit, 2);
    EXPECT_NE(bad.strErr.find("--streams: \"0\" is not a whole number from 1 to 16"),
              std::string::npos)
        << bad.strErr;
}
