#pragma once

#include "core/run/RunPlan.h"

#include <QJsonObject>
#include <string>

class CIspConfig;
struct CRunMeasurement;
struct CRunReport;

// The output of a command-line run. Numbers are written the same way whatever the locale:
// a point before the fraction, the shortest digits that read back as the value.

// One JSON document: the program, its version, when the run started and finished (ISO 8601
// with the offset from UTC) and its measurements.
std::string FormatRunJson(const CRunReport& report);
// One line per measurement (RFC 4180: fields with a comma, quote or line break quoted, quotes
// doubled; lines end in CR LF), no header.
std::string FormatRunCsv(const CRunReport& report);
// --list: the configuration's sections, each name once (as the first of that name spells it),
// with the Server and Download a run would use, the Download's password hidden. Text: one line
// per section, its name, Server and Download separated by TABs (an empty field for a value not
// given); JSON: one line, {"sections":[{"section":..,"server":..,"download":..},...]}.
std::string FormatSectionList(const CIspConfig& config, EOutputFormat format);

// A measurement's fields as FormatRunJson writes them, texts made safe. A figure that was not
// measured is null: summaries only for an "ok" measurement, counts only for a ping that was run.
QJsonObject MeasurementObject(const CRunMeasurement& m);

// A number as the documents above write it: "0.25", "300000", "1.5e-05", whatever the locale.
std::string NumberText(double dbl);

// The header line of FormatRunCsv's lines.
std::string CsvHeaderLine();
