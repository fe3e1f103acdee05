// A run as Prometheus metrics: which samples a run gives and their values in base units, label
// values that would break the format, the check of the real promtool, and the Pushgateway path.
#include "core/output/OutputText.h"
#include "core/run/Run.h"
#include "core/run/RunMetrics.h"
#include "core/run/RunPlan.h"
#include "support/Exposition.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <iostream>

namespace {

CRunMeasurement Ping(int nRow, const std::string& strSection, EMeasurementStatus status,
                     std::vector<CPingRecord::CEcho> echoes)
{
    CRunMeasurement m;
    m.nRow = nRow;
    m.bPing = true;
    m.ping.strSection = strSection;
    m.ping.strServer = "192.0.2.7";
    m.ping.bRan = status != EMeasurementStatus::Skipped;
    m.ping.echoes = std::move(echoes);
    m.ping.status = status;
    return m;
}

CRunMeasurement Download(int nRow, const std::string& strSection, EMeasurementStatus status)
{
    CRunMeasurement m;
    m.nRow = nRow;
    m.bPing = false;
    m.download.strSection = strSection;
    m.download.strFile = "http://192.0.2.8/big";
    m.download.bRan = status != EMeasurementStatus::Skipped;
    m.download.status = status;
    m.download.nBytes = 300000;
    m.download.nMicroseconds = 1500000;
    m.download.dblRate = 250.5;
    m.download.nStreams = 2;
    if (status == EMeasurementStatus::Ok)
        m.download.streamBytes = {100000, 200000};
    return m;
}

CRunReport Report(std::vector<CRunMeasurement> measurements)
{
    CRunReport report;
    report.started = QDateTime::fromMSecsSinceEpoch(1700000000250, QTimeZone::utc());
    report.finished = report.started.addMSecs(2500);
    report.measurements = std::move(measurements);
    return report;
}

// promtool's verdict on the text (its complaints), or nullopt when Debian's prometheus package
// that holds it is not installed.
std::optional<std::string> PromtoolComplaints(const std::string& strText)
{
    const QString strPromtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (strPromtool.isEmpty())
        return std::nullopt;
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(strPromtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    promtool.write(QByteArray::fromStdString(strText));
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(30000))
        return "promtool did not finish";
    const std::string strOut = promtool.readAll().toStdString();
    return promtool.exitCode() == 0 ? strOut
                                    : "exit " + std::to_string(promtool.exitCode()) + ": " + strOut;
}

} // namespace

