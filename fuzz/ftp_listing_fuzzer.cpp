// The FTP listing parser. The first line of the input is the name asked for, the rest is the
// server's listing, cut into lines as the connection cuts it.
#include "core/platform/FtpListing.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

std::string LowerLastComponent(const std::string& strPath)
{
    std::string str = strPath.substr(strPath.find_last_of('/') + 1);
    for (char& c : str)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return str;
}

void ParseOne(const std::string& strLine, const std::string& strWanted)
{
    unsigned long long ullSize = 0;
    std::string strName;
    if (!ParseListingLine(strLine, strWanted, ullSize, strName))
        return;
    // The name is the end of the line, and a plain name asked for is the name found.
    FUZZ_CHECK(!strName.empty());
    FUZZ_CHECK(strLine.size() >= strName.size() &&
               strLine.compare(strLine.size() - strName.size(), strName.size(), strName) == 0);
    const std::string strBase = LowerLastComponent(strWanted);
    if (!strBase.empty() && strBase.find_first_of("*?") == std::string::npos)
        FUZZ_CHECK(LowerLastComponent(strName) == strBase);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strInput(reinterpret_cast<const char*>(pData), nSize);
    const size_t nFirst = std::min(strInput.find('\n'), strInput.size());
    const std::string strWanted = strInput.substr(0, nFirst);
    std::string strLine;
    for (size_t i = nFirst + 1; i < strInput.size(); ++i) {
        if (strInput[i] == '\n' || strInput[i] == '\r') {
            ParseOne(strLine, strWanted);
            strLine.clear();
        } else {
            strLine += strInput[i];
        }
    }
    ParseOne(strLine, strWanted);
    return 0;
}
