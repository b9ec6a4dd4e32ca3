// "Test source" walks search -> first result -> work -> table of contents ->
// first chapter and stops at the first stage that gives the next nothing.
// Sources that break at each stage, over the fixture novel site and a small
// local site shaped like real ones; each run is checked in the outcome and in
// the stage log the debug window reads.

#include "novel/NovelFetcher.h"
#include "novel/SourceTest.h"
#include "support/FixtureSite.h"
#include "support/LocalServer.h"
#include "support/RawServer.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

std::string G(const std::string &utf8) { return Utf8ToGbk(utf8); }

constexpr const char *kBom = "\xEF\xBB\xBF";

// A site as real ones are: a UTF-8 table of contents with a byte-order mark
// and no meta, chapter links that cannot be followed, a work page that
// answers 404 with a page of its own. Links are page-relative.
void ServeShapedSite(LocalServer &server)
{
    const char *utf8 = "text/html; charset=utf-8";
    for (const char *site : {"/bom", "/js", "/missing"})
        server.Serve(std::string(site) + "/search/", "<a class=\"name\" href=\"../work/\">书名</a>", utf8);
    server.Serve("/bom/work/", "<a class=\"toc\" href=\"../toc.html\">目录</a>", utf8);
    server.Serve("/bom/toc.html", std::string(kBom) + "<dd><a href=\"1.html\">第一章 启程</a></dd>\n"
                                                      "<dd><a href=\"2.html\">第二章 风起</a></dd>\n");
    server.Serve("/bom/1.html", std::string(kBom) + "<div id=\"content\">正文一</div>");
    server.Serve("/js/work/", "<a class=\"toc\" href=\"../toc.html\">目录</a>", utf8);
    server.Serve("/js/toc.html",
                 "<dd><a href=\"javascript:void(0)\">第一章</a></dd>\n<dd><a href=\"JavaScript:read(2)\">第二章</a></dd>\n",
                 utf8);
    server.Route("GET", "/gone/search/", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("<h1>页面不存在</h1>", "text/html; charset=utf-8");
    });
    server.Route("GET", "/missing/work/", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("<h1>页面不存在</h1>", "text/html; charset=utf-8");
    });
}

class SourceTestTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.ok());
        ServeShapedSite(shaped);
        ASSERT_TRUE(shaped.Start());
    }

    // The fixture site's UTF-8 source; `field` (if any) set to `value`.
    ActiveSource Fixture(std::string ActiveSource::*field = nullptr, const std::string &value = {}) const
    {
        ActiveSource source = site.Source(false);
        if (field != nullptr)
            source.*field = G(value);
        return source;
    }

    // The fixture site's expressions over a folder of the shaped site.
    ActiveSource Shaped(const std::string &folder) const
    {
        ActiveSource source = site.Source(false);
        source.searchAddress = shaped.Url(folder + "/search/");
        return source;
    }

    SourceTestOutcome Run(const ActiveSource &source, const std::string &keyword, StageLog *log = nullptr)
    {
        return TestSource(fetcher, source, G(keyword), choices, log);
    }

    FixtureSite site;
    LocalServer shaped;
    NovelFetcher fetcher;
    const FetchChoices choices{KeywordForm::Utf8, FetchMode::Http10, Transcoding::Gbk};
};

std::vector<Stage> StagesOf(const SourceTestOutcome &outcome)
{
    std::vector<Stage> stages;
    for (const StageRun &run : outcome.stages)
        stages.push_back(run.stage);
    return stages;
}

const ExpressionRun *FindExpression(const StageRun &run, SourceField field)
{
    for (const ExpressionRun &expression : run.expressions)
        if (expression.field == field)
            return &expression;
    return nullptr;
}

