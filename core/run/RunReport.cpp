#include "core/run/RunReport.h"

#include "core/config/IspConfig.h"
#include "core/output/OutputText.h"
#include "core/run/Run.h"
#include "core/run/RunPlan.h"
#include "core/text/AsciiText.h"
#include "core/transfer/http/ParseUrl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The fields of a measurement, in the order of the CSV columns (rtt_ms, an array, is JSON's
// only). The run's start and finish come first in each CSV line.
const std::vector<const char*> MEASUREMENT_FIELDS = {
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
    "streams",
    "stream_bytes",
    "streams_note",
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

QJsonValue TextOrNull(const std::string& str)
{
    return str.empty() ? QJsonValue() : QJsonValue(Text(str));
}

// Local time with its offset from UTC, "+00:00" included (Qt would write "Z" for it).
std::string Timestamp(const QDateTime& time)
{
    const int nOffset = time.offsetFromUtc();
    const int nMinutes = std::abs(nOffset) / 60;
    const QDateTime local = time.toOffsetFromUtc(nOffset);
    const QDate date = local.date();
    const QTime clock = local.time();
    char sz[64];
    std::snprintf(sz, sizeof sz, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", date.year(),
                  date.month(), date.day(), clock.hour(), clock.minute(), clock.second(),
                  nOffset < 0 ? '-' : '+', nMinutes / 60, nMinutes % 60);
    return sz;
}

} // namespace

const std::vector<const char*>& MeasurementFieldNames()
{
    return MEASUREMENT_FIELDS;
}

