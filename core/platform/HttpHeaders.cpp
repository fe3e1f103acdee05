/*
 * Follows the header lines of HTTP answers as a transfer layer feeds them in one at a time. OnLine
 * strips line ends and ignores text outside an answer until a status line opens one. Within an
 * answer it counts bytes toward kMaxHeaderBytes and records the status, Content-Length, Location
 * and Content-Range, and the empty line closes the answer. Reset clears all of it for a new
 * request. RangeStart and ByteRange parse a saved Content-Range value with the same strict number
 * parser.
 */
#include "core/platform/HttpHeaders.h"

#include "core/text/AsciiText.h"

#include <cstring>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Takes what follows the first colon, with blanks trimmed at both ends; a line without a colon
// gives empty text.
std::string HeaderValue(const std::string& strLine)
{
    std::size_t nPos = strLine.find(':');
    if (nPos == std::string::npos)
        return {};
    ++nPos;
    while (nPos < strLine.size() && IsBlank(strLine[nPos]))
        ++nPos;
    std::size_t nEnd = strLine.size();
    while (nEnd > nPos && IsBlank(strLine[nEnd - 1]))
        --nEnd;
    return strLine.substr(nPos, nEnd - nPos);
}

// A plain decimal number of at most 63 bits, or -1.
long long ParseNumber(const std::string& strValue)
{
    constexpr long long kMax = 0x7FFFFFFFFFFFFFFFLL;
    if (strValue.empty())
        return -1;
    long long ll = 0;
    for (char c : strValue) {
        if (c < '0' || c > '9')
            return -1;
        const int nDigit = c - '0';
        // The test comes before the multiply, so the value never passes 2^63-1. For
        // "9223372036854775808", at the last digit 922337203685477580 exceeds (kMax-8)/10, so -1
        // comes back instead of a wrapped number.
        if (ll > (kMax - nDigit) / 10)
            return -1;
        ll = ll * 10 + nDigit;
    }
    return ll;
}

} // namespace

// Assigning a freshly built object returns every field to its default, the byte count included.
void CHttpHeaderParser::Reset()
{
    *this = CHttpHeaderParser();
}

CHttpHeaderParser::ELine CHttpHeaderParser::OnLine(const char* pData, std::size_t nSize)
{
    std::size_t nLength = nSize;
    // Any run of CR and LF is dropped from the end, so lines with or without their ending compare
    // alike; the limit still counts nSize, line end included.
    while (nLength > 0 && (pData[nLength - 1] == '\n' || pData[nLength - 1] == '\r'))
        --nLength;
    const std::string strLine(pData, nLength);

    // A status line is known only by its exact "HTTP/" prefix, and only such a line can open an
    // answer.
    const bool bStatusLine = strLine.compare(0, 5, "HTTP/") == 0;
    if (!bStatusLine && !m_bInAnswer)
        return ELine::Ignored;
    // Every answer of the request counts, interim ones included: a stream of them must not
    // reset the limit.
    m_nBytes += nSize;
    if (m_nBytes > kMaxHeaderBytes)
        return ELine::Invalid;

    if (bStatusLine) {
        const std::size_t nSpace = strLine.find(' ');
        // The three characters after the first space are the code. "HTTP/1.1 200 OK" gives "200";
        // "HTTP/1.1 20" gives "20" and is refused for its length, as is any code below 100.
        const std::string strCode =
            nSpace == std::string::npos ? std::string() : strLine.substr(nSpace + 1, 3);
        const long long llStatus = ParseNumber(strCode);
        if (strCode.size() != 3 || llStatus < 100)
            return ELine::Invalid;
        m_bInAnswer = true;
        m_nStatus = static_cast<long>(llStatus);
        // A new answer, such as the final one after a 100 Continue, must not inherit the interim
        // answer's length, location or range.
        m_llContentLength = -1;
        m_strLocation.clear();
        m_strContentRange.clear();
        return ELine::Header;
    }
    if (strLine.empty()) {
        // Once the answer is left, non-status lines are Ignored until another status line opens an
        // answer.
        m_bInAnswer = false;
        return ELine::End;
    }
    if (StartsWithNoCase(strLine, "content-length:")) {
        // A length that cannot be read, or two that disagree, leave no way to tell a complete
        // body from a cut one.
        const long long llLength = ParseNumber(HeaderValue(strLine));
        if (llLength < 0 || (m_llContentLength >= 0 && llLength != m_llContentLength))
            return ELine::Invalid;
        m_llContentLength = llLength;
    } else if (StartsWithNoCase(strLine, "location:")) {
        m_strLocation = HeaderValue(strLine);
    } else if (StartsWithNoCase(strLine, "content-range:")) {
        m_strContentRange = HeaderValue(strLine);
    }
    return ELine::Header;
}

long long CHttpHeaderParser::RangeStart(const std::string& strContentRange)
{
    if (!StartsWithNoCase(strContentRange, "bytes "))
        return -1;
    // Position 6 is just past "bytes "; any further blanks are skipped before the first number.
    std::size_t nPos = 6;
    while (nPos < strContentRange.size() && IsBlank(strContentRange[nPos]))
        ++nPos;
    const std::size_t nDash = strContentRange.find('-', nPos);
    if (nDash == std::string::npos)
        return -1;
    return ParseNumber(strContentRange.substr(nPos, nDash - nPos));
}

bool CHttpHeaderParser::ByteRange(const std::string& strContentRange, long long& llFirst,
                                  long long& llLast, long long& llSize)
{
    llFirst = RangeStart(strContentRange);
    const std::size_t nDash = strContentRange.find('-');
    const std::size_t nSlash = strContentRange.find('/');
    // The slash must come after the dash. "bytes 0-99/200" gives first 0, last 99, size 200 and
    // true.
    if (llFirst < 0 || nSlash == std::string::npos || nSlash < nDash)
        return false;
    llLast = ParseNumber(strContentRange.substr(nDash + 1, nSlash - nDash - 1));
    const std::string strSize = strContentRange.substr(nSlash + 1);
    llSize = strSize == "*" ? -1 : ParseNumber(strSize);
    // With "*" the size is -1 and only first <= last is checked. A last position that fails to
    // parse is -1 and so always fails here, because first is at least 0.
    return llLast >= llFirst && (strSize == "*" || llSize > llLast);
}
