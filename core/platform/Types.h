#pragma once

#include <cstdint>

// The integer widths the program's data were designed around: byte counts, tick counts and
// error numbers are 32-bit unsigned and wrap as such.
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using INTERNET_PORT = std::uint16_t;

// Dialog results, as DoModal reports them.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
