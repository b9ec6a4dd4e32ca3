// Links of a page joined to its address by hand give what libcurl's URL API
// gives, for every page and link shape, and the common shapes really take
// the hand-written way.

#include "fetch/LinkJoin.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Besides ordinary pages, the list holds addresses libcurl refuses (empty, no scheme, plain words)
// and odd ones such as IPv6 hosts, user info, fragments, mixed case and raw spaces. Every page is
// tried with every random link.
const std::vector<std::string> kPages = {
    "http://site.example.com",
    "http://site.example.com/",
    "http://site.example.com/book/1/index.html",
    "http://site.example.com/book/1/",
    "http://site.example.com/index.html?id=1",
    "http://site.example.com?id=2380",
    "https://site.example.com:8443/a/b.php?dir=/x/y&z=1",
    "http://127.0.0.1:8080/gbk/book/1/index.html?x=1",
    "HTTP://Site.Example.COM/A/../B/./c.html",
    "http://site.example.com:80/a/",
    "http://[::1]:8080/a/b",
    "http://user:pw@site.example.com/a/",
    "http://site.example.com/a/b#frag/x",
    "http://site.example.com/a/b?q#f",
    "http://site.example.com/%7Euser/x.html",
    "http://site.example.com/\xe4\xb9\xa6/\xe7\x9b\xae\xe5\xbd\x95.html", // 书/目录.html in UTF-8
    "http://site.example.com/a b/c.html",
    "http://site.example.com/a\\b/c.html",
    "http://site.example.com/a/b?",
    "http://site.example.com/a//b/",
    "ftp://site.example.com/a/",
    "site.example.com/a/",
    "",
    "not an address",
};

// Pieces links are made of: every shape a table of contents uses, and the
// ones the hand-written join has to leave to libcurl.
const std::vector<std::string> kStarts = {
    "", "/", "//", "./", "../", "../../", "../../../../", "?", "#", ".", "..", ".//", "./../", "///", "\\", "/./",
};
// Hosts are used only right after a "//" start, so numeric, malformed, empty and port-bearing
// forms all reach the network-path case.
const std::vector<std::string> kHosts = {
    "cdn.site.com", "CDN.Site.com", "cdn.site.com:8080", "cdn.site.com:080", "cdn.site.com:", "cdn.site.com:99999",
    "cdn.site.com:80", "127.1", "0x7f.0.0.1", "abc.def", "user@cdn.com", "[::1]", "xn--fiq.com", "a_b.com",
    "-bad.com", ".lead.com", "trail.com.", "h%41.com", "\xe4\xb9\xa6.com", "",
};
// Segments mix the plain names a table of contents uses with dot segments, bad percent escapes,
// raw bytes beyond ASCII, and control and reserved characters.
const std::vector<std::string> kSegments = {
    "a", "b.html", "14482860.html", "book", ".", "..", "", "%E7%AC%AC", "%zz", "%", "a b", "A", "x\\y",
    "\xe7\xac\xac", "\xb5\xda\x31", "a:b", "@", "[x]", "~u", "'\"<>`{|}^", "%2e", "%2e%2e", "&amp;", ";p=1",
    "\t", "\x7f", "c=d", "+",
};
// "/" is listed three times, so three of every eight separators are slashes and path-like links
// stay common.
const std::vector<std::string> kSeparators = {"/", "/", "/", "?", "#", "&", "=", "//"};

