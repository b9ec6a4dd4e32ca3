// The workflow steps on pages already fetched: the search address, the
// judgement of a search page, result rows and covers, work data, the chapter
// rows and a chapter's text.

#include "novel/ChapterDownload.h"
#include "novel/ChapterText.h"
#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "novel/WorkDetails.h"
#include "novel/WorkSearch.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Turns UTF-8 literals into the code-page bytes the workflow functions take and return.
std::string G(const char *utf8)
{
    return Utf8ToGbk(utf8);
}

TEST(BuildSearchAddress, AppendsTheKeywordInTheChosenForm)
{
    // The keyword is appended straight after the base. In the Utf8 form every byte is
    // percent-encoded, even letters: "abc" gives %61%62%63. In the Escape form ASCII stays as it
    // is and each other character becomes %u and its four-hex-digit code point: 星 gives %u661F,
    // while Utf8 gives its three bytes %E6%98%9F. An empty keyword leaves the base unchanged in
    // both forms.
    const std::string base = "http://example.com/s.php?q=";
    EXPECT_EQ(BuildSearchAddress(base, "abc", KeywordForm::Utf8), base + "%61%62%63");
    EXPECT_EQ(BuildSearchAddress(base, "abc", KeywordForm::Escape), base + "abc");
    EXPECT_EQ(BuildSearchAddress(base, G("星"), KeywordForm::Utf8), base + "%E6%98%9F");
    EXPECT_EQ(BuildSearchAddress(base, G("星"), KeywordForm::Escape), base + "%u661F");
    EXPECT_EQ(BuildSearchAddress(base, "", KeywordForm::Utf8), base);
    EXPECT_EQ(BuildSearchAddress(base, "", KeywordForm::Escape), base);
}

TEST(JudgeSearchPage, RecognisesTheEmptyAnswers)
{
    const struct {
        std::string page;
        // Only an empty page is EmptyPage; a page of 1000 spaces is Ok. 暂无数据 means NoData even
        // after result items. A count of 0 is NoneFound, while 10 is Ok. 暂无 on its own is not
        // enough.
        SearchVerdict verdict;
    } cases[] = {
        {"", SearchVerdict::EmptyPage},
        {G("<p>暂无数据</p>"), SearchVerdict::NoData},
        {G("<li>a</li><li>b</li><p>暂无数据</p>"), SearchVerdict::NoData},
        {G("共搜索到0部"), SearchVerdict::NoneFound},
        {G("共搜索到10部"), SearchVerdict::Ok},
        {std::string(1000, ' '), SearchVerdict::Ok},
        {G("暂无"), SearchVerdict::Ok},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JudgeSearchPage(c.page), c.verdict) << GbkToUtf8(c.page);
    // NoData and NoneFound share one message, and Ok has none.
    EXPECT_EQ(GbkToUtf8(SearchVerdictMessage(SearchVerdict::EmptyPage)), "请检查取名码模式或编码模式是否正确");
    EXPECT_EQ(GbkToUtf8(SearchVerdictMessage(SearchVerdict::NoData)), "暂不数据，请换其他的采集源");
    EXPECT_EQ(GbkToUtf8(SearchVerdictMessage(SearchVerdict::NoneFound)), "暂不数据，请换其他的采集源");
    EXPECT_EQ(SearchVerdictMessage(SearchVerdict::Ok), "");
}

// Links in three forms: absolute, from the root, and with no scheme. Names carry inline tags and
// an entity, the third item has no cover, and one cover lies outside the list, so covers outnumber
// rows.
const std::string kSearchPage = G(R"(<ul>
<li><img class="cover" src="http://x/1.png"><a class="name" href="http://x/book/1/">星辰<em>之海</em></a></li>
<li><img class="cover" src="/2.jpg"><a class="name" href="/book/2/"><b>青云剑客</b>&amp;侠</a></li>
<li><a class="name" href="//x/book/3/">无图之书</a></li>
</ul><img class="cover" src="http://x/extra.png">)");

