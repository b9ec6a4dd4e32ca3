/*
 * Tests the trip of sources through a shared JSON file and back. Sources are saved into a
 * SourceStore the way the add dialog saves them, then picked out with SharedSourcesFromStore and
 * written by WriteSourceFile. The text is parsed again by ReadSourceFile, or by ReadSourceFileAt
 * from disk, and ImportSources puts it into a store. The fixture's SetUp gives each test a new
 * temporary folder with an empty store. The checks cover the JSON layout, which IDs get exported,
 * bad files that must import nothing and say which entry failed, and names the store already has,
 * which are renamed or skipped.
 */
#include "sources/QuoteToken.h"
#include "sources/SourceFile.h"
#include "sources/SourceStore.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// Turns UTF-8 literals into the GBK bytes that stored sources hold, so that Chinese names and
// expressions compare equal to what the store returns.
std::string G(const char *utf8)
{
    return Utf8ToGbk(utf8);
}

// Builds a source with every expression filled and only the name varying between calls, so rows
// can be told apart after an import.
ActiveSource Complete(const char *name)
{
    ActiveSource s;
    s.name = G(name);
    s.searchAddress = "http://127.0.0.1:1/s?q=";
    s.searchList = G("<a href='(.*?)'>(.*?)</a>");
    s.workData = "0";
    s.workPicture = G("<img src=#引号(.*?)#引号");
    s.tableOfContents = "toc='(.*?)'";
    s.chapterLink = "<dd><a href=\"(.*?)\">(.*?)</a>";
    s.chapterContent = "([\\s\\S]*?)";
    return s;
}

class SourceFileTest : public ::testing::Test {
protected:
    // The store file is made inside this test's own folder; if Create fails, the ASSERT ends the
    // test before any Add runs.
    void SetUp() override { ASSERT_TRUE(store.Create(folder.path() / SourceStore::kFileName)); }

    // Saves as the add dialog does: expressions escaped, choices beside.
    void Add(const ActiveSource &typed, std::optional<SourceChoices> choices)
    {
        // One entry: an empty ID, so the store assigns the next one, the escaped source and a
        // fixed date, with the choices stored beside it (nullopt stores none).
        ASSERT_TRUE(store.InsertWithChoices({{{"", EscapeExpressions(typed), G("2026年1月2日")}, choices}}));
    }

    TempFolder folder;
    SourceStore store;
};

TEST_F(SourceFileTest, ExportThenImportIntoAFreshStoreGivesTheSameSources)
{
    // The three rows cover explicit choices, no stored choices and the defaults from
    // NewSourceChoices, so the trip is checked for each form.
    Add(Complete("站A"), SourceChoices{KeywordForm::Escape, FetchMode::SingleRead, TranscodingChoice::Default});
    Add(Complete("O'Neil站"), std::nullopt);
    Add(Complete("站C"), NewSourceChoices());

    std::string problem;
    // An empty ID list exports every stored source; on success `problem` is left empty.
    const std::string text = WriteSourceFile(SharedSourcesFromStore(store, {}, &problem));
    ASSERT_EQ(problem, "");
    // The file holds what the user typed, not the store's quote token.
    EXPECT_EQ(text.find(GbkToUtf8(QuoteToken())), std::string::npos);
    const nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_EQ(json["version"], kSourceFileVersion);
    // The apostrophes typed come back as apostrophes, not as the escaped form the store holds.
    EXPECT_EQ(json["sources"][0]["searchList"], "<a href='(.*?)'>(.*?)</a>");
    EXPECT_EQ(json["sources"][0]["choices"]["transcoding"], "默认");
    // A source with no stored choices gets no "choices" key at all, rather than an empty object.
    EXPECT_FALSE(json["sources"][1].contains("choices"));

    TempFolder other;
    SourceStore fresh;
    ASSERT_TRUE(fresh.Create(other.path() / SourceStore::kFileName));
    const SourceFileReading reading = ReadSourceFile(text);
    ASSERT_TRUE(reading.ok()) << reading.problem;
    // The fresh store is empty, so Rename never applies here; every row takes the import's date
    // instead of the exported one.
    const SourceImport imported = ImportSources(fresh, reading.sources, DuplicateNames::Rename, G("2026年2月3日"));
    ASSERT_TRUE(imported.ok()) << imported.problem;

    const std::vector<SourceRecord> before = store.ListAll();
    const std::vector<SourceRecord> after = fresh.ListAll();
    ASSERT_EQ(after.size(), before.size());
    // Rows come back in the same order with the same source and choices; only the date differs.
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].source, before[i].source) << i;
        EXPECT_EQ(fresh.ReadChoices(after[i].id), store.ReadChoices(before[i].id)) << i;
        EXPECT_EQ(after[i].date, G("2026年2月3日"));
    }
}

