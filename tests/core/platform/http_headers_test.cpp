// The header lines of HTTP answers: what is kept, and what makes an answer untrustworthy.
#include "core/platform/HttpHeaders.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using ELine = CHttpHeaderParser::ELine;

// Feeds the lines (each gets CR LF) and returns what the last one gave.
ELine Feed(CHttpHeaderParser& parser, const std::vector<std::string>& lines)
{
    // Ignored is what an empty list gives. Feeding stops at the first Invalid, so the result
    // reports the rejection and no later line reaches a parser that has already refused the
    // answer.
    ELine result = ELine::Ignored;
    for (const std::string& strLine : lines) {
        const std::string strRaw = strLine + "\r\n";
        result = parser.OnLine(strRaw.data(), strRaw.size());
        if (result == ELine::Invalid)
            break;
    }
    return result;
}

TEST(HttpHeaderParser, Answers)
{
    // nStatus and llLength are read after the last line fed; 0 means no status was read and -1
    // means no usable length. A rejected length keeps the earlier value, so "two lengths" keeps
    // 100 while a first bad length leaves -1. A line before any status line is Ignored rather than
    // Invalid.
    const struct
    {
        const char* name;
        std::vector<std::string> lines;
        ELine last;
        long nStatus;
        long long llLength;
    } cases[] = {
        {"plain", {"HTTP/1.1 200 OK", "Content-Length: 1234", ""}, ELine::End, 200, 1234},
        {"no length", {"HTTP/1.1 200 OK", ""}, ELine::End, 200, -1},
        {"name in any case, blanks around",
         {"HTTP/1.0 206 x", "content-LENGTH:\t 7 ", ""},
         ELine::End,
         206,
         7},
        {"the same length twice",
         {"HTTP/1.1 200 OK", "Content-Length: 5", "Content-Length: 5", ""},
         ELine::End,
         200,
         5},
        {"largest length",
         {"HTTP/1.1 200 OK", "Content-Length: 9223372036854775807", ""},
         ELine::End,
         200,
         9223372036854775807LL},
        {"length beyond 63 bits",
         {"HTTP/1.1 200 OK", "Content-Length: 9223372036854775808"},
         ELine::Invalid,
         200,
         -1},
        {"length of 23 digits",
         {"HTTP/1.1 200 OK", "Content-Length: 99999999999999999999999"},
         ELine::Invalid,
         200,
         -1},
        {"two lengths",
         {"HTTP/1.1 200 OK", "Content-Length: 100", "Content-Length: 200"},
         ELine::Invalid,
         200,
         100},
        {"length not a number",
         {"HTTP/1.1 200 OK", "Content-Length: 12abc"},
         ELine::Invalid,
         200,
         -1},
        {"length negative", {"HTTP/1.1 200 OK", "Content-Length: -1"}, ELine::Invalid, 200, -1},
        {"status missing", {"HTTP/1.1"}, ELine::Invalid, 0, -1},
        {"status not a number", {"HTTP/1.1 OK"}, ELine::Invalid, 0, -1},
        {"lines before any status line", {"220 FTP server ready"}, ELine::Ignored, 0, -1},
    };
    // A fresh parser for each case, so no state carries over between rows.
    for (const auto& c : cases) {
        CHttpHeaderParser parser;
        EXPECT_EQ(Feed(parser, c.lines), c.last) << c.name;
        EXPECT_EQ(parser.Status(), c.nStatus) << c.name;
        EXPECT_EQ(parser.ContentLength(), c.llLength) << c.name;
    }
}

