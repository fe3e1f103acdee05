/*
 * Compares ASCII text ignoring case and trims ASCII white space, passing other bytes through
 * unchanged.
 */
#include "core/text/AsciiText.h"

namespace {

char FoldCase(char c)
{
    // Bytes above 0x7F lie outside A-Z whether char is signed or not, so they are never folded.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view str, std::string_view strPrefix)
{
    // The length is checked first so substr stays within str; an empty prefix always matches.
    return str.size() >= strPrefix.size() &&
           EqualsNoCase(str.substr(0, strPrefix.size()), strPrefix);
}

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string TrimLeft(const std::string& str)
{
    size_t i = 0;
    while (i < str.size() && IsWhiteSpace(str[i]))
        ++i;
    // Input that is all white space leaves i == size, which gives an empty string.
    return str.substr(i);
}

std::string TrimRight(const std::string& str)
{
    size_t n = str.size();
    while (n > 0 && IsWhiteSpace(str[n - 1]))
        --n;
    return str.substr(0, n);
}
