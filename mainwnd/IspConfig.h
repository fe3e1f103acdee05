#pragma once

#include <istream>
#include <string>
#include <vector>

// Key indexes of the configuration file's entries.
constexpr int ISP_KEY_SERVER = 0;
constexpr int ISP_KEY_DOWNLOAD = 1;
constexpr int ISP_KEY_USERNAME = 2;
constexpr int ISP_KEY_PASSWORD = 3;
constexpr int ISP_KEY_FILENAME = 4;
constexpr int ISP_KEY_COUNT = 5;

// The four action captions followed by the five configuration keys.
extern const char* const g_apszNames[4 + ISP_KEY_COUNT];

// The configuration file read into a plain tree: sections in file order, each with its
// recognised entries in file order. Repeated sections and keys stay repeated.
class CIspConfig
{
public:
    struct Entry
    {
        int nKey;
        std::string strValue;
    };
    struct Section
    {
        std::string strName;
        std::vector<Entry> entries;
    };

    // False when the file cannot be opened; any bytes at all parse.
    bool LoadFile(const std::string& strPath);
    void Parse(std::istream& in);
    // One line, without its line end.
    void ParseLine(const std::string& strRawLine);

    // The value of key nKey (ISP_KEY_...) in the first section named strSection (letter case
    // ignored) that has it; false, with strValue unchanged, when none has.
    bool FindIspValue(const std::string& strSection, int nKey, std::string& strValue) const;

    // The index of a key name (letter case ignored), or -1.
    static int KeyIndex(const std::string& strKey);
    static const char* KeyName(int nKey) { return g_apszNames[4 + nKey]; }

    std::vector<Section> m_sections;

private:
    // The section that entries go to, or none after an invalid header.
    bool m_bInSection = false;
};
