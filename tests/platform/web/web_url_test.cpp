/*
 * Checks the URL helpers as plain text functions: splitting a URL into parts, resolving a
 * reference against a page's URL, naming an origin's storage, and turning file paths into file
 * URLs and back. The tests share no state and need no run loop or web view. Resolution is a table
 * in which each row runs as its own test against one fixed base, and PrintTo labels a row by its
 * reference.
 */
#include "platform/web/web_url.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace platform::web;

namespace {

TEST(WebURL, ReadsTheParts) {
    URLParts parts = parseURL("http://user@host:8080/a/b.html?x=1&y#frag");
    EXPECT_EQ(parts.scheme, "http");
    EXPECT_EQ(parts.authority, "user@host:8080");
    EXPECT_EQ(parts.path, "/a/b.html");
    EXPECT_EQ(parts.query, "x=1&y");
    EXPECT_EQ(parts.fragment, "frag");
    EXPECT_EQ(parts.text(), "http://user@host:8080/a/b.html?x=1&y#frag");

    // Without "//" after the scheme the authority is absent, not empty, and everything after the
    // first colon is path. The second colon of a page command therefore survives.
    parts = parseURL("iosapp:readapp:7x");
    EXPECT_EQ(parts.scheme, "iosapp");
    EXPECT_FALSE(parts.authority);
    EXPECT_EQ(parts.path, "readapp:7x");
    EXPECT_EQ(parts.text(), "iosapp:readapp:7x");

    EXPECT_EQ(urlScheme("KestrelJSBridge://oauth/login?"), "kestreljsbridge");
    EXPECT_EQ(urlScheme("js/lib.js"), "");
    EXPECT_EQ(urlScheme("a/b:c"), "");  // a slash before the colon: a relative path
    EXPECT_EQ(urlScheme("1abc:x"), "");
}

struct ResolveCase {
    const char* reference;
    const char* resolved;
};
void PrintTo(const ResolveCase& c, std::ostream* out) { *out << '"' << c.reference << '"'; }

class WebURLResolve : public testing::TestWithParam<ResolveCase> {};

TEST_P(WebURLResolve, FollowsTheGenericRules) {
    // The base has three folders below the root, so "../../../../up.js" climbs once too often and
    // the extra step is dropped. An empty reference keeps the base's query but loses its fragment.
    EXPECT_EQ(resolveURL("file:///app/bundle/pages/index.html?q#f", GetParam().reference), GetParam().resolved)
        << GetParam().reference;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebURLResolve,
    testing::Values(ResolveCase{"js/lib.js", "file:///app/bundle/pages/js/lib.js"},
                    ResolveCase{"./lib.js", "file:///app/bundle/pages/lib.js"},
                    ResolveCase{"../shared/x.js", "file:///app/bundle/shared/x.js"},
                    ResolveCase{"../../../../up.js", "file:///up.js"},
                    ResolveCase{"/root.js", "file:///root.js"},
                    ResolveCase{"//host/x.js", "file://host/x.js"},
                    ResolveCase{"?other", "file:///app/bundle/pages/index.html?other"},
                    ResolveCase{"#top", "file:///app/bundle/pages/index.html?q#top"},
                    ResolveCase{"", "file:///app/bundle/pages/index.html?q"},
                    ResolveCase{"a/./b/../c/", "file:///app/bundle/pages/a/c/"},
                    ResolveCase{"iosapp:next:right", "iosapp:next:right"},
                    ResolveCase{"HTTP://Example.COM/../x", "HTTP://Example.COM/../x"}));

TEST(WebURL, OriginsNameTheirStorage) {
    EXPECT_EQ(originIdentifier("http://Plaza.Example.com/a?b"), "http_plaza.example.com_0");
    EXPECT_EQ(originIdentifier("http://plaza.example.com:80/"), "http_plaza.example.com_0");
    EXPECT_EQ(originIdentifier("https://plaza.example.com:443/"), "https_plaza.example.com_0");
    EXPECT_EQ(originIdentifier("https://user:pw@plaza.example.com:8443/"), "https_plaza.example.com_8443");
    // Each bracket and colon of the host becomes an underscore: "[::1]" turns into "___1_",
    // between the separators before and after it.
    EXPECT_EQ(originIdentifier("http://[::1]:8080/"), "http____1__8080");
    EXPECT_EQ(originIdentifier("file:///any/where.html"), "file__0");
    EXPECT_EQ(originIdentifier("about:blank"), "");
    EXPECT_EQ(originIdentifier("iosapp:next"), "");
    EXPECT_EQ(originIdentifier("http:///nohost"), "");
    EXPECT_EQ(urlHost("https://user@Host.Example:1/x"), "host.example");
}

TEST(WebURL, FileURLsAndPaths) {
    // The percent sign has to be escaped along with the space, or "c%d" would read as a broken
    // escape on the way back.
    EXPECT_EQ(fileURLFromPath("/tmp/a b/c%d.html"), "file:///tmp/a%20b/c%25d.html");
    EXPECT_EQ(filePathFromURL("file:///tmp/a%20b/c%25d.html?x#y"), std::filesystem::path("/tmp/a b/c%d.html"));
    EXPECT_EQ(filePathFromURL("file://localhost/tmp/x"), std::filesystem::path("/tmp/x"));
    EXPECT_EQ(filePathFromURL("FILE:///tmp/x"), std::filesystem::path("/tmp/x"));
    EXPECT_EQ(filePathFromURL("file://otherhost/tmp/x"), std::nullopt);
    EXPECT_EQ(filePathFromURL("http://host/tmp/x"), std::nullopt);
    EXPECT_EQ(filePathFromURL("file:relative"), std::nullopt);
    EXPECT_EQ(filePathFromURL("file:///bad%zz"), std::nullopt);
    EXPECT_EQ(withoutFragment("a.html?x#y#z"), "a.html?x");
}

}  // namespace