// Every figure the JSON has, in base units, one sample per measurement; a figure not measured
// and a measurement skipped give none. Two rows with the same section and server stay apart.
TEST(RunMetrics, SamplesAndValues)
{
    const CRunReport report = Report({
        Ping(ROW_BEZEQ_PING, "Bezeq", EMeasurementStatus::Ok,
             {{true, 0, 0.009324}, {false, 0, 0.0}, {true, 12, 12.25}}),
        Download(ROW_BEZEQ_DOWNLOAD, "Bezeq", EMeasurementStatus::Ok),
        Ping(ROW_ISP_PING, "Bezeq", EMeasurementStatus::Error, {{false, 0, 0.0}, {false, 0, 0.0}}),
        Download(ROW_ISP_DOWNLOAD, "Bezeq", EMeasurementStatus::Skipped),
    });
    const std::string strText = FormatRunMetrics(report);
    std::vector<std::string> errors;
    const std::map<std::string, double> samples = ParseExposition(strText, &errors);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);

    const ExpositionLabels ping{
        {"row", "bezeq-ping"}, {"section", "Bezeq"}, {"server", "192.0.2.7"}};
    const ExpositionLabels lost{{"row", "isp-ping"}, {"section", "Bezeq"}, {"server", "192.0.2.7"}};
    const ExpositionLabels download{
        {"row", "bezeq-download"}, {"section", "Bezeq"}, {"url", "http://192.0.2.8/big"}};
    const auto with = [](ExpositionLabels labels, const char* pszLabel, const char* pszValue) {
        labels.emplace_back(pszLabel, pszValue);
        return labels;
    };
    const std::map<std::string, double> expected = {
        {SampleKey("qordal_build_info", {{"version", QORDAL_VERSION_TEXT}}), 1},
        {SampleKey("qordal_run_start_timestamp_seconds", {}), 1700000000.25},
        {SampleKey("qordal_run_duration_seconds", {}), 2.5},
        {SampleKey("qordal_measurement_success", {{"row", "bezeq-ping"}, {"section", "Bezeq"}}), 1},
        {SampleKey("qordal_measurement_success", {{"row", "bezeq-download"}, {"section", "Bezeq"}}),
         1},
        {SampleKey("qordal_measurement_success", {{"row", "isp-ping"}, {"section", "Bezeq"}}), 0},
        {SampleKey("qordal_ping_rtt_seconds", with(ping, "stat", "min")), 9.324e-06},
        {SampleKey("qordal_ping_rtt_seconds", with(ping, "stat", "avg")), 0.006129662},
        {SampleKey("qordal_ping_rtt_seconds", with(ping, "stat", "max")), 0.01225},
        {SampleKey("qordal_ping_jitter_seconds", ping), 0.012240676},
        {SampleKey("qordal_ping_loss_ratio", ping), 0.33333333},
        {SampleKey("qordal_ping_requests", with(ping, "result", "sent")), 3},
        {SampleKey("qordal_ping_requests", with(ping, "result", "answered")), 2},
        // Every request lost: a loss of 1, though no round trip.
        {SampleKey("qordal_ping_loss_ratio", lost), 1},
        {SampleKey("qordal_ping_requests", with(lost, "result", "sent")), 2},
        {SampleKey("qordal_ping_requests", with(lost, "result", "answered")), 0},
        {SampleKey("qordal_download_bytes", download), 300000},
        {SampleKey("qordal_download_duration_seconds", download), 1.5},
        {SampleKey("qordal_download_rate_bytes_per_second", download), 200000},
        {SampleKey("qordal_download_last_interval_rate_bytes_per_second", download), 250500},
        {SampleKey("qordal_download_streams", download), 2},
        {SampleKey("qordal_download_stream_bytes", with(download, "stream", "0")), 100000},
        {SampleKey("qordal_download_stream_bytes", with(download, "stream", "1")), 200000},
    };
    EXPECT_EQ(samples, expected) << strText;
    // Written as the decimals they are, not as the nearest sum of binary fractions.
    EXPECT_NE(strText.find(" 9.324e-06\n"), std::string::npos) << strText;
    EXPECT_NE(strText.find(" 0.33333333\n"), std::string::npos) << strText;

    // Every family declared once, as a gauge, whether or not it has a sample.
    for (const char* pszFamily :
         {"qordal_build_info", "qordal_run_start_timestamp_seconds", "qordal_run_duration_seconds",
          "qordal_measurement_success", "qordal_ping_rtt_seconds", "qordal_ping_jitter_seconds",
          "qordal_ping_loss_ratio", "qordal_ping_requests", "qordal_download_bytes",
          "qordal_download_duration_seconds", "qordal_download_rate_bytes_per_second",
          "qordal_download_last_interval_rate_bytes_per_second", "qordal_download_streams",
          "qordal_download_stream_bytes"}) {
        const std::string strType = std::string("\n# TYPE ") + pszFamily + " gauge\n";
        const size_t nType = strText.find(strType);
        EXPECT_NE(nType, std::string::npos) << pszFamily;
        EXPECT_EQ(strText.find(strType, nType + 1), std::string::npos) << pszFamily;
        EXPECT_NE(strText.find(std::string("# HELP ") + pszFamily + " "), std::string::npos);
    }
    if (const auto complaints = PromtoolComplaints(strText)) {
        EXPECT_EQ(*complaints, "") << strText;
    }
}

