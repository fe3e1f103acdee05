#pragma once

#include "core/run/RunPlan.h"

#include <QJsonObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CIspConfig;
struct CRunMeasurement;
struct CRunReport;

// The output of a command-line run. Numbers are written the same way whatever the locale:
// a point before the fraction, the shortest digits that read back as the value.

// One JSON document: the program, its version, when the run started and finished (ISO 8601
// with the offset from UTC) and its measurements.
// A run read back from the history carries where it came from and the version that measured it
// (null when not known): "origin" joins the document.
struct CRunProvenance
{
    std::string strOrigin;
    std::string strVersion;
};
std::string FormatRunJson(const CRunReport& report, const CRunProvenance* pProvenance = nullptr);
// The names of a measurement's fields in the order of the CSV columns (all but JSON's rtt_ms).
const std::vector<const char*>& MeasurementFieldNames();
// A field's value as a measurement's JSON has it: null, a number (whole or not), text made safe,
// the round trips, or (within a document) JSON text as it is written.
struct CFieldValue
{
    enum class EKind { Null, Number, Whole, Text, Numbers, Json };
    EKind kind = EKind::Null;
    double dbl = 0.0;
    qint64 n = 0;
    std::string str;
    std::vector<std::optional<double>> numbers;
};
// Gives each field of the measurement to visit, by its name.
void ForEachMeasurementField(const CRunMeasurement& m,
                             const std::function<void(const char*, const CFieldValue&)>& visit);
// A measurement's fields as JSON and CSV give them. A figure that was not measured is null:
// summaries only for an "ok" measurement, counts only for a ping that was run.
QJsonObject MeasurementJson(const CRunMeasurement& m);
// One line per measurement (RFC 4180: fields with a comma, quote or line break quoted, quotes
// doubled; lines end in CR LF), no header.
std::string FormatRunCsv(const CRunReport& report);
// --list: the configuration's sections, each name once (as the first of that name spells it),
// with the Server and Download a run would use, the Download's password hidden. Text: one line
// per section, its name, Server and Download separated by TABs (an empty field for a value not
// given); JSON: one line, {"sections":[{"section":..,"server":..,"download":..},...]}.
std::string FormatSectionList(const CIspConfig& config, EOutputFormat format);

// A number as the documents above write it: "0.25", "300000", "1.5e-05", whatever the locale.
std::string NumberText(double dbl);

// The header line of FormatRunCsv's lines.
std::string CsvHeaderLine();
