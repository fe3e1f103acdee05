/*
 * Makes text fit for output by walking it one UTF-8 sequence at a time. Utf8Sequence validates and
 * decodes each sequence; OutputText replaces each invalid byte with U+FFFD and escapes control
 * code points. CsvFormulaGuard, separately, quotes fields that start like spreadsheet formulas.
 */
#include "core/output/OutputText.h"

#include <cstdio>

namespace {

const char REPLACEMENT[] = "\xEF\xBF\xBD"; // U+FFFD

std::string Escaped(unsigned nCode)
{
    char szEscape[8];
    // Only codes up to 0x9F reach this, so two hex digits suffice; for example, 0x1B gives "\x1b".
    std::snprintf(szEscape, sizeof szEscape, "\\x%02x", nCode);
    return szEscape;
}

// The length of the valid UTF-8 sequence at str[i] (1 to 4), its code point in nCode; 0 when
// the bytes there are no valid sequence (overlong forms, surrogates and code points beyond
// U+10FFFF included).
size_t Utf8Sequence(const std::string& str, size_t i, unsigned& nCode)
{
    const auto byte = [&](size_t n) { return static_cast<unsigned char>(str[n]); };
    const unsigned char c = byte(i);
    size_t nLength = 0;
    unsigned nMin = 0;
    if (c < 0x80) {
        nCode = c;
        return 1;
    }
    // The lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong forms, and
    // 0xF5 and above would go past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        nLength = 2;
        nCode = c & 0x1Fu;
        nMin = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nLength = 3;
        nCode = c & 0x0Fu;
        nMin = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLength = 4;
        nCode = c & 0x07u;
        nMin = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string is invalid.
    if (i + nLength > str.size())
        return 0;
    for (size_t n = 1; n < nLength; ++n) {
        if ((byte(i + n) & 0xC0u) != 0x80u)
            return 0;
        // Each continuation byte adds 6 bits; for example, E2 82 AC gives 0x2, then 0x82, then
        // 0x20AC.
        nCode = (nCode << 6) | (byte(i + n) & 0x3Fu);
    }
    if (nCode < nMin || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF))
        return 0;
    return nLength;
}

} // namespace

std::string OutputText(const std::string& str)
{
    std::string strSafe;
    strSafe.reserve(str.size());
    for (size_t i = 0; i < str.size();) {
        unsigned nCode = 0;
        const size_t nLength = Utf8Sequence(str, i, nCode);
        if (nLength == 0) {
            strSafe += REPLACEMENT;
            // Only one byte is replaced before the scan resumes, so a broken sequence can give
            // several replacements, and a valid sequence that follows it is kept.
            ++i;
            continue;
        }
        // C1 controls arrive as two-byte sequences but are escaped by code point; for example, C2
        // 9B gives "\x9b".
        if (nCode < 0x20 || (nCode >= 0x7F && nCode <= 0x9F))
            strSafe += Escaped(nCode);
        else
            strSafe.append(str, i, nLength);
        i += nLength;
    }
    return strSafe;
}

std::string CsvFormulaGuard(const std::string& str)
{
    // Only the first byte decides.
    if (!str.empty() && std::string("=+-@\t\r").find(str[0]) != std::string::npos)
        return "'" + str;
    return str;
}
