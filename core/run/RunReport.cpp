#include "core/run/RunReport.h"

#include "core/config/AsciiText.h"
#include "core/config/IspConfig.h"
#include "core/output/OutputText.h"
#include "core/run/Run.h"
#include "core/run/RunPlan.h"
#include "core/transfer/http/ParseUrl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The fields of a measurement, in the order of the CSV columns (rtt_ms, an array, is JSON's
// only). The run's start and finish come first in each CSV line.
const char* const MEASUREMENT_FIELDS[] = {
    "row",
    "section",
    "kind",
    "status",
    "error",
    "server",
    "sent",
    "received",
    "loss_percent",
    "rtt_min_ms",
    "rtt_avg_ms",
    "rtt_max_ms",
    "jitter_ms",
    "url",
    "bytes",
    "seconds",
    "average_bytes_per_second",
    "average_mbit_per_second",
    "last_interval_kb_per_sec",
    // Added later, so at the end: older readers of the columns above still find them.
    "address",
    "loaded_rtt_ms",
    "loaded_rtt_p90_ms",
    "loaded_rtt_samples",
    "loaded_loss_percent",
    "rtt_increase_ms",
};

const char* StatusName(EMeasurementStatus status)
{
    switch (status) {
    case EMeasurementStatus::Ok:
        return "ok";
    case EMeasurementStatus::Cancelled:
        return "cancelled";
    case EMeasurementStatus::Skipped:
        return "skipped";
    default:
        return "error";
    }
}

// Every text of a record comes from a server or the configuration.
QString Text(const std::string& str)
{
    const std::string strSafe = OutputText(str);
    return QString::fromUtf8(strSafe.data(), static_cast<qsizetype>(strSafe.size()));
}

// Milliseconds (and percentages) to the nanosecond the clock gives: no binary noise in the
// last digits of a sum or quotient.
QJsonValue Fine(double dbl)
{
    return std::round(dbl * 1e6) / 1e6;
}

QJsonValue TextOrNull(const std::string& str)
{
    return str.empty() ? QJsonValue() : QJsonValue(Text(str));
}

