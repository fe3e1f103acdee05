// qordal --run as Prometheus metrics: the real program as a process, downloading from the
// test's HTTP server; its metrics checked by the real promtool and read back against the JSON of
// the same run, pushed to a real Pushgateway that a real Prometheus scrapes, and a push that
// fails or an option that cannot work.
#include "core/measure/IcmpPinger.h"
#include "support/Exposition.h"
#include "support/ProgramTest.h"
#include "support/TestFiles.h"
#include "support/TestProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A loopback port nobody listens on (until someone is given it).
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    int nPort = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) == 0)
        nPort = ntohs(address.sin_port);
    ::close(fd);
    return nPort;
}

// The body of a GET of a loopback URL (by Debian's Python, which the test servers use), or
// nullopt when it failed.
std::optional<std::string> HttpGet(const std::string& strUrl)
{
    QProcess get;
    get.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral("-c"),
               QStringLiteral("import sys, urllib.request\n"
                              "sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1], "
                              "timeout=5).read())"),
               QString::fromStdString(strUrl)});
    if (!get.waitForFinished(15000) || get.exitStatus() != QProcess::NormalExit ||
        get.exitCode() != 0)
        return std::nullopt;
    return get.readAllStandardOutput().toStdString();
}

QJsonObject ParseJson(const std::string& str)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(str), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << str;
    return document.object();
}

// Whether something accepts connections on the loopback port.
bool Listens(int nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(nPort));
    const bool bListens = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bListens;
}

QString GatewayProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("prometheus-pushgateway"));
}

// A Pushgateway on the loopback port, with the web configuration given (TLS, passwords) and no
// persistence file (the package's default lies in /var/lib).
std::unique_ptr<CTestProcess> StartGateway(int nPort, const QString& strWebConfig = QString())
{
    QStringList args{QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(nPort),
                     QStringLiteral("--persistence.file=")};
    if (!strWebConfig.isEmpty())
        args << "--web.config.file=" + strWebConfig;
    return std::make_unique<CTestProcess>(GatewayProgram(), args);
}

bool HasIcmp()
{
    CIcmpPinger::Load();
    return CIcmpPinger::SocketKind() != EIcmpSocketKind::None;
}

// A section name that the format must escape.
const std::string ODD_SECTION = "Odd \"q\" \\ x";

