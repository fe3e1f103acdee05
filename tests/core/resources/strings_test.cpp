/*
 * Tests the string table. FormatInserts fills %1 and %2 in a single pass, so an insert's own text
 * is never expanded. A lone % or an unknown %3 is left as it stands. LoadString looks up texts by
 * id.
 */
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"

#include <gtest/gtest.h>

TEST(Strings, InsertsAreFilledInOnePass)
{
    struct Case
    {
        const char* format;
        const char* a1;
        const char* a2;
        const char* expected;
    } cases[] = {
        {"%1% of %2 Completed", "37", "setup.exe", "37% of setup.exe Completed"},
        {"%1 of %2", "%2", "x", "%2 of x"}, // an insert holding %2 is not expanded again
        {"%1 and %1", "a", "", "a and a"},
        {"100%", "a", "b", "100%"},
        {"%3 %", "a", "b", "%3 %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatInserts(c.format, c.a1, c.a2), c.expected) << c.format;
}

TEST(Strings, TableHoldsTheTextsUnderTheirIds)
{
    EXPECT_EQ(LoadString(IDS_HTTPDOWNLOAD_OK_TO_OVERWRITE),
              "The file '%1' already exists.\nDo you want to replace it?");
    // FormatString2 loads the text for the id and fills both of its inserts.
    EXPECT_EQ(FormatString2(IDS_HTTPDOWNLOAD_FILESTATUS, "a.bin", "host"), "a.bin from host");
    // The FTP progress texts sit at the HTTP ids plus the offset.
    for (unsigned id : {115u, 117u, 118u, 119u, 120u, 121u, 123u, 125u, 127u, 128u, 129u})
        EXPECT_EQ(LoadString(id), LoadString(id + IDS_FTP_OFFSET)) << id;
    // An id that is not in the table gives an empty string.
    EXPECT_EQ(LoadString(9999), "");
}