namespace {

using CValue = CFieldValue;

CValue Number(double dbl)
{
    return {CValue::EKind::Number, dbl, 0, {}, {}};
}

CValue Whole(qint64 n)
{
    return {CValue::EKind::Whole, 0.0, n, {}, {}};
}

// Every text of a record comes from a server or the configuration.
CValue SafeText(const std::string& str)
{
    return {CValue::EKind::Text, 0.0, 0, OutputText(str), {}};
}

CValue SafeTextOrNull(const std::string& str)
{
    return str.empty() ? CValue() : SafeText(str);
}

QJsonValue Json(const CValue& value)
{
    switch (value.kind) {
    case CValue::EKind::Number:
        return value.dbl;
    case CValue::EKind::Whole:
        return value.n;
    case CValue::EKind::Text:
        return QString::fromUtf8(value.str.data(), static_cast<qsizetype>(value.str.size()));
    case CValue::EKind::Numbers: {
        QJsonArray array;
        for (const std::optional<double>& opt : value.numbers)
            array.append(opt ? QJsonValue(*opt) : QJsonValue());
        return array;
    }
    case CValue::EKind::Null:
    case CValue::EKind::Json:
        break;
    }
    return QJsonValue();
}

// Milliseconds (and percentages) to the nanosecond the clock gives: no binary noise in the
// last digits of a sum or quotient.
double Fine(double dbl)
{
    return std::round(dbl * 1e6) / 1e6;
}

// A measurement's fields, each given to put(name, value) once. A figure that was not measured
// is null: summaries only for an "ok" measurement, counts only for a ping that was run.
template <typename Put> void PutMeasurement(const CRunMeasurement& m, Put&& put)
{
    const EMeasurementStatus status = m.Status();
    const bool bOk = status == EMeasurementStatus::Ok;
    const auto fineOrNull = [](bool bKnown, double dbl) {
        return bKnown ? Number(Fine(dbl)) : CValue();
    };
    put("row", SafeText(RowName(m.nRow)));
    put("section", SafeText(m.Section()));
    put("kind", SafeText(m.bPing ? "ping" : "download"));
    put("status", SafeText(StatusName(status)));
    put("error", bOk ? CValue() : SafeText(m.Error()));
    if (m.bPing) {
        const CPingRecord& p = m.ping;
        const bool bSent = p.bRan;
        put("server", SafeTextOrNull(p.strServer));
        put("sent", bSent ? Whole(p.Sent()) : CValue());
        put("received", bSent ? Whole(p.Received()) : CValue());
        // Every request lost is a loss of 100, though the measurement failed.
        const bool bAllLost = status == EMeasurementStatus::Error && p.Sent() > 0;
        put("loss_percent", fineOrNull(bOk || bAllLost, p.LossPercent()));
        CValue rtts;
        rtts.kind = CValue::EKind::Numbers;
        for (const CPingRecord::CEcho& echo : p.echoes)
            rtts.numbers.push_back(echo.bAnswered ? std::optional<double>(Fine(echo.dblRoundTripMs))
                                                  : std::nullopt);
        put("rtt_ms", rtts);
        put("rtt_min_ms", fineOrNull(bOk, p.MinMs()));
        put("rtt_avg_ms", fineOrNull(bOk, p.AverageMs()));
        put("rtt_max_ms", fineOrNull(bOk, p.MaxMs()));
        // A jitter needs two answers to compare.
        put("jitter_ms", fineOrNull(bOk && p.Received() >= 2, p.JitterMs()));
    } else {
        const CDownloadRecord& d = m.download;
        put("url", SafeTextOrNull(d.strFile));
        const bool bTotals = bOk && d.bTotalsKnown;
        const auto total = [bTotals](double dbl) { return bTotals ? Number(dbl) : CValue(); };
        put("bytes", bTotals ? Whole(static_cast<qint64>(d.nBytes)) : CValue());
        put("seconds", total(d.Seconds()));
        put("average_bytes_per_second", total(d.AverageBytesPerSecond()));
        put("average_mbit_per_second", total(d.AverageBytesPerSecond() * 8.0 / 1e6));
        put("last_interval_kb_per_sec", bOk ? Number(d.dblRate) : CValue());
    }
    // The address the measurement reached, IPv4 or IPv6.
    put("address", SafeTextOrNull(m.bPing ? m.ping.strAddress : m.download.strAddress));
    if (!m.bPing) {
        // The latency under the download's load, and how much it grew over the idle average of
        // the run's own ping of that section: figures only of a completed download that took
        // samples.
        const CDownloadRecord& d = m.download;
        const bool bLoaded = bOk && d.bLoadedPing;
        const bool bAnswered = bLoaded && !d.loadedRoundTrips.empty();
        put("loaded_rtt_ms", fineOrNull(bAnswered, bAnswered ? d.LoadedMedianMs() : 0.0));
        put("loaded_rtt_p90_ms", fineOrNull(bAnswered, bAnswered ? d.LoadedP90Ms() : 0.0));
        put("loaded_rtt_samples",
            bLoaded ? Whole(static_cast<qint64>(d.loadedRoundTrips.size())) : CValue());
        put("loaded_loss_percent",
            fineOrNull(bLoaded && d.nLoadedSent > 0, bLoaded ? d.LoadedLossPercent() : 0.0));
        put("rtt_increase_ms",
            fineOrNull(bAnswered && d.optIdleRttMs.has_value(),
                       bAnswered && d.optIdleRttMs ? d.LoadedMedianMs() - *d.optIdleRttMs : 0.0));
        // The connections the body came over, for a download that was made; each one's bytes
        // where the whole download's bytes are given.
        put("streams", d.bRan ? Whole(d.nStreams) : CValue());
        CValue streamBytes;
        if (bOk && d.bTotalsKnown && !d.streamBytes.empty()) {
            streamBytes.kind = CValue::EKind::Numbers;
            for (const std::uint64_t nStreamBytes : d.streamBytes)
                streamBytes.numbers.emplace_back(static_cast<double>(nStreamBytes));
        }
        put("stream_bytes", streamBytes);
        put("streams_note", SafeTextOrNull(d.strStreamsNote));
    }
}

// JSON text written directly, as Qt's compact JSON writes it (numbers in their shortest form,
// keys in order): a history of years is printed in seconds, not minutes.
void AppendJsonNumber(std::string& strOut, double dbl)
{
    if (!std::isfinite(dbl)) {
        strOut += "null";
        return;
    }
    // A whole number a double holds exactly is written as an integer, as Qt keeps it.
    if (dbl == std::trunc(dbl) && std::fabs(dbl) <= 9007199254740992.0) {
        strOut += std::to_string(static_cast<qint64>(dbl));
        return;
    }
    const QByteArray text = QByteArray::number(dbl, 'g', QLocale::FloatingPointShortest);
    strOut.append(text.constData(), static_cast<size_t>(text.size()));
}

void AppendJsonString(std::string& strOut, const std::string& str)
{
    static const char HEX[] = "0123456789abcdef";
    strOut += '"';
    for (const char c : str) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            strOut += "\\\"";
            break;
        case '\\':
            strOut += "\\\\";
            break;
        case '\b':
            strOut += "\\b";
            break;
        case '\f':
            strOut += "\\f";
            break;
        case '\n':
            strOut += "\\n";
            break;
        case '\r':
            strOut += "\\r";
            break;
        case '\t':
            strOut += "\\t";
            break;
        default:
            if (u < 0x20) {
                strOut += "\\u00";
                strOut += HEX[u >> 4];
                strOut += HEX[u & 0xF];
            } else {
                strOut += c;
            }
        }
    }
    strOut += '"';
}

