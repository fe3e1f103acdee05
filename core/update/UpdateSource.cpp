#include "core/update/UpdateSource.h"

#include "core/text/AsciiText.h"
#include "core/config/Settings.h"
#include "core/platform/Process.h"

#include <algorithm>
#include <vector>

namespace {

constexpr char kProgramCommentPrefix[] = "qordal ";
constexpr char kConfigCommentPrefix[] = "qordal-config ";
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
        if (strUrl.size() > nLength && StartsWithNoCase(strUrl, pszScheme) &&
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

// Whether the version offered is older than the version than.
bool IsOlder(const std::vector<unsigned long>& offered, const std::vector<unsigned long>& than)
{
    // Missing parts count as 0: "1.2" is "1.2.0.0".
    std::vector<unsigned long> a = offered;
    std::vector<unsigned long> b = than;
    a.resize(kMaxVersionParts, 0);
    b.resize(kMaxVersionParts, 0);
    return a < b;
}

// strComment without its prefix, split at its one blank into the version and what follows (the
// machine); false when the prefix is missing.
bool SplitComment(const std::string& strComment, const char* pszPrefix, std::string& strVersion,
                  std::string& strRest, bool& bRest)
{
    const std::size_t nPrefix = std::char_traits<char>::length(pszPrefix);
    if (strComment.compare(0, nPrefix, pszPrefix) != 0)
        return false;
    const std::size_t nBlank = strComment.find(' ', nPrefix);
    bRest = nBlank != std::string::npos;
    strVersion = strComment.substr(nPrefix, bRest ? nBlank - nPrefix : std::string::npos);
    strRest = bRest ? strComment.substr(nBlank + 1) : std::string();
    return true;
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
                                                                  const std::string& strMachine,
                                                                  std::string& strVersion,
                                                                  std::string& strOfferedMachine)
{
    strVersion.clear();
    strOfferedMachine.clear();
    std::string strOffered;
    std::string strRest;
    bool bRest = false;
    std::vector<unsigned long> offered;
    std::vector<unsigned long> running;
    if (!SplitComment(strComment, kProgramCommentPrefix, strOffered, strRest, bRest) ||
        !ParseVersion(strOffered, offered) || !ParseVersion(strRunning, running))
        return EProgramVersion::NotAVersion;
    strVersion = strOffered;
    // A program for another machine would not start here, or would run under emulation.
    const auto bad = [](unsigned char c) { return c <= 0x20 || c >= 0x7F; };
    if (!bRest || strRest.empty() || std::any_of(strRest.begin(), strRest.end(), bad))
        return EProgramVersion::OtherMachine;
    strOfferedMachine = strRest;
    if (strMachine.empty() || strRest != strMachine)
        return EProgramVersion::OtherMachine;
    return IsOlder(offered, running) ? EProgramVersion::Older : EProgramVersion::Accepted;
}

CUpdateSource::EConfigVersion CUpdateSource::CheckConfigComment(const std::string& strComment,
                                                                const std::string& strInstalled,
                                                                std::string& strVersion)
{
    strVersion.clear();
    std::string strOffered;
    std::string strRest;
    bool bRest = false;
    std::vector<unsigned long> offered;
    if (!SplitComment(strComment, kConfigCommentPrefix, strOffered, strRest, bRest) || bRest ||
        !ParseVersion(strOffered, offered))
        return EConfigVersion::NotAConfiguration;
    strVersion = strOffered;
    // A remembered version that is no version (edited by hand) protects nothing.
    std::vector<unsigned long> installed;
    if (ParseVersion(strInstalled, installed) && IsOlder(offered, installed))
        return EConfigVersion::Older;
    return EConfigVersion::Accepted;
}
