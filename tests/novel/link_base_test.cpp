// Links resolve as a browser resolves them: against the page's <base href>,
// else the address the page landed on after redirects, never against the
// address that was asked for when the site sent the program elsewhere.

#include "novel/AddressCompletion.h"
#include "novel/MultiSourceSearch.h"
#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "novel/SourceTest.h"
#include "support/RawServer.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

TEST(BaseHref, TheFirstBaseElementWithAnHrefAnywhereInThePage)
{
    struct Case {
        const char *name;
        std::string page;
        std::optional<std::string> href;
    };
    // Puts the base element past the first 70 KiB, so this case holds only if the whole page is
    // scanned.
    const std::string filler(70 * 1024, 'x');
    // The cases fix the scanner's rules: tag and attribute names match in any case; values may be
    // double-quoted, single-quoted or bare; comments hide tags and an unclosed one hides all that
    // follows; script and title content is text; only an element named exactly base counts; a ">"
    // inside a quoted value does not end a tag; entities in the value are decoded; an empty href
    // is found as ""; an unterminated tag still yields its value.
    const Case cases[] = {
        {"none", "<html><head><title>t</title></head><body><a href=\"1.html\">1</a></body></html>", std::nullopt},
        {"absolute", "<head><base href=\"http://cdn.site.com/b/\"></head>", "http://cdn.site.com/b/"},
        {"upper case, single quotes", "<HEAD><BASE HREF='/books/'></HEAD>", "/books/"},
        {"mixed case, line break before the attribute", "<BaSe\n  hReF=\"/mixed/\">", "/mixed/"},
        {"unquoted", "<base href=../x/ >", "../x/"},
        {"self-closing", "<base href=\"/closed/\"/>", "/closed/"},
        {"a base without href is passed over", "<base target=\"_blank\"><base href=\"/second/\">", "/second/"},
        {"the first one counts", "<base href=\"/first/\"><base href=\"/second/\">", "/first/"},
        {"the first href of a base counts", "<base href=\"/one/\" href=\"/two/\">", "/one/"},
        {"in a comment it is no element", "<!-- <base href=\"/commented/\"> --><base href=\"/real/\">", "/real/"},
        {"an unclosed comment hides the rest", "<!-- <base href=\"/hidden/\">", std::nullopt},
        {"in a script it is text", "<script>var s = '<base href=\"/in-script/\">';</SCRIPT><p>", std::nullopt},
        {"after a script it counts", "<script>if (a<b) x();</script><base href=\"/after/\">", "/after/"},
        {"in a title it is text", "<title><base href=\"/t/\"></title>", std::nullopt},
        {"basefont is another element", "<basefont href=\"/no/\">", std::nullopt},
        {"a > inside an earlier attribute value", "<a title=\"x>y<base href='/fake/'>\" href=\"/a\"><base href=\"/b/\">",
         "/b/"},
        {"far down a large page", "<html><body>" + filler + "<base href=\"/late/\"></body>", "/late/"},
        {"entities in the value", "<base href=\"/q?a=1&amp;b=2\">", "/q?a=1&b=2"},
        {"an empty href", "<base href=\"\">", ""},
        {"a lone < at the end", "text <", std::nullopt},
        {"an unterminated tag", "<base href=\"/open", "/open"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BaseHref(c.page), c.href) << c.name;
}

TEST(LinkBase, TheBaseResolvedAgainstThePageElseThePage)
{
    // The page address ends in a slash, so relative bases resolve inside "/book/1/".
    const std::string page = "http://www.site.com/book/1/";
    struct Case {
        const char *name;
        std::string html;
        std::string base;
    };
    // "../../archive/1/" climbs from /book/1/ to /book/ and then to /, giving /archive/1/; a
    // protocol-relative base takes the page's http scheme; a javascript: base and an empty one
    // both fall back to the page address.
    const Case cases[] = {
        {"no base", "<p>", page},
        {"absolute", "<base href=\"https://mirror.site.com/b/1/\">", "https://mirror.site.com/b/1/"},
        {"relative", "<base href=\"../../archive/1/\">", "http://www.site.com/archive/1/"},
        {"site-relative", "<base href=\"/b/\">", "http://www.site.com/b/"},
        {"protocol-relative", "<base href=\"//cdn.site.com/x/\">", "http://cdn.site.com/x/"},
        {"a javascript: base is ignored", "<base href=\"javascript:void(0)\">", page},
        {"an empty base is the page", "<base href=\"\">", page},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LinkBase(c.html, page), c.base) << c.name;
}

// Cuts at the first '?', so "/list.php?book=1?7" routes as "/list.php" and any query the fetcher
// adds cannot change the routing.
std::string PathOf(const std::string &target) { return target.substr(0, target.find('?')); }

// A site that redirects as real ones do: a search for a title lands on a
// list elsewhere, a work page "/book/1" moves to "/book/1/", and every link
// on the pages is page-relative.
class RedirectingSite
{
  public:
    // Routes by path alone: the search prefix answers 302 to "/hits/", "/book/1" answers 301 to
    // "/book/1/", the listed pages answer 200, and anything else is a 404 naming the path.
    RedirectingSite()
        : m_server([](const ReceivedRequest &request, RawConnection &peer) {
              const std::string path = PathOf(request.target);
              // Sends a 200 whose body is declared as UTF-8 HTML.
              auto page = [&peer](const std::string &body) {
                  peer.Send(RawServer::Response("HTTP/1.1 200 OK", body, {"Content-Type: text/html; charset=utf-8"}));
              };
              // Any keyword after the prefix leads to the same redirect.
              if (path.starts_with("/find/by/name/")) // the keyword, percent-encoded
                  peer.Send(RawServer::Response("HTTP/1.1 302 Found", "", {"Location: /hits/"}));
              else if (path == "/hits/")
                  page("<ul><li><a href=\"../book/1\">Star Sea</a><img src=\"covers/1.png\"></li>"
                       "<li><a href=\"javascript:void(0)\">Gone</a><img src=\"covers/2.png\"></li></ul>");
              else if (path == "/book/1")
                  peer.Send(RawServer::Response("HTTP/1.1 301 Moved Permanently", "", {"Location: /book/1/"}));
              else if (path == "/book/1/")
                  page("<p class=\"data\">a long voyage</p><a class=\"toc\" href=\"toc.html\">contents</a>");
              else if (path == "/book/1/toc.html")
                  page("<a class=\"ch\" href=\"1.html\">Chapter 1</a><a class=\"ch\" href=\"2.html\">Chapter 2</a>");
              else if (path == "/book/1/1.html")
                  page("<div id=\"content\">the first chapter</div>");
              else
                  peer.Send(RawServer::Response("HTTP/1.1 404 Not Found", "no such page " + path));
          })
    {
    }

    bool Started() const { return m_server.Started(); }
    std::string Url(const std::string &path) const { return m_server.Url(path); }

    // Every pattern's first capture is a link exactly as written on the page, so each expectation
    // below shows which address it was resolved against.
    ActiveSource Source() const
    {
        ActiveSource source;
        source.name = "redirecting";
        source.searchAddress = Url("/find/by/name/");
        source.searchList = "<li><a href=\"([^\"]*)\">([^<]*)</a>";
        source.workData = "<p class=\"data\">([^<]*)</p>";
        source.workPicture = "<img src=\"([^\"]*)\">";
        source.tableOfContents = "<a class=\"toc\" href=\"([^\"]*)\">";
        source.chapterLink = "<a class=\"ch\" href=\"([^\"]*)\">([^<]*)</a>";
        source.chapterContent = "<div id=\"content\">([^<]*)</div>";
        return source;
    }

  private:
    RawServer m_server;
};

// Every walk repeats over all three fetch modes, so redirects must be followed and recorded the
// same way in each.
const FetchMode kModes[] = {FetchMode::SingleRead, FetchMode::Http10, FetchMode::Browser};

// Keyword form and transcoding stay fixed, so only the mode varies between runs.
FetchChoices ChoicesFor(FetchMode mode) { return {KeywordForm::Utf8, mode, Transcoding::Auto}; }

TEST(RedirectedPages, TheWholeWalkFollowsWhereEachPageLanded)
{
    RedirectingSite site;
    ASSERT_TRUE(site.Started());
    const ActiveSource source = site.Source();
    for (const FetchMode mode : kModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        NovelFetcher fetcher;
        const SearchOutcome search = FetchSearchPage(fetcher, source, "star", ChoicesFor(mode));
        // The report records where the search landed after the 302, not the address asked for.
        EXPECT_EQ(search.report.finalAddress, site.Url("/hits/"));
        ASSERT_EQ(search.rows.size(), 2u);
        // Against the address asked for, "../book/1" would be /find/by/book/1.
        EXPECT_EQ(search.rows[0].address, site.Url("/book/1"));
        EXPECT_EQ(search.rows[1].address, "javascript:void(0)"); // not followed: kept as written
        // Covers resolve against "/hits/", giving "/hits/covers/1.png" and "/hits/covers/2.png";
        // the javascript row's cover still resolves.
        EXPECT_EQ(search.covers, (std::vector<std::string>{site.Url("/hits/covers/1.png"), site.Url("/hits/covers/2.png")}));

        const WorkOutcome work = LoadWork(fetcher, source, search.rows[0].address, ChoicesFor(mode));
        // The work keeps the address asked for, while its report keeps where the 301 led.
        EXPECT_EQ(work.address, site.Url("/book/1"));
        EXPECT_EQ(work.report.finalAddress, site.Url("/book/1/"));
        EXPECT_EQ(work.data, "a long voyage");
        // Against "/book/1" the link would be "/book/toc.html".
        EXPECT_EQ(work.tableOfContentsAddress, site.Url("/book/1/toc.html"));
        ASSERT_EQ(work.chapters.size(), 2u);
        // Chapter links resolve against the contents page "/book/1/toc.html", so "1.html" becomes
        // "/book/1/1.html".
        EXPECT_EQ(work.chapters[0].address, site.Url("/book/1/1.html"));
        // Chapter 2 is listed but has no page on the site; only chapter 1 is read.
        EXPECT_EQ(work.chapters[1].address, site.Url("/book/1/2.html"));
        EXPECT_EQ(ReadChapter(fetcher, source, work.chapters[0].address), "the first chapter");

        // The source test walks four stages: search, work page, contents and the first chapter.
        const SourceTestOutcome test = TestSource(fetcher, source, "star", ChoicesFor(mode));
        EXPECT_TRUE(test.passed()) << (test.stages.empty() ? "" : test.stages.back().problemEn);
        ASSERT_EQ(test.stages.size(), 4u);
        // Only the search and work stages were redirected; the contents stage was reached
        // directly.
        EXPECT_TRUE(Redirected(test.stages[0].report));
        EXPECT_EQ(test.stages[1].report.finalAddress, site.Url("/book/1/"));
        EXPECT_FALSE(Redirected(test.stages[2].report));
        EXPECT_EQ(test.stages[3].address, site.Url("/book/1/1.html"));
    }
}

TEST(RedirectedPages, ASearchAcrossSourcesResolvesRowsWhereTheSearchLanded)
{
    RedirectingSite site;
    ASSERT_TRUE(site.Started());
    // One source with id "1", HTTP/1.0 fetching and default options; its rows must resolve as the
    // single-source walk does.
    const std::vector<SourceSearchResult> results =
        MultiSourceSearch::Run({SearchSource{"1", site.Source(), ChoicesFor(FetchMode::Http10)}}, "star", {});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].status, SourceSearchStatus::Rows) << results[0].reasonEn;
    ASSERT_EQ(results[0].rows.size(), 2u);
    EXPECT_EQ(results[0].rows[0].address, site.Url("/book/1"));
    EXPECT_EQ(results[0].rows[1].address, "javascript:void(0)");
    EXPECT_EQ(results[0].covers[0], site.Url("/hits/covers/1.png"));
}

