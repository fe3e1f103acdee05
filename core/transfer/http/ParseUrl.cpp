#include "core/transfer/http/ParseUrl.h"

#include "core/text/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <memory>

namespace {

// One part of a parsed URL; false when the URL has none.
bool UrlPart(CURLU* pUrl, CURLUPart part, std::string& strPart)
{
    char* psz = nullptr;
    if (curl_url_get(pUrl, part, &psz, 0) != CURLUE_OK)
        return false;
    strPart = psz;
    curl_free(psz);
    return true;
}

// The parts ParseUrl takes from curl's reading of strUrl, the same reading the transfers and
// their redirects get. Paths are kept as given (no "../" resolved), blanks allowed in them as a
// browser allows them; the download escapes both.
bool CurlParts(const std::string& strUrl, std::string& strHost, std::string& strPort,
               std::string& strPath, std::string& strQuery, bool& bHasQuery)
{
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> pUrl(curl_url(), &curl_url_cleanup);
    if (!pUrl ||
        curl_url_set(pUrl.get(), CURLUPART_URL, strUrl.c_str(),
                     CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE) != CURLUE_OK ||
        !UrlPart(pUrl.get(), CURLUPART_HOST, strHost) ||
        !UrlPart(pUrl.get(), CURLUPART_PATH, strPath))
        return false;
    // A zone ("[fe80::1%25eth0]") would be lost on the way to the connection.
    std::string strZone;
    if (UrlPart(pUrl.get(), CURLUPART_ZONEID, strZone))
        return false;
    if (!UrlPart(pUrl.get(), CURLUPART_PORT, strPort))
        strPort.clear();
    bHasQuery = UrlPart(pUrl.get(), CURLUPART_QUERY, strQuery);
    return true;
}

} // namespace

bool ParseUrl(const std::string& strUrl, std::string& strServer, std::string& strObject,
              INTERNET_PORT& nPort, bool& bSecure)
{
    if (std::any_of(strUrl.begin(), strUrl.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; }))
        return false;
    // The scheme is the URL's own, never one curl would guess.
    const std::size_t nSchemeEnd = strUrl.find("://");
    if (nSchemeEnd == std::string::npos)
        return false;
    const std::string strScheme = strUrl.substr(0, nSchemeEnd);
    bool bHttps = false;
    if (EqualsNoCase(strScheme, "https"))
        bHttps = true;
    else if (!EqualsNoCase(strScheme, "http"))
        return false;
    // A host is given, and a colon wants a port: curl would pass over a third slash, and take an
    // empty port for the default, but "http://" in front of a URL of another scheme must not
    // parse.
    const std::size_t nAuthority = nSchemeEnd + 3;
    const std::size_t nAuthorityEnd =
        std::min(strUrl.find_first_of("/?#", nAuthority), strUrl.size());
    if (nAuthorityEnd == nAuthority || strUrl[nAuthorityEnd - 1] == ':')
        return false;

    std::string strHost, strPort, strPath, strQuery;
    bool bHasQuery = false;
    if (!CurlParts(strUrl, strHost, strPort, strPath, strQuery, bHasQuery))
        return false;
    // The server name of an IPv6 literal is the address itself, without its brackets.
    if (strHost.size() > 2 && strHost.front() == '[' && strHost.back() == ']')
        strHost = strHost.substr(1, strHost.size() - 2);
    unsigned long nPortValue = bHttps ? 443 : 80;
    if (!strPort.empty()) {
        nPortValue = std::stoul(strPort);
        if (nPortValue == 0 || nPortValue > 65535)
            return false;
    }
    if (strHost.empty() || strHost.find_first_of("/?#@ ") != std::string::npos)
        return false;

    // The fragment stays with the client; a bare query still needs a path in front.
    if (strPath.empty() || strPath[0] != '/')
        strPath = '/' + strPath;
    strServer = strHost;
    strObject = bHasQuery ? strPath + "?" + strQuery : strPath;
    nPort = static_cast<INTERNET_PORT>(nPortValue);
    bSecure = bHttps;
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
