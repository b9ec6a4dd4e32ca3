// Chapters of tens of megabytes: a lazy body expression spans the whole
// chapter in one attempt, which must be allowed enough steps, while an
// expression that backtracks without end still ends.

#include "text/CodePage.h"
#include "text/HtmlToText.h"
#include "text/RegexEngine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string G(const std::string &utf8)
{
    return Utf8ToGbk(utf8);
}

// A chapter page whose body holds about `bytes` bytes of code-page text.
std::string ChapterPage(size_t bytes)
{
    const std::string line = G("&nbsp;&nbsp;夜色渐深，山风吹过林间，他握紧了手中的剑。<br />\r\n");
    std::string body;
    body.reserve(bytes + line.size());
    while (body.size() < bytes)
        body += line;
    return "<html><body><div class=\"nav\">" + G("上一章") + "</div><div id=\"content\">" + body +
           "</div><div class=\"nav\">" + G("下一章") + "</div></body></html>";
}

// A clock that never moves: what is tested is the steps an attempt is
// allowed, not how fast this machine is today.
RegexBudget FrozenClock()
{
    RegexBudget budget;
    budget.clock = [] { return int64_t{0}; };
    return budget;
}

TEST(RegexLongPageTest, LazyBodyOfAThirtyMegabyteChapterIsFound)
{
    const std::string page = ChapterPage(30u << 20);
    for (const char *expression : {R"re(<div id="content">([\s\S]*?)</div>)re", R"(<div id=#引号content#引号>([\s\S]*?)</div>)",
                                   R"re(<div id="content">([\s\S]*)</div><div class)re"}) {
        RegexEngine engine(FrozenClock());
        ASSERT_TRUE(engine.Search(G(expression), page, true, true, true, true)) << expression;
        ASSERT_EQ(engine.MatchCount(), 1);
        const std::string body = engine.SubMatch(1, 1);
        EXPECT_GE(body.size(), 30u << 20);
        EXPECT_EQ(body.substr(0, 12), "&nbsp;&nbsp;");
        EXPECT_EQ(body.find("</div>"), std::string::npos);
    }
}

// With the real clock and budget: each ends with no result instead of
// running for minutes (the match limit for the first, the time budget for
// the others, whichever comes first on this machine).
TEST(RegexLongPageTest, HostileExpressionsOverALongPageStillEnd)
{
    const std::string runs(8u << 20, 'a');
    std::string shortRuns;
    while (shortRuns.size() < (8u << 20))
        shortRuns += "aaaaaaaaaaaaaaaaaaa ";
    const std::string chapter = ChapterPage(8u << 20);
    struct Case {
        const char *pattern;
        const std::string &subject;
    } const cases[] = {
        {"(a+)+b", runs},
        {"(a+)+b", shortRuns},
        {"(a|aa)+$", runs},
        {R"(([\s\S]*?<br />)*x)", chapter},
    };
    for (const Case &c : cases) {
        RegexEngine engine;
        EXPECT_FALSE(engine.Search(c.pattern, c.subject, true)) << c.pattern;
        EXPECT_EQ(engine.MatchCount(), 0);
    }
}

} // namespace
