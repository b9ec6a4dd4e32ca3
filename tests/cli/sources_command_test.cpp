/*
 * Runs the sources subcommands in memory against a fresh temp folder per test and checks what they
 * print, their exit codes and, through Rows, what the source store file holds afterwards. A fresh
 * store already holds the example source as ID 1, so the first added source becomes ID 2. Complete
 * supplies the five required expression options a test leaves out, so each command fails or warns
 * only for what that test targets. Several tests also read the active source config or a stored
 * row's choices to see what add, modify and activate saved.
 */
#include "CliRun.h"

#include "app/ActiveSourceConfig.h"
#include "sources/SourceChoices.h"
#include "sources/SourceDate.h"
#include "sources/SourceStore.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

class SourcesCommandTest : public ::testing::Test
{
  protected:
    // The subcommand and its options come first, then --folder pointing at this test's folder.
    CliRun Sources(std::vector<std::string> args)
    {
        args.insert(args.begin(), "sources");
        args.push_back("--folder");
        args.push_back(folder.path().string());
        return RunCliInMemory(args);
    }

    // Opens the store file directly, bypassing the CLI, and gives an empty list when it cannot be
    // opened.
    std::vector<SourceRecord> Rows()
    {
        SourceStore store;
        if (!store.Open(folder.path() / SourceStore::kFileName))
            return {};
        return store.ListAll();
    }

    TempFolder folder;
};

// TodaySourceDate is GBK text while the CLI prints UTF-8, so the date is converted before
// comparing.
std::string Today()
{
    return GbkToUtf8(TodaySourceDate());
}

// `args` with the fields every saved source needs, where `args` lacks them.
std::vector<std::string> Complete(std::vector<std::string> args)
{
    const std::vector<std::pair<std::string, std::string>> required = {
        {"--search-address", "http://site.example/search?q="},
        {"--search-list", "<a href=\"(.*?)\">(.*?)</a>"},
        {"--toc", "<a id=\"toc\" href=\"(.*?)\">"},
        {"--chapter-link", "<dd><a href=\"(.*?)\">(.*?)</a>"},
        {"--chapter-content", "<div id=\"content\">([\\s\\S]*?)</div>"},
    };
    // Only options missing from args are added, so a test's own value wins: Complete({"add",
    // "--name", "x", "--search-list", "("}) keeps "(" and adds the other four.
    for (const auto &[option, value] : required) {
        if (std::find(args.begin(), args.end(), option) == args.end()) {
            args.push_back(option);
            args.push_back(value);
        }
    }
    return args;
}

TEST_F(SourcesCommandTest, FirstListShowsTheExampleAsJson)
{
    const CliRun run = Sources({"list", "--json"});
    ASSERT_EQ(run.code, ExitOk) << run.err;
    // One source per line, each a complete JSON object.
    EXPECT_EQ(run.out.substr(0, 17), "{\"sources\": [\n  {") << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - 19), "}\n], \"version\": 1}\n") << run.out;
    const nlohmann::json list = nlohmann::json::parse(run.out)["sources"];
    ASSERT_EQ(list.size(), 1u);
    const nlohmann::json &example = list[0];
    EXPECT_EQ(example["id"], "1");
    EXPECT_EQ(example["name"], "演示书站");
    EXPECT_EQ(example["searchAddress"], "http://127.0.0.1:18321/utf8/search/");
    // The list shows the expression as the store keeps it, token included.
    EXPECT_EQ(example["searchList"].get<std::string>().rfind("<a class=#引号name#引号", 0), 0u);
    EXPECT_EQ(example["date"], Today());
}

