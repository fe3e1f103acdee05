#pragma once

#include <string>

struct CRunReport;

// A run as Prometheus metrics, for a scrape of node_exporter's textfile collector or a push to
// a Pushgateway: text exposition format 0.0.4, every family a gauge with its HELP and TYPE, in
// base units (seconds, bytes, a ratio from 0 to 1). One sample per measurement, labelled with its
// row and section (and server or url where they apply); a figure that was not measured has no
// sample. Label values are made safe as OutputText makes text, then escaped as the format asks.
std::string FormatRunMetrics(const CRunReport& report);

// The media type of FormatRunMetrics' text.
constexpr const char METRICS_CONTENT_TYPE[] = "text/plain; version=0.0.4; charset=utf-8";

// The path of a run's group below a Pushgateway's address:
// "/metrics/job/qordal/instance/<strInstance>", a value that holds anything beyond letters,
// digits and "-._~" (or nothing) written in base64url as "instance@base64/<value>", the one way
// the gateway takes a "/" or an empty value.
std::string PushgatewayGroupPath(const std::string& strInstance);
