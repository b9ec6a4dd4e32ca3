// quillora-cli sources test: a source walked from search to first chapter
// against the fixture novel site, as a table or JSON, with its exit codes.

#include "app/ProgramStore.h"
#include "CliRun.h"

#include "app/ActiveSourceConfig.h"
#include "sources/QuoteToken.h"
#include "sources/SourceDate.h"
#include "sources/SourceStore.h"
#include "sources/SourceStoreSetup.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

// Breaks at the table of contents: its chapter links are in <li>, not <dd>.
constexpr const char *kListItemLinks = "<li><a href=#引号(.*?)#引号>(.*?)</a></li>";

// Splits on newlines with getline, so a trailing newline yields no empty last element and back()
// is the last printed line, which the verdict checks depend on.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of the table that start a stage (not the indented detail lines).
std::vector<std::string> StageLines(const std::string &text)
{
    std::vector<std::string> lines;
    // Drops empty lines, indented detail lines, the closing "source test ..." verdict and lines
    // starting with "stage "; for example "contents  FAILED  200 ..." stays while "    why: ..."
    // goes.
    for (const std::string &line : Lines(text))
        if (!line.empty() && line[0] != ' ' && line.rfind("source test", 0) != 0 && line.rfind("stage ", 0) != 0)
            lines.push_back(line);
    return lines;
}

// Every test sees two sources: the active one, whose chapter links expression fails on the
// contents page, and a stored working copy as ID 2 with its own name and choices. Runs without an
// ID or --source walk the active one.
class SourceTestCommandTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.ok());
        ActiveSource broken = site.Source(false);
        // Source text is held as GBK, so the UTF-8 literal is converted before it is saved.
        broken.chapterLink = Utf8ToGbk(kListItemLinks);
        ASSERT_TRUE(SaveActiveSource(program.path(), broken));
        // The store (made with its example, id 1) gets the working source as 2.
        OpenedStore opened = OpenProgramStore(program.path());
        ASSERT_TRUE(opened.store->IsOpen());
        ActiveSource working = site.Source(false);
        working.name = Utf8ToGbk("可用书站");
        // Expressions are escaped before they go into the store; the next assertion pins the new
        // row to ID 2, the number the tests pass.
        ASSERT_TRUE(opened.store->Insert(EscapeExpressions(working), TodaySourceDate()));
        ASSERT_EQ(opened.store->ReadLast()->id, "2");
        // Auto transcoding is what lets the stored-source test read the search page by its
        // Content-Type; a --transcode flag overrides it.
        ASSERT_TRUE(opened.store->WriteChoices(
            "2", SourceChoices{KeywordForm::Utf8, FetchMode::Http10, TranscodingChoice::Auto}));
    }

    // Every run gets the sources test prefix and this fixture's folder, so the active source and
    // the store both come from the temp folder.
    CliRun Cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"sources", "test"});
        args.insert(args.end(), {"--folder", program.path().string()});
        return RunCliInMemory(args);
    }

    FixtureSite site;
    TempFolder program;
};

