#pragma once

#include <string>
#include <vector>

// The tokens of a command line. Tokens are separated by blanks and tabs; a token that starts with
// a double or a single quote runs to the next quote of the same kind (or to the end of the line
// when there is none) and may hold blanks and the other kind of quote. An unquoted token ends at
// a blank, a tab or a quote. There are no escape characters.
class CQordalCommandLine
{
public:
    explicit CQordalCommandLine(const std::string& strCommandLine);

    int GetSize() const { return static_cast<int>(m_tokens.size()); }
    const std::string& operator[](int nIndex) const
    {
        return m_tokens[static_cast<size_t>(nIndex)];
    }
    const std::vector<std::string>& Tokens() const { return m_tokens; }

    // One step of the tokenizer: the token at nCursor, with nCursor moved past it. False at the
    // end of the line.
    static bool NextToken(const std::string& strLine, size_t& nCursor, std::string& strToken);

    // strArg as one token: unchanged when it needs no quotes, else quoted with the kind of quote
    // it does not hold.
    static std::string QuoteIfNeeded(const std::string& strArg);
    // strArg in quotes, whatever it holds.
    static std::string Quote(const std::string& strArg);

    // The process's command line as the tokenizer expects it: the running program's absolute
    // path, then the arguments argv[1..argc-1], each quoted where it needs it.
    static std::string FromArgv(const std::string& strProgramPath, int argc,
                                const char* const* argv);

private:
    std::vector<std::string> m_tokens;
};
