// Links found on pages become fetchable addresses, as a browser resolves them.

#include "novel/AddressCompletion.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char *kPage = "http://127.0.0.1:8080/gbk/book/1/index.html?x=1";

struct LinkCase {
    std::string link; // UTF-8
    std::string page;
    std::string expected; // UTF-8; empty: not followed
    LinkProblem problem = LinkProblem::None;
};

TEST(ResolveLinkTest, LinksResolveAgainstTheirPage)
{
    const std::vector<LinkCase> cases = {
        // What the old completion got right stays.
        {"/book/1/2.html", kPage, "http://127.0.0.1:8080/book/1/2.html"},
        {"/book/1/2.html", "https://example.com", "https://example.com/book/1/2.html"},
        {"/a?u=http://x", "https://example.com/q", "https://example.com/a?u=http://x"},
        {"//cdn.example.com/a.html", kPage, "http://cdn.example.com/a.html"},
        {"//cdn.example.com/a.html", "https://example.com/", "https://cdn.example.com/a.html"},
        {"//cdn.example.com/a.html", "", "http://cdn.example.com/a.html"},
        {"www.example.com/book/1/", kPage, "http://www.example.com/book/1/"},
        {"www.qidian.com.cn/b/1.html", kPage, "http://www.qidian.com.cn/b/1.html"},
        {"http://example.com/x", kPage, "http://example.com/x"},
        {"https://example.com/x", kPage, "https://example.com/x"},
        {"http://example.com/a/../b?c=1", kPage, "http://example.com/a/../b?c=1"},
        // Hosts without a scheme: IP addresses, localhost, ports.
        {"127.0.0.1:18321/utf8/book/1/", kPage, "http://127.0.0.1:18321/utf8/book/1/"},
        {"localhost:18321/x.html", kPage, "http://localhost:18321/x.html"},
        {"www.example.com:8080/x", kPage, "http://www.example.com:8080/x"},
        {"example.org", kPage, "http://example.org"},
        // Page-relative, dot-segment, query-only links.
        {"14482860.html", kPage, "http://127.0.0.1:8080/gbk/book/1/14482860.html"},
        {"2.html", kPage, "http://127.0.0.1:8080/gbk/book/1/2.html"},
        {"./3.html", kPage, "http://127.0.0.1:8080/gbk/book/1/3.html"},
        {"../1/2.html", kPage, "http://127.0.0.1:8080/gbk/book/1/2.html"},
        {"../../2/", kPage, "http://127.0.0.1:8080/gbk/2/"},
        {"?page=2", kPage, "http://127.0.0.1:8080/gbk/book/1/index.html?page=2"},
        {"go.php?to=http%3A%2F%2Fx", kPage, "http://127.0.0.1:8080/gbk/book/1/go.php?to=http%3A%2F%2Fx"},
        {"read.php?id=7#top", "http://site.example.com/book/", "http://site.example.com/book/read.php?id=7"},
        // A fragment alone is the page itself, not its folder.
        {"#chapters", kPage, "http://127.0.0.1:8080/gbk/book/1/index.html?x=1"},
        {"#", "http://site.example.com/书/目录.html", "http://site.example.com/书/目录.html"},
        {" 5.html\n", kPage, "http://127.0.0.1:8080/gbk/book/1/5.html"},
        {"第1章.html", "http://site.example.com/书/", "http://site.example.com/书/第1章.html"},
        // A scheme in capitals is a scheme.
        {"HTTP://EXAMPLE.COM/x", kPage, "http://EXAMPLE.COM/x"},
        {"http:/example.com/x", kPage, "http://example.com/x"},
        {"https:///example.com/x", kPage, "https://example.com/x"},
        // Without a page, the old completion.
        {"/book/1/2.html", "", "http:///book/1/2.html"},
        {"2.html", "", "http://2.html"},
        // Not followed.
        {"javascript:void(0)", kPage, "", LinkProblem::OtherScheme},
        {"mailto:author@example.com", kPage, "", LinkProblem::OtherScheme},
        {"file:///etc/passwd", kPage, "", LinkProblem::OtherScheme},
        {"data:text/html,hi", kPage, "", LinkProblem::OtherScheme},
        {"", kPage, "", LinkProblem::Empty},
        {"  ", kPage, "", LinkProblem::Empty},
    };
    for (const LinkCase &c : cases) {
        const ResolvedLink resolved = ResolveLink(Utf8ToGbk(c.link), Utf8ToGbk(c.page));
        EXPECT_EQ(GbkToUtf8(resolved.address), c.expected) << c.link << " on " << c.page;
        EXPECT_EQ(resolved.problem, c.problem) << c.link;
        EXPECT_EQ(resolved.followable(), c.problem == LinkProblem::None) << c.link;
    }
}

TEST(ResolveLinkTest, AnUnfollowedLinkSaysWhy)
{
    const ResolvedLink script = ResolveLink("javascript:read(2)", kPage);
    EXPECT_EQ(script.ReasonEn(), "not followed: a javascript: link");
    EXPECT_EQ(script.ReasonZh(), "不能下载的链接（javascript:）");
    EXPECT_EQ(ResolveLink("", kPage).ReasonEn(), "empty link");
    EXPECT_EQ(ResolveLink("1.html", kPage).ReasonEn(), "");
}

TEST(ResolveLinkTest, AHostIsADottedNameWithARealTopLevelDomain)
{
    for (const char *host : {"www.example.com", "a.b.cn", "site.xyz", "127.0.0.1", "10.0.0.1:80", "localhost",
                             "LOCALHOST:8080", "book.example.co.uk:443"})
        EXPECT_TRUE(IsHostSegment(host)) << host;
    for (const char *notHost : {"14482860.html", "index.php", "a.htm", "chapter.txt", "300.1.1.1", "1.2.3",
                                "www.example.com:port", "example", "", ":80", "a..com"})
        EXPECT_FALSE(IsHostSegment(notHost)) << notHost;
}

} // namespace
