#pragma once

#include <string>

// The string table: the text under nID, empty when there is none.
std::string LoadString(unsigned nID);

// strFormat with every %1 replaced by str1 and every %2 by str2, in one pass, so an insert that
// itself holds %1 or %2 is never expanded again.
std::string FormatInserts(const std::string& strFormat, const std::string& str1,
                          const std::string& str2 = std::string());

// String nID with its inserts filled.
std::string FormatString1(unsigned nID, const std::string& str1);
std::string FormatString2(unsigned nID, const std::string& str1, const std::string& str2);
