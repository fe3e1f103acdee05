/*
 * Checks the restart protocol on ready-made argument lists (CArguments): which restart step a list
 * names, how both step lists are built, and how a process id is read. The arguments are never
 * joined into one command line.
 */
#include "core/update/RestartProtocol.h"

#include <gtest/gtest.h>

TEST(RestartProtocol, RestartStepNeedsExactlyFourArguments)
{
    struct Case
    {
        CArguments args;
        ERestartStep step;
    } cases[] = {
        {{"q", "RESTART1", "12", "/a b/q"}, ERestartStep::Step1},
        {{"q", "RESTART2", "12", "/x"}, ERestartStep::Step2},
        {{"q", "restart1", "12", "/x"}, ERestartStep::None},
        {{"q", "RESTART1", "12", "/x", "extra"}, ERestartStep::None},
        {{"q", "RESTART1", "12"}, ERestartStep::None},
        {{"q", "OTHER", "12", "/x"}, ERestartStep::None},
        {{"q"}, ERestartStep::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RestartStepOf(c.args), c.step) << c.args.size() << " " << c.args[0];
}

TEST(RestartProtocol, RestartArgumentsKeepPathsWhole)
{
    // Blanks and both kinds of quote: nothing is split or joined on the way.
    const CArguments step1 =
        Restart1Arguments("/opt/my 'q\" apps/qordal.", 4242, "/opt/my 'q\" apps/qordal");
    EXPECT_EQ(step1, (CArguments{"/opt/my 'q\" apps/qordal.new", "RESTART1", "4242",
                                 "/opt/my 'q\" apps/qordal"}));
    EXPECT_EQ(RestartStepOf(step1), ERestartStep::Step1);

    // Feeds step 1's original and new paths back in swapped order, as the restarted program would.
    const CArguments step2 = Restart2Arguments(step1[3], 77, step1[0]);
    EXPECT_EQ(step2, (CArguments{"/opt/my 'q\" apps/qordal", "RESTART2", "77",
                                 "/opt/my 'q\" apps/qordal.new"}));
    EXPECT_EQ(RestartStepOf(step2), ERestartStep::Step2);
}

TEST(RestartProtocol, ProcessIdIsTheLeadingNumber)
{
    struct Case
    {
        const char* text;
        DWORD pid;
    } cases[] = {
        {"1234", 1234}, {"99abc", 99}, {"abc", 0},         {"", 0},
        {"-5", 0},      {"0", 0},      {"99999999999", 0}, {" 17", 17},
    };
    // Same rules as for command lines: leading blanks are skipped, digits are read until the first
    // non-digit, and a sign, zero or overflow gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(ParseProcessId(c.text), c.pid) << c.text;
}