TEST_F(SourceFileTest, ExportOfChosenIdsKeepsStoreOrderAndRefusesUnknownIds)
{
    Add(Complete("a"), std::nullopt);
    Add(Complete("b"), std::nullopt);
    Add(Complete("c"), std::nullopt);
    std::string problem;
    // The IDs are asked for out of order ("3" before "1"), yet the result follows store order: a,
    // then c.
    const std::vector<SharedSource> chosen = SharedSourcesFromStore(store, {"3", "1"}, &problem);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].source.name, "a");
    EXPECT_EQ(chosen[1].source.name, "c");
    // One unknown ID empties the whole result rather than returning the known ones, and `problem`
    // names the ID that was missing.
    EXPECT_TRUE(SharedSourcesFromStore(store, {"1", "7"}, &problem).empty());
    EXPECT_EQ(problem, "no source has the ID 7");
}

// Wraps entry texts in the header that ReadSourceFile accepts, at version 1.
std::string FileWith(const std::string &entries)
{
    return R"({"format": "quillora-sources", "version": 1, "sources": [)" + entries + "]}";
}

std::string Entry(const std::string &name, const std::string &searchList = "<a href='(.*?)'>(.*?)</a>",
                  const std::string &extra = "")
{
    // ordered_json keeps the keys in the listed order, so the edits made on the dumped text by
    // find and replace act on a known layout.
    nlohmann::ordered_json entry = {{"name", name},
                                    {"searchAddress", "http://x/s?q="},
                                    {"searchList", searchList},
                                    {"workData", ""},
                                    {"workPicture", ""},
                                    {"tableOfContents", "toc='(.*?)'"},
                                    {"chapterLink", "<a href='(.*?)'>(.*?)</a>"},
                                    {"chapterContent", "(.*)"}};
    std::string text = entry.dump();
    // Inserts the extra field before the final closing brace with a leading comma. For example,
    // `{"name":"n",...,"chapterContent":"(.*)"}` plus `"choices": {...}` gives
    // `{...,"chapterContent":"(.*)","choices": {...}}`.
    if (!extra.empty())
        text.insert(text.size() - 1, "," + extra);
    return text;
}

