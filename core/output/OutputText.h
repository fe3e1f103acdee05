#pragma once

#include <string>

// Text from a server or the configuration, made safe to write to a terminal, the log, CSV or
// JSON: a control character (C0, DEL or C1) is shown escaped as "\x1b", so no escape sequence,
// bell, bare CR or fake line reaches a reader; a byte that is not part of valid UTF-8 becomes
// U+FFFD. Everything else is kept as it is.
std::string OutputText(const std::string& str);

// A text field of a CSV line that a spreadsheet would take for a formula (it begins with "=",
// "+", "-", "@", TAB or CR) gets a leading "'"; other fields are returned unchanged.
std::string CsvFormulaGuard(const std::string& str);