// Each stream's bytes in a series of its own, the stream label taking no more values than a
// section may ask connections for.
TEST(RunMetrics, StreamLabelIsBounded)
{
    CRunMeasurement download = Download(ROW_ISP_DOWNLOAD, "ISP", EMeasurementStatus::Ok);
    download.download.nStreams = 20;
    download.download.streamBytes.assign(20, 15000);
    const std::string strText = FormatRunMetrics(Report({download}));
    std::vector<std::string> errors;
    const std::map<std::string, double> samples = ParseExposition(strText, &errors);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    const ExpositionLabels labels{
        {"row", "isp-download"}, {"section", "ISP"}, {"url", "http://192.0.2.8/big"}};
    for (int i = 0; i < 20; ++i) {
        ExpositionLabels stream = labels;
        stream.emplace_back("stream", std::to_string(i));
        EXPECT_EQ(samples.count(SampleKey("qordal_download_stream_bytes", stream)),
                  i < 16 ? 1u : 0u)
            << i;
    }
}

// A section name may hold any bytes: each comes out as one valid label value, which reads back
// as the safe text the JSON and the log show.
TEST(RunMetrics, TrickyLabelValues)
{
    const struct
    {
        std::string strSection;
        std::string strWritten; // between the quotes
    } cases[] = {
        {"Plain ISP", "Plain ISP"},
        {"Say \"hi\"", "Say \\\"hi\\\""},
        {"C:\\ISP\\", "C:\\\\ISP\\\\"},
        {"two\nlines", "two\\\\x0alines"},
        {"bell\x07 and \x1b[31mred", "bell\\\\x07 and \\\\x1b[31mred"},
        {"latin1 \xe9t\xe9", "latin1 \xef\xbf\xbdt\xef\xbf\xbd"},
        {"\xd7\xa1\xd7\xa4\xd7\xA7 \"\\", "\xd7\xa1\xd7\xa4\xd7\xA7 \\\"\\\\"},
        {"", ""},
    };
    const bool bPromtool = PromtoolComplaints("").has_value();
    if (!bPromtool)
        std::cerr << "promtool is not installed: the format is checked here alone\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strSection);
        const std::string strText = FormatRunMetrics(
            Report({Ping(ROW_ISP_PING, c.strSection, EMeasurementStatus::Ok, {{true, 1, 1.0}})}));
        EXPECT_NE(strText.find("\nqordal_measurement_success{row=\"isp-ping\",section=\"" +
                               c.strWritten + "\"} 1\n"),
                  std::string::npos)
            << strText;
        std::vector<std::string> errors;
        const auto samples = ParseExposition(strText, &errors);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(
            samples.count(SampleKey("qordal_measurement_success",
                                    {{"row", "isp-ping"}, {"section", OutputText(c.strSection)}})),
            1u);
        if (bPromtool) {
            EXPECT_EQ(PromtoolComplaints(strText).value_or(""), "") << strText;
        }
    }
}

// The instance as a step of the gateway's path: plain when it can be, else base64url, the one
// way a "/" or an empty value gets through.
TEST(RunMetrics, PushgatewayGroupPath)
{
    const struct
    {
        std::string strInstance;
        std::string strPath;
    } cases[] = {
        {"probe-7.home_net~1", "/metrics/job/qordal/instance/probe-7.home_net~1"},
        {"", "/metrics/job/qordal/instance@base64/="},
        {"a/b", "/metrics/job/qordal/instance@base64/YS9i"},
        {"a b?", "/metrics/job/qordal/instance@base64/YSBiPw=="},
        {"..", "/metrics/job/qordal/instance@base64/Li4="},
        {"~~~?", "/metrics/job/qordal/instance@base64/fn5-Pw=="},
        // Not UTF-8: sent as the gateway can store it.
        {"\xff", "/metrics/job/qordal/instance@base64/77-9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PushgatewayGroupPath(c.strInstance), c.strPath) << c.strInstance;
}
