#pragma once

#include <string>

struct CRunMeasurement;

// What the main window shows beside a row once it has run: "21 ms" (a ping's average),
// "94.3 Mbit/s" (a download's average), "Error" or "Cancelled"; empty for a skipped row or one
// that did not run.
std::string LastResultText(const CRunMeasurement& m);
