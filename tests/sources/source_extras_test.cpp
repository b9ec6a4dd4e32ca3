#include "sources/QuoteToken.h"
#include "sources/SourceCheck.h"
#include "sources/SourceFile.h"
#include "sources/SourceStore.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <functional>

namespace {

std::string G(const char *utf8)
{
    return Utf8ToGbk(utf8);
}

ActiveSource Plain(const char *name)
{
    ActiveSource s;
    s.name = G(name);
    s.searchAddress = "http://127.0.0.1:1/s?q=";
    s.searchList = "<a href='(.*?)'>(.*?)</a>";
    s.tableOfContents = "toc='(.*?)'";
    s.chapterLink = "<dd><a href=\"(.*?)\">(.*?)</a>";
    s.chapterContent = "<div id=c>([\\s\\S]*?)</div>";
    return s;
}

ActiveSource WithExtras(const char *name)
{
    ActiveSource s = Plain(name);
    s.extras.requestHeaders = "User-Agent: Reader/1\nReferer: http://127.0.0.1:1/";
    s.extras.keepCookies = true;
    s.extras.delayMs = 250;
    s.extras.parallel = 2;
    s.extras.proxy = "socks5://me:secret@127.0.0.1:1080";
    s.extras.searchBody = "searchkey={key}&type=all";
    s.extras.chapterNextPage = G("<a href='([^']*)'>下一页</a>");
    s.extras.contentsNextPage = "<a class=next href='(.*?)'>";
    s.extras.maxNextPages = 7;
    s.extras.textRules = G("本站网址.*\n\\((\\d)/(\\d)\\) => [$1]");
    s.extras.titleRules = G("^正文 =>");
    return s;
}

class SourceExtrasStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.Create(folder.path() / SourceStore::kFileName)); }

    std::string Add(const ActiveSource &typed)
    {
        std::vector<std::string> ids;
        EXPECT_TRUE(store.InsertWithChoices({{{"", EscapeExpressions(typed), "d"}, std::nullopt}}, &ids));
        return ids.empty() ? std::string() : ids.front();
    }

    // Rows of the extras table, read with SQLite itself.
    int ExtrasRows()
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(store.file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *query = nullptr;
        int count = -1;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM source_extras", -1, &query, nullptr) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW)
            count = sqlite3_column_int(query, 0);
        sqlite3_finalize(query);
        sqlite3_close(db);
        return count;
    }

    TempFolder folder;
    SourceStore store;
};

TEST_F(SourceExtrasStoreTest, ExtrasComeBackWithTheRowAndASourceWithoutThemStoresNothingBeside)
{
    const std::string plain = Add(Plain("甲"));
    EXPECT_EQ(ExtrasRows(), 0);
    const std::string rich = Add(WithExtras("乙"));
    EXPECT_EQ(ExtrasRows(), 11);

    const std::vector<SourceRecord> rows = store.ListAll();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].source.extras.IsDefault());
    EXPECT_EQ(rows[1].source.extras, WithExtras("乙").extras);
    EXPECT_EQ(store.ReadLast()->source.extras, WithExtras("乙").extras);
    EXPECT_EQ(store.ReadExtras(rich), WithExtras("乙").extras);
    EXPECT_TRUE(store.ReadExtras(plain).IsDefault());
}

TEST_F(SourceExtrasStoreTest, UpdateReplacesTheExtrasAndDeleteTakesThemAway)
{
    const std::string id = Add(WithExtras("乙"));
    ActiveSource changed = EscapeExpressions(WithExtras("乙"));
    changed.extras = {};
    changed.extras.delayMs = 0;
    ASSERT_TRUE(store.UpdateSource(id, changed, "2026年1月3日", std::nullopt));
    EXPECT_EQ(store.ReadExtras(id), changed.extras);
    EXPECT_EQ(ExtrasRows(), 1);
    // Texts-only updates, as before extras, leave them alone.
    ASSERT_TRUE(store.Update(id, changed, "2026年1月4日"));
    EXPECT_EQ(ExtrasRows(), 1);

    changed.extras = {};
    ASSERT_TRUE(store.UpdateSource(id, changed, "2026年1月5日", std::nullopt));
    EXPECT_EQ(ExtrasRows(), 0);

    ASSERT_TRUE(store.UpdateSource(id, EscapeExpressions(WithExtras("乙")), "2026年1月6日", std::nullopt));
    ASSERT_TRUE(store.Delete(id));
    EXPECT_EQ(ExtrasRows(), 0);
}

