// The configuration file parser, on any bytes.
#include "core/text/AsciiText.h"
#include "core/config/IspConfig.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

std::string Describe(const CIspConfig& config)
{
    std::string str;
    for (const CIspConfig::Section& section : config.m_sections) {
        str += "[" + section.strName + "]\n";
        for (const CIspConfig::Entry& entry : section.entries)
            str += std::to_string(entry.nKey) + "=" + entry.strValue + "\n";
    }
    return str;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strFile(reinterpret_cast<const char*>(pData), nSize);
    std::istringstream in(strFile);
    CIspConfig config;
    FUZZ_CHECK(config.Parse(in));

    for (const CIspConfig::Section& section : config.m_sections) {
        // A name is the text between "[" and "]" of one line.
        FUZZ_CHECK(!section.strName.empty());
        FUZZ_CHECK(section.strName.find('\n') == std::string::npos);
        for (const CIspConfig::Entry& entry : section.entries) {
            FUZZ_CHECK(entry.nKey >= 0 && entry.nKey < ISP_KEY_COUNT);
            FUZZ_CHECK(entry.strValue.find('\n') == std::string::npos);
            FUZZ_CHECK(entry.strValue.empty() || !IsWhiteSpace(entry.strValue.front()));
            FUZZ_CHECK(entry.strValue.empty() || !IsWhiteSpace(entry.strValue.back()));
        }
    }

    // Line by line gives the same as the whole file.
    CIspConfig byLine;
    size_t nStart = 0;
    while (nStart < strFile.size()) {
        const size_t nEnd = std::min(strFile.find('\n', nStart), strFile.size());
        byLine.ParseLine(strFile.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    FUZZ_CHECK(Describe(byLine) == Describe(config));

    // A bound the input fits is no obstacle; one byte less refuses it and keeps nothing.
    std::istringstream bounded(strFile);
    CIspConfig fits;
    FUZZ_CHECK(fits.Parse(bounded, nSize));
    FUZZ_CHECK(Describe(fits) == Describe(config));
    if (nSize > 0) {
        std::istringstream tooLong(strFile);
        CIspConfig refused;
        FUZZ_CHECK(!refused.Parse(tooLong, nSize - 1));
        FUZZ_CHECK(refused.m_sections.empty());
    }
    return 0;
}