// A bad file says which entry and why, and the store is left as it was.
TEST_F(SourceFileTest, BadFilesImportNothing)
{
    Add(Complete("old"), std::nullopt);
    std::string missing = Entry("m");
    // 13 is the length of "\"chapterLink\"" (11 letters plus two quotes), so the key is misspelt
    // and the field counts as missing.
    missing.replace(missing.find("\"chapterLink\""), 13, "\"chapterLinx\"");
    struct Case {
        std::string text;
        std::string problem; // the start of the reason
    } const cases[] = {
        {"{\"format\": \"quillora-sources\", \"version\": 1, \"sources\": [", "not a JSON file: "},
        {"", "not a JSON file: "},
        {"[1, 2]", "not a Quillora source file"},
        {R"({"format": 99, "sources": []})", "not a Quillora source file"},
        {R"({"format": "quillora-sources", "sources": []})", "the file has no valid \"version\""},
        {R"({"format": "quillora-sources", "version": 9, "sources": []})", "the file was written by a newer"},
        {R"({"format": "quillora-sources", "version": 1})", "the file has no \"sources\" list"},
        {FileWith(Entry("ok") + "," + missing), "entry 2 (\"m\"): missing field \"chapterLink\""},
        {FileWith(Entry("ok") + ",7"), "entry 2: not an object"},
        {FileWith(Entry("n", "x", R"("choices": {"fetchMode": 4})")), "entry 1 (\"n\"): \"fetchMode\" must be"},
        {FileWith(Entry("n", "x", R"("choices": {"transcoding": "gbk"})")), "entry 1 (\"n\"): \"transcoding\" must"},
        {FileWith(Entry("t", "x").replace(Entry("t", "x").find("\"x\""), 3, "5")),
         "entry 1 (\"t\"): field \"searchList\" must be text"},
        {FileWith(Entry("ok") + "," + Entry("坏", "<a href=(.*?>")),
         "entry 2 (\"坏\"): search list: "},
        {FileWith(Entry("ok") + "," + Entry("空", "")), "entry 2 (\"空\"): search list: required; nothing was imported"},
        {FileWith(Entry("ok") + "," + Entry("")), "entry 2 (\"\"): name: empty"},
        {FileWith(Entry("ok")).insert(60, "\xff"), "not a JSON file: "},
    };
    for (const Case &c : cases) {
        std::string problem;
        const SourceFileReading reading = ReadSourceFile(c.text);
        // Some cases parse but fail on import, such as a broken or empty expression or an empty
        // name, so the reason is taken from whichever stage refused.
        if (reading.ok()) {
            const SourceImport imported = ImportSources(store, reading.sources, DuplicateNames::Rename, "d");
            problem = imported.problem;
        } else {
            problem = reading.problem;
            EXPECT_TRUE(reading.sources.empty());
        }
        // rfind with position 0 checks that the reason starts with the expected text; the rest,
        // such as the parser's own message, may vary.
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.text << "\n" << problem;
        // Only the "old" row remains, even when entry 1 of a file was valid: an import adds all
        // entries or none.
        EXPECT_EQ(store.ListAll().size(), 1u) << c.text;
    }
}

TEST_F(SourceFileTest, ExistingNamesAreRenamedOrSkipped)
{
    Add(Complete("站A"), std::nullopt);
    // Two entries share the stored name 站A and one has a new name.
    const SourceFileReading reading = ReadSourceFile(FileWith(Entry("站A") + "," + Entry("站A") + "," + Entry("B")));
    ASSERT_TRUE(reading.ok()) << reading.problem;

    // Skip lists each refused duplicate, so 站A appears twice in `skipped` and only B is added.
    const SourceImport skipped = ImportSources(store, reading.sources, DuplicateNames::Skip, "d");
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(skipped.added, std::vector<std::string>{"B"});
    EXPECT_EQ(skipped.skipped, (std::vector<std::string>{G("站A"), G("站A")}));

    // The same reading is imported again after B was added, so B now clashes too and becomes "B
    // (2)". The second 站A gets "(3)" because "(2)" was taken earlier in the same import.
    const SourceImport renamed = ImportSources(store, reading.sources, DuplicateNames::Rename, "d");
    ASSERT_TRUE(renamed.ok());
    EXPECT_EQ(renamed.added, (std::vector<std::string>{G("站A (2)"), G("站A (3)"), "B (2)"}));
    std::vector<std::string> names;
    for (const SourceRecord &row : store.ListAll())
        names.push_back(GbkToUtf8(row.source.name));
    // ListAll gives insertion order: the first import's B comes before the renamed rows.
    EXPECT_EQ(names, (std::vector<std::string>{"站A", "B", "站A (2)", "站A (3)", "B (2)"}));
}

TEST_F(SourceFileTest, AFileOnDiskIsReadAndAMissingOneSaysSo)
{
    const fs::path file = folder.path() / "sources.json";
    // Before the file exists, the reason starts with "cannot read " followed by the path.
    EXPECT_EQ(ReadSourceFileAt(file).problem.rfind("cannot read ", 0), 0u);
    std::ofstream(file) << FileWith(Entry("x"));
    const SourceFileReading reading = ReadSourceFileAt(file);
    ASSERT_TRUE(reading.ok()) << reading.problem;
    EXPECT_EQ(reading.sources.size(), 1u);
}

} // namespace
