#pragma once

#include <cstddef>
#include <string>

// The header lines of one HTTP request's answers, as they arrive, keeping only what the layer
// needs: the status, the body's length, where a redirect points and where a partial body
// starts. Interim answers (1xx) come before the final one and count towards the same limit.
// Whatever a server sends is checked here: a Content-Length that is not a plain number that
// fits in 63 bits, two different Content-Lengths, a status line without a status, or more than
// kMaxHeaderBytes of headers make the answer invalid.
class CHttpHeaderParser
{
public:
    enum class ELine {
        Ignored, // outside an answer (the replies of an FTP server reached by a redirect)
        Header,  // a line of the answer being received
        End,     // the empty line that ends an answer: Status() and the rest are complete
        Invalid, // the answer cannot be trusted; stop the transfer
    };

    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

    // Starts over for a new request (the first, or the next after a redirect).
    void Reset();
    // One line as received, with or without its line end.
    ELine OnLine(const char* pData, std::size_t nSize);

    long Status() const { return m_nStatus; }
    // -1 when the answer gave none.
    long long ContentLength() const { return m_llContentLength; }
    const std::string& Location() const { return m_strLocation; }
    // The Content-Range header's value as sent, empty when there was none.
    const std::string& ContentRange() const { return m_strContentRange; }

    // The first byte of a Content-Range value such as "bytes 100-199/200"; -1 when the value is
    // not a byte range with a plain first position.
    static long long RangeStart(const std::string& strContentRange);
    // The whole of such a value: its first and last byte and the file's size (-1 for "*").
    // False unless it is a byte range whose positions are plain numbers, first <= last, and
    // last below a size that is given.
    static bool ByteRange(const std::string& strContentRange, long long& llFirst, long long& llLast,
                          long long& llSize);

private:
    bool m_bInAnswer = false;
    std::size_t m_nBytes = 0;
    long m_nStatus = 0;
    long long m_llContentLength = -1;
    std::string m_strLocation;
    std::string m_strContentRange;
};
