/*
 * Writes the results log: a local-time date line, then one appended block per run.
 */
#include "engine/ResultsLog.h"

#include <cstdio>

std::string FormatLogDateLine(const std::tm& localTime)
{
    char szLine[64];
    const size_t n = std::strftime(szLine, sizeof szLine, "%d/%m/%Y %H:%M\n", &localTime);
    return std::string(szLine, n);
}

bool AppendLogBlock(const std::string& strPath, const std::string& strDateLine,
                    const std::string& strResults)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "ab");
    if (!pFile)
        return false;
    const std::string strBlock = strDateLine + strResults + "\n";
    const bool bWritten =
        std::fwrite(strBlock.data(), 1, strBlock.size(), pFile) == strBlock.size();
    // Buffered data may only reach the file at fclose, so a failed close also counts as a failed
    // write.
    return std::fclose(pFile) == 0 && bWritten;
}
