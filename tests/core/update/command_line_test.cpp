/*
 * Checks how CQordalCommandLine splits a line into tokens and rebuilds one from argv, then the
 * restart helpers that read and build those lines: RestartStepOf, Restart1CommandLine,
 * Restart2CommandLine and ParseProcessId.
 */
#include "core/update/QordalCommandLine.h"
#include "core/update/RestartProtocol.h"

#include <gtest/gtest.h>

using Tokens = std::vector<std::string>;

TEST(CommandLine, Tokenizer)
{
    struct Case
    {
        const char* line;
        Tokens tokens;
    } cases[] = {
        {"\"C:\\Program Files\\Qordal.exe\" x", {"C:\\Program Files\\Qordal.exe", "x"}},
        {"a 'b c' \"d\"", {"a", "b c", "d"}},
        {"abc\"def\"", {"abc", "def"}},
        {"\"x\"yz", {"x", "yz"}},
        {"a \"rest of 'the' line", {"a", "rest of 'the' line"}},
        {"a '", {"a", ""}},
        {"\t a\t\tb  ", {"a", "b"}},
        {"'say \"hi\"' \"it's\"", {"say \"hi\"", "it's"}},
        {"\"\" x", {"", "x"}},
        {"a\\\"b", {"a\\", "b"}}, // no escapes
        {"", {}},
        {" \t ", {}},
    };
    // The splitting rules these cases fix: blanks and tabs separate tokens, and either quote
    // groups text up to the same quote. A quote touching text starts a new token, and an unclosed
    // quote runs to the end of the line. Backslash escapes nothing, and "" yields an empty token.
    for (const Case& c : cases)
        EXPECT_EQ(CQordalCommandLine(c.line).Tokens(), c.tokens) << c.line;
}

TEST(CommandLine, RebuiltFromArgvGivesTheArgumentsBack)
{
    const char* const argv[] = {"qordal", "plain", "with blank", "tab\there",
                                "",       "it's",  "say \"hi\"", "RESTART1"};
    // Counts the empty argument too, so the size check below proves that empty tokens survive the
    // round trip.
    const int argc = static_cast<int>(std::size(argv));
    // FromArgv takes the given program path as token 0 in place of argv[0]. The other arguments
    // must come back unchanged through quoting and splitting.
    const CQordalCommandLine args(
        CQordalCommandLine::FromArgv("/opt/my programs/qordal", argc, argv));
    ASSERT_EQ(args.GetSize(), argc);
    EXPECT_EQ(args[0], "/opt/my programs/qordal");
    for (int i = 1; i < argc; ++i)
        EXPECT_EQ(args[i], argv[i]);
}

TEST(CommandLine, RestartStepNeedsExactlyFourTokens)
{
    struct Case
    {
        const char* line;
        ERestartStep step;
    } cases[] = {
        {"q RESTART1 12 \"/a b/q\"", ERestartStep::Step1},
        {"q RESTART2 12 /x", ERestartStep::Step2},
        {"q restart1 12 /x", ERestartStep::None},
        {"q RESTART1 12 /x extra", ERestartStep::None},
        {"q RESTART1 12", ERestartStep::None},
        {"q OTHER 12 /x", ERestartStep::None},
        {"q", ERestartStep::None},
    };
    // Only exactly four tokens with an uppercase RESTART1 or RESTART2 second token give a step;
    // "restart1", five tokens or three tokens give None.
    for (const Case& c : cases)
        EXPECT_EQ(RestartStepOf(CQordalCommandLine(c.line)), c.step) << c.line;
}

TEST(CommandLine, RestartLinesKeepPathsWithBlanksWhole)
{
    // The new program's path is the prefix plus "new": "/opt/my apps/qordal." becomes "/opt/my
    // apps/qordal.new".
    const CQordalCommandLine step1(
        Restart1CommandLine("/opt/my apps/qordal.", 4242, "/opt/my apps/qordal"));
    EXPECT_EQ(step1.Tokens(),
              (Tokens{"/opt/my apps/qordal.new", "RESTART1", "4242", "/opt/my apps/qordal"}));
    EXPECT_EQ(RestartStepOf(step1), ERestartStep::Step1);

    // Step 2 swaps the roles: it runs step 1's original path (token 3) and names the .new file
    // (token 0) as the one to handle.
    const CQordalCommandLine step2(Restart2CommandLine(step1[3], 77, step1[0]));
    EXPECT_EQ(step2.Tokens(),
              (Tokens{"/opt/my apps/qordal", "RESTART2", "77", "/opt/my apps/qordal.new"}));
    EXPECT_EQ(RestartStepOf(step2), ERestartStep::Step2);
}

TEST(CommandLine, ProcessIdIsTheLeadingNumber)
{
    struct Case
    {
        const char* text;
        DWORD pid;
    } cases[] = {
        {"1234", 1234}, {"99abc", 99}, {"abc", 0},         {"", 0},
        {"-5", 0},      {"0", 0},      {"99999999999", 0}, {" 17", 17},
    };
    // Leading blanks are skipped and digits are read up to the first non-digit. A sign, zero, no
    // digits or a value too large for a DWORD all give 0.
    for (const Case& c : cases)
        EXPECT_EQ(ParseProcessId(c.text), c.pid) << c.text;
}
