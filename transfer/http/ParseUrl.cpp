/*
 * Splits an http or https URL into server, object path, port and security flag, and takes a file
 * name from the last segment of an object path. ParseUrl refuses control characters, schemes other
 * than these two, malformed bracketed IPv6 hosts, plain hosts with characters outside a small set,
 * and ports outside 1 to 65535. User info before the last '@' is dropped. strServer, strObject and
 * nPort are written only on success, but bSecure may already be set when a later check fails.
 */
#include "transfer/http/ParseUrl.h"

#include <algorithm>
#include <cctype>

namespace {

// Only str is lower-cased, so psz must be lowercase. Both must end together, so "https" does not
// match "http".
bool EqualsNoCase(const std::string& str, const char* psz)
{
    std::size_t i = 0;
    for (; i < str.size() && psz[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(str[i])) != psz[i])
            return false;
    return i == str.size() && !psz[i];
}

bool IsHostChar(char ch)
{
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '%' ||
           c >= 0x80;
}

bool IsIpv6Char(char ch)
{
    return std::isxdigit(static_cast<unsigned char>(ch)) || ch == ':' || ch == '.';
}

} // namespace

bool ParseUrl(const std::string& strUrl, std::string& strServer, std::string& strObject,
              INTERNET_PORT& nPort, bool& bSecure)
{
    if (std::any_of(strUrl.begin(), strUrl.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; }))
        return false;

    const std::size_t nSchemeEnd = strUrl.find("://");
    if (nSchemeEnd == std::string::npos)
        return false;
    const std::string strScheme = strUrl.substr(0, nSchemeEnd);
    if (EqualsNoCase(strScheme, "http"))
        bSecure = false;
    else if (EqualsNoCase(strScheme, "https"))
        bSecure = true;
    else
        return false;

    const std::size_t nAuthority = nSchemeEnd + 3;
    const std::size_t nAuthorityEnd =
        std::min(strUrl.find_first_of("/?#", nAuthority), strUrl.size());
    std::string strAuthority = strUrl.substr(nAuthority, nAuthorityEnd - nAuthority);
    // rfind keeps only what follows the last '@'. For example, "u@x:p@h" leaves "h".
    if (const std::size_t nAt = strAuthority.rfind('@'); nAt != std::string::npos)
        strAuthority.erase(0, nAt + 1);

    std::string strHost;
    std::string strPort;
    bool bPortGiven = false;
    if (!strAuthority.empty() && strAuthority[0] == '[') {
        const std::size_t nClose = strAuthority.find(']');
        // A close bracket at index 1 means the brackets are empty: "[]".
        if (nClose == std::string::npos || nClose == 1)
            return false;
        // The server name of an IPv6 literal is the address itself, without its brackets.
        strHost = strAuthority.substr(1, nClose - 1);
        if (!std::all_of(strHost.begin(), strHost.end(), IsIpv6Char))
            return false;
        const std::string strRest = strAuthority.substr(nClose + 1);
        if (!strRest.empty()) {
            if (strRest[0] != ':')
                return false;
            strPort = strRest.substr(1);
            bPortGiven = true;
        }
    } else {
        // The first colon splits host from port. For example, "h:8080" gives host "h" and port
        // "8080".
        const std::size_t nColon = strAuthority.find(':');
        strHost = strAuthority.substr(0, nColon);
        if (nColon != std::string::npos) {
            strPort = strAuthority.substr(nColon + 1);
            bPortGiven = true;
        }
        if (strHost.empty() || !std::all_of(strHost.begin(), strHost.end(), IsHostChar))
            return false;
    }

    // A colon wants a port: "http://" in front of a URL of another scheme must not parse.
    unsigned long nPortValue = bSecure ? 443 : 80;
    if (bPortGiven) {
        if (strPort.empty() || strPort.size() > 5 ||
            !std::all_of(strPort.begin(), strPort.end(),
                         [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
            return false;
        nPortValue = std::stoul(strPort);
        if (nPortValue == 0 || nPortValue > 65535)
            return false;
    }

    // The fragment stays with the client; a bare query still needs a path in front.
    std::string strPath = strUrl.substr(nAuthorityEnd);
    strPath.erase(std::min(strPath.find('#'), strPath.size()));
    if (strPath.empty() || strPath[0] != '/')
        strPath = '/' + strPath;

    strServer = strHost;
    strObject = strPath;
    nPort = static_cast<INTERNET_PORT>(nPortValue);
    return true;
}

std::string ObjectFileName(const std::string& strObject)
{
    std::size_t nSlash = strObject.rfind('/');
    // A backslash is searched only when there is no slash.
    if (nSlash == std::string::npos)
        nSlash = strObject.rfind('\\');
    // "/dir/file.zip" gives "file.zip", "/dir/" gives "", and "/" comes back whole.
    if (nSlash == std::string::npos || strObject.size() <= 1)
        return strObject;
    return strObject.substr(nSlash + 1);
}
