#include "sources/QuoteToken.h"
#include "sources/SourceCheck.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

ActiveSource GoodSource()
{
    ActiveSource source;
    source.name = Utf8ToGbk("示例书源");
    source.searchAddress = "http://127.0.0.1:18321/utf8/search/";
    source.searchList = "<a href=\"(.*?)\" class=\"name\">(.*?)</a>";
    source.workData = "<div id='data'>(.*?)</div>"; // apostrophes, as typed
    source.workPicture = "0";                       // left empty in the dialog
    source.tableOfContents = "<a id=\"toc\" href=\"(.*?)\">";
    source.chapterLink = "<dd><a href=\"(.*?)\">(.*?)</a></dd>";
    source.chapterContent = "<div id=\"content\">([\\s\\S]*?)</div>";
    return source;
}

struct SourceCase {
    const char *name;
    std::function<void(ActiveSource &)> change;
    std::vector<std::string> errors;   // English lines
    std::vector<std::string> warnings; // English lines
};

std::vector<std::string> EnglishLines(const std::vector<SourceIssue> &issues)
{
    std::vector<std::string> lines;
    for (const SourceIssue &issue : issues)
        lines.push_back(issue.en);
    return lines;
}

TEST(SourceCheckTest, RefusesWhatCannotWorkAndWarnsAboutWhatMightNot)
{
    const std::vector<std::string> others = {Utf8ToGbk("别的书源"), Utf8ToGbk("重名")};
    const std::vector<SourceCase> cases = {
        {"a good source", [](ActiveSource &) {}, {}, {}},
        {"the stored form with the quote token",
         [](ActiveSource &s) { s = EscapeExpressions(s); }, {}, {}},
        {"every field empty", [](ActiveSource &s) { s = ActiveSource{}; },
         {"search address: required", "search list: required", "table of contents: required",
          "chapter links: required", "chapter body: required"},
         {"name: empty"}},
        {"every box stored as 0",
         [](ActiveSource &s) {
             s = ActiveSource{"0", "0", "0", "0", "0", "0", "0", "0"};
         },
         {"search address: required", "search list: required", "table of contents: required",
          "chapter links: required", "chapter body: required"},
         {"name: empty"}},
        {"a search address without a scheme", [](ActiveSource &s) { s.searchAddress = "www.site.com/s?q="; },
         {"search address: not an http or https address"}, {}},
        {"a search address of another scheme", [](ActiveSource &s) { s.searchAddress = "ftp://site.com/s?q="; },
         {"search address: not an http or https address"}, {}},
        {"an https search address with Chinese", [](ActiveSource &s) { s.searchAddress = Utf8ToGbk("https://站.cn/搜?q="); },
         {}, {}},
        {"a broken search list", [](ActiveSource &s) { s.searchList = "("; },
         {"search list: invalid expression at character 1: missing closing parenthesis"}, {}},
        {"a broken optional field", [](ActiveSource &s) { s.workPicture = "<img src=\"(.*?\">"; },
         {"work picture: invalid expression at character 16: missing closing parenthesis"}, {}},
        {"one group where two are used", [](ActiveSource &s) { s.chapterLink = "<dd><a href=\"(.*?)\">"; },
         {}, {"chapter links: the expression has 1 group, the field uses 2"}},
        {"no group where one is used", [](ActiveSource &s) { s.chapterContent = "<div id=\"content\">"; },
         {}, {"chapter body: the expression has 0 groups, the field uses 1"}},
        {"a name another source has", [](ActiveSource &s) { s.name = Utf8ToGbk("重名"); },
         {}, {"a source named 重名 already exists"}},
    };
    for (const SourceCase &c : cases) {
        ActiveSource source = GoodSource();
        c.change(source);
        const SourceCheckResult result = CheckSource(source, others);
        EXPECT_EQ(EnglishLines(result.errors), c.errors) << c.name;
        EXPECT_EQ(EnglishLines(result.warnings), c.warnings) << c.name;
        EXPECT_EQ(result.ok(), c.errors.empty()) << c.name;
    }
}

TEST(SourceCheckTest, TheWindowGetsTheSameIssuesInChinese)
{
    ActiveSource source = GoodSource();
    source.searchList = "(";
    source.chapterLink = "<a href=\"(.*?)\">";
    const SourceCheckResult result = CheckSource(source, {source.name});
    EXPECT_EQ(result.ErrorsZh(), "搜索列表：表达式无效（第 1 个字符）：missing closing parenthesis");
    EXPECT_EQ(result.WarningsZh(), "章节链接：表达式有 1 个分组，此项要用 2 个\n已有同名的书源：示例书源");
}

} // namespace