void AppendJson(std::string& strOut, const CValue& value)
{
    switch (value.kind) {
    case CValue::EKind::Null:
        strOut += "null";
        break;
    case CValue::EKind::Number:
        AppendJsonNumber(strOut, value.dbl);
        break;
    case CValue::EKind::Whole:
        strOut += std::to_string(value.n);
        break;
    case CValue::EKind::Text:
        AppendJsonString(strOut, value.str);
        break;
    case CValue::EKind::Json:
        strOut += value.str;
        break;
    case CValue::EKind::Numbers:
        strOut += '[';
        for (size_t i = 0; i < value.numbers.size(); ++i) {
            if (i > 0)
                strOut += ',';
            if (value.numbers[i])
                AppendJsonNumber(strOut, *value.numbers[i]);
            else
                strOut += "null";
        }
        strOut += ']';
        break;
    }
}

// An object of named values, its keys in order as a JSON object keeps them.
void AppendJsonObject(std::string& strOut,
                      const std::vector<std::pair<const char*, CValue>>& fields)
{
    std::vector<const std::pair<const char*, CValue>*> sorted;
    sorted.reserve(fields.size());
    for (const auto& field : fields)
        sorted.push_back(&field);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return std::strcmp(a->first, b->first) < 0; });
    strOut += '{';
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0)
            strOut += ',';
        strOut += '"';
        strOut += sorted[i]->first;
        strOut += "\":";
        AppendJson(strOut, sorted[i]->second);
    }
    strOut += '}';
}

} // namespace

void ForEachMeasurementField(const CRunMeasurement& m,
                             const std::function<void(const char*, const CFieldValue&)>& visit)
{
    PutMeasurement(m, visit);
}

QJsonObject MeasurementJson(const CRunMeasurement& m)
{
    QJsonObject o;
    PutMeasurement(m, [&o](const char* pszName, const CValue& value) {
        o.insert(QLatin1String(pszName), Json(value));
    });
    return o;
}

namespace {

// A field as it stands in a CSV line: numbers as JSON writes them, null as nothing.
std::string CsvField(const QJsonValue& value)
{
    std::string str;
    if (value.isString()) {
        str = CsvFormulaGuard(value.toString().toStdString());
    } else if (value.isDouble()) {
        str = NumberText(value.toDouble());
    } else if (value.isArray()) {
        // A list in one field, its numbers separated by spaces.
        for (const QJsonValue& item : value.toArray())
            str += (str.empty() ? "" : " ") + NumberText(item.toDouble());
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

std::string FormatRunJson(const CRunReport& report, const CRunProvenance* pProvenance)
{
    CValue measurements;
    measurements.kind = CValue::EKind::Json;
    measurements.str = "[";
    std::vector<std::pair<const char*, CValue>> fields;
    for (size_t i = 0; i < report.measurements.size(); ++i) {
        if (i > 0)
            measurements.str += ',';
        fields.clear();
        PutMeasurement(report.measurements[i], [&fields](const char* pszName, CValue value) {
            fields.emplace_back(pszName, std::move(value));
        });
        AppendJsonObject(measurements.str, fields);
    }
    measurements.str += ']';
    std::vector<std::pair<const char*, CValue>> document;
    document.emplace_back("program", SafeText("qordal"));
    if (pProvenance) {
        document.emplace_back("version", SafeTextOrNull(pProvenance->strVersion));
        document.emplace_back("origin", SafeText(pProvenance->strOrigin));
    } else {
        document.emplace_back("version", SafeText(QORDAL_VERSION_TEXT));
    }
    document.emplace_back("started", SafeText(Timestamp(report.started)));
    document.emplace_back("finished", SafeText(Timestamp(report.finished)));
    document.emplace_back("measurements", std::move(measurements));
    std::string strOut;
    AppendJsonObject(strOut, document);
    // One line per run: runs appended to one file read back line by line (JSON Lines).
    return strOut + "\n";
}

std::string FormatRunCsv(const CRunReport& report)
{
    const std::string strRun = CsvField(QString::fromStdString(Timestamp(report.started))) + "," +
                               CsvField(QString::fromStdString(Timestamp(report.finished)));
    std::string strLines;
    for (const CRunMeasurement& m : report.measurements) {
        const QJsonObject o = MeasurementJson(m);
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

std::string NumberText(double dbl)
{
    std::string str;
    AppendJsonNumber(str, dbl);
    return str;
}