TEST_F(SourceExtrasStoreTest, AStoreFromBeforeExtrasOpensAndGainsTheTable)
{
    const auto file = folder.path() / "old.db";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE xiaoshuo (ID INTEGER PRIMARY KEY AUTOINCREMENT, 名称 TEXT, BB TEXT, CC TEXT, DD TEXT, "
                 "EE TEXT, FF TEXT, GG TEXT, HH TEXT, RQ TEXT);"
                 "INSERT INTO xiaoshuo (名称, BB, CC, DD, EE, FF, GG, HH, RQ) VALUES "
                 "('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);

    SourceStore readOnly;
    ASSERT_TRUE(readOnly.Open(file, SourceStore::Mode::ReadOnly));
    ASSERT_EQ(readOnly.ListAll().size(), 1u);
    readOnly.Close();

    SourceStore old;
    ASSERT_TRUE(old.Open(file));
    ActiveSource texts = old.ListAll().front().source;
    texts.extras.keepCookies = true;
    ASSERT_TRUE(old.UpdateSource("1", texts, "j", std::nullopt));
    EXPECT_TRUE(old.ListAll().front().source.extras.keepCookies);
}

// One case of the check of the extras: what is typed, and the issue it
// gives (empty: none of that kind).
struct ExtrasCheckCase {
    const char *name;
    std::function<void(SourceExtras &)> type;
    const char *error;   // part of the English error, empty for none
    const char *warning; // part of the English warning, empty for none
};

class ExtrasCheckTest : public ::testing::TestWithParam<ExtrasCheckCase> {};

TEST_P(ExtrasCheckTest, GivesTheIssueNamed)
{
    ActiveSource source = Plain("甲");
    GetParam().type(source.extras);
    const SourceCheckResult check = CheckSource(source, {});
    const std::string error = GetParam().error;
    const std::string warning = GetParam().warning;
    if (error.empty())
        EXPECT_TRUE(check.ok()) << check.ErrorsEn();
    else
        EXPECT_NE(check.ErrorsEn().find(error), std::string::npos) << check.ErrorsEn();
    if (warning.empty())
        EXPECT_TRUE(check.warnings.empty()) << check.WarningsEn();
    else
        EXPECT_NE(check.WarningsEn().find(warning), std::string::npos) << check.WarningsEn();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtrasCheckTest,
    ::testing::Values(
        ExtrasCheckCase{"all_set", [](SourceExtras &e) { e = WithExtras("x").extras; }, "", ""},
        ExtrasCheckCase{"crlf_lines_and_blank_lines",
                        [](SourceExtras &e) { e.requestHeaders = "A: 1\r\n\r\nB-c:2\r\n"; }, "", ""},
        ExtrasCheckCase{"header_without_colon", [](SourceExtras &e) { e.requestHeaders = "A: 1\nReferer"; },
                        "request headers: line 2: is not \"Name: value\"", ""},
        ExtrasCheckCase{"empty_header_name", [](SourceExtras &e) { e.requestHeaders = ": x"; },
                        "header name is empty", ""},
        ExtrasCheckCase{"blank_in_header_name", [](SourceExtras &e) { e.requestHeaders = "User Agent: x"; },
                        "holds a blank", ""},
        ExtrasCheckCase{"second_header_injected", [](SourceExtras &e) { e.requestHeaders = "A: 1\rEvil: 2"; },
                        "line 1: holds a line break", ""},
        ExtrasCheckCase{"nul_in_value", [](SourceExtras &e) { e.requestHeaders = std::string("A: 1\0x", 6); },
                        "line break or a NUL", ""},
        ExtrasCheckCase{"host_is_the_programs", [](SourceExtras &e) { e.requestHeaders = "host: a"; },
                        "sets \"Host\" itself", ""},
        ExtrasCheckCase{"proxy_without_scheme", [](SourceExtras &e) { e.proxy = "127.0.0.1:8080"; },
                        "proxy: a proxy address starts with", ""},
        ExtrasCheckCase{"proxy_bad_port", [](SourceExtras &e) { e.proxy = "http://h:99999"; }, "port", ""},
        ExtrasCheckCase{"proxy_direct", [](SourceExtras &e) { e.proxy = "direct"; }, "", ""},
        ExtrasCheckCase{"delay_too_long", [](SourceExtras &e) { e.delayMs = 60001; }, "delay: must be from 0", ""},
        ExtrasCheckCase{"parallel_zero_is_default", [](SourceExtras &e) { e.parallel = 0; }, "", ""},
        ExtrasCheckCase{"parallel_too_many", [](SourceExtras &e) { e.parallel = 17; }, "parallel requests", ""},
        ExtrasCheckCase{"next_pages_zero", [](SourceExtras &e) { e.maxNextPages = 0; }, "next pages", ""},
        ExtrasCheckCase{"content_type_line_break",
                        [](SourceExtras &e) { e.searchContentType = "text/plain\r\nX: y"; }, "line break", ""},
        ExtrasCheckCase{"chapter_next_does_not_compile", [](SourceExtras &e) { e.chapterNextPage = "<a (href"; },
                        "chapter next page: invalid expression at character", ""},
        ExtrasCheckCase{"rule_does_not_compile",
                        [](SourceExtras &e) { e.textRules = "ok =>\n\nbad[ => x"; },
                        "text cleaning: line 3: invalid expression at character", ""},
        ExtrasCheckCase{"rule_without_expression", [](SourceExtras &e) { e.titleRules = " => x"; },
                        "title cleaning: line 1: no expression", ""},
        ExtrasCheckCase{"rule_names_a_missing_group", [](SourceExtras &e) { e.textRules = "(a)b => $2"; }, "",
                        "line 1: the replacement uses $2"},
        ExtrasCheckCase{"arrow_inside_a_look_behind", [](SourceExtras &e) { e.textRules = "(?<=>)x => y"; }, "",
                        ""}),
    [](const ::testing::TestParamInfo<ExtrasCheckCase> &info) { return std::string(info.param.name); });

TEST(CleaningRules, ArrowsSplitAtTheLastSpacedArrow)
{
    const std::vector<CleaningRule> rules = ParseCleaningRules("a => b\n\n(?<=>)c => $1\r\nplain\nx=>y");
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0].expression, "a");
    EXPECT_EQ(rules[0].replacement, "b");
    EXPECT_EQ(rules[1].line, 3);
    EXPECT_EQ(rules[1].expression, "(?<=>)c");
    EXPECT_EQ(rules[1].replacement, "$1");
    EXPECT_EQ(rules[2].expression, "plain");
    EXPECT_EQ(rules[2].replacement, "");
    EXPECT_EQ(rules[3].expression, "x");
    EXPECT_EQ(rules[3].replacement, "y");
}