TEST(MakeResultRows, OneRowPerMatchInPageOrderWithPlainNames)
{
    // The expression writes each double quote as #引号. It matches class="name" on the page, so the
    // token is read as a quote. Group 1 is the address and group 2 the name.
    const auto rows = MakeResultRows(kSearchPage, G("<a class=#引号name#引号 href=#引号(.*?)#引号>(.*?)</a>"));
    ASSERT_EQ(rows.size(), 3u);
    // Names lose their tags and have &amp; decoded.
    EXPECT_EQ(GbkToUtf8(rows[0].name), "星辰之海");
    EXPECT_EQ(GbkToUtf8(rows[1].name), "青云剑客&侠");
    EXPECT_EQ(GbkToUtf8(rows[2].name), "无图之书");
    // Addresses stay as the page wrote them. They are not resolved at this step.
    EXPECT_EQ(rows[0].address, "http://x/book/1/");
    EXPECT_EQ(rows[1].address, "/book/2/");
    EXPECT_EQ(rows[2].address, "//x/book/3/");
}

TEST(MakeResultRows, BrokenOrOneGroupExpressions)
{
    // A broken expression and one that matches nothing both give no rows rather than an error.
    EXPECT_TRUE(MakeResultRows(kSearchPage, "(unclosed").empty());
    EXPECT_TRUE(MakeResultRows(kSearchPage, "nothing like this").empty());
    // With one group, that group is the address and the name is left empty.
    const auto rows = MakeResultRows(kSearchPage, "href=\"(.*?)\"");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "");
    EXPECT_EQ(rows[0].address, "http://x/book/1/");
}

TEST(MakeCoverAddresses, EveryMatchByPositionUnchanged)
{
    // Every match in page order, the one after the list included, with nothing resolved. Covers
    // are not tied to rows.
    const auto covers = MakeCoverAddresses(kSearchPage, G("<img class=#引号cover#引号 src=#引号(.*?)#引号"));
    EXPECT_EQ(covers, (std::vector<std::string>{"http://x/1.png", "/2.jpg", "http://x/extra.png"}));
    EXPECT_TRUE(MakeCoverAddresses(kSearchPage, "[").empty());
}

// Hands back one page for any address, as a site would.
class OnePageFetcher : public NovelFetcher
{
  public:
    explicit OnePageFetcher(std::string page) : m_page(std::move(page)) {}
    // Ignores the mode and transcoding and gives back the same page. It only records the address
    // it was asked for.
    std::string FetchPage(const std::string &address, FetchMode, Transcoding, FetchReport *report) override
    {
        if (report != nullptr)
            report->address = address;
        return m_page;
    }

  private:
    std::string m_page;
};

