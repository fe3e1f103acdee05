// What the internet layer escapes of an FTP path and an HTTP object before curl reads them.
#include "core/platform/InternetHandle.h"

#include <gtest/gtest.h>

TEST(EscapeForUrl, EachCallerKeepsItsOwnSyntax)
{
    const struct
    {
        const char* kept;
        const char* text;
        const char* escaped;
    } cases[] = {
        // An FTP path is a name: nothing in it is URL syntax but its slashes.
        {FTP_PATH_KEPT, "/dir/50% off?#x", "/dir/50%25%20off%3F%23x"},
        {FTP_PATH_KEPT, "data;type=a", "data%3Btype=a"},
        {FTP_PATH_KEPT, "a[1]\\b", "a%5B1%5D%5Cb"},
        // An HTTP object keeps its escapes and its query; what may not stand in a URL goes.
        {HTTP_OBJECT_KEPT, "/a b?q=%20&r=[1];s", "/a%20b?q=%20&r=[1];s"},
        {HTTP_OBJECT_KEPT, "/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D"},
        // Controls and bytes above ASCII, for both.
        {FTP_PATH_KEPT, "\x01\x7f\xc3\xa9", "%01%7F%C3%A9"},
        {HTTP_OBJECT_KEPT, "\r\n\xff", "%0D%0A%FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeForUrl(c.text, c.kept), c.escaped) << c.text;
    EXPECT_EQ(EscapeForUrl(std::string("a\0b", 3), HTTP_OBJECT_KEPT), "a%00b");
}