TEST_F(SourceTestTest, StopsAtTheFirstStageThatGivesNothingAndSaysWhy)
{
    const std::string deadSearch = "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort()) + "/search/";
    const struct {
        const char *name;
        ActiveSource source;
        const char *keyword;
        std::optional<Stage> failedStage;
        std::string problemEn;
        std::string problemZh;
    } cases[] = {
        {"passes", Fixture(), "星辰", std::nullopt, "", ""},
        {"search list matches nothing", Fixture(&ActiveSource::searchList, "<li class=#引号book#引号>(.*?)(.*?)</li>"),
         "星辰", Stage::Search, "the search list expression matched nothing", "「搜索列表」表达式没有匹配"},
        {"site found nothing", Fixture(), "Xyz", Stage::Search, "the site found nothing", "暂不数据，请换其他的采集源"},
        {"dead port", [&] {
             ActiveSource source = Fixture();
             source.searchAddress = deadSearch;
             return source;
         }(),
         "星辰", Stage::Search, "cannot connect to 127.0.0.1", "无法连接到 127.0.0.1"},
        {"search page 404 with a body", Shaped("/gone"), "", Stage::Search, "HTTP 404", "HTTP 404"},
        // The links lose their last "/": the site has no such page.
        {"work page 404, no body", Fixture(&ActiveSource::searchList, "<a class=#引号name#引号 href=#引号(.*?)/#引号>(.*?)</a>"),
         "星辰", Stage::Work, "HTTP 404", "HTTP 404"},
        // A 404 that comes with a page of its own is still a 404, not a
        // contents link that matched nothing.
        {"work page 404 with a body", Shaped("/missing"), "", Stage::Work, "HTTP 404", "HTTP 404"},
        {"contents link matches nothing", Fixture(&ActiveSource::tableOfContents, "<a class=#引号index#引号 href=#引号(.*?)#引号"),
         "星辰", Stage::Work, "the contents link expression matched nothing", "「作品目录」表达式没有匹配"},
        {"chapter links match nothing", Fixture(&ActiveSource::chapterLink, "<li><a href=#引号(.*?)#引号>(.*?)</a></li>"),
         "星辰", Stage::TableOfContents, "the chapter links expression matched nothing", "「章节链接」表达式没有匹配"},
        {"chapter links all javascript:", Shaped("/js"), "", Stage::TableOfContents, "no chapter link can be followed",
         "没有可以打开的章节链接"},
        {"chapter body matches nothing", Fixture(&ActiveSource::chapterContent, "<div id=#引号text#引号>(.*?)</div>"),
         "星辰", Stage::Chapter, "the chapter body expression matched nothing", "「作品内容」表达式没有匹配"},
        {"invalid chapter links", Fixture(&ActiveSource::chapterLink, "<dd><a href=\"(.*?)\">(.*?)</a>)</dd>"),
         "星辰", Stage::TableOfContents,
         "the chapter links expression cannot run: unmatched closing parenthesis at character 30",
         "「章节链接」表达式无法运行：unmatched closing parenthesis at character 30"},
    };
    const std::vector<Stage> all(kStages.begin(), kStages.end());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StageLog log;
        const SourceTestOutcome outcome = Run(c.source, c.keyword, &log);
        EXPECT_EQ(outcome.failedStage, c.failedStage);
        EXPECT_EQ(outcome.passed(), !c.failedStage.has_value());
        // Every stage up to the failed one, in order, nothing after it.
        const size_t reached = c.failedStage ? static_cast<size_t>(*c.failedStage) + 1 : all.size();
        EXPECT_EQ(StagesOf(outcome), std::vector<Stage>(all.begin(), all.begin() + reached));
        ASSERT_FALSE(outcome.stages.empty());
        for (size_t i = 0; i + 1 < outcome.stages.size(); ++i)
            EXPECT_TRUE(outcome.stages[i].ok()) << StageNameEn(outcome.stages[i].stage);
        const StageRun &last = outcome.stages.back();
        EXPECT_EQ(last.problemEn, c.problemEn);
        EXPECT_EQ(last.problemZh, c.problemZh);
        // The log holds the same runs, and nothing for stages not reached.
        for (Stage stage : all) {
            const std::optional<StageRun> logged = log.Last(stage);
            ASSERT_EQ(logged.has_value(), static_cast<size_t>(stage) < reached) << StageNameEn(stage);
            if (logged) {
                EXPECT_EQ(logged->address, outcome.stages[static_cast<size_t>(stage)].address);
                EXPECT_EQ(logged->problemEn, outcome.stages[static_cast<size_t>(stage)].problemEn);
            }
        }
    }
}

TEST_F(SourceTestTest, APassingRunRecordsEachPageAndTheFirstMatches)
{
    const SourceTestOutcome outcome = Run(Fixture(), "星辰");
    ASSERT_TRUE(outcome.passed());
    ASSERT_EQ(outcome.stages.size(), 4u);
    const std::string base = site.SiteUrl(false);
    const struct {
        std::string address;
        SourceField field;
        int matches;
        std::vector<std::string> firstGroups; // groups 1..n of the first match, UTF-8
        const char *charset;
        const char *reason;
    } expected[] = {
        {base + "/search/" + "%E6%98%9F%E8%BE%B0", SourceField::SearchList, 1, {base + "/book/1/", "星辰<em>之海</em>"}, "UTF-8", "user"},
        {base + "/book/1/", SourceField::TableOfContents, 1, {"/utf8/book/1/toc.html"}, "UTF-8", "user"},
        {base + "/book/1/toc.html", SourceField::ChapterLink, 2000, {"/utf8/book/1/1.html", "第1章 星海1"}, "UTF-8",
         "Content-Type"},
        {base + "/book/1/1.html", SourceField::ChapterContent, 1, {}, "UTF-8", "Content-Type"},
    };
    for (size_t i = 0; i < 4; ++i) {
        const StageRun &run = outcome.stages[i];
        SCOPED_TRACE(StageNameEn(run.stage));
        EXPECT_TRUE(run.ok()) << run.problemEn;
        EXPECT_EQ(GbkToUtf8(run.address), expected[i].address);
        EXPECT_EQ(run.report.httpStatus, 200);
        EXPECT_TRUE(run.report.ok());
        EXPECT_GT(run.report.bytes, 0u);
        EXPECT_EQ(run.report.charset, expected[i].charset);
        EXPECT_EQ(run.report.charsetReason, expected[i].reason);
        EXPECT_FALSE(run.pageText.empty());
        const ExpressionRun *expression = FindExpression(run, expected[i].field);
        ASSERT_NE(expression, nullptr);
        EXPECT_EQ(expression->error, "");
        EXPECT_EQ(expression->matchCount, expected[i].matches);
        ASSERT_FALSE(expression->firstMatches.empty());
        EXPECT_LE(expression->firstMatches.size(), static_cast<size_t>(ExpressionRun::kShownMatches));
        const std::vector<std::string> &first = expression->firstMatches.front();
        if (expected[i].firstGroups.empty())
            continue;
        ASSERT_EQ(first.size(), expected[i].firstGroups.size() + 1);
        for (size_t g = 0; g < expected[i].firstGroups.size(); ++g)
            EXPECT_EQ(GbkToUtf8(first[g + 1]), expected[i].firstGroups[g]);
    }
    // The chapter's first match holds the body and its group.
    const ExpressionRun *body = FindExpression(outcome.stages[3], SourceField::ChapterContent);
    ASSERT_EQ(body->firstMatches.front().size(), 2u);
    EXPECT_NE(GbkToUtf8(body->firstMatches.front()[1]).find("星辰之海第1章，开篇。"), std::string::npos);
    // The search stage also shows the cover expression's run.
    const ExpressionRun *cover = FindExpression(outcome.stages[0], SourceField::WorkPicture);
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->matchCount, 1);
}

