#include "core/run/RunMetrics.h"

#include "core/measure/DownloadMeasurement.h"
#include "core/output/OutputText.h"
#include "core/run/Run.h"
#include "core/run/RunReport.h"

#include <QByteArray>
#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using Labels = std::vector<std::pair<const char*, std::string>>;

// How a figure of the JSON document becomes its base unit.
enum class EUnit {
    Same,
    Milli,   // milliseconds to seconds
    Percent, // a percentage to a ratio
    Kilo,    // bytes per millisecond to bytes per second
};

// One family of a measurement's figures: the JSON fields it takes, each with the value of the
// label that tells them apart (none when the family has one figure).
struct CFamily
{
    const char* pszName;
    const char* pszHelp;
    bool bPing;
    EUnit unit;
    const char* pszLabel;
    std::vector<std::pair<const char*, const char*>> fields;
};

const CFamily FAMILIES[] = {
    {"qordal_ping_rtt_seconds",
     "Round trip of the answered echo requests: the least, the mean and the most.",
     true,
     EUnit::Milli,
     "stat",
     {{"rtt_min_ms", "min"}, {"rtt_avg_ms", "avg"}, {"rtt_max_ms", "max"}}},
    {"qordal_ping_jitter_seconds",
     "Mean absolute difference of consecutive answered round trips.",
     true,
     EUnit::Milli,
     nullptr,
     {{"jitter_ms", nullptr}}},
    {"qordal_ping_loss_ratio",
     "Share of the echo requests left unanswered, from 0 to 1.",
     true,
     EUnit::Percent,
     nullptr,
     {{"loss_percent", nullptr}}},
    {"qordal_ping_requests",
     "Echo requests sent, and answered.",
     true,
     EUnit::Same,
     "result",
     {{"sent", "sent"}, {"received", "answered"}}},
    {"qordal_download_bytes",
     "Bytes of the body downloaded.",
     false,
     EUnit::Same,
     nullptr,
     {{"bytes", nullptr}}},
    {"qordal_download_duration_seconds",
     "Time from the body's first byte to its last.",
     false,
     EUnit::Same,
     nullptr,
     {{"seconds", nullptr}}},
    {"qordal_download_rate_bytes_per_second",
     "The whole transfer's average rate.",
     false,
     EUnit::Same,
     nullptr,
     {{"average_bytes_per_second", nullptr}}},
    {"qordal_download_last_interval_rate_bytes_per_second",
     "Rate over the last sampling interval, the results log's figure (the whole transfer's "
     "average when it took no sample).",
     false,
     EUnit::Kilo,
     nullptr,
     {{"last_interval_kb_per_sec", nullptr}}},
    {"qordal_download_loaded_rtt_seconds",
     "Round trip to the section's server while the download's bytes flowed: the median and the "
     "90th percentile.",
     false,
     EUnit::Milli,
     "stat",
     {{"loaded_rtt_ms", "median"}, {"loaded_rtt_p90_ms", "p90"}}},
    {"qordal_download_loaded_rtt_samples",
     "Echo requests answered while the download's bytes flowed.",
     false,
     EUnit::Same,
     nullptr,
     {{"loaded_rtt_samples", nullptr}}},
    {"qordal_download_loaded_loss_ratio",
     "Share of the echo requests sent during the download left unanswered, from 0 to 1.",
     false,
     EUnit::Percent,
     nullptr,
     {{"loaded_loss_percent", nullptr}}},
    {"qordal_download_rtt_increase_seconds",
     "How much the median round trip under the download's load exceeds the run's idle average "
     "to the same server.",
     false,
     EUnit::Milli,
     nullptr,
     {{"rtt_increase_ms", nullptr}}},
    {"qordal_download_streams",
     "Connections the download's body came over.",
     false,
     EUnit::Same,
     nullptr,
     {{"streams", nullptr}}},
};

// The JSON's milliseconds and percentages hold six decimals at most: as whole millionths divided
// by a power of ten, the quotient is the double nearest the decimal, so 0.009324 ms is written
// "9.324e-06" s, not "9.324000000000001e-06".
double InBaseUnit(double dbl, EUnit unit)
{
    switch (unit) {
    case EUnit::Milli:
        return std::round(dbl * 1e6) / 1e9;
    case EUnit::Percent:
        return std::round(dbl * 1e6) / 1e8;
    case EUnit::Kilo:
        return dbl * 1000;
    default:
        return dbl;
    }
}

// The format's escapes: backslash, double quote and line feed. OutputText has already shown
// every other control character as text and made the bytes valid UTF-8.
std::string LabelValue(const std::string& str)
{
    std::string strOut;
    for (const char c : OutputText(str)) {
        if (c == '\\')
            strOut += "\\\\";
        else if (c == '"')
            strOut += "\\\"";
        else if (c == '\n')
            strOut += "\\n";
        else
            strOut += c;
    }
    return strOut;
}

