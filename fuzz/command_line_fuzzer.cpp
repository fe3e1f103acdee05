// The command-line tokenizer, on any line, and the quoting that rebuilds a line from argv.
#include "core/update/QordalCommandLine.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strLine(reinterpret_cast<const char*>(pData), nSize);
    const CQordalCommandLine args(strLine);
    const std::vector<std::string>& tokens = args.Tokens();

    size_t nBytes = 0;
    bool bBothQuotes = false;
    for (const std::string& strToken : tokens) {
        nBytes += strToken.size();
        bBothQuotes = bBothQuotes || (strToken.find('"') != std::string::npos &&
                                      strToken.find('\'') != std::string::npos);
    }
    // Tokens are pieces of the line: never more bytes than it has.
    FUZZ_CHECK(nBytes <= strLine.size());

    // Quoted back into one line, the tokens come out as they went in, unless one holds both
    // kinds of quote, which no line without escapes can carry.
    if (tokens.empty() || bBothQuotes)
        return 0;
    std::vector<const char*> argv;
    for (const std::string& strToken : tokens)
        argv.push_back(strToken.c_str());
    // argv holds C strings: a token with a NUL byte would arrive cut.
    for (const std::string& strToken : tokens)
        if (strToken.find('\0') != std::string::npos)
            return 0;
    const std::string strRebuilt =
        CQordalCommandLine::FromArgv(tokens[0], static_cast<int>(argv.size()), argv.data());
    FUZZ_CHECK(CQordalCommandLine(strRebuilt).Tokens() == tokens);
    return 0;
}
