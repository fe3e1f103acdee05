#pragma once

#include <string>
#include <string_view>

// Text helpers that look at ASCII only. In UTF-8 every byte of a multi-byte sequence is above
// 0x7F, so these never split or fold a sequence, and any other bytes pass through untouched.

// True when a and b are equal with the letters A-Z and a-z folded.
bool EqualsNoCase(std::string_view a, std::string_view b);
// True when str begins with strPrefix, the letters folded so.
bool StartsWithNoCase(std::string_view str, std::string_view strPrefix);

// White space: blank, tab, carriage return, line feed, vertical tab and form feed.
bool IsWhiteSpace(char c);
std::string TrimLeft(const std::string& str);
std::string TrimRight(const std::string& str);
