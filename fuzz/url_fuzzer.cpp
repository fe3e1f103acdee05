// URL parsing: the HTTP download's, of the URL as given and then with "http://" in front, as the
// dialog tries it, and the file name taken from the object; and the FTP measurement's split of
// the text after "ftp://" into host and port.
#include "core/measure/DownloadTarget.h"
#include "core/transfer/http/ParseUrl.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

bool HasControl(const std::string& str)
{
    return std::any_of(str.begin(), str.end(),
                       [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; });
}

bool Parse(const std::string& strUrl)
{
    std::string strServer = "unchanged";
    std::string strObject = "unchanged";
    INTERNET_PORT nPort = 0;
    bool bSecure = false;
    if (!ParseUrl(strUrl, strServer, strObject, nPort, bSecure)) {
        FUZZ_CHECK(strServer == "unchanged" && strObject == "unchanged" && nPort == 0);
        return false;
    }
    // Nothing that could end a request line or a header gets through.
    FUZZ_CHECK(!strServer.empty() && !HasControl(strServer));
    FUZZ_CHECK(strServer.find_first_of("/?#@ ") == std::string::npos);
    FUZZ_CHECK(!strObject.empty() && strObject[0] == '/' && !HasControl(strObject));
    FUZZ_CHECK(strObject.find('#') == std::string::npos);
    FUZZ_CHECK(nPort != 0);

    const std::string strFile = ObjectFileName(strObject);
    FUZZ_CHECK(strFile.size() <= strObject.size() &&
               strObject.compare(strObject.size() - strFile.size(), strFile.size(), strFile) == 0);
    return true;
}

void SplitFtp(const std::string& strServer)
{
    std::string strHost;
    INTERNET_PORT nPort = 0;
    SplitFtpServer(strServer, strHost, nPort);
    // The host is a piece of the text, and shorter by at least ":1" when a port was split off.
    FUZZ_CHECK(strServer.find(strHost) != std::string::npos);
    if (nPort != 0)
        FUZZ_CHECK(strHost.size() + 2 <= strServer.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strUrl(reinterpret_cast<const char*>(pData), nSize);
    if (!Parse(strUrl))
        Parse("http://" + strUrl);
    ObjectFileName(strUrl);
    SplitFtp(strUrl);
    return 0;
}
