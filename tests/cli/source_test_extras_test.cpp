/*
 * Each parameter case adds a source through sources add, built from a shared set of expressions
 * plus the case's own options, reads the new ID back from the add output and then runs sources
 * test on it, first as JSON and then as a table. The JSON checks cover the reason the contents and
 * chapter stages gave for stopping at next pages, and which text pieces the cleaned chapter keeps
 * or drops. SetUp starts the demanding site before each case, and the temp folder holds the store
 * that add writes and test reads.
 */
#include "CliRun.h"

#include "support/DemandingSite.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace
{

// One case of `sources test` on the demanding site: the keyword names the
// work (and so the pages) it walks to, the options give the source what
// those pages need.
struct WalkCase {
    // Also used as the instance's test name, so it holds only characters a test name may have.
    const char *name;
    const char *keyword;
    std::vector<std::string> options;
    const char *contentsStop; // English; "" when no contents walk
    const char *chapterStop;
    // Substrings the cleaned chapter text must contain; textLacks lists those it must not.
    std::vector<std::string> textHas;
    std::vector<std::string> textLacks;
};

class SourceTestExtrasTest : public ::testing::TestWithParam<WalkCase>
{
  protected:
    void SetUp() override { ASSERT_TRUE(site.Start()); }

    // Only --folder is appended, so add and test share this case's store; callers give the
    // subcommand themselves.
    CliRun Cli(std::vector<std::string> args)
    {
        args.push_back("--folder");
        args.push_back(folder.path().string());
        return RunCliInMemory(args);
    }

    DemandingSite site;
    TempFolder folder;
};

TEST_P(SourceTestExtrasTest, WalksToTheWholeCleanedChapter)
{
    const WalkCase &c = GetParam();
    std::vector<std::string> add = {"sources",        "add",
                                    "--name",         "苛刻",
                                    "--search-list",  "<a class=r href='(.*?)'>(.*?)</a>",
                                    "--toc",          "<a id=toc href='(.*?)'>",
                                    "--chapter-link", "<li><a href='(.*?)'>(.*?)</a></li>",
                                    "--chapter-content", "<div id=c>([\\s\\S]*?)</div>",
                                    "--transcode",    "auto"};
    // "SITE" in an option stands for the site's address.
    for (std::string option : c.options) {
        // Only the first SITE in an option is replaced, which these cases need; the Referer
        // header, for one, becomes the site's address followed by a slash.
        if (const size_t at = option.find("SITE"); at != std::string::npos)
            option.replace(at, 4, site.Url(""));
        add.push_back(option);
    }
    // A default search address is added only when the case gave none; post_search_and_cleaning
    // brings its own together with a body.
    if (std::find(add.begin(), add.end(), "--search-address") == add.end()) {
        add.push_back("--search-address");
        add.push_back(site.Url("/find/{key}/list.html"));
    }
    const CliRun added = Cli(add);
    ASSERT_EQ(added.code, ExitOk) << added.err;
    // Add prints "added source N" and a newline: for "added source 2\n" (15 characters, last space
    // at 12) this takes 1 character from 13, giving "2".
    const std::string id = added.out.substr(added.out.rfind(' ') + 1, added.out.size() - added.out.rfind(' ') - 2);

    const CliRun run = Cli({"sources", "test", id, "--keyword", c.keyword, "--json"});
    ASSERT_EQ(run.code, ExitOk) << run.out << run.err;
    const nlohmann::json stages = nlohmann::json::parse(run.out)["stages"];
    ASSERT_EQ(stages.size(), 4u) << run.out;
    const nlohmann::json &contents = stages[2];
    const nlohmann::json &chapter = stages[3];
    // A null nextPagesStop is read as "", matching cases that expect no stop.
    EXPECT_EQ(contents["nextPagesStop"].is_null() ? "" : contents["nextPagesStop"].get<std::string>(), c.contentsStop);
    EXPECT_EQ(chapter["nextPagesStop"].is_null() ? "" : chapter["nextPagesStop"].get<std::string>(), c.chapterStop);
    const std::string text = chapter["cleanedText"].is_null() ? "" : chapter["cleanedText"].get<std::string>();
    for (const std::string &part : c.textHas)
        EXPECT_NE(text.find(part), std::string::npos) << part << " not in: " << text;
    for (const std::string &part : c.textLacks)
        EXPECT_EQ(text.find(part), std::string::npos) << part << " in: " << text;

    // The table says the same in words.
    const CliRun table = Cli({"sources", "test", id, "--keyword", c.keyword});
    ASSERT_EQ(table.code, ExitOk) << table.out;
    // Only a case whose chapter stage stopped at next pages needs the table's next pages line.
    if (*c.chapterStop != '\0')
        EXPECT_NE(table.out.find(std::string("next pages: ")), std::string::npos) << table.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceTestExtrasTest,
    ::testing::Values(
        WalkCase{"chapter_over_three_pages",
                 "split",
                 {"--chapter-next", "<a href='([^']*)'>下一页</a>"},
                 "",
                 "the next page is the next chapter",
                 {DemandingSite::Paragraph(1, 1), DemandingSite::Paragraph(1, 3)},
                 {DemandingSite::Paragraph(2, 1)}},
        WalkCase{"contents_over_four_pages",
                 "pages",
                 {"--toc-next", "<a class=next href='(.*?)'>"},
                 "the next page is one already read",
                 "",
                 {},
                 {}},
        WalkCase{"post_search_and_cleaning",
                 "junk",
                 {"--search-address", "SITE/post-search", "--search-body", "searchkey={key}&type=all", "--text-rules",
                  "^本站网址：.*$ =>\n^\\(\\d+/\\d+\\) 点击下一页继续阅读$ =>"},
                 "",
                 "",
                 {DemandingSite::Paragraph(8, 1), DemandingSite::Paragraph(8, 3)},
                 {"本站网址", "点击下一页"}},
        WalkCase{"user_agent_and_referer",
                 "guarded",
                 {"--headers", "User-Agent: QuilloraTest/1\nReferer: SITE/"},
                 "",
                 "",
                 {},
                 {}},
        WalkCase{"cookie_from_the_work_page", "members", {"--keep-cookies", "yes"}, "", "", {}, {}}),
    [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

} // namespace
