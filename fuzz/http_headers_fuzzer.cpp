// The HTTP header-line handling: the input is what a server sends before the body, cut into
// lines at LF as curl hands them over, each with its line end. An answer that redirects starts a
// new request, as in the internet layer.
#include "fuzz/FuzzCheck.h"
#include "platform/HttpHeaders.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* const pszData = reinterpret_cast<const char*>(pData);
    CHttpHeaderParser parser;
    size_t nCounted = 0;
    for (size_t nStart = 0; nStart < nSize;) {
        const char* pLf =
            static_cast<const char*>(std::memchr(pszData + nStart, '\n', nSize - nStart));
        const size_t nEnd = pLf ? static_cast<size_t>(pLf - pszData) + 1 : nSize;
        const size_t nLine = nEnd - nStart;
        const CHttpHeaderParser::ELine eLine = parser.OnLine(pszData + nStart, nLine);
        nStart = nEnd;
        if (eLine == CHttpHeaderParser::ELine::Ignored)
            continue;
        // No answer gets past the limit on its headers: the line that crosses it is refused.
        nCounted += nLine;
        if (nCounted > CHttpHeaderParser::kMaxHeaderBytes)
            FUZZ_CHECK(eLine == CHttpHeaderParser::ELine::Invalid);
        if (eLine == CHttpHeaderParser::ELine::Invalid)
            break; // the layer stops the transfer here
        FUZZ_CHECK(parser.Status() >= 100 && parser.Status() <= 999);
        FUZZ_CHECK(parser.ContentLength() >= -1);
        FUZZ_CHECK(CHttpHeaderParser::RangeStart(parser.ContentRange()) >= -1);
        if (eLine == CHttpHeaderParser::ELine::End && parser.Status() / 100 == 3 &&
            !parser.Location().empty()) {
            parser.Reset();
            nCounted = 0;
        }
    }
    CHttpHeaderParser::RangeStart(std::string(pszData, nSize));
    return 0;
}
