/*
 * Reads Prometheus text back into a map that tests query with keys they build through SampleKey,
 * so both sides format a key the same way. ParseExposition walks the text one line at a time,
 * skips blank and '#' lines, and splits each sample into a name, an optional brace block of quoted
 * labels and a number. The resulting key is SampleKey of that name and those labels, so "up 1"
 * becomes "up{}". Malformed lines and repeated keys go to the error list, and parsing carries on.
 */
#pragma once

// Prometheus' text exposition read back by the tests: each sample's value under the key
// `name{label="value",...}`, labels in the order written, their values unescaped.
#include <charconv>
#include <map>
#include <string>
#include <utility>
#include <vector>

using ExpositionLabels = std::vector<std::pair<std::string, std::string>>;

// Joins labels in the given order and does not re-escape values, which matches what the parser
// stores. Example: "m" with {("a","1"),("b","x")} gives m{a="1",b="x"}.
inline std::string SampleKey(const std::string& strName, const ExpositionLabels& labels)
{
    std::string strKey = strName + "{";
    for (const auto& [strLabel, strValue] : labels)
        strKey += (strKey.back() == '{' ? "" : ",") + strLabel + "=\"" + strValue + "\"";
    return strKey + "}";
}

// The samples of str; a line that does not parse, or a second sample under one key, is kept in
// *pErrors.
inline std::map<std::string, double> ParseExposition(const std::string& str,
                                                     std::vector<std::string>* pErrors)
{
    std::map<std::string, double> samples;
    size_t nPos = 0;
    while (nPos < str.size()) {
        size_t nEnd = str.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = str.size();
        const std::string strLine = str.substr(nPos, nEnd - nPos);
        // Stepping past the newline ends the loop after a last line that has no trailing newline.
        nPos = nEnd + 1;
        if (strLine.empty() || strLine[0] == '#')
            continue;
        // With neither '{' nor ' ' there is no value, so the line is an error.
        size_t i = strLine.find_first_of("{ ");
        const std::string strName = strLine.substr(0, i);
        ExpositionLabels labels;
        bool bOk = i != std::string::npos;
        if (bOk && strLine[i] == '{') {
            ++i;
            while (bOk && i < strLine.size() && strLine[i] != '}') {
                const size_t nEq = strLine.find("=\"", i);
                bOk = nEq != std::string::npos;
                if (!bOk)
                    break;
                std::string strLabel = strLine.substr(i, nEq - i);
                std::string strValue;
                for (i = nEq + 2; i < strLine.size() && strLine[i] != '"'; ++i) {
                    if (strLine[i] == '\\' && i + 1 < strLine.size()) {
                        const char c = strLine[++i];
                        strValue += c == 'n' ? '\n' : c;
                    } else {
                        strValue += strLine[i];
                    }
                }
                // This is true only if the closing quote was found before the line ended.
                bOk = i < strLine.size();
                labels.emplace_back(std::move(strLabel), std::move(strValue));
                ++i;
                if (bOk && i < strLine.size() && strLine[i] == ',')
                    ++i;
            }
            // The block must end in "} " so that the value can start after the space. Example:
            // m{a="1"} 2 leaves i on the space, and the value is "2".
            bOk = bOk && i + 1 < strLine.size() && strLine[i] == '}' && strLine[i + 1] == ' ';
            ++i;
        }
        // Whatever the locale: a point before the fraction.
        const std::string strValue = bOk ? strLine.substr(i + 1) : std::string();
        double dbl = 0;
        const auto [pEnd, error] =
            std::from_chars(strValue.data(), strValue.data() + strValue.size(), dbl);
        // The whole remainder must be the number, so a sample followed by a timestamp counts as an
        // error.
        bOk = bOk && !strValue.empty() && error == std::errc() &&
              pEnd == strValue.data() + strValue.size();
        // A repeated key keeps the first value and reports the line.
        if (!bOk || !samples.emplace(SampleKey(strName, labels), dbl).second) {
            if (pErrors != nullptr)
                pErrors->push_back(strLine);
        }
    }
    return samples;
}