TEST_F(SourcesCommandTest, AddStoresTypedTextsAsTheDialogDoes)
{
    // A blank work-data expression has no group: saved only with --force.
    const CliRun run = Sources(
        Complete({"add", "--name", "O'Neil站", "--search-list", "href='(.*?)'>(.*?)<", "--work-data", " ", "--force"}));
    ASSERT_EQ(run.code, ExitOk) << run.err;
    EXPECT_EQ(run.out, "added source 2\n");
    EXPECT_EQ(run.err,
              "quillora-cli sources: saved despite:\n  work data: the expression has 0 groups, the field uses 1\n");
    const std::vector<SourceRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    const ActiveSource &added = rows[1].source;
    EXPECT_EQ(added.name, Utf8ToGbk("O'Neil站"));
    // An apostrophe in an expression is stored as the token "Torva替换", in GBK, while the
    // apostrophe in the name is kept as typed.
    EXPECT_EQ(added.searchList, Utf8ToGbk("href=Torva替换(.*?)Torva替换>(.*?)<"));
    // A picture expression that was not given is stored as "0".
    EXPECT_EQ(added.workPicture, "0");
    EXPECT_EQ(added.workData, " ");
    EXPECT_EQ(rows[1].date, TodaySourceDate());

    const CliRun listed = Sources({"list", "--json"});
    EXPECT_EQ(nlohmann::json::parse(listed.out)["sources"].at(1)["searchList"], "href=Torva替换(.*?)Torva替换>(.*?)<");
}

TEST_F(SourcesCommandTest, ModifyChangesOnlyTheGivenFieldsWithoutEscapingTwice)
{
    ASSERT_EQ(Sources(Complete({"add", "--name", "a", "--search-list", "x'(y)(z)"})).code, ExitOk);
    // Modify escapes only the field it is given; the search list already holds the token and keeps
    // exactly one.
    ASSERT_EQ(Sources({"modify", "2", "--work-data", "d'(e)"}).code, ExitOk);
    const ActiveSource row = Rows()[1].source;
    EXPECT_EQ(row.name, "a");
    EXPECT_EQ(row.searchList, Utf8ToGbk("xTorva替换(y)(z)"));
    EXPECT_EQ(row.workData, Utf8ToGbk("dTorva替换(e)"));
    EXPECT_EQ(row.workPicture, "0");
}

// The choices a source keeps, set from the command line as the dialogs' radio
// buttons set them.
TEST_F(SourcesCommandTest, AddAndModifyKeepTheSourcesChoices)
{
    // Reads a row's choices straight from the store, bypassing the CLI.
    const auto stored = [this](const std::string &id) {
        SourceStore store;
        EXPECT_TRUE(store.Open(folder.path() / SourceStore::kFileName));
        return store.ReadChoices(id);
    };
    ASSERT_EQ(Sources(Complete({"add", "--name", "a"})).code, ExitOk);
    EXPECT_EQ(stored("2"), NewSourceChoices()); // as the add dialog starts
    // usc2 maps to KeywordForm::Escape, mode 3 to FetchMode::Browser and transcode none to
    // TranscodingChoice::Default.
    ASSERT_EQ(Sources(Complete({"add", "--name", "b", "--escape", "usc2", "--mode", "3", "--transcode", "none"})).code,
              ExitOk);
    EXPECT_EQ(stored("3"), (SourceChoices{KeywordForm::Escape, FetchMode::Browser, TranscodingChoice::Default}));

    // Modify replaces only the choices given, and none when none is given.
    ASSERT_EQ(Sources({"modify", "3", "--transcode", "gbk"}).code, ExitOk);
    EXPECT_EQ(stored("3"), (SourceChoices{KeywordForm::Escape, FetchMode::Browser, TranscodingChoice::Gbk}));
    ASSERT_EQ(Sources({"modify", "3", "--work-data", "(x)"}).code, ExitOk);
    EXPECT_EQ(stored("3"), (SourceChoices{KeywordForm::Escape, FetchMode::Browser, TranscodingChoice::Gbk}));

    // A value that is none of the choices saves nothing.
    for (const std::vector<std::string> &wrong :
         {std::vector<std::string>{"modify", "3", "--mode", "4", "--work-data", "(y)"},
          std::vector<std::string>{"modify", "3", "--escape", "utf16"},
          Complete({"add", "--name", "c", "--transcode", "latin1"})}) {
        const CliRun run = Sources(wrong);
        EXPECT_EQ(run.code, ExitUsage) << run.err;
    }
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_EQ(Rows()[2].source.workData, "(x)");
}

