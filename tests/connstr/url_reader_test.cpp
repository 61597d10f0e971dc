#include "database/connstr/url_reader.h"

#include <gtest/gtest.h>

namespace dw {
namespace {

TEST(UrlReader, SplitsUserInfoHostPathAndQuery) {
    auto url = parseConnectionUrl("oracle://scott:p@ss:w%40rd+1%25@db.example:1521//orcl/?a=1&b#frag");
    ASSERT_TRUE(url.ok()) << url.error().text;
    EXPECT_TRUE(url->hasUserInfo);
    EXPECT_EQ(url->userName, "scott");
    EXPECT_EQ(url->password, "p@ss:w@rd+1%");  // split at the last "@" and the first ":"; "+" kept
    EXPECT_EQ(url->hostPort, "db.example:1521");
    EXPECT_EQ(url->path, "//orcl/");
    EXPECT_EQ(url->rawQuery, "a=1&b");
}

TEST(UrlReader, ReadsTheAuthorityWithoutSchemeAndBracketedHosts) {
    auto noScheme = parseConnectionUrl("//u@[fe80::1%25eth0]:1522/svc");
    ASSERT_TRUE(noScheme.ok()) << noScheme.error().text;
    EXPECT_EQ(noScheme->userName, "u");
    EXPECT_TRUE(noScheme->password.empty());
    EXPECT_EQ(noScheme->hostPort, "[fe80::1%eth0]:1522");

    // "scheme:opaque" and a bare path have no authority.
    for (const char* text : {"oracle:scott/tiger@db:1521/orcl", "scott/tiger@db:1521/orcl"}) {
        auto url = parseConnectionUrl(text);
        ASSERT_TRUE(url.ok()) << text;
        EXPECT_FALSE(url->hasAuthority) << text;
        EXPECT_TRUE(url->hostPort.empty()) << text;
    }
}

TEST(UrlReader, FaultTextsQuoteTheMaskedString) {
    struct Case {
        std::string dsn;
        std::string text;
    };
    const Case cases[] = {
        {":oracle//db:1/x", R"(parse ":oracle//db:1/x": missing protocol scheme)"},
        {"oracle://u:p@db:1521/o\x01rcl",
         R"(parse "oracle://u:xxxxx@db:1521/o\x01rcl": net/url: invalid control character in URL)"},
        {"oracle://u:p@db:1521/o%zzrcl", R"(parse "oracle://u:xxxxx@db:1521/o%zzrcl": invalid URL escape "%zz")"},
        {"oracle://u:p@db:1521/orcl%", R"(parse "oracle://u:xxxxx@db:1521/orcl%": invalid URL escape "%")"},
        {"oracle://u:p@d b:1521/orcl", R"(parse "oracle://u:xxxxx@d b:1521/orcl": invalid character " " in host name)"},
        {"oracle://u:p@db%2F:1521/orcl", R"(parse "oracle://u:xxxxx@db%2F:1521/orcl": invalid URL escape "%2F")"},
        {"oracle://u:p@db:15x1/orcl", R"(parse "oracle://u:xxxxx@db:15x1/orcl": invalid port ":15x1" after host)"},
        {"oracle://u:p@[::1:1521/orcl", R"(parse "oracle://u:xxxxx@[::1:1521/orcl": missing ']' in host)"},
        {"oracle://u:p@[::1]x/orcl", R"(parse "oracle://u:xxxxx@[::1]x/orcl": invalid port "x" after host)"},
        {"1db:1521/orcl", R"(parse "1db:1521/orcl": first path segment in URL cannot contain colon)"},
        {"oracle://sc ott:pw@db:1521/orcl", R"(parse "oracle://sc ott:xxxxx@db:1521/orcl": net/url: invalid userinfo)"},
        {"oracle://scott:pä@db:1521/orcl", R"(parse "oracle://scott:xxxxx@db:1521/orcl": net/url: invalid userinfo)"},
        // The "#" part is cut off but still checked, and then shown.
        {"oracle://u:p@db:1521/orcl#%zz", R"(parse "oracle://u:xxxxx@db:1521/orcl#%zz": invalid URL escape "%zz")"},
        // Quotes, backslashes, invalid UTF-8 and non-printable characters are escaped.
        {"oracle://u@db:1521/\"\\\xff\xc2\xa0é%g", R"(parse "oracle://u@db:1521/\"\\\xff\u00a0é%g": invalid URL escape "%g")"},
    };
    for (const Case& c : cases) {
        auto url = parseConnectionUrl(c.dsn);
        ASSERT_FALSE(url.ok()) << c.dsn;
        EXPECT_EQ(url.error().kind, ErrorKind::ConnectionString);
        EXPECT_EQ(url.error().text, c.text) << c.dsn;
    }
}

// A fault inside the password must show neither the password nor the bad escape's neighbours.
TEST(UrlReader, FaultInsidePasswordShowsOnlyTheMask) {
    struct Case {
        std::string dsn;
        std::string text;
    };
    const Case cases[] = {
        {"oracle://scott:ti%ger@db:1521/orcl", R"(parse "oracle://scott:xxxxx@db:1521/orcl": invalid URL escape "xxxxx")"},
        {"oracle://scott:ti%@db:1521/orcl", R"(parse "oracle://scott:xxxxx@db:1521/orcl": invalid URL escape "xxxxx")"},
        // An unescaped "/" or "#" in the password ends the authority early; still nothing shows.
        {"oracle://scott:se/cret@db:1521/orcl", R"(parse "oracle://scott:xxxxx@db:1521/orcl": invalid port "xxxxx" after host)"},
        {"oracle://scott:se#cret@db:1521/orcl", R"(parse "oracle://scott:xxxxx": invalid port "xxxxx" after host)"},
        // Secret option values are masked as well.
        {"oracle://u@db:1521/o%zz?WALLET+PASSWORD=w4llet&os%20hash=beef&sid=x",
         R"(parse "oracle://u@db:1521/o%zz?WALLET+PASSWORD=xxxxx&os%20hash=xxxxx&sid=x": invalid URL escape "%zz")"},
    };
    for (const Case& c : cases) {
        auto url = parseConnectionUrl(c.dsn);
        ASSERT_FALSE(url.ok()) << c.dsn;
        EXPECT_EQ(url.error().text, c.text) << c.dsn;
    }
}

TEST(UrlReader, QueryParametersSkipBadOnesAndDecodePlus) {
    auto parameters = parseQueryParameters("a=1&&b&c=x+y%20z&bad=%zz&%zz=1&semi=1;2&d=e=f&a=2");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "1"}, {"b", ""}, {"c", "x y z"}, {"d", "e=f"}, {"a", "2"}};
    EXPECT_EQ(parameters, expected);
}

}  // namespace
}  // namespace dw
