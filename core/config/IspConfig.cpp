#include "core/config/IspConfig.h"

#include "core/text/AsciiText.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

const char* const g_apszNames[4 + ISP_KEY_COUNT] = {
    "Ping\t\t(Bezeq)", "Download\t(Bezeq)", "Ping\t\t(ISP)", "Download\t(ISP)", "Server",
    "Download",        "Username",          "Password",      "Filename",        "IpVersion",
    "Interface",       "LoadedPing",        "Duration",      "Streams",
};

CIspConfig::ELoad CIspConfig::LoadFile(const std::string& strPath)
{
    // Opened without waiting, so that a FIFO in the file's place cannot hold the program; only a
    // file or a device is read (a folder would read as empty). The stream then reads the very
    // file checked, through the descriptor.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ELoad::CannotRead;
    struct stat st = {};
    const bool bFile = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode));
    std::ifstream in;
    if (bFile)
        in.open("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
    ::close(fd);
    if (!bFile || !in)
        return ELoad::CannotRead;
    // The bound is on what is read, not on the size the file claims: a device or a file that
    // grows while it is read stops there too.
    if (!Parse(in, kMaxFileSize))
        return ELoad::TooLarge;
    return in.bad() ? ELoad::CannotRead : ELoad::Loaded;
}

bool CIspConfig::Parse(std::istream& in, size_t nMaxBytes)
{
    // Lines end in LF; the CR of a CR LF end is white space and goes with the trimming. The file
    // is read in blocks, so no line is read past the bound.
    char buffer[64 * 1024];
    std::string strLine;
    size_t nTotal = 0;
    while (in) {
        in.read(buffer, sizeof buffer);
        const size_t nRead = static_cast<size_t>(in.gcount());
        if (nRead > nMaxBytes - nTotal) {
            m_sections.clear();
            m_bInSection = false;
            return false;
        }
        nTotal += nRead;
        for (size_t nStart = 0; nStart < nRead;) {
            const char* pEnd =
                static_cast<const char*>(std::memchr(buffer + nStart, '\n', nRead - nStart));
            const size_t nEnd = pEnd ? static_cast<size_t>(pEnd - buffer) : nRead;
            strLine.append(buffer + nStart, nEnd - nStart);
            if (pEnd) {
                ParseLine(strLine);
                strLine.clear();
            }
            nStart = nEnd + 1;
        }
    }
    if (!strLine.empty())
        ParseLine(strLine);
    return true;
}

void CIspConfig::ParseLine(const std::string& strRawLine)
{
    const std::string strLine = TrimRight(TrimLeft(strRawLine));
    if (strLine.empty() || strLine[0] == ';')
        return;

    if (strLine[0] == '[') {
        m_bInSection = false;
        if (strLine.size() <= 2)
            return;
        // The search starts at the third character, so "[]]" names a section "]".
        const size_t nClose = strLine.find(']', 2);
        if (nClose == std::string::npos)
            return;
        m_sections.push_back({strLine.substr(1, nClose - 1), {}});
        m_bInSection = true;
        return;
    }

    if (!m_bInSection || strLine.size() <= 1)
        return;
    const size_t nEquals = strLine.find('=', 1);
    if (nEquals == std::string::npos)
        return;
    const int nKey = KeyIndex(TrimRight(strLine.substr(0, nEquals)));
    if (nKey < 0)
        return;
    m_sections.back().entries.push_back({nKey, TrimLeft(strLine.substr(nEquals + 1))});
}

bool CIspConfig::FindIspValue(const std::string& strSection, int nKey, std::string& strValue) const
{
    for (const Section& section : m_sections) {
        if (!EqualsNoCase(section.strName, strSection))
            continue;
        for (const Entry& entry : section.entries) {
            if (entry.nKey == nKey) {
                strValue = entry.strValue;
                return true;
            }
        }
    }
    return false;
}

void CIspConfig::OverrideIspValue(const std::string& strSection, int nKey,
                                  const std::string& strValue)
{
    for (Section& section : m_sections) {
        if (EqualsNoCase(section.strName, strSection)) {
            section.entries.insert(section.entries.begin(), {nKey, strValue});
            return;
        }
    }
}

int CIspConfig::KeyIndex(const std::string& strKey)
{
    for (int nKey = 0; nKey < ISP_KEY_COUNT; ++nKey)
        if (EqualsNoCase(strKey, KeyName(nKey)))
            return nKey;
    return -1;
}
