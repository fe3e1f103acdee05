#include "core/platform/FtpListing.h"

#include "core/text/AsciiText.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace {

struct Token
{
    std::string_view text;
    size_t nStart;
};

std::vector<Token> Tokens(const std::string& strLine)
{
    std::vector<Token> tokens;
    size_t nPos = 0;
    while (nPos < strLine.size()) {
        const size_t nStart = strLine.find_first_not_of(" \t", nPos);
        if (nStart == std::string::npos)
            break;
        nPos = std::min(strLine.find_first_of(" \t", nStart), strLine.size());
        tokens.push_back({std::string_view(strLine).substr(nStart, nPos - nStart), nStart});
    }
    return tokens;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits only, nMin to nMax of them, with their value.
bool Number(std::string_view str, size_t nMin, size_t nMax, unsigned long long& ullValue)
{
    if (str.size() < nMin || str.size() > nMax)
        return false;
    for (char c : str)
        if (!IsDigit(c))
            return false;
    // A size beyond 64 bits is no size at all.
    const auto result = std::from_chars(str.data(), str.data() + str.size(), ullValue);
    return result.ec == std::errc() && result.ptr == str.data() + str.size();
}

bool Number(std::string_view str, size_t nMin, size_t nMax)
{
    unsigned long long ullIgnored = 0;
    return Number(str, nMin, nMax, ullIgnored);
}

// "H:MM" or "HH:MM".
bool IsClock(std::string_view str)
{
    const size_t nColon = str.find(':');
    return nColon != std::string_view::npos && Number(str.substr(0, nColon), 1, 2) &&
           Number(str.substr(nColon + 1), 2, 2);
}

bool IsMonth(std::string_view str)
{
    static const char* const s_apszMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    for (const char* pszMonth : s_apszMonths)
        if (EqualsNoCase(str, pszMonth))
            return true;
    return false;
}

// The mode of a Unix line: a type letter, nine permission letters, and an optional mark for
// access lists or security labels.
bool IsUnixMode(std::string_view str)
{
    if (str.size() != 10 &&
        !(str.size() == 11 && std::string_view("+@.").find(str[10]) != std::string_view::npos))
        return false;
    for (size_t i = 1; i < 10; ++i)
        if (std::string_view("-rwxsStTlL").find(str[i]) == std::string_view::npos)
            return false;
    return true;
}

// A DOS date: three groups of digits joined by '-' or '/' (01-31-20, 2020/01/31).
bool IsDosDate(std::string_view str)
{
    for (int nGroup = 0; nGroup < 3; ++nGroup) {
        const size_t nEnd = std::min(str.find_first_of("-/"), str.size());
        const bool bLast = nGroup == 2;
        if (!Number(str.substr(0, nEnd), 1, 4) || bLast != (nEnd == str.size()))
            return false;
        str.remove_prefix(bLast ? nEnd : nEnd + 1);
    }
    return true;
}

// A DOS time: a clock, then AM or PM or nothing.
bool IsDosTime(std::string_view str)
{
    if (str.size() > 2) {
        const std::string_view strHalf = str.substr(str.size() - 2);
        if (EqualsNoCase(strHalf, "am") || EqualsNoCase(strHalf, "pm"))
            str.remove_suffix(2);
    }
    return IsClock(str);
}

enum class EStyle { Unix, Dos };

std::string_view LastComponent(std::string_view strPath)
{
    const size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string_view::npos ? strPath : strPath.substr(nSlash + 1);
}

bool NameMatches(std::string_view strListed, const std::string& strWantedPath, EStyle eStyle)
{
    const std::string_view strWanted = LastComponent(strWantedPath);
    // A pattern is the server's to match: it lists only what matches.
    if (strWanted.empty() || strWanted.find_first_of("*?") != std::string_view::npos)
        return true;
    const std::string_view strBase = LastComponent(strListed);
    return eStyle == EStyle::Dos ? EqualsNoCase(strBase, strWanted) : strBase == strWanted;
}

} // namespace

bool ParseListingLine(const std::string& strLine, const std::string& strWanted,
                      unsigned long long& ullSize, std::string& strName)
{
    const std::vector<Token> tokens = Tokens(strLine);
    unsigned long long ullListed = 0;
    size_t nNameStart = std::string::npos;
    EStyle eStyle = EStyle::Unix;

    if (!tokens.empty() && IsUnixMode(tokens[0].text)) {
        // mode [links] owner [group] size month day time-or-year name: the size is the number
        // right before the first date that is followed by a name.
        for (size_t nMonth = 3; nMonth + 3 < tokens.size(); ++nMonth) {
            if (IsMonth(tokens[nMonth].text) && Number(tokens[nMonth + 1].text, 1, 2) &&
                (IsClock(tokens[nMonth + 2].text) || Number(tokens[nMonth + 2].text, 4, 4)) &&
                Number(tokens[nMonth - 1].text, 1, 20, ullListed)) {
                nNameStart = tokens[nMonth + 3].nStart;
                break;
            }
        }
        // Only a plain file: not a directory, a link, a device or a socket.
        if (nNameStart == std::string::npos || tokens[0].text[0] != '-')
            return false;
    } else if (tokens.size() >= 4 && IsDosDate(tokens[0].text) && IsDosTime(tokens[1].text)) {
        // date time <DIR>-or-size name
        if (!Number(tokens[2].text, 1, 20, ullListed))
            return false;
        nNameStart = tokens[3].nStart;
        eStyle = EStyle::Dos;
    } else {
        return false;
    }

    const std::string_view strListed = std::string_view(strLine).substr(nNameStart);
    if (!NameMatches(strListed, strWanted, eStyle))
        return false;
    ullSize = ullListed;
    strName = strListed;
    return true;
}