TEST_F(SourceTestTest, AFailedFetchIsNamedInTheReport)
{
    const ActiveSource dead = [&] {
        ActiveSource source = Fixture();
        source.searchAddress = "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort()) + "/search/";
        return source;
    }();
    const SourceTestOutcome outcome = Run(dead, "星辰");
    ASSERT_EQ(outcome.stages.size(), 1u);
    const FetchReport &report = outcome.stages[0].report;
    EXPECT_EQ(report.error, FetchError::CannotConnect);
    EXPECT_EQ(report.host, "127.0.0.1");
    EXPECT_EQ(report.httpStatus, 0);
    EXPECT_EQ(report.bytes, 0u);
    EXPECT_TRUE(outcome.stages[0].expressions.empty());

    const SourceTestOutcome missing = Run(Shaped("/missing"), "");
    ASSERT_EQ(missing.stages.size(), 2u);
    EXPECT_EQ(missing.stages[1].report.error, FetchError::HttpStatus);
    EXPECT_EQ(missing.stages[1].report.httpStatus, 404);
    // The 404 page still shows what the expressions made of it.
    const ExpressionRun *toc = FindExpression(missing.stages[1], SourceField::TableOfContents);
    ASSERT_NE(toc, nullptr);
    EXPECT_EQ(toc->matchCount, 0);
    EXPECT_EQ(GbkToUtf8(missing.stages[1].pageText), "<h1>页面不存在</h1>");
}

// A table of contents sent as UTF-8 with a byte-order mark, no meta tag and
// no charset in its Content-Type: read as UTF-8, the mark not part of the text.
TEST_F(SourceTestTest, AByteOrderMarkDecidesTheCharset)
{
    const SourceTestOutcome outcome = Run(Shaped("/bom"), "");
    ASSERT_TRUE(outcome.passed()) << (outcome.stages.empty() ? "" : outcome.stages.back().problemEn);
    const StageRun &contents = outcome.stages[2];
    EXPECT_EQ(GbkToUtf8(contents.address), shaped.Url("/bom/toc.html"));
    EXPECT_EQ(contents.report.charset, "UTF-8");
    EXPECT_EQ(contents.report.charsetReason, "byte-order mark");
    EXPECT_EQ(GbkToUtf8(contents.pageText).rfind("<dd>", 0), 0u);
    const ExpressionRun *links = FindExpression(contents, SourceField::ChapterLink);
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->matchCount, 2);
    EXPECT_EQ(links->firstMatches.front(),
              (std::vector<std::string>{G("<dd><a href=\"1.html\">第一章 启程</a></dd>"), "1.html", G("第一章 启程")}));
    const StageRun &chapter = outcome.stages[3];
    EXPECT_EQ(GbkToUtf8(chapter.address), shaped.Url("/bom/1.html"));
    EXPECT_EQ(chapter.report.charsetReason, "byte-order mark");
}

TEST_F(SourceTestTest, ACancelledTestEndsAtTheStageItReached)
{
    std::atomic<bool> cancel{true};
    fetcher.SetCancelFlag(&cancel);
    const SourceTestOutcome outcome = Run(Fixture(), "星辰");
    EXPECT_EQ(outcome.failedStage, Stage::Search);
    ASSERT_EQ(outcome.stages.size(), 1u);
    EXPECT_EQ(outcome.stages[0].problemZh, "已取消");
    EXPECT_EQ(site.RequestCount(), 0);
}

} // namespace