TEST(FetchSearchPage, CoverLinksAreResolvedAgainstTheSearchPage)
{
    OnePageFetcher fetcher(R"(<img class="c" src="http://cdn.x/1.png"><img class="c" src="/2.jpg">)"
                           R"(<img class="c" src="img/3.jpg"><img class="c" src="../4.gif">)"
                           R"x(<img class="c" src="//cdn.x/5.png"><img class="c" src="javascript:void(0)">)x");
    ActiveSource source;
    source.searchAddress = "http://x/s/search.php?q=";
    // This list expression matches nothing on the page, so the test looks only at the covers.
    source.searchList = "<a>(.)(.)</a>";
    source.workPicture = G("<img class=#引号c#引号 src=#引号(.*?)#引号");
    const SearchOutcome outcome = FetchSearchPage(fetcher, source, "k", FetchChoices{});
    // Positions stay: a link that is not followed leaves its place empty.
    EXPECT_EQ(outcome.covers, (std::vector<std::string>{"http://cdn.x/1.png", "http://x/2.jpg", "http://x/s/img/3.jpg",
                                                        "http://x/4.gif", "http://cdn.x/5.png", ""}));
}

TEST(WorkDetails, DataIsTheLastMatchAsPlainText)
{
    const std::string page = G(R"(<p class="data">作者：Torva</p><p class="data">点击：1</p>)"
                               R"(<p class="data"><b>状态</b>：连载中 &amp; 共10章</p>)");
    // The last of the three matches is taken, its <b> tags are removed and &amp; becomes &.
    EXPECT_EQ(GbkToUtf8(PickWorkData(page, G("<p class=#引号data#引号>(.*?)</p>"))), "状态：连载中 & 共10章");
    EXPECT_EQ(PickWorkData(page, G("<p class=#引号none#引号>(.*?)</p>")), "");
    // An expression that matches nothing and an empty expression both give "".
    EXPECT_EQ(PickWorkData(page, ""), "");
}

TEST(WorkDetails, TableOfContentsAddressIsCompletedAgainstTheWorkPage)
{
    const std::string page = R"(<a class="toc" href="/old.html"></a><a class="toc" href="/gbk/book/1/toc.html">)";
    const std::string expression = "<a class=\"toc\" href=\"(.*?)\"";
    // The later of the two matches wins over /old.html. The root-relative link keeps the work
    // page's host and port 81.
    EXPECT_EQ(PickTableOfContentsAddress(page, expression, "http://h:81/gbk/book/1/"),
              "http://h:81/gbk/book/1/toc.html");
    EXPECT_EQ(PickTableOfContentsAddress(page, "nomatch(x)", "http://h:81/gbk/book/1/"), "");
}

TEST(WorkDetails, TitlesLoseTheBlanksAtTheirEndsOnly)
{
    // Blanks are trimmed only at the ends, ASCII and full-width alike. In the fourth case a
    // byte-wise trim would cut the last character in half, so the trim has to work per character.
    // In the last case, only decoding &nbsp; and dropping tags before trimming gives "第2章".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {G("第1章 夜"), G("第1章 夜")},
        {G("  第1章 夜 "), G("第1章 夜")},
        {G("　第1章　夜　"), G("第1章　夜")}, // full-width spaces
        {G("第一章 啊"), G("第一章 啊")},     // its last byte is a full-width space's
        {G("啊"), G("啊")},
        {" ", ""},
        {"", ""},
        {G("<b>第2章</b>&nbsp;"), G("第2章")},
    };
    for (const auto &[title, expected] : cases)
        EXPECT_EQ(CleanTitle(title), expected) << GbkToUtf8(title);
}

TEST(WorkDetails, ChapterRowsKeepTitlesAndCompleteAddresses)
{
    // 2000 rows from a generator check that a long contents page keeps every row in order.
    std::string toc;
    for (int i = 1; i <= 2000; ++i)
        toc += "<dd><a href=\"/b/" + std::to_string(i) + ".html\">" + G("第") + std::to_string(i) + G("章 星海") +
               "</a></dd>\n";
    toc += G("<dd><a href=\"//h/x.html\">  第2001章,&amp;</a></dd>");
    toc += G("<dd><a href=\"javascript:vip(2002)\"><span class=\"vip\">第2002章</span>　</a></dd>");
    const auto rows = MakeChapterRows(toc, G("<dd><a href=#引号(.*?)#引号>(.*?)</a></dd>"), "https://h:9/toc.html");
    ASSERT_EQ(rows.size(), 2002u);
    EXPECT_EQ(rows[0].address, "https://h:9/b/1.html");
    EXPECT_EQ(GbkToUtf8(rows[0].title), "第1章 星海");
    EXPECT_EQ(rows[1999].address, "https://h:9/b/2000.html");
    EXPECT_EQ(rows[2000].address, "https://h/x.html");
    EXPECT_EQ(GbkToUtf8(rows[2000].title), "第2001章,&"); // as a reader sees it
    EXPECT_TRUE(rows[2000].downloadable());
    // A link that is not followed keeps its row and title, and says why.
    EXPECT_EQ(GbkToUtf8(rows[2001].title), "第2002章");
    // The javascript: row stays, so the count is 2002, but it gets an empty address, is not
    // downloadable, and carries an English reason.
    EXPECT_EQ(rows[2001].address, "");
    EXPECT_FALSE(rows[2001].downloadable());
    EXPECT_EQ(rows[2001].unfollowableReasonEn, "not followed: a javascript: link");
}

