#pragma once

#include <string>

// The file capabilities of an executable (its "security.capability" attribute) in the text that
// setcap takes and getcap shows: "cap_net_raw+ep", clauses separated by blanks. Empty when the
// file has none, or they cannot be read. A new file never has any: whoever replaces a program
// that has them must give them again.
std::string GetFileCapabilities(const std::string& strPath);
