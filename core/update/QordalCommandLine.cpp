/*
 * Turns a command line into tokens, and builds from an argument vector a line that splits back
 * into the same arguments. NextToken is the one tokenizer step, and the constructor calls it until
 * it returns false. Quote, QuoteIfNeeded and FromArgv go the other way.
 */
#include "core/update/QordalCommandLine.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool IsQuote(char c)
{
    return c == '"' || c == '\'';
}

} // namespace

CQordalCommandLine::CQordalCommandLine(const std::string& strCommandLine)
{
    size_t nCursor = 0;
    std::string strToken;
    while (NextToken(strCommandLine, nCursor, strToken))
        m_tokens.push_back(strToken);
}

bool CQordalCommandLine::NextToken(const std::string& strLine, size_t& nCursor,
                                   std::string& strToken)
{
    while (nCursor < strLine.size() && IsBlank(strLine[nCursor]))
        ++nCursor;
    if (nCursor >= strLine.size())
        return false;

    const char cFirst = strLine[nCursor];
    // A quoted token may be empty: the line "" gives one empty token, and an unclosed quote takes
    // the rest of the line.
    if (IsQuote(cFirst)) {
        const size_t nStart = nCursor + 1;
        const size_t nClose = strLine.find(cFirst, nStart);
        if (nClose == std::string::npos) {
            strToken = strLine.substr(nStart);
            nCursor = strLine.size();
        } else {
            strToken = strLine.substr(nStart, nClose - nStart);
            nCursor = nClose + 1;
        }
        return true;
    }

    const size_t nStart = nCursor;
    // A quote ends an unquoted token without a blank, so a"b c" gives the tokens a and b c.
    while (nCursor < strLine.size() && !IsBlank(strLine[nCursor]) && !IsQuote(strLine[nCursor]))
        ++nCursor;
    strToken = strLine.substr(nStart, nCursor - nStart);
    return true;
}

std::string CQordalCommandLine::Quote(const std::string& strArg)
{
    // Without escapes a token cannot hold both kinds of quote: such an argument is cut at its
    // first single quote.
    const char cQuote = strArg.find('"') == std::string::npos ? '"' : '\'';
    return cQuote + strArg + cQuote;
}

std::string CQordalCommandLine::QuoteIfNeeded(const std::string& strArg)
{
    // An empty argument is quoted, or it would vanish when the line is split.
    if (!strArg.empty() && strArg.find_first_of(" \t\"'") == std::string::npos)
        return strArg;
    return Quote(strArg);
}

std::string CQordalCommandLine::FromArgv(const std::string& strProgramPath, int argc,
                                         const char* const* argv)
{
    std::string strLine = QuoteIfNeeded(strProgramPath);
    // argv[0] is skipped because strProgramPath already stands first.
    for (int i = 1; i < argc; ++i)
        strLine += ' ' + QuoteIfNeeded(argv[i]);
    return strLine;
}