TEST_F(SourceTestCommandTest, ASourceThatBreaksAtTheContentsSaysWhereAndWhy)
{
    // With no ID the active, broken source is walked; a failed walk exits 1 and reports on stdout
    // only, leaving stderr empty.
    const CliRun run = Cli({"--keyword", "星辰"});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> stages = StageLines(run.out);
    // Only three stage lines: the walk stops at contents, so no chapter stage is printed.
    ASSERT_EQ(stages.size(), 3u) << run.out;
    // Columns are fixed width: the stage name is padded to 10 characters ("search" plus four
    // spaces) and the status to 8 ("ok" plus six), which the substr(10, 8) check in the next test
    // relies on.
    EXPECT_EQ(stages[0].rfind("search    ok      200 ", 0), 0u) << stages[0];
    EXPECT_EQ(stages[1].rfind("work      ok      200 ", 0), 0u) << stages[1];
    EXPECT_EQ(stages[2].rfind("contents  FAILED  200 ", 0), 0u) << stages[2];
    EXPECT_NE(stages[2].find("UTF-8 (Content-Type)"), std::string::npos) << stages[2];
    EXPECT_NE(stages[2].find(site.SiteUrl(false) + "/book/1/toc.html"), std::string::npos) << stages[2];
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    why: the chapter links expression matched nothing"), lines.end())
        << run.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    chapter links: 0 matches"), lines.end()) << run.out;
    // The search detail line gives the match count and the first match's groups as [1] and [2],
    // with the title's markup left in.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "    search list: 1 match; first: [1] " + site.SiteUrl(false) + "/book/1/ [2] 星辰<em>之海</em>"),
              lines.end())
        << run.out;
    EXPECT_EQ(lines.back(), "source test failed at the contents stage: the chapter links expression matched nothing");

    const CliRun json = Cli({"--keyword", "星辰", "--json"});
    EXPECT_EQ(json.code, 1);
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["passed"], false);
    EXPECT_EQ(parsed["failedStage"], "contents");
    ASSERT_EQ(parsed["stages"].size(), 3u);
    const nlohmann::json &contents = parsed["stages"][2];
    EXPECT_EQ(contents["stage"], "contents");
    EXPECT_EQ(contents["ok"], false);
    EXPECT_EQ(contents["problem"], "the chapter links expression matched nothing");
    EXPECT_EQ(contents["status"], 200);
    // The page was fetched with status 200, so error stays null and the failure is carried by
    // problem.
    EXPECT_TRUE(contents["error"].is_null());
    EXPECT_GT(contents["bytes"].get<int>(), 100000); // 2,000 chapter links
    EXPECT_EQ(contents["charset"], "UTF-8");
    EXPECT_EQ(contents["charsetReason"], "Content-Type");
    EXPECT_EQ(contents["expressions"][0]["field"], "chapter links");
    EXPECT_EQ(contents["expressions"][0]["matches"], 0);
    const nlohmann::json &search = parsed["stages"][0];
    EXPECT_TRUE(search["problem"].is_null());
    EXPECT_EQ(search["expressions"][0]["firstMatches"][0][2], "星辰<em>之海</em>");
}

TEST_F(SourceTestCommandTest, AStoredSourceThatPassesWithItsOwnChoices)
{
    // Naming stored ID 2 walks the working copy with its stored choices; all four stages pass and
    // the exit code is 0.
    const CliRun run = Cli({"2", "--keyword", "星辰"});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    const std::vector<std::string> stages = StageLines(run.out);
    ASSERT_EQ(stages.size(), 4u) << run.out;
    for (const std::string &stage : stages)
        EXPECT_EQ(stage.substr(10, 8), "ok      ") << stage;
    // The stored "自动" reads the search page by its Content-Type.
    EXPECT_NE(stages[0].find("UTF-8 (Content-Type)"), std::string::npos) << stages[0];
    EXPECT_EQ(Lines(run.out).back(), "source test passed");

    // A flag wins over the stored choice.
    const CliRun json = Cli({"--source", "可用书站", "--keyword", "星辰", "--json", "--transcode", "gbk"});
    EXPECT_EQ(json.code, 0) << json.out;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["passed"], true);
    EXPECT_TRUE(parsed["failedStage"].is_null());
    ASSERT_EQ(parsed["stages"].size(), 4u);
    EXPECT_EQ(parsed["stages"][0]["charsetReason"], "user");
    EXPECT_EQ(parsed["stages"][3]["stage"], "chapter");
}

TEST_F(SourceTestCommandTest, WrongArgumentsExitTwoWithOneLine)
{
    // Each malformed command line exits 2 with exactly one stderr line and prints nothing to
    // stdout.
    const struct {
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {{"2", "--source", "可用书站", "--keyword", "x"},
         "quillora-cli sources test: give an ID or --source NAME, not both\n"},
        {{"2"}, "quillora-cli sources test: --keyword is required (--keyword \"\" searches with an empty keyword)\n"},
        {{"1", "2", "--keyword", "x"}, "quillora-cli sources test: expected at most one ID\n"},
        {{"2", "--keyword", "x", "--mode", "4"}, "quillora-cli sources test: --mode must be 1, 2 or 3\n"},
    };
    for (const auto &c : cases) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.code, 2) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    // A source the store does not have is not found (3), by ID as by name.
    const struct {
        std::vector<std::string> args;
        const char *err;
    } missing[] = {
        {{"99", "--keyword", "x"}, "quillora-cli sources test: no source with ID '99'\n"},
        {{"--source", "无此书站", "--keyword", "x"},
         "quillora-cli sources test: no source named '无此书站' in the source store\n"},
    };
    for (const auto &c : missing) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.code, 3) << c.err;
        EXPECT_EQ(run.err, c.err);
    }
    // No case reached the fixture site: for all of them the arguments and the source lookup were
    // settled before any request.
    EXPECT_EQ(site.RequestCount(), 0);
}

} // namespace