// An interim answer is followed by the real one, whose values replace the interim's; a stream
// of them still counts against one limit.
TEST(HttpHeaderParser, InterimAnswersShareTheLimit)
{
    CHttpHeaderParser parser;
    // There is no Reset between the two answers: the 302 answer goes to the parser that ended on
    // the 100, and its status, Location and Content-Range replace the interim values.
    EXPECT_EQ(Feed(parser, {"HTTP/1.1 100 Continue", ""}), ELine::End);
    EXPECT_EQ(parser.Status(), 100);
    EXPECT_EQ(
        Feed(parser, {"HTTP/1.1 302 Found", "Location: /there", "Content-Range: bytes 5-9/10", ""}),
        ELine::End);
    EXPECT_EQ(parser.Status(), 302);
    EXPECT_EQ(parser.Location(), "/there");
    EXPECT_EQ(parser.ContentRange(), "bytes 5-9/10");

    CHttpHeaderParser endless;
    // Each interim answer is 25 bytes: the 21-character status line and two CR LF pairs.
    const size_t nAnswerBytes = std::string("HTTP/1.1 100 Continue\r\n\r\n").size();
    size_t nBytes = 0;
    // nBytes adds up only answers that were fully accepted, and the 1000000 cap ends the loop if
    // no limit is ever hit. The two checks then say the limit was crossed by the answer after the
    // last one counted: nBytes <= kMaxHeaderBytes < nBytes + 25.
    while (Feed(endless, {"HTTP/1.1 100 Continue", ""}) != ELine::Invalid && nBytes < 1000000)
        nBytes += nAnswerBytes;
    EXPECT_LE(nBytes, CHttpHeaderParser::kMaxHeaderBytes);
    EXPECT_GT(nBytes + nAnswerBytes, CHttpHeaderParser::kMaxHeaderBytes);
    // A new request (after a redirect) starts a new count.
    endless.Reset();
    EXPECT_EQ(Feed(endless, {"HTTP/1.1 200 OK", ""}), ELine::End);
}

// RangeStart gives the first byte position of a Content-Range value. It gives -1 when the unit is
// not bytes (the unit may be in any case and followed by extra blanks), when the range is '*',
// when the first position is missing or not all digits, or when the value is empty.
TEST(HttpHeaderParser, RangeStart)
{
    const struct
    {
        const char* pszValue;
        long long llStart;
    } cases[] = {
        {"bytes 100-199/200", 100}, {"bytes 0-9/*", 0},  {"Bytes  7-9/10", 7},  {"bytes */200", -1},
        {"items 1-2/3", -1},        {"bytes -5/10", -1}, {"bytes 1x-5/10", -1}, {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHttpHeaderParser::RangeStart(c.pszValue), c.llStart) << c.pszValue;
}

// ByteRange accepts first-last/size only when first <= last < size, with '*' as the size giving
// -1. For example, 5-5/6 is valid, but 5-6/6 is refused because byte 6 lies past a 6-byte entity.
// The outputs are checked only for valid values.
TEST(HttpHeaderParser, ByteRange)
{
    const struct
    {
        const char* pszValue;
        bool bValid;
        long long llFirst, llLast, llSize;
    } cases[] = {
        {"bytes 100-199/200", true, 100, 199, 200},
        {"bytes 0-9/*", true, 0, 9, -1},
        {"bytes 5-5/6", true, 5, 5, 6},
        {"bytes 5-6/6", false, 0, 0, 0},  // past the end
        {"bytes 7-6/10", false, 0, 0, 0}, // backwards
        {"bytes 1-/10", false, 0, 0, 0},  // no last byte
        {"bytes 1-2/", false, 0, 0, 0},   // no size
        {"bytes 1-2/1x", false, 0, 0, 0},
        {"bytes 1-2", false, 0, 0, 0},
        {"bytes */200", false, 0, 0, 0},
        {"bytes 1-2/3/4", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Seeded with -2, a value that no valid case expects.
        long long llFirst = -2, llLast = -2, llSize = -2;
        EXPECT_EQ(CHttpHeaderParser::ByteRange(c.pszValue, llFirst, llLast, llSize), c.bValid)
            << c.pszValue;
        if (c.bValid) {
            EXPECT_EQ(llFirst, c.llFirst) << c.pszValue;
            EXPECT_EQ(llLast, c.llLast) << c.pszValue;
            EXPECT_EQ(llSize, c.llSize) << c.pszValue;
        }
    }
}

} // namespace
