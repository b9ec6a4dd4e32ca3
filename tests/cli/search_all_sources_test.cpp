// search --all-sources on the command line: two fixture sources, one dead,
// each source's stored choices, flags that override them.

#include "CliRun.h"

#include "app/ActiveSourceConfig.h"
#include "sources/QuoteToken.h"
#include "sources/SourceStore.h"
#include "support/FixtureSite.h"
#include "support/RawServer.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

// The store gets three sources in this order, so their IDs are 1, 2 and 3: 甲站 on the GBK pages
// with stored choices, 死站 whose search address points at an unused port, and 乙站 with no stored
// choices. The active source is set to the same pages as 乙站.
class SearchAllSourcesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.ok());
        ASSERT_TRUE(store.Create(program.path() / SourceStore::kFileName));
        // The GBK pages need "默认"; the UTF-8 pages the initial "GBK".
        Add("甲站", site.Source(true), SourceChoices{KeywordForm::Escape, FetchMode::Http10, TranscodingChoice::Default});
        ActiveSource dead = site.Source(false);
        dead.searchAddress = "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort()) + "/search/";
        Add("死站", dead, std::nullopt);
        Add("乙站", site.Source(false), std::nullopt);
        ASSERT_TRUE(SaveActiveSource(program.path(), site.Source(false)));
    }

    // The source is taken by value, so its name can be set in GBK without changing the caller's
    // copy; its expressions are escaped before the row is inserted.
    void Add(const char *name, ActiveSource source, std::optional<SourceChoices> choices)
    {
        source.name = Utf8ToGbk(name);
        ASSERT_TRUE(store.InsertWithChoices({{{"", EscapeExpressions(source), "d"}, choices}}));
    }

    // Every run here is a search command, with "search" put first and the temporary folder
    // appended.
    CliRun Cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), "search");
        args.push_back("--folder");
        args.push_back(program.path().string());
        return RunCliInMemory(args);
    }

    FixtureSite site;
    TempFolder program;
    SourceStore store;
};

TEST_F(SearchAllSourcesTest, RowsNameTheirSourceAndTheDeadSourceSaysWhy)
{
    // Rows from different sources carry a "source" field; a multiset is used so that a source
    // answering twice would show up.
    const CliRun json = Cli({"青云", "--all-sources", "--json"});
    ASSERT_EQ(json.code, ExitOk) << json.err;
    const nlohmann::json out = nlohmann::json::parse(json.out);
    std::multiset<std::string> sources;
    for (const nlohmann::json &row : out["rows"]) {
        sources.insert(row["source"].get<std::string>());
        EXPECT_EQ(row["name"], "青云剑客&侠");
    }
    EXPECT_EQ(sources, (std::multiset<std::string>{"甲站", "乙站"}));
    ASSERT_EQ(out["failures"].size(), 1u);
    EXPECT_EQ(out["failures"][0]["source"], "死站");
    EXPECT_FALSE(out["failures"][0]["reason"].get<std::string>().empty());
    // The dead source's line comes first on the error stream, and the failure count comes last;
    // std::min stops substr from throwing when the error text is shorter than the count line.
    EXPECT_EQ(json.err.rfind("quillora-cli search: 死站: ", 0), 0u) << json.err;
    // The count closes the list of failures, under the rows.
    const std::string count = "quillora-cli search: 1 of 3 sources failed\n";
    EXPECT_EQ(json.err.substr(json.err.size() - std::min(json.err.size(), count.size())), count) << json.err;

    const CliRun text = Cli({"青云", "--all-sources"});
    ASSERT_EQ(text.code, ExitOk) << text.err;
    // In text mode each row starts with its source's name, and each source's links point at its
    // own site address.
    EXPECT_NE(text.out.find("甲站\t青云剑客&侠\t" + site.SiteUrl(true) + "/book/2/\t"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("乙站\t青云剑客&侠\t" + site.SiteUrl(false) + "/book/2/\t"), std::string::npos) << text.out;
}

// A flag given on the command line wins over every source's own choice.
TEST_F(SearchAllSourcesTest, AFlagOverridesTheSourcesChoices)
{
    // --transcode utf8 replaces both sources' choices, so no row keeps the correct name; the exit
    // code is not checked.
    const CliRun run = Cli({"青云", "--all-sources", "--json", "--transcode", "utf8"});
    const nlohmann::json out = nlohmann::json::parse(run.out);
    for (const nlohmann::json &row : out["rows"])
        EXPECT_NE(row["name"], "青云剑客&侠") << run.out;
}

// The single-source commands take the active source's stored choices too.
TEST_F(SearchAllSourcesTest, TheActiveSourcesStoredChoicesApplyWithoutFlags)
{
    // The active source is given 甲站's name, so the store's choices for 甲站 (transcoding Default)
    // apply to the plain single-source search.
    ActiveSource gbk = site.Source(true);
    gbk.name = Utf8ToGbk("甲站");
    ASSERT_TRUE(SaveActiveSource(program.path(), gbk));
    const CliRun run = Cli({"青云"});
    ASSERT_EQ(run.code, ExitOk) << run.err;
    EXPECT_EQ(run.out.rfind("青云剑客&侠\t" + site.SiteUrl(true) + "/book/2/", 0), 0u) << run.out;
    // Without the stored "默认" the GBK page would be garbled by "GBK".
    EXPECT_NE(Cli({"青云", "--transcode", "gbk"}).out.rfind("青云剑客&侠", 0), 0u);
}

TEST_F(SearchAllSourcesTest, WrongArguments)
{
    // Each case is a usage error: exit ExitUsage, the exact one-line message and nothing on
    // standard output.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {{"x", "--all-sources", "--source", "甲站"}, "quillora-cli search: --source and --all-sources cannot be used together\n"},
        {{"--all-sources"}, "quillora-cli search: expected exactly one KEYWORD\n"},
        {{"x", "--all-sources", "--timeout", "0"}, "quillora-cli search: --timeout takes seconds from 1 to 600\n"},
        {{"x", "--all-sources", "--mode", "4"}, "quillora-cli search: --mode must be 1, 2 or 3\n"},
        {{"x", "--timeout", "5"}, "quillora-cli search: --timeout works with --all-sources or --sources only\n"},
        {{"x", "--picked"}, "quillora-cli search: --picked works with --all-sources only\n"},
        // Nothing is ticked in this store.
        {{"x", "--all-sources", "--picked"},
         "quillora-cli search: --picked: no source is ticked; tick some in the source manager or with "
         "'quillora-cli sources pick ID...'\n"},
        {{"x", "--sources", "1,,3"},
         "quillora-cli search: --sources takes source IDs separated by commas, e.g. --sources 1,3\n"},
        {{"x", "--sources", "1", "--picked"}, "quillora-cli search: --picked and --sources cannot be used together\n"},
        {{"x", "--sources", "1", "--source", "甲站"}, "quillora-cli search: --source and --sources cannot be used together\n"},
    };
    for (const Case &c : cases) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.code, ExitUsage) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    // An ID the store does not have is not found.
    const CliRun unknown = Cli({"x", "--sources", "1,9"});
    EXPECT_EQ(unknown.code, ExitNotFound);
    EXPECT_EQ(unknown.err, "quillora-cli search: --sources: no source has ID 9 (see 'quillora-cli sources list')\n");
}