// The samples of a run's metrics against its JSON document: one per figure the JSON has, the
// same value in base units, and nothing for a figure it leaves null.
void ExpectMetricsMatchJson(const std::string& strMetrics, const QJsonObject& document)
{
    std::vector<std::string> errors;
    std::map<std::string, double> samples = ParseExposition(strMetrics, &errors);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    const auto take = [&](const std::string& strKey) {
        const auto it = samples.find(strKey);
        if (it == samples.end()) {
            ADD_FAILURE() << "no sample " << strKey << "\n" << strMetrics;
            return -1.0;
        }
        const double dbl = it->second;
        samples.erase(it);
        return dbl;
    };
    EXPECT_EQ(take(SampleKey("qordal_build_info", {{"version", "1.1.0.1"}})), 1);
    const double dblStart = take(SampleKey("qordal_run_start_timestamp_seconds", {}));
    const QDateTime started =
        QDateTime::fromString(document.value("started").toString(), Qt::ISODate);
    const QDateTime finished =
        QDateTime::fromString(document.value("finished").toString(), Qt::ISODate);
    // The JSON holds whole seconds.
    EXPECT_EQ(static_cast<qint64>(dblStart), started.toSecsSinceEpoch());
    const double dblDuration = take(SampleKey("qordal_run_duration_seconds", {}));
    EXPECT_GE(dblDuration, 0.0);
    EXPECT_LE(dblDuration, static_cast<double>(started.secsTo(finished)) + 1);

    for (const QJsonValue& value : document.value("measurements").toArray()) {
        const QJsonObject m = value.toObject();
        const std::string strRow = m.value("row").toString().toStdString();
        const std::string strSection = m.value("section").toString().toStdString();
        const std::string strStatus = m.value("status").toString().toStdString();
        SCOPED_TRACE(strRow);
        if (strStatus == "skipped")
            continue;
        ExpositionLabels labels{{"row", strRow}, {"section", strSection}};
        EXPECT_EQ(take(SampleKey("qordal_measurement_success", labels)), strStatus == "ok" ? 1 : 0);
        const auto figure = [&](const char* pszName, const ExpositionLabels& extra,
                                const char* pszField, double dblToBase) {
            const QJsonValue json = m.value(QLatin1String(pszField));
            if (json.isNull())
                return;
            ExpositionLabels all = labels;
            all.insert(all.end(), extra.begin(), extra.end());
            const double dblExpected = json.toDouble() * dblToBase;
            EXPECT_NEAR(take(SampleKey(pszName, all)), dblExpected, std::fabs(dblExpected) * 1e-12)
                << pszName;
        };
        if (m.value("kind").toString() == "ping") {
            labels.emplace_back("server", m.value("server").toString().toStdString());
            figure("qordal_ping_rtt_seconds", {{"stat", "min"}}, "rtt_min_ms", 1e-3);
            figure("qordal_ping_rtt_seconds", {{"stat", "avg"}}, "rtt_avg_ms", 1e-3);
            figure("qordal_ping_rtt_seconds", {{"stat", "max"}}, "rtt_max_ms", 1e-3);
            figure("qordal_ping_jitter_seconds", {}, "jitter_ms", 1e-3);
            figure("qordal_ping_loss_ratio", {}, "loss_percent", 1e-2);
            figure("qordal_ping_requests", {{"result", "sent"}}, "sent", 1);
            figure("qordal_ping_requests", {{"result", "answered"}}, "received", 1);
        } else {
            labels.emplace_back("url", m.value("url").toString().toStdString());
            figure("qordal_download_bytes", {}, "bytes", 1);
            figure("qordal_download_duration_seconds", {}, "seconds", 1);
            figure("qordal_download_rate_bytes_per_second", {}, "average_bytes_per_second", 1);
            figure("qordal_download_last_interval_rate_bytes_per_second", {},
                   "last_interval_kb_per_sec", 1e3);
            figure("qordal_download_loaded_rtt_seconds", {{"stat", "median"}}, "loaded_rtt_ms",
                   1e-3);
            figure("qordal_download_loaded_rtt_seconds", {{"stat", "p90"}}, "loaded_rtt_p90_ms",
                   1e-3);
            figure("qordal_download_loaded_rtt_samples", {}, "loaded_rtt_samples", 1);
            figure("qordal_download_loaded_loss_ratio", {}, "loaded_loss_percent", 1e-2);
            figure("qordal_download_rtt_increase_seconds", {}, "rtt_increase_ms", 1e-3);
            figure("qordal_download_streams", {}, "streams", 1);
            const QJsonArray streamBytes = m.value("stream_bytes").toArray();
            for (qsizetype i = 0; i < streamBytes.size(); ++i) {
                ExpositionLabels stream = labels;
                stream.emplace_back("stream", std::to_string(i));
                EXPECT_EQ(take(SampleKey("qordal_download_stream_bytes", stream)),
                          streamBytes[i].toDouble());
            }
        }
    }
    EXPECT_TRUE(samples.empty()) << "samples the JSON does not have: "
                                 << ::testing::PrintToString(samples);
}

} // namespace

class MetricsCommand : public CProgramTest
{
protected:
    void SetUp() override
    {
        QFile::remove(Beside("txt"));
        m_pHttp.reset(CTestProcess::StartServer(QStringLiteral("http_server.py")));
        ASSERT_TRUE(m_pHttp->WaitReady()) << m_pHttp->Output().toStdString();
        std::ofstream(Beside("ini").toStdString(), std::ios::binary)
            << "[Bezeq]\nServer=127.0.0.1\nDownload=" << Url("/size/300000") << "\n[" << ODD_SECTION
            << "]\nServer=127.0.0.1\nDownload=" << Url("/size/5000") << "\n";
    }

    std::string Url(const std::string& strPath) const
    {
        return "http://127.0.0.1:" + std::to_string(m_pHttp->Port()) + strPath;
    }
    // Both targets' downloads, and their pings where this system lets us send echo requests.
    static QStringList RunArgs()
    {
        return {"--run",
                "--no-dial",
                "--isp",
                QString::fromStdString(ODD_SECTION),
                "--rows",
                HasIcmp() ? "bezeq-ping,bezeq-download,isp-ping,isp-download"
                          : "bezeq-download,isp-download"};
    }

    QTemporaryDir m_work;
    std::unique_ptr<CTestProcess> m_pHttp;
};

