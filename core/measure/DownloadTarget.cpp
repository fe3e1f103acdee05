/*
 * Tests a URL's scheme without regard to case and splits an FTP server text into host and port; a
 * port counts only where ParsePort accepts it, and otherwise the whole text stays the host.
 */
#include "core/measure/DownloadTarget.h"

#include "core/text/AsciiText.h"

namespace {

// A port number of 1..65535 in digits only; 0 otherwise.
INTERNET_PORT ParsePort(const std::string& str)
{
    // At most five digits keeps stoul in range; "0" and "70000" both give 0, which is read as no
    // port.
    if (str.empty() || str.size() > 5 || str.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned long nValue = std::stoul(str);
    return nValue <= 65535 ? static_cast<INTERNET_PORT>(nValue) : 0;
}

} // namespace

bool HasScheme(const std::string& str, const std::string& strScheme)
{
    return StartsWithNoCase(str, strScheme);
}

void SplitFtpServer(const std::string& strServer, std::string& strHost, INTERNET_PORT& nPort)
{
    strHost = strServer;
    // An unclosed bracket leaves the whole text as host; "[::1]:2121" gives nClose 4, host "::1"
    // and port 2121.
    if (!strServer.empty() && strServer[0] == '[') {
        const std::size_t nClose = strServer.find(']');
        if (nClose == std::string::npos)
            return;
        const std::string strRest = strServer.substr(nClose + 1);
        if (strRest.empty()) {
            strHost = strServer.substr(1, nClose - 1);
        } else if (strRest[0] == ':') {
            if (const INTERNET_PORT nValue = ParsePort(strRest.substr(1))) {
                strHost = strServer.substr(1, nClose - 1);
                nPort = nValue;
            }
        }
        return;
    }
    const std::size_t nColon = strServer.find(':');
    // A second colon means a bare IPv6 address, which is kept whole.
    if (nColon == std::string::npos || strServer.find(':', nColon + 1) != std::string::npos)
        return;
    if (const INTERNET_PORT nValue = ParsePort(strServer.substr(nColon + 1))) {
        strHost = strServer.substr(0, nColon);
        nPort = nValue;
    }
}