// A link is a start, then a host when the start is exactly "//", then zero to four segments. For
// example, start "../" with two pieces gives "../" + "book" + "/" + "b.html".
std::string MakeLink(std::mt19937 &random)
{
    const auto pick = [&random](const std::vector<std::string> &from) {
        // Indexes are drawn from 0 to size − 1 inclusive, so each list must be non-empty.
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    std::string link = pick(kStarts);
    if (link == "//")
        link += pick(kHosts);
    const int pieces = std::uniform_int_distribution<int>(0, 4)(random);
    for (int i = 0; i < pieces; ++i) {
        // A separator goes before every piece but the first, and before the first too when the
        // link began with "//". A host is therefore never glued directly to a segment.
        if (i > 0 || link.starts_with("//"))
            link += pick(kSeparators);
        link += pick(kSegments);
    }
    return link;
}

// The shape of a link, for telling which shapes went by hand.
std::string ShapeOf(const std::string &link)
{
    // "//" is tried before "/", so "//cdn" and "///" count as "//". Links such as "", ".", ".." or
    // "\\" fall through to "name".
    for (const char *start : {"//", "../", "./", "/", "?", "#"}) {
        if (link.starts_with(start))
            return start;
    }
    return "name";
}

TEST(LinkJoinTest, JoinsAsTheUrlApiDoes)
{
    // The fixed seed gives the same links on every run, so a failure can be reproduced.
    std::mt19937 random(20261213);
    std::map<std::string, int> byHand;
    for (const std::string &pageAddress : kPages) {
        const LinkJoin page(pageAddress);
        for (int i = 0; i < 3000; ++i) {
            const std::string link = MakeLink(random);
            // The URL API join is the reference. The hand-written join may decline with nullopt,
            // but whenever it answers it must agree.
            const std::optional<std::string> expected = page.JoinWithUrlApi(link);
            const std::optional<std::string> fast = page.JoinByHand(link);
            if (fast) {
                ++byHand[ShapeOf(link)];
                EXPECT_EQ(fast, expected) << "page " << pageAddress << ", link " << link;
            }
            // Join must always match the reference, whichever way it takes. ASSERT stops at the
            // first mismatch rather than flooding the output.
            ASSERT_EQ(page.Join(link), expected) << "page " << pageAddress << ", link " << link;
        }
    }
    // Across all pages, each shape must have been answered by hand at least once, so the
    // hand-written way is exercised for every shape.
    for (const char *shape : {"//", "../", "./", "/", "?", "#", "name"})
        EXPECT_GT(byHand[shape], 0) << "no link shaped " << shape << " went by hand";
}

// One fixed join to check. byHand says whether JoinByHand is expected to answer on its own.
struct JoinCase {
    std::string page;
    std::string link;
    std::string expected; // empty: refused
    bool byHand;
};

TEST(LinkJoinTest, CommonShapesGoByHand)
{
    const std::string page = "http://127.0.0.1:8080/gbk/book/1/index.html?x=1";
    // Worked cases: "../../../../../x" climbs past the root and stays at "/x". "?page=2#top" keeps
    // the page path, takes the new query and drops the fragment. "//cdn.site.com" takes the page's
    // scheme and gains a "/" path.
    const std::vector<JoinCase> cases = {
        {page, "14482860.html", "http://127.0.0.1:8080/gbk/book/1/14482860.html", true},
        {page, "./3.html", "http://127.0.0.1:8080/gbk/book/1/3.html", true},
        {page, "../../2/", "http://127.0.0.1:8080/gbk/2/", true},
        {page, "../../../../../x", "http://127.0.0.1:8080/x", true},
        {page, "/book/1/2.html", "http://127.0.0.1:8080/book/1/2.html", true},
        {page, "?page=2#top", "http://127.0.0.1:8080/gbk/book/1/index.html?page=2", true},
        {page, "//cdn.site.com/a.html", "http://cdn.site.com/a.html", true},
        {page, "//cdn.site.com", "http://cdn.site.com/", true},
        {page, "go.php?to=http://x/y", "http://127.0.0.1:8080/gbk/book/1/go.php?to=http://x/y", true},
        {"https://site.example.com", "a.html", "https://site.example.com/a.html", true},
        // Left to libcurl: a dot segment in the middle, a space, a byte
        // beyond ASCII, a number for a host.
        {page, "a/../b.html", "http://127.0.0.1:8080/gbk/book/1/b.html", false},
        {page, "a b.html", "http://127.0.0.1:8080/gbk/book/1/a%20b.html", false},
        {page, "\xe7\xac\xac.html", "http://127.0.0.1:8080/gbk/book/1/%e7%ac%ac.html", false},
        {page, "//127.1/x", "http://127.0.0.1/x", false},
    };
    for (const JoinCase &c : cases) {
        const LinkJoin join(c.page);
        EXPECT_EQ(join.JoinByHand(c.link).has_value(), c.byHand) << c.link;
        // value_or("") turns a refusal into the empty string that expected uses for "refused".
        EXPECT_EQ(join.Join(c.link).value_or(""), c.expected) << c.link;
    }
}

TEST(LinkJoinTest, APageLibcurlRefusesJoinsNothing)
{
    // For each address that libcurl refuses, valid() is false and Join refuses any link.
    for (const char *address : {"", "not an address", "http://", "http://a b/\x01"}) {
        const LinkJoin page(address);
        EXPECT_FALSE(page.valid()) << address;
        EXPECT_EQ(page.Join("a.html"), std::nullopt) << address;
    }
}

} // namespace