// The file beside a JSON run holds that run's figures, as promtool wants them; printed with
// --format openmetrics, the same text, byte for byte, as the file written beside it.
TEST_F(MetricsCommand, FileAndOutputAreTheRunsFigures)
{
    const std::string strFile = m_work.filePath("qordal.prom").toStdString();
    const CRunResult json = Run(RunArgs() << "--format"
                                          << "json"
                                          << "--metrics-file" << QString::fromStdString(strFile));
    ASSERT_EQ(json.nExit, 0) << json.strErr;
    EXPECT_EQ(json.strErr, "");
    const std::string strMetrics = ReadFile(strFile);
    ExpectMetricsMatchJson(strMetrics, ParseJson(json.strOut));
    struct stat st = {};
    ASSERT_EQ(::stat(strFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0044, 0044u) << "a collector of another user must read it";

    const QString strPromtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (strPromtool.isEmpty()) {
        std::cerr << "promtool is not installed: its check is left out\n";
    } else {
        QProcess promtool;
        promtool.setProcessChannelMode(QProcess::MergedChannels);
        promtool.setStandardInputFile(QString::fromStdString(strFile));
        promtool.start(strPromtool, {"check", "metrics"});
        ASSERT_TRUE(promtool.waitForFinished(30000));
        EXPECT_EQ(promtool.exitCode(), 0);
        EXPECT_EQ(promtool.readAll().toStdString(), "") << strMetrics;
    }

    // Written again whole, the same as printed.
    const CRunResult text = Run(RunArgs() << "--format"
                                          << "openmetrics"
                                          << "--no-log"
                                          << "--metrics-file" << QString::fromStdString(strFile));
    ASSERT_EQ(text.nExit, 0) << text.strErr;
    EXPECT_EQ(text.strOut, ReadFile(strFile));
    EXPECT_NE(text.strOut.find("section=\"Odd \\\"q\\\" \\\\ x\""), std::string::npos)
        << text.strOut;
    EXPECT_EQ(QDir(m_work.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// An option that cannot work is refused before anything is measured: status 2, one line naming
// it, no password shown; --help names the options.
TEST_F(MetricsCommand, OptionsThatCannotWork)
{
    const QString strWork = m_work.path();
    const struct
    {
        QStringList args;
        std::string strNamed;
    } cases[] = {
        {{"--metrics-file", strWork + "/missing/q.prom"}, "--metrics-file"},
        {{"--metrics-file", strWork}, "is a folder"},
        {{"--push-metrics", "ftp://127.0.0.1/"}, "--push-metrics"},
        {{"--push-metrics", "127.0.0.1:9091"}, "--push-metrics"},
        {{"--push-metrics", "http://user:secret@/"}, "user:***@"},
        {{"--push-metrics", "http://127.0.0.1:9091/?x=1"}, "--push-metrics"},
        {{"--instance", "probe"}, "--instance needs --push-metrics"},
        {{"--push-metrics", "http://127.0.0.1:9/", "--instance", QString(256, 'i')}, "--instance"},
        {{"--format", "prometheus"}, "openmetrics"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CRunResult result = Run(QStringList{"--run", "--no-dial"} + c.args);
        EXPECT_EQ(result.nExit, 2);
        EXPECT_EQ(result.strOut, "");
        EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1) << result.strErr;
        EXPECT_NE(result.strErr.find(c.strNamed), std::string::npos) << result.strErr;
        EXPECT_EQ(result.strErr.find("secret"), std::string::npos) << result.strErr;
        EXPECT_FALSE(QFile::exists(Beside("txt")));
    }
    EXPECT_EQ(Run({"--list", "--format", "openmetrics"}).nExit, 2);
    const std::string strHelp = Run({"--help"}).strOut;
    for (const char* pszName : {"--metrics-file", "--push-metrics", "--instance", "openmetrics"})
        EXPECT_NE(strHelp.find(pszName), std::string::npos) << pszName;
}

// A gateway that is down costs nothing of the run: the results printed, logged and written to
// the file, then one line on standard error (no password in it) and status 1.
TEST_F(MetricsCommand, RefusedPushKeepsTheResults)
{
    const std::string strFile = m_work.filePath("qordal.prom").toStdString();
    const std::string strGateway =
        "http://probe:secret@127.0.0.1:" + std::to_string(FreePort()) + "/gateway/";
    const CRunResult result =
        Run(RunArgs() << "--format"
                      << "json"
                      << "--metrics-file" << QString::fromStdString(strFile) << "--push-metrics"
                      << QString::fromStdString(strGateway));
    EXPECT_EQ(result.nExit, 1);
    const QJsonObject document = ParseJson(result.strOut);
    for (const QJsonValue& m : document.value("measurements").toArray())
        EXPECT_EQ(m.toObject().value("status").toString(), "ok");
    EXPECT_NE(ReadFile(Beside("txt").toStdString()).find("[Bezeq] File"), std::string::npos);
    ExpectMetricsMatchJson(ReadFile(strFile), document);
    EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1) << result.strErr;
    EXPECT_EQ(result.strErr.rfind("qordal: --push-metrics: ", 0), 0u) << result.strErr;
    EXPECT_NE(result.strErr.find("probe:***@127.0.0.1"), std::string::npos) << result.strErr;
    EXPECT_EQ(result.strErr.find("secret"), std::string::npos) << result.strErr;
}

// Pushed to a real Pushgateway as an instance whose name needs base64, scraped from it by a real
// Prometheus: the query answers the run's download time, as the JSON gives it, and the section's
// name with its quotes and backslash.
TEST_F(MetricsCommand, PushReachesPrometheus)
{
    const QString strPrometheusProgram =
        QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    if (GatewayProgram().isEmpty() || strPrometheusProgram.isEmpty())
        GTEST_SKIP() << "prometheus-pushgateway or prometheus is not installed";
    const int nGatewayPort = FreePort();
    const std::string strGateway = "127.0.0.1:" + std::to_string(nGatewayPort);
    const auto pGateway = StartGateway(nGatewayPort);
    ASSERT_TRUE(Eventually([&] {
        return HttpGet("http://" + strGateway + "/-/ready").has_value();
    })) << pGateway->Output().toStdString();

    const QString strConfig = m_work.filePath("prometheus.yml");
    std::ofstream(strConfig.toStdString())
        << "global:\n  scrape_interval: 1s\n"
           "scrape_configs:\n  - job_name: pushgateway\n    honor_labels: true\n"
           "    static_configs:\n      - targets: ['"
        << strGateway << "']\n";
    const std::string strPrometheus = "127.0.0.1:" + std::to_string(FreePort());
    CTestProcess prometheus(strPrometheusProgram,
                            {"--config.file=" + strConfig,
                             "--storage.tsdb.path=" + m_work.filePath("tsdb"),
                             QString::fromStdString("--web.listen-address=" + strPrometheus)});

    const CRunResult result =
        Run(RunArgs() << "--format"
                      << "json"
                      << "--no-log"
                      << "--push-metrics" << QString::fromStdString("http://" + strGateway)
                      << "--instance"
                      << "home/probe 1");
    ASSERT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(result.strErr, "");
    const QJsonObject document = ParseJson(result.strOut);
    const QJsonObject download = document.value("measurements").toArray().at(0).toObject();
    ASSERT_EQ(download.value("row").toString(), HasIcmp() ? "bezeq-ping" : "bezeq-download");
    double dblSeconds = -1;
    for (const QJsonValue& m : document.value("measurements").toArray())
        if (m.toObject().value("row").toString() == "isp-download")
            dblSeconds = m.toObject().value("seconds").toDouble(-1);
    ASSERT_GT(dblSeconds, 0);

    const std::string strQuery =
        "qordal_download_duration_seconds{job=\"qordal\",instance=\"home/probe 1\","
        "row=\"isp-download\"}";
    const std::string strUrl =
        "http://" + strPrometheus + "/api/v1/query?query=" +
        QUrl::toPercentEncoding(QString::fromStdString(strQuery)).toStdString();
    // Prometheus starts, scrapes each second: a generous bound, far short of a hang.
    QDeadlineTimer deadline(60000);
    QJsonObject series;
    double dblScraped = -1;
    std::string strLast;
    while (!deadline.hasExpired()) {
        strLast = HttpGet(strUrl).value_or("");
        const QJsonArray results = ParseJson(strLast.empty() ? "{}" : strLast)
                                       .value("data")
                                       .toObject()
                                       .value("result")
                                       .toArray();
        if (results.size() == 1) {
            series = results.at(0).toObject();
            dblScraped = series.value("value").toArray().at(1).toString().toDouble();
            break;
        }
        QThread::msleep(250);
    }
    ASSERT_FALSE(series.isEmpty()) << strLast << prometheus.Output().toStdString();
    EXPECT_EQ(dblScraped, dblSeconds);
    const QJsonObject labels = series.value("metric").toObject();
    EXPECT_EQ(labels.value("section").toString().toStdString(), ODD_SECTION);
    EXPECT_EQ(labels.value("url").toString().toStdString(), Url("/size/5000"));
}

// Over HTTPS the push goes only to a gateway whose certificate is valid, for its name, today:
// stricter than a measured download, which tolerates a wrong name or date.
TEST_F(MetricsCommand, HttpsPushChecksTheCertificateStrictly)
{
    if (GatewayProgram().isEmpty())
        GTEST_SKIP() << "prometheus-pushgateway is not installed";
    QTemporaryDir ca;
    TrustTestCa(ca);
    const struct
    {
        const char* cert;
        std::string strError; // empty: the push succeeds
    } cases[] = {
        {"good", ""},
        {"wrongname", "the certificate of 127.0.0.1 is for another name"},
        {"expired", "the certificate of 127.0.0.1 has expired or is not yet valid"},
        {"rogue", "certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cert);
        const QString strWebConfig = m_work.filePath(QStringLiteral("web.yml"));
        std::ofstream(strWebConfig.toStdString())
            << "tls_server_config:\n  cert_file: " << ca.path().toStdString() << "/" << c.cert
            << ".pem\n  key_file: " << ca.path().toStdString() << "/" << c.cert << ".key\n";
        const int nPort = FreePort();
        const auto pGateway = StartGateway(nPort, strWebConfig);
        ASSERT_TRUE(Eventually([&] { return Listens(nPort); }));
        const CRunResult result =
            Run({"--run", "--no-dial", "--rows", "bezeq-download", "--format", "json", "--no-log",
                 "--push-metrics", QStringLiteral("https://127.0.0.1:%1").arg(nPort)});
        EXPECT_EQ(result.nExit, c.strError.empty() ? 0 : 1) << result.strErr;
        EXPECT_EQ(ParseJson(result.strOut)
                      .value("measurements")
                      .toArray()
                      .at(0)
                      .toObject()
                      .value("status")
                      .toString(),
                  "ok");
        if (c.strError.empty())
            EXPECT_EQ(result.strErr, "");
        else
            EXPECT_NE(result.strErr.find(c.strError), std::string::npos) << result.strErr;
    }
}

// The example alerting rules are valid, and fire when they say (promtool's unit tests of them in
// qordal_alerts_test.yml: the runs, the scrapes and the alerts expected).
TEST(MetricsExamples, AlertRulesPassPromtool)
{
    const QString strPromtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (strPromtool.isEmpty())
        GTEST_SKIP() << "promtool is not installed";
    for (const QStringList& args :
         {QStringList{"check", "rules", QORDAL_SOURCE_DIR "/examples/qordal-alerts.yml"},
          QStringList{"test", "rules", QORDAL_SOURCE_DIR "/tests/cli/qordal_alerts_test.yml"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess promtool;
        promtool.setProcessChannelMode(QProcess::MergedChannels);
        promtool.start(strPromtool, args);
        ASSERT_TRUE(promtool.waitForFinished(60000));
        EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAll().toStdString();
    }
}

// A user name and password in the URL are the gateway's Basic authentication: the right ones
// push, wrong or none are refused with the gateway's status, the password shown nowhere.
TEST_F(MetricsCommand, PushSendsTheUrlsCredentials)
{
    if (GatewayProgram().isEmpty())
        GTEST_SKIP() << "prometheus-pushgateway is not installed";
    // The gateway wants a bcrypt hash of the password; Debian's Python makes one.
    QProcess hasher;
    hasher.start("/usr/bin/python3",
                 {"-W", "ignore", "-c",
                  "import crypt; print(crypt.crypt('s3cret', crypt.mksalt(crypt.METHOD_BLOWFISH, "
                  "rounds=16)))"});
    ASSERT_TRUE(hasher.waitForFinished(30000));
    const std::string strHash = hasher.readAllStandardOutput().trimmed().toStdString();
    ASSERT_EQ(strHash.rfind("$2", 0), 0u) << strHash << hasher.readAllStandardError().toStdString();
    const QString strWebConfig = m_work.filePath(QStringLiteral("web.yml"));
    std::ofstream(strWebConfig.toStdString())
        << "basic_auth_users:\n  probe: '" << strHash << "'\n";
    const int nPort = FreePort();
    const auto pGateway = StartGateway(nPort, strWebConfig);
    ASSERT_TRUE(Eventually([&] { return Listens(nPort); }));
    const struct
    {
        const char* pszCredentials;
        int nExit;
    } cases[] = {{"probe:s3cret@", 0}, {"probe:wrong@", 1}, {"", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCredentials);
        const CRunResult result = Run(
            {"--run", "--no-dial", "--rows", "bezeq-download", "--no-log", "--push-metrics",
             "http://" + QLatin1String(c.pszCredentials) + "127.0.0.1:" + QString::number(nPort)});
        EXPECT_EQ(result.nExit, c.nExit) << result.strErr;
        EXPECT_NE(result.strOut.find("[Bezeq] File"), std::string::npos) << result.strOut;
        if (c.nExit != 0) {
            EXPECT_NE(result.strErr.find("HTTP 401"), std::string::npos) << result.strErr;
        }
        EXPECT_EQ(result.strErr.find("s3cret"), std::string::npos) << result.strErr;
        EXPECT_EQ(result.strErr.find("wrong"), std::string::npos) << result.strErr;
    }
}