TEST(UnredirectedPages, LinksResolveAgainstThePageNotTheFetchsCacheNumber)
{
    // The page fetch asks for "/list.php?book=1?N"; the page's address stays
    // "/list.php?book=1".
    RawServer server([](const ReceivedRequest &request, RawConnection &peer) {
        const std::string path = PathOf(request.target);
        // Three links: one query-only, one fragment-only and one page-relative.
        std::string body = "<a id=\"query\" href=\"?page=2\"></a><a id=\"fragment\" href=\"#chapters\"></a>"
                           "<a id=\"relative\" href=\"toc.html\"></a>";
        // Only "/based.php" carries a site-relative base, which then takes the place of the page
        // address.
        if (path == "/based.php")
            body = "<head><base href=\"/archive/1/\"></head>" + body;
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", body));
    });
    ASSERT_TRUE(server.Started());
    struct Case {
        const char *page;
        const char *link;
        const char *expected;
    };
    // "?page=2" keeps the page's path and replaces its query; "#chapters" gives the page itself
    // without the fragment; "toc.html" replaces the last segment "list.php"; under the base
    // "/archive/1/" the same links give "/archive/1/toc.html" and "/archive/1/?page=2".
    const Case cases[] = {
        {"/list.php?book=1", "query", "/list.php?page=2"},
        {"/list.php?book=1", "fragment", "/list.php?book=1"}, // the page itself, not its folder
        {"/list.php?book=1", "relative", "/toc.html"},
        {"/based.php?book=1", "relative", "/archive/1/toc.html"},
        {"/based.php?book=1", "query", "/archive/1/?page=2"},
    };
    for (const FetchMode mode : kModes) {
        for (const Case &c : cases) {
            ActiveSource source;
            // Only the contents pattern is set, and it picks one link by its id.
            source.tableOfContents = std::string("id=\"") + c.link + "\" href=\"([^\"]*)\"";
            NovelFetcher fetcher;
            const std::string address = server.Url(c.page);
            const WorkPageOutcome work = FetchWorkPage(fetcher, source, address, ChoicesFor(mode));
            // The final address equals the one asked for, with nothing the fetcher appended.
            EXPECT_EQ(work.report.finalAddress, address) << static_cast<int>(mode);
            EXPECT_EQ(work.tableOfContentsAddress, server.Url(c.expected))
                << static_cast<int>(mode) << " " << c.page << " " << c.link;
        }
    }
}

} // namespace