TEST(SourceFileExtras, RoundTripAsVersionTwoWithoutTheProxyPassword)
{
    SharedSource rich{WithExtras("乙"), std::nullopt};
    const std::string text = WriteSourceFile({{Plain("甲"), std::nullopt}, rich});
    const nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_EQ(json["version"], 2);
    EXPECT_FALSE(json["sources"][0].contains("extras"));
    EXPECT_EQ(json["sources"][1]["extras"]["keepCookies"], true);
    EXPECT_EQ(json["sources"][1]["extras"]["delayMs"], 250);
    EXPECT_EQ(text.find("secret"), std::string::npos);

    const SourceFileReading reading = ReadSourceFile(text);
    ASSERT_TRUE(reading.ok()) << reading.problem;
    ASSERT_EQ(reading.sources.size(), 2u);
    EXPECT_TRUE(reading.sources[0].source.extras.IsDefault());
    SourceExtras expected = rich.source.extras;
    expected.proxy = "socks5://me@127.0.0.1:1080";
    EXPECT_EQ(reading.sources[1].source.extras, expected);
}

TEST(SourceFileExtras, AFileWithoutExtrasStaysVersionOne)
{
    const std::string text = WriteSourceFile({{Plain("甲"), std::nullopt}});
    EXPECT_EQ(nlohmann::json::parse(text)["version"], 1);
    EXPECT_TRUE(ReadSourceFile(text).ok());
}

TEST(SourceFileExtras, MistypedExtrasNameTheEntryAndUnknownOnesArePassedOver)
{
    const auto file = [](const char *extras) {
        return std::string(R"({"format":"quillora-sources","version":2,"sources":[{"name":"a","searchAddress":"b",)"
                           R"("searchList":"c","workData":"d","workPicture":"e","tableOfContents":"f",)"
                           R"("chapterLink":"g","chapterContent":"h","extras":)") +
               extras + "}]}";
    };
    EXPECT_EQ(ReadSourceFile(file(R"({"delayMs":"fast"})")).problem,
              "entry 1 (\"a\"): \"delayMs\" must be a whole number");
    EXPECT_EQ(ReadSourceFile(file(R"({"keepCookies":1})")).problem,
              "entry 1 (\"a\"): \"keepCookies\" must be true or false");
    EXPECT_EQ(ReadSourceFile(file("[]")).problem, "entry 1 (\"a\"): \"extras\" must be an object");
    const SourceFileReading later = ReadSourceFile(file(R"({"laterField":{"x":1},"searchBody":"k={key}"})"));
    ASSERT_TRUE(later.ok()) << later.problem;
    EXPECT_EQ(later.sources.front().source.extras.searchBody, "k={key}");
}

TEST_F(SourceExtrasStoreTest, ImportRefusesABrokenRuleAndKeepsGoodExtras)
{
    SharedSource broken{WithExtras("乙"), std::nullopt};
    broken.source.extras.textRules = "(unclosed";
    const SourceImport refused = ImportSources(store, {{Plain("甲"), std::nullopt}, broken},
                                               DuplicateNames::Rename, "d");
    EXPECT_NE(refused.problem.find("text cleaning: line 1: invalid expression"), std::string::npos)
        << refused.problem;
    EXPECT_TRUE(store.ListAll().empty());

    ASSERT_TRUE(ImportSources(store, {{WithExtras("乙"), std::nullopt}}, DuplicateNames::Rename, "d").ok());
    EXPECT_EQ(store.ListAll().front().source.extras, WithExtras("乙").extras);
}

} // namespace
