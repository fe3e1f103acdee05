#include "core/transfer/http/ParseUrl.h"

#include <algorithm>
#include <cctype>

namespace {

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
    if (const std::size_t nAt = strAuthority.rfind('@'); nAt != std::string::npos)
        strAuthority.erase(0, nAt + 1);

    std::string strHost;
    std::string strPort;
    bool bPortGiven = false;
    if (!strAuthority.empty() && strAuthority[0] == '[') {
        const std::size_t nClose = strAuthority.find(']');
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
    if (nSlash == std::string::npos)
        nSlash = strObject.rfind('\\');
    if (nSlash == std::string::npos || strObject.size() <= 1)
        return strObject;
    return strObject.substr(nSlash + 1);
}

namespace {

// The user information of a URL's authority (before its last '@'), and where it starts; false
// when there is none.
bool UserInfo(const std::string& strUrl, std::size_t& nStart, std::string& strUserInfo)
{
    const std::size_t nSchemeEnd = strUrl.find("://");
    if (nSchemeEnd == std::string::npos)
        return false;
    nStart = nSchemeEnd + 3;
    const std::size_t nEnd = std::min(strUrl.find_first_of("/?#", nStart), strUrl.size());
    const std::size_t nAt = strUrl.rfind('@', nEnd == 0 ? 0 : nEnd - 1);
    if (nAt == std::string::npos || nAt < nStart)
        return false;
    strUserInfo = strUrl.substr(nStart, nAt - nStart);
    return true;
}

} // namespace

std::string PercentDecoded(const std::string& str)
{
    std::string strDecoded;
    for (std::size_t i = 0; i < str.size(); ++i) {
        if (str[i] == '%' && i + 2 < str.size() &&
            std::isxdigit(static_cast<unsigned char>(str[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(str[i + 2]))) {
            strDecoded += static_cast<char>(std::stoi(str.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            strDecoded += str[i];
        }
    }
    return strDecoded;
}

bool UrlCredentials(const std::string& strUrl, std::string& strUserName, std::string& strPassword)
{
    std::size_t nStart = 0;
    std::string strUserInfo;
    if (!UserInfo(strUrl, nStart, strUserInfo) || strUserInfo.empty())
        return false;
    const std::size_t nColon = strUserInfo.find(':');
    strUserName = PercentDecoded(strUserInfo.substr(0, nColon));
    strPassword = nColon == std::string::npos ? std::string()
                                              : PercentDecoded(strUserInfo.substr(nColon + 1));
    return !strUserName.empty();
}

std::string UrlWithoutPassword(const std::string& strUrl)
{
    std::size_t nStart = 0;
    std::string strUserInfo;
    if (!UserInfo(strUrl, nStart, strUserInfo))
        return strUrl;
    const std::size_t nColon = strUserInfo.find(':');
    if (nColon == std::string::npos)
        return strUrl;
    return strUrl.substr(0, nStart) + strUserInfo.substr(0, nColon) + ":***" +
           strUrl.substr(nStart + strUserInfo.size());
}
