#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// Key indexes of the configuration file's entries.
constexpr int ISP_KEY_SERVER = 0;
constexpr int ISP_KEY_DOWNLOAD = 1;
constexpr int ISP_KEY_USERNAME = 2;
constexpr int ISP_KEY_PASSWORD = 3;
constexpr int ISP_KEY_FILENAME = 4;
// The address family of the section's pings and downloads: "4" or "6"; missing: either.
constexpr int ISP_KEY_IPVERSION = 5;
// The network interface (a name, or one of its addresses) the section's pings and downloads
// leave by; missing: whichever the routes choose.
constexpr int ISP_KEY_INTERFACE = 6;
// "0": no echo requests to the Server while the section's download runs; missing or "1": them.
constexpr int ISP_KEY_LOADEDPING = 7;
// Seconds (1..3600) the download measurement goes on, fetching the file again as needed;
// missing: the one whole file.
constexpr int ISP_KEY_DURATION = 8;
// Connections (1..16) the download's body comes over, each fetching its own part of the file;
// missing: one.
constexpr int ISP_KEY_STREAMS = 9;
constexpr int ISP_KEY_COUNT = 10;

// The four action captions followed by the configuration keys.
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

    // The most of a file that is read. A file of the shortest entries makes a tree item of
    // some 500 bytes per 4 bytes of file: 1 MiB keeps the window within about 150 MB and a third
    // of a second, and holds thousands of providers.
    static constexpr size_t kMaxFileSize = 1 << 20;

    enum class ELoad {
        Loaded,
        CannotRead, // missing, unreadable, a folder
        TooLarge,   // more than kMaxFileSize bytes; nothing is kept
    };
    // Any bytes at all parse.
    ELoad LoadFile(const std::string& strPath);
    // Reads to the end of in, or false (with nothing kept) once more than nMaxBytes came.
    bool Parse(std::istream& in, size_t nMaxBytes = SIZE_MAX);
    // One line, without its line end.
    void ParseLine(const std::string& strRawLine);

    // The value of key nKey (ISP_KEY_...) in the first section named strSection (letter case
    // ignored) that has it; false, with strValue unchanged, when none has.
    bool FindIspValue(const std::string& strSection, int nKey, std::string& strValue) const;
    // Makes strValue the value FindIspValue finds for key nKey in strSection, ahead of any the
    // file gives: a run's options over the file. Nothing happens when there is no such section.
    void OverrideIspValue(const std::string& strSection, int nKey, const std::string& strValue);

    // The index of a key name (letter case ignored), or -1.
    static int KeyIndex(const std::string& strKey);
    static const char* KeyName(int nKey) { return g_apszNames[4 + nKey]; }

    std::vector<Section> m_sections;

private:
    // The section that entries go to, or none after an invalid header.
    bool m_bInSection = false;
};
