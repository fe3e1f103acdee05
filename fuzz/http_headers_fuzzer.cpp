// The HTTP header-line handling: the input is what a server sends before the body, cut into
// lines at LF as curl hands them over, each with its line end. An answer that redirects starts a
// new request, as in the internet layer. The input is then sent again and again, as by a server
// that never stops, past the limit on a request's headers, which must end it.
#include "core/platform/HttpHeaders.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct CRequest
{
    CHttpHeaderParser parser;
    size_t nCounted = 0; // bytes of the lines the parser took since the request started
};

// False once the parser refuses a line: the layer stops the transfer there.
bool Feed(CRequest& request, const char* pszData, size_t nSize)
{
    for (size_t nStart = 0; nStart < nSize;) {
        const void* pLf = std::memchr(pszData + nStart, '\n', nSize - nStart);
        const size_t nEnd =
            pLf ? static_cast<size_t>(static_cast<const char*>(pLf) - pszData) + 1 : nSize;
        const size_t nLine = nEnd - nStart;
        const CHttpHeaderParser::ELine eLine = request.parser.OnLine(pszData + nStart, nLine);
        nStart = nEnd;
        if (eLine == CHttpHeaderParser::ELine::Ignored)
            continue;
        // No request gets past the limit on its headers: the line that crosses it is refused.
        request.nCounted += nLine;
        if (request.nCounted > CHttpHeaderParser::kMaxHeaderBytes)
            FUZZ_CHECK(eLine == CHttpHeaderParser::ELine::Invalid);
        if (eLine == CHttpHeaderParser::ELine::Invalid)
            return false;
        const CHttpHeaderParser& parser = request.parser;
        FUZZ_CHECK(parser.Status() >= 100 && parser.Status() <= 999);
        FUZZ_CHECK(parser.ContentLength() >= -1);
        FUZZ_CHECK(CHttpHeaderParser::RangeStart(parser.ContentRange()) >= -1);
        if (eLine == CHttpHeaderParser::ELine::End && parser.Status() / 100 == 3 &&
            !parser.Location().empty()) {
            request.parser.Reset();
            request.nCounted = 0;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* const pszData = reinterpret_cast<const char*>(pData);
    CHttpHeaderParser::RangeStart(std::string(pszData, nSize));
    CRequest request;
    for (size_t nSent = 0; nSize > 0 && nSent <= CHttpHeaderParser::kMaxHeaderBytes + nSize;
         nSent += nSize) {
        if (!Feed(request, pszData, nSize))
            break;
    }
    return 0;
}