// --picked and --sources narrow the search to some of the three sources (the
// dead one among them only when asked for): the sources that answer, and
// those that fail, are exactly the ones chosen.
TEST_F(SearchAllSourcesTest, PickedAndNamedSourcesAreTheOnlyOnesSearched)
{
    // Ticking IDs 2 and 3 picks 死站 and 乙站, following the order of insertion in SetUp.
    ASSERT_EQ(RunCliInMemory({"sources", "pick", "2", "3", "--folder", program.path().string()}).code, ExitOk);
    struct Case {
        std::vector<std::string> args;
        std::multiset<std::string> answered;
        std::set<std::string> failed;
    } const cases[] = {
        {{"--all-sources", "--picked"}, {"乙站"}, {"死站"}},
        {{"--sources", "1,3"}, {"甲站", "乙站"}, {}},
        {{"--sources", " 3 ,3"}, {"乙站"}, {}},
        {{"--all-sources", "--sources", "2"}, {}, {"死站"}},
        {{"--all-sources"}, {"甲站", "乙站"}, {"死站"}},
    };
    for (const Case &c : cases) {
        // --timeout is allowed here because every case includes --all-sources or --sources.
        std::vector<std::string> args = {"青云", "--json", "--timeout", "10"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Cli(args);
        // A run in which no chosen source answered exits ExitFailure even though it still prints
        // JSON with its failures.
        EXPECT_EQ(run.code, c.answered.empty() ? ExitFailure : ExitOk) << run.err;
        const nlohmann::json out = nlohmann::json::parse(run.out);
        std::multiset<std::string> answered;
        for (const nlohmann::json &row : out["rows"])
            answered.insert(row["source"].get<std::string>());
        std::set<std::string> failed;
        for (const nlohmann::json &failure : out["failures"])
            failed.insert(failure["source"].get<std::string>());
        EXPECT_EQ(answered, c.answered) << run.out;
        EXPECT_EQ(failed, c.failed) << run.out;
    }
}

TEST_F(SearchAllSourcesTest, NoRowsAnywhereExitsOne)
{
    // A keyword no source knows gives ExitFailure and prints nothing at all on standard output.
    const CliRun run = Cli({"没有这本书", "--all-sources"});
    EXPECT_EQ(run.code, ExitFailure);
    EXPECT_EQ(run.out, "");
}

} // namespace