TEST_F(SourcesCommandTest, ActivateWritesApostrophesWhileTheStoreKeepsTheToken)
{
    ASSERT_EQ(Sources(Complete({"add", "--name", "n'", "--search-list", "a'(b)(c)"})).code, ExitOk);
    // Activate copies the row into the active source config with the token turned back into
    // apostrophes; the store row keeps the token.
    const CliRun run = Sources({"activate", "2"});
    ASSERT_EQ(run.code, ExitOk) << run.err;
    EXPECT_EQ(run.out, "active source: n'\n");
    const ActiveSource active = LoadActiveSource(folder.path());
    EXPECT_EQ(active.name, "n'");
    EXPECT_EQ(active.searchList, "a'(b)(c)");
    EXPECT_EQ(Rows()[1].source.searchList, Utf8ToGbk("aTorva替换(b)(c)"));
}

TEST_F(SourcesCommandTest, DeleteRemovesTheRow)
{
    ASSERT_EQ(Sources(Complete({"add", "--name", "a"})).code, ExitOk);
    // The example itself can be deleted, and the remaining row keeps ID 2: IDs are not renumbered.
    EXPECT_EQ(Sources({"delete", "1"}).code, ExitOk);
    const std::vector<SourceRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "2");
}

struct BadCase {
    std::vector<std::string> args;
    int code;
    const char *err;
};

