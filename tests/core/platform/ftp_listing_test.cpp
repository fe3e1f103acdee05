/*
 * Checks ParseListingLine against a table of single directory listing lines, each with the name
 * wanted and the size and name expected back. The rows cover Unix style lines (with or without a
 * group, a year in place of a time, a '+' after the permissions), DOS style lines, entries that
 * are not plain files, names that must match whole, and lines or sizes that cannot be read. Each
 * call starts from sentinel outputs, so a refused line can be seen to leave them untouched.
 */
#include "core/platform/FtpListing.h"

#include <gtest/gtest.h>

TEST(FtpListing, FindsTheWantedFileOnly)
{
    // One row: the raw line, the wanted name, and what the call must give back. Per the rows, a
    // wanted name with a leading directory still matches the bare listed name, an empty wanted
    // name or '*.bin' matches any plain file, and brackets match only themselves. The DOS rows
    // match names regardless of case; the Unix rows do not.
    struct Case
    {
        const char* line;
        const char* wanted;
        bool bFound;
        // Expected size; 18446744073709551615 is the largest 64-bit unsigned value, and the row
        // with one more is refused.
        unsigned long long ullSize;
        const char* name;
    } cases[] = {
        // Unix style, with and without a group, a year instead of a time, access list marks.
        {"-rw-r--r--   1 ftp      ftp          1234 Jan  1 00:00 file.bin", "file.bin", true, 1234,
         "file.bin"},
        {"-rw-r--r-- 1 1000 1000 1234 Jan 1 00:00 file.bin", "/pub/file.bin", true, 1234,
         "file.bin"},
        {"-rw-r--r-- 1 owner 77 Dec 31 2019 file.bin", "file.bin", true, 77, "file.bin"},
        {"-rw-r--r--+ 1 u g 5 jun 30 12:59 file.bin", "file.bin", true, 5, "file.bin"},
        {"-rw-r--r-- 1 Jan Feb 9 Mar 3 2020 file.bin", "file.bin", true, 9, "file.bin"},
        {"-rw-r--r-- 1 u g 18446744073709551615 Jan 1 00:00 big", "big", true,
         18446744073709551615ull, "big"},
        {"-rw-r--r-- 1 u g 3 Jan 1 00:00 name with  blanks ", "name with  blanks ", true, 3,
         "name with  blanks "},
        {"-rw-r--r-- 1 u g 3 Jan 1 00:00 /pub/file.bin", "/pub/file.bin", true, 3, "/pub/file.bin"},
        {"-rw-r--r-- 1 u g 3 Jan 1 00:00 file.bin", "", true, 3, "file.bin"},
        {"-rw-r--r-- 1 u g 3 Jan 1 00:00 other.bin", "*.bin", true, 3, "other.bin"},
        // Directories and links are not the file, whatever their owner and group.
        {"drwxr-xr-x 2 1000 1000 4096 Jan 1 00:00 dir", "", false, 0, ""},
        {"drwxr-xr-x 2 1000 1000 4096 Jan 1 00:00 file.bin", "file.bin", false, 0, ""},
        {"lrwxrwxrwx 1 u g 7 Jan 1 00:00 file.bin -> target", "file.bin", false, 0, ""},
        {"lrwxrwxrwx 1 u g 7 Jan 1 00:00 file.bin -> target", "", false, 0, ""},
        {"crw-rw-rw- 1 0 0 1, 3 Jan 1 00:00 null", "", false, 0, ""},
        // The name must match whole.
        {"-rw-r--r-- 1 u g 3 Jan 1 00:00 file.bin", "other.bin", false, 0, ""},
        {"-rw-r--r-- 1 u g 3 Jan 1 00:00 file.bin.old", "file.bin", false, 0, ""},
        {"-rw-r--r-- 1 u g 3 Jan 1 00:00 file", "file.bin", false, 0, ""},
        {"-rw-r--r-- 1 u g 3 Jan 1 00:00 File.bin", "file.bin", false, 0, ""},
        {"-rw-r--r-- 1 u g 3 Jan 1 00:00 file[1].bin", "file[1].bin", true, 3, "file[1].bin"},
        {"-rw-r--r-- 1 u g 3 Jan 1 00:00 file1.bin", "file[1].bin", false, 0, ""},
        // DOS style.
        {"01-01-20  12:00AM                 1234 file.bin", "file.bin", true, 1234, "file.bin"},
        {"12-31-2019  11:59PM  77 File.BIN", "/pub/file.bin", true, 77, "File.BIN"},
        {"2020/01/31  23:59  5 a b", "a b", true, 5, "a b"},
        {"01-01-20  12:00AM       <DIR>          file.bin", "file.bin", false, 0, ""},
        {"01-01-20  12:00AM  1234 other.bin", "file.bin", false, 0, ""},
        // Neither style, or a number that is no size.
        {"total 12", "", false, 0, ""},
        {"", "", false, 0, ""},
        {"-rw-r--r-- 1 u g 18446744073709551616 Jan 1 00:00 big", "big", false, 0, ""},
        {"-rw-r--r-- 1 u g 12k Jan 1 00:00 file.bin", "file.bin", false, 0, ""},
        {"-rw-r--r-- 1 u g 3 Jan 1 00:00", "", false, 0, ""},
        {"-rw-r--r-- 1 u g 3 Foo 1 00:00 file.bin", "", false, 0, ""},
        {"-rw-r--r-- 1 u g 3 Jan 1 0:0 file.bin", "", false, 0, ""},
        {"-rw-r--r-x-- 1 u g 3 Jan 1 00:00 file.bin", "", false, 0, ""},
        {"a-b c 1234 file.bin", "", false, 0, ""},
        {"01-01  12:00AM  1234 file.bin", "", false, 0, ""},
        {"01-01-20-1  12:00AM  1234 file.bin", "", false, 0, ""},
        {"01-01-20  noon  1234 file.bin", "", false, 0, ""},
        {"01-01-20  12:00AM  1234", "", false, 0, ""},
    };
    for (const Case& c : cases) {
        // 42 and "unchanged" are sentinels: a row that is not found must leave both exactly as
        // they were, and a found row must overwrite both.
        unsigned long long ullSize = 42;
        std::string strName = "unchanged";
        EXPECT_EQ(ParseListingLine(c.line, c.wanted, ullSize, strName), c.bFound)
            << c.line << " / " << c.wanted;
        EXPECT_EQ(ullSize, c.bFound ? c.ullSize : 42) << c.line;
        EXPECT_EQ(strName, c.bFound ? c.name : "unchanged") << c.line;
    }
}