class CExposition
{
public:
    void Family(const char* pszName, const char* pszHelp)
    {
        m_strName = pszName;
        m_strText += "# HELP " + m_strName + " " + pszHelp + "\n";
        m_strText += "# TYPE " + m_strName + " gauge\n";
    }
    void Sample(const Labels& labels, double dbl)
    {
        m_strText += m_strName;
        const char* pszSeparator = "{";
        for (const auto& [pszLabel, strValue] : labels) {
            m_strText += pszSeparator + std::string(pszLabel) + "=\"" + LabelValue(strValue) + "\"";
            pszSeparator = ",";
        }
        if (!labels.empty())
            m_strText += "}";
        m_strText += " " + NumberText(dbl) + "\n";
    }
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strName;
    std::string m_strText;
};

std::string Field(const QJsonObject& o, const char* pszField)
{
    return o.value(QLatin1String(pszField)).toString().toStdString();
}

// The labels of a measurement's own figures: its row too, as two rows may measure the same
// section and server, and each measurement is a series of its own.
Labels MeasurementLabels(const QJsonObject& o, bool bPing)
{
    Labels labels{{"row", Field(o, "row")}, {"section", Field(o, "section")}};
    if (bPing)
        labels.emplace_back("server", Field(o, "server"));
    else
        labels.emplace_back("url", Field(o, "url"));
    return labels;
}

} // namespace

std::string FormatRunMetrics(const CRunReport& report)
{
    CExposition metrics;
    metrics.Family("qordal_build_info", "The program's version, in the label; always 1.");
    metrics.Sample({{"version", QORDAL_VERSION_TEXT}}, 1);
    metrics.Family("qordal_run_start_timestamp_seconds",
                   "When the run started, in seconds since 1970-01-01 00:00 UTC.");
    metrics.Sample({}, static_cast<double>(report.started.toMSecsSinceEpoch()) / 1000);
    metrics.Family("qordal_run_duration_seconds", "How long the whole run took.");
    metrics.Sample({}, static_cast<double>(report.started.msecsTo(report.finished)) / 1000);

    // The JSON document's figures, so both say the same: what it leaves null has no sample.
    std::vector<QJsonObject> objects;
    for (const CRunMeasurement& m : report.measurements)
        objects.push_back(MeasurementJson(m));
    metrics.Family("qordal_measurement_success",
                   "1 when the measurement succeeded, 0 when it failed or was cancelled; a "
                   "measurement skipped has no sample.");
    for (const QJsonObject& o : objects)
        if (Field(o, "status") != "skipped")
            metrics.Sample({{"row", Field(o, "row")}, {"section", Field(o, "section")}},
                           Field(o, "status") == "ok" ? 1 : 0);
    for (const CFamily& family : FAMILIES) {
        metrics.Family(family.pszName, family.pszHelp);
        for (const QJsonObject& o : objects) {
            if ((Field(o, "kind") == "ping") != family.bPing)
                continue;
            const Labels labels = MeasurementLabels(o, family.bPing);
            for (const auto& [pszField, pszLabelValue] : family.fields) {
                // The format could carry NaN and infinities, but no figure measured is one.
                const QJsonValue value = o.value(QLatin1String(pszField));
                if (!value.isDouble() || !std::isfinite(value.toDouble()))
                    continue;
                Labels figureLabels = labels;
                if (pszLabelValue != nullptr)
                    figureLabels.emplace_back(family.pszLabel, pszLabelValue);
                metrics.Sample(figureLabels, InBaseUnit(value.toDouble(), family.unit));
            }
        }
    }
    metrics.Family("qordal_download_stream_bytes",
                   "Bytes each connection of the download brought, by its part of the file "
                   "from 0.");
    for (const QJsonObject& o : objects) {
        const QJsonArray streamBytes = o.value(QLatin1String("stream_bytes")).toArray();
        for (qsizetype i = 0; i < std::min(streamBytes.size(), static_cast<qsizetype>(STREAMS_MAX));
             ++i) {
            Labels labels = MeasurementLabels(o, false);
            labels.emplace_back("stream", std::to_string(i));
            metrics.Sample(labels, streamBytes[i].toDouble());
        }
    }
    return metrics.Text();
}

std::string PushgatewayGroupPath(const std::string& strInstance)
{
    bool bPlain = !strInstance.empty();
    for (const char c : strInstance)
        bPlain = bPlain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~');
    // "." and ".." would be taken for steps of the path.
    if (bPlain && strInstance != "." && strInstance != "..")
        return "/metrics/job/qordal/instance/" + strInstance;
    // The gateway takes a single "=" for the empty value.
    const std::string strValue = OutputText(strInstance);
    const QByteArray encoded =
        strValue.empty()
            ? QByteArray("=")
            : QByteArray::fromStdString(strValue).toBase64(QByteArray::Base64UrlEncoding);
    return "/metrics/job/qordal/instance@base64/" + encoded.toStdString();
}