TEST_F(SourcesCommandTest, WrongArgumentsAndMissingRows)
{
    // Malformed command lines exit with the usage code and IDs the store lacks with not found;
    // unpick checks every ID first, so a missing one changes nothing.
    const BadCase cases[] = {
        {{"frobnicate"}, ExitUsage, "quillora-cli sources: unknown subcommand 'frobnicate'\n"},
        {{"delete"}, ExitUsage, "quillora-cli sources: delete needs an ID\n"},
        // An unknown option comes with the usage.
        {{"list", "--name", "x"},
         ExitUsage,
         "quillora-cli sources: unknown option --name (usage: quillora-cli sources SUBCOMMAND [OPTIONS]; see "
         "--help)\n"},
        {{"add", "--json"},
         ExitUsage,
         "quillora-cli sources: unknown option --json (usage: quillora-cli sources SUBCOMMAND [OPTIONS]; see "
         "--help)\n"},
        {{"delete", "9"}, ExitNotFound, "quillora-cli sources: delete failed: no source has that ID\n"},
        {{"modify", "9", "--name", "x"}, ExitNotFound, "quillora-cli sources: modify failed: no source has that ID\n"},
        {{"activate", "9"}, ExitNotFound, "quillora-cli sources: no source has that ID\n"},
        {{"pick"}, ExitUsage, "quillora-cli sources: pick needs one or more IDs\n"},
        {{"unpick", "1", "9"},
         ExitNotFound,
         "quillora-cli sources: unpick failed: no source has ID 9; nothing was changed\n"},
    };
    for (const BadCase &c : cases) {
        const CliRun run = Sources(c.args);
        EXPECT_EQ(run.code, c.code) << c.args[0];
        EXPECT_EQ(run.err, c.err) << c.args[0];
    }
    // No case added or removed a row; only the example remains.
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(SourcesCommandTest, ASourceThatCannotWorkIsRefusedAndWarningsNeedForce)
{
    // A missing field, a non-http address or a bad expression refuses the source even with
    // --force; a group-count mismatch and a duplicate name are warnings that --force overrides, as
    // their message says.
    const BadCase cases[] = {
        {{"add", "--name", "empty"},
         ExitFailure,
         "quillora-cli sources: the source was not saved:\n  search address: required\n  search list: required\n"
         "  table of contents: required\n  chapter links: required\n  chapter body: required\n"},
        {Complete({"add", "--name", "x", "--search-address", "www.site.com/s?q="}), ExitFailure,
         "quillora-cli sources: the source was not saved:\n  search address: not an http or https address\n"},
        {Complete({"add", "--name", "x", "--search-list", "(", "--force"}), ExitFailure,
         "quillora-cli sources: the source was not saved:\n"
         "  search list: invalid expression at character 1: missing closing parenthesis\n"},
        {Complete({"add", "--name", "x", "--chapter-link", "<a href=\"(.*?)\">"}), ExitFailure,
         "quillora-cli sources: the source was not saved (--force saves it anyway):\n"
         "  chapter links: the expression has 1 group, the field uses 2\n"},
        {Complete({"add", "--name", "演示书站"}), ExitFailure,
         "quillora-cli sources: the source was not saved (--force saves it anyway):\n"
         "  a source named 演示书站 already exists\n"},
        {{"modify", "1", "--toc", "[z"},
         ExitFailure,
         "quillora-cli sources: the source was not saved:\n"
         "  table of contents: invalid expression at character 2: missing terminating ] for character class\n"},
    };
    for (const BadCase &c : cases) {
        const CliRun run = Sources(c.args);
        EXPECT_EQ(run.code, c.code) << c.err;
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(Rows().size(), 1u);
    // The example keeps its own name when it is modified.
    EXPECT_EQ(Sources({"modify", "1", "--work-data", "(.*)"}).code, ExitOk);
}

// Ticks set on the command line are what `list` shows and what a deleted
// source takes with it; a list with an unknown ID changes nothing.
TEST_F(SourcesCommandTest, PickAndUnpickShowInTheList)
{
    // b and c become IDs 2 and 3.
    for (const char *name : {"b", "c"})
        ASSERT_EQ(Sources(Complete({"add", "--name", name})).code, ExitOk);
    // Reads the picked flag of every row, in list order, from the JSON list.
    const auto picked = [this] {
        std::vector<bool> flags;
        const nlohmann::json list = nlohmann::json::parse(Sources({"list", "--json"}).out);
        for (const nlohmann::json &row : list.at("sources"))
            flags.push_back(row.at("picked").get<bool>());
        return flags;
    };
    EXPECT_EQ(picked(), (std::vector<bool>{false, false, false}));

    const CliRun pick = Sources({"pick", "1", "3"});
    ASSERT_EQ(pick.code, ExitOk) << pick.err;
    EXPECT_EQ(pick.out, "picked sources 1, 3\n");
    EXPECT_EQ(picked(), (std::vector<bool>{true, false, true}));
    const CliRun text = Sources({"list"});
    // The text list is tab separated and ends each row with the date and then picked or -.
    EXPECT_NE(text.out.find("\t" + Today() + "\tpicked\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\t" + Today() + "\t-\n"), std::string::npos) << text.out;

    // 7 is missing, so nothing is picked: 2 stays unticked.
    EXPECT_EQ(Sources({"pick", "2", "7"}).code, ExitNotFound);
    EXPECT_EQ(picked(), (std::vector<bool>{true, false, true}));
    ASSERT_EQ(Sources({"unpick", "1"}).out, "unpicked source 1\n");
    ASSERT_EQ(Sources({"delete", "3"}).code, ExitOk);
    // After unpicking 1 and deleting the picked 3, no remaining row is picked.
    EXPECT_EQ(picked(), (std::vector<bool>{false, false}));
}

TEST_F(SourcesCommandTest, HelpAndAMissingFolder)
{
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    // RunCli writes to these streams, so the help text and the failed run can be checked without
    // the in-memory helper.
    CliIo io{in, out, err};
    EXPECT_EQ(RunCli({"sources", "--help"}, io), ExitOk);
    EXPECT_NE(out.str().find("import-mdb"), std::string::npos);
    // A folder that does not exist is a usage error.
    EXPECT_EQ(RunCli({"sources", "list", "--folder", (folder.path() / "absent").string()}, io), ExitUsage);
}

TEST_F(SourcesCommandTest, ImportOfAFileThatIsNotAccessImportsNothing)
{
    const fs::path junk = folder.path() / "other.mdb";
    // A file whose content is plain text is refused before the store changes, leaving the one
    // example row.
    std::ofstream(junk) << "plain text";
    const CliRun run = Sources({"import-mdb", junk.string()});
    EXPECT_EQ(run.code, ExitFailure);
    EXPECT_EQ(run.err, "quillora-cli sources: other.mdb: not an Access database; nothing imported\n");
    EXPECT_EQ(Rows().size(), 1u);
}

} // namespace