TEST(ChapterText, LastBodyMatchAsPlainText)
{
    // [\s\S] lets the body span line breaks.
    const std::string expression = G("<div id=#引号content#引号>([\\s\\S]*?)</div>");
    const std::string page = G("<div id=\"content\">first</div><div id=\"content\">"
                               "&nbsp;&nbsp;&nbsp;&nbsp;一段。<br>\n&nbsp;&nbsp;&nbsp;&nbsp;二段。<br /></div>");
    const std::string text = GbkToUtf8(PickChapterText(page, expression));
    // rfind(..., 0) == 0 tests for a prefix. The second body wins, each &nbsp; becomes a space,
    // and <br> becomes CRLF, with the newline after it dropped. Anything after 二段。 is allowed.
    EXPECT_EQ(text.rfind("    一段。\r\n    二段。", 0), 0u) << text;
    EXPECT_EQ(PickChapterText("<p>no body</p>", expression), "");
}

// A chapter of many pages, as the reader and the download both take it: the
// first page decides, a further page adds its body or nothing, and a page
// the expression cannot run on leaves the chapter without text.
TEST(ChapterText, TheFirstPageDecidesAndFurtherPagesAddTheirBodies)
{
    const std::string body = G("<div id=#引号c#引号>([\\s\\S]*?)</div>");
    const struct {
        const char *name;
        std::string expression;
        std::vector<std::string> pages;
        std::string text;
        ChapterTextProblem problem;
    } cases[] = {
        {"one page", body, {"<div id=\"c\">a</div>"}, "a", ChapterTextProblem::None},
        {"the last match is the page's body", body, {"<div id=\"c\">a</div><div id=\"c\">b</div>"}, "b",
         ChapterTextProblem::None},
        {"pages on lines of their own", body, {"<div id=\"c\">a</div>", "<div id=\"c\">b</div>"}, "a\r\nb",
         ChapterTextProblem::None},
        {"a further page without a body adds nothing", body,
         {"<div id=\"c\">a</div>", "<p>ad</p>", "<div id=\"c\">c</div>"}, "a\r\nc", ChapterTextProblem::None},
        {"a first page without a body gives none", body, {"<p>x</p>", "<div id=\"c\">c</div>"}, "",
         ChapterTextProblem::NoMatch},
        {"an empty body is no problem of the expression", body, {"<div id=\"c\"></div>"}, "",
         ChapterTextProblem::None},
        {"an expression that cannot run", "([a-", {"<div id=\"c\">a</div>"}, "",
         ChapterTextProblem::ExpressionFailed},
    };
    for (const auto &c : cases) {
        // One builder per chapter, with pages added in order. Text joins the bodies found with
        // CRLF, and problem tells why nothing was taken.
        ChapterTextBuilder builder(c.expression);
        for (const std::string &page : c.pages)
            builder.AddPage(page);
        EXPECT_EQ(builder.Text(), c.text) << c.name;
        EXPECT_EQ(builder.problem(), c.problem) << c.name;
        // Cases with a single page must give the same text from PickChapterText, so the two ways
        // agree.
        if (c.pages.size() == 1)
            EXPECT_EQ(PickChapterText(c.pages.front(), c.expression), c.text) << c.name;
    }
}

TEST(Reader, TitleAndTextLines)
{
    // The work name goes in 《》, followed by two spaces and the chapter title.
    EXPECT_EQ(GbkToUtf8(ReaderTitle(G("星辰之海"), G("第1章 星海1"))), "《星辰之海》  第1章 星海1");
    // The title line, a CRLF, then the text as given, so text that starts with CRLF leaves a blank
    // line. An empty title and text still end with a CRLF.
    EXPECT_EQ(GbkToUtf8(ReaderText(G("作品"), G("章"), G("\r\n正文"))), "《作品》  章\r\n\r\n正文");
    EXPECT_EQ(GbkToUtf8(ReaderText(G("作品"), "", "")), "《作品》  \r\n");
}

TEST(DownloadStatus, TextsOfTheLabel)
{
    EXPECT_EQ(GbkToUtf8(SelectedStatusText(0)), "你选中了0");
    // The arguments are the chapters chosen and the chapters done. What is left is their
    // difference: 3 - 1 = 2, and 12 - 12 = 0.
    EXPECT_EQ(GbkToUtf8(ProgressCountText(3, 1)), "你选中了3  当前还剩下2  已经完成下载1");
    EXPECT_EQ(GbkToUtf8(ProgressCountText(12, 12)), "你选中了12  当前还剩下0  已经完成下载12");
}

} // namespace
