#include "shell/UpdateSource.h"

#include "mainwnd/AsciiText.h"
#include "mainwnd/Settings.h"
#include "platform/Process.h"

#include <algorithm>
#include <vector>

namespace {

constexpr char kProgramCommentPrefix[] = "qordal ";
// More parts, or longer numbers, than any version of this program has.
constexpr std::size_t kMaxVersionParts = 4;
constexpr std::size_t kMaxVersionDigits = 9;

// The base URL as given, when it is one this program fetches from: http:// or https://, a host,
// and nothing that could end the request line or the URL early.
std::string UsableBaseUrl(const std::string& strText)
{
    const std::string strUrl = TrimRight(TrimLeft(strText));
    const auto bad = [](unsigned char c) { return c <= 0x20 || c >= 0x7F; };
    if (std::any_of(strUrl.begin(), strUrl.end(), bad))
        return std::string();
    for (const char* pszScheme : {"http://", "https://"}) {
        const std::size_t nLength = std::char_traits<char>::length(pszScheme);
        if (strUrl.size() > nLength && EqualsNoCase(strUrl.substr(0, nLength), pszScheme) &&
            strUrl[nLength] != '/')
            return strUrl;
    }
    return std::string();
}

// "1.1.0.2" as its numbers; false for anything else.
bool ParseVersion(const std::string& strText, std::vector<unsigned long>& parts)
{
    parts.clear();
    std::size_t nPos = 0;
    for (;;) {
        std::size_t nEnd = nPos;
        while (nEnd < strText.size() && strText[nEnd] >= '0' && strText[nEnd] <= '9')
            ++nEnd;
        if (nEnd == nPos || nEnd - nPos > kMaxVersionDigits || parts.size() == kMaxVersionParts)
            return false;
        parts.push_back(std::stoul(strText.substr(nPos, nEnd - nPos)));
        if (nEnd == strText.size())
            return true;
        if (strText[nEnd] != '.')
            return false;
        nPos = nEnd + 1;
    }
}

} // namespace

CUpdateSource::CUpdateSource()
    : CUpdateSource(CSettings::GetProfileString("UpdateUrl", std::string()),
                    CSettings::GetProfileString("UpdateKeys", std::string()))
{
}

CUpdateSource::CUpdateSource(const std::string& strUrlSetting, const std::string& strKeysSetting)
{
    // A URL in the settings stands for a mirror or a test server: it replaces the build's.
    m_strBaseUrl = UsableBaseUrl(strUrlSetting.empty() ? QORDAL_UPDATE_URL : strUrlSetting);
    m_verifier.AddKey(QORDAL_UPDATE_KEY);
    // Entries that are no key are passed over; they can only make fewer updates acceptable.
    std::size_t nPos = 0;
    while (nPos <= strKeysSetting.size()) {
        std::size_t nEnd = strKeysSetting.find(',', nPos);
        if (nEnd == std::string::npos)
            nEnd = strKeysSetting.size();
        const std::string strKey = TrimRight(TrimLeft(strKeysSetting.substr(nPos, nEnd - nPos)));
        if (!strKey.empty())
            m_verifier.AddKey(strKey);
        nPos = nEnd + 1;
    }
}

std::string CUpdateSource::ProgramName()
{
    return "qordal-" + GetMachineName();
}

std::string CUpdateSource::FileUrl(const std::string& strName) const
{
    if (m_strBaseUrl.empty())
        return std::string();
    return m_strBaseUrl + (m_strBaseUrl.back() == '/' ? "" : "/") + strName;
}

CUpdateSource::EProgramVersion CUpdateSource::CheckProgramComment(const std::string& strComment,
                                                                  const std::string& strRunning,
                                                                  std::string& strVersion)
{
    strVersion.clear();
    const std::size_t nPrefix = std::char_traits<char>::length(kProgramCommentPrefix);
    std::vector<unsigned long> offered;
    std::vector<unsigned long> running;
    if (strComment.compare(0, nPrefix, kProgramCommentPrefix) != 0 ||
        !ParseVersion(strComment.substr(nPrefix), offered) || !ParseVersion(strRunning, running))
        return EProgramVersion::NotAVersion;
    strVersion = strComment.substr(nPrefix);
    // Missing parts count as 0: "1.2" is "1.2.0.0".
    offered.resize(kMaxVersionParts, 0);
    running.resize(kMaxVersionParts, 0);
    return offered < running ? EProgramVersion::Older : EProgramVersion::Accepted;
}
