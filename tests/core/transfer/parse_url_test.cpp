/*
 * Table-driven checks of ParseUrl, which splits an http or https URL into server, object, port and
 * secure flag, and of ObjectFileName, which takes the file name from an object path. Each case is
 * run alone, and its URL or object is streamed into the failure message so a failing row can be
 * found.
 */
#include "core/transfer/http/ParseUrl.h"

#include <gtest/gtest.h>

TEST(ParseUrl, Accepted)
{
    // Expected outputs for one accepted URL. A missing path becomes "/", a fragment is dropped and
    // a query is kept, the default port follows the scheme, and userinfo is stripped from the
    // server.
    const struct
    {
        const char* url;
        const char* server;
        const char* object;
        int port;
        bool secure;
    } cases[] = {
        {"http://example.com/files/test.bin", "example.com", "/files/test.bin", 80, false},
        {"HTTPS://Example.com", "Example.com", "/", 443, true},
        {"http://127.0.0.1:8080/a?b=c#frag", "127.0.0.1", "/a?b=c", 8080, false},
        {"https://host:8443/x", "host", "/x", 8443, true},
        {"http://user:pw@host/x", "host", "/x", 80, false},
        {"http://[::1]:81/x", "::1", "/x", 81, false},
        {"http://host?q", "host", "/?q", 80, false},
        // The host as curl reads it, where the transfer connects.
        {"http://h%41st/x", "hAst", "/x", 80, false},
    };
    for (const auto& c : cases) {
        std::string strServer, strObject;
        INTERNET_PORT nPort = 0;
        // Starts as the opposite of the expected flag, so the check passes only if ParseUrl
        // actually writes bSecure.
        bool bSecure = !c.secure;
        // ASSERT ends the test on the first refusal, since the outputs of a refused URL are not
        // meaningful.
        ASSERT_TRUE(ParseUrl(c.url, strServer, strObject, nPort, bSecure)) << c.url;
        EXPECT_EQ(strServer, c.server) << c.url;
        EXPECT_EQ(strObject, c.object) << c.url;
        EXPECT_EQ(nPort, c.port) << c.url;
        EXPECT_EQ(bSecure, c.secure) << c.url;
    }
}

TEST(ParseUrl, Rejected)
{
    // Refused: no scheme or an unknown one, no host, port 0, above 65535, non-numeric or empty, a
    // blank or CR LF in the URL, an unclosed bracket, and an IPv6 zone id.
    for (const char* url :
         {"", "example.com/x", "ftp://host/x", "http://", "http:///x", "http://host:0/",
          "http://host:65536/", "http://host:8o/", "http://host:/x", "http://ftp://host/x",
          "http://ho st/", "http://[::1/x", "http://host/a\r\nX-Injected: 1", "mailto://x",
          "http://[fe80::1%25eth0]/x"}) {
        std::string strServer, strObject;
        INTERNET_PORT nPort = 0;
        bool bSecure = false;
        EXPECT_FALSE(ParseUrl(url, strServer, strObject, nPort, bSecure)) << url;
    }
}

TEST(ParseUrl, ObjectFileName)
{
    const struct
    {
        const char* object;
        const char* name;
    } cases[] = {
        {"/files/setup.exe", "setup.exe"},
        {"/", "/"},
        {"/dir/", ""},
        {"x", "x"},
        {"a\\b.txt", "b.txt"},
        {"/a?x=/y", "y"},
    };
    // A lone "/" stays "/", a trailing slash gives an empty name, a backslash also separates, and
    // a slash inside the query still counts ("/a?x=/y" gives "y").
    for (const auto& c : cases)
        EXPECT_EQ(ObjectFileName(c.object), c.name) << c.object;
}