// Local time with its offset from UTC, "+00:00" included (Qt would write "Z" for it).
QString Timestamp(const QDateTime& time)
{
    const int nOffset = time.offsetFromUtc();
    const int nMinutes = std::abs(nOffset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           (nOffset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(nMinutes / 60, 2, 10, QLatin1Char('0'))
               .arg(nMinutes % 60, 2, 10, QLatin1Char('0'));
}

// A measurement's fields. A figure that was not measured is null: summaries only for an
// "ok" measurement, counts only for a ping that was run.
// The latency under a download's load, and how much it grew over the idle average of the run's
// own ping of that section. Figures only of a completed download that took samples.
void InsertLoadedLatency(QJsonObject& o, const CRunMeasurement& m, const CRunReport& report)
{
    const CDownloadRecord& d = m.download;
    const bool bOk = m.Status() == EMeasurementStatus::Ok && d.bLoadedPing;
    const bool bAnswered = bOk && !d.loadedRoundTrips.empty();
    o.insert(QStringLiteral("loaded_rtt_ms"), bAnswered ? Fine(d.LoadedMedianMs()) : QJsonValue());
    o.insert(QStringLiteral("loaded_rtt_p90_ms"), bAnswered ? Fine(d.LoadedP90Ms()) : QJsonValue());
    o.insert(QStringLiteral("loaded_rtt_samples"),
             bOk ? QJsonValue(static_cast<int>(d.loadedRoundTrips.size())) : QJsonValue());
    o.insert(QStringLiteral("loaded_loss_percent"),
             bOk && d.nLoadedSent > 0 ? Fine(d.LoadedLossPercent()) : QJsonValue());
    QJsonValue increase;
    for (const CRunMeasurement& ping : report.measurements)
        if (bAnswered && ping.bPing && ping.Status() == EMeasurementStatus::Ok &&
            ping.Section() == m.Section())
            increase = Fine(d.LoadedMedianMs() - ping.ping.AverageMs());
    o.insert(QStringLiteral("rtt_increase_ms"), increase);
}

QJsonObject MeasurementObject(const CRunMeasurement& m, const CRunReport& report)
{
    QJsonObject o;
    const EMeasurementStatus status = m.Status();
    const bool bOk = status == EMeasurementStatus::Ok;
    o.insert(QStringLiteral("row"), QLatin1String(RowName(m.nRow)));
    o.insert(QStringLiteral("section"), Text(m.Section()));
    o.insert(QStringLiteral("kind"), m.bPing ? QStringLiteral("ping") : QStringLiteral("download"));
    o.insert(QStringLiteral("status"), QLatin1String(StatusName(status)));
    o.insert(QStringLiteral("error"), bOk ? QJsonValue() : QJsonValue(Text(m.Error())));
    if (m.bPing) {
        const CPingRecord& p = m.ping;
        const bool bSent = p.bRan;
        o.insert(QStringLiteral("server"), TextOrNull(p.strServer));
        o.insert(QStringLiteral("sent"), bSent ? QJsonValue(p.Sent()) : QJsonValue());
        o.insert(QStringLiteral("received"), bSent ? QJsonValue(p.Received()) : QJsonValue());
        // Every request lost is a loss of 100, though the measurement failed.
        const bool bAllLost = status == EMeasurementStatus::Error && p.Sent() > 0;
        o.insert(QStringLiteral("loss_percent"),
                 bOk || bAllLost ? Fine(p.LossPercent()) : QJsonValue());
        QJsonArray rtts;
        for (const CPingRecord::CEcho& echo : p.echoes)
            rtts.append(echo.bAnswered ? Fine(echo.dblRoundTripMs) : QJsonValue());
        o.insert(QStringLiteral("rtt_ms"), rtts);
        o.insert(QStringLiteral("rtt_min_ms"), bOk ? Fine(p.MinMs()) : QJsonValue());
        o.insert(QStringLiteral("rtt_avg_ms"), bOk ? Fine(p.AverageMs()) : QJsonValue());
        o.insert(QStringLiteral("rtt_max_ms"), bOk ? Fine(p.MaxMs()) : QJsonValue());
        // A jitter needs two answers to compare.
        o.insert(QStringLiteral("jitter_ms"),
                 bOk && p.Received() >= 2 ? Fine(p.JitterMs()) : QJsonValue());
    } else {
        const CDownloadRecord& d = m.download;
        o.insert(QStringLiteral("url"), TextOrNull(d.strFile));
        const auto figure = [bOk](double dbl) { return bOk ? QJsonValue(dbl) : QJsonValue(); };
        o.insert(QStringLiteral("bytes"),
                 bOk ? QJsonValue(static_cast<qint64>(d.nBytes)) : QJsonValue());
        o.insert(QStringLiteral("seconds"), figure(d.Seconds()));
        o.insert(QStringLiteral("average_bytes_per_second"), figure(d.AverageBytesPerSecond()));
        o.insert(QStringLiteral("average_mbit_per_second"),
                 figure(d.AverageBytesPerSecond() * 8.0 / 1e6));
        o.insert(QStringLiteral("last_interval_kb_per_sec"), figure(d.dblRate));
    }
    // The address the measurement reached, IPv4 or IPv6.
    o.insert(QStringLiteral("address"),
             TextOrNull(m.bPing ? m.ping.strAddress : m.download.strAddress));
    if (!m.bPing)
        InsertLoadedLatency(o, m, report);
    return o;
}

// A field as it stands in a CSV line: numbers as JSON writes them, null as nothing.
std::string CsvField(const QJsonValue& value)
{
    std::string str;
    if (value.isString()) {
        str = CsvFormulaGuard(value.toString().toStdString());
    } else if (value.isDouble()) {
        const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        str = json.mid(1, json.size() - 2).toStdString();
    }
    if (str.find_first_of(",\"\r\n") == std::string::npos)
        return str;
    std::string strQuoted = "\"";
    for (const char c : str) {
        if (c == '"')
            strQuoted += '"';
        strQuoted += c;
    }
    return strQuoted + "\"";
}

} // namespace

std::string FormatRunJson(const CRunReport& report)
{
    QJsonObject document;
    document.insert(QStringLiteral("program"), QStringLiteral("qordal"));
    document.insert(QStringLiteral("version"), QStringLiteral(QORDAL_VERSION_TEXT));
    document.insert(QStringLiteral("started"), Timestamp(report.started));
    document.insert(QStringLiteral("finished"), Timestamp(report.finished));
    QJsonArray measurements;
    for (const CRunMeasurement& m : report.measurements)
        measurements.append(MeasurementObject(m, report));
    document.insert(QStringLiteral("measurements"), measurements);
    // One line per run: runs appended to one file read back line by line (JSON Lines).
    return QJsonDocument(document).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

std::string FormatRunCsv(const CRunReport& report)
{
    const std::string strRun =
        CsvField(Timestamp(report.started)) + "," + CsvField(Timestamp(report.finished));
    std::string strLines;
    for (const CRunMeasurement& m : report.measurements) {
        const QJsonObject o = MeasurementObject(m, report);
        std::string strLine = strRun;
        for (const char* pszField : MEASUREMENT_FIELDS)
            strLine += "," + CsvField(o.value(QLatin1String(pszField)));
        strLines += strLine + "\r\n";
    }
    return strLines;
}

std::string CsvHeaderLine()
{
    std::string strLine = "started,finished";
    for (const char* pszField : MEASUREMENT_FIELDS)
        strLine += std::string(",") + pszField;
    return strLine + "\r\n";
}

std::string FormatSectionList(const CIspConfig& config, EOutputFormat format)
{
    std::vector<std::string> names;
    for (const CIspConfig::Section& section : config.m_sections)
        if (std::none_of(names.begin(), names.end(), [&](const std::string& strName) {
                return EqualsNoCase(strName, section.strName);
            }))
            names.push_back(section.strName);
    std::string strLines;
    QJsonArray sections;
    for (const std::string& strName : names) {
        std::string strServer;
        std::string strDownload;
        config.FindIspValue(strName, ISP_KEY_SERVER, strServer);
        config.FindIspValue(strName, ISP_KEY_DOWNLOAD, strDownload);
        strDownload = UrlWithoutPassword(strDownload);
        strLines += OutputText(strName) + "\t" + OutputText(strServer) + "\t" +
                    OutputText(strDownload) + "\n";
        QJsonObject o;
        o.insert(QStringLiteral("section"), Text(strName));
        o.insert(QStringLiteral("server"), TextOrNull(strServer));
        o.insert(QStringLiteral("download"), TextOrNull(strDownload));
        sections.append(o);
    }
    if (format != EOutputFormat::Json)
        return strLines;
    const QJsonObject document{{QStringLiteral("sections"), sections}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact).toStdString() + "\n";
}
