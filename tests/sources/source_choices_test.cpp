#include "sources/SourceStore.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace fs = std::filesystem;

namespace {

ActiveSource Named(const char *name)
{
    ActiveSource source;
    source.name = name;
    source.searchAddress = "s?q=";
    return source;
}

class SourceChoicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Create(file));
        ASSERT_TRUE(store.Insert(Named("a"), "d"));
        ASSERT_TRUE(store.Insert(Named("b"), "d"));
    }

    TempFolder folder;
    fs::path file = folder.path() / SourceStore::kFileName;
    SourceStore store;
};

// Each source keeps its own choices, and they outlive the program.
TEST_F(SourceChoicesTest, ChoicesSurviveAReopenPerSource)
{
    const SourceChoices first{KeywordForm::Escape, FetchMode::SingleRead, TranscodingChoice::Default};
    const SourceChoices second{KeywordForm::Utf8, FetchMode::Browser, TranscodingChoice::Auto};
    ASSERT_TRUE(store.WriteChoices("1", first));
    ASSERT_TRUE(store.WriteChoices("2", second));
    ASSERT_TRUE(store.WriteChoices("2", second)); // a second save replaces, never duplicates
    store.Close();

    SourceStore reopened;
    ASSERT_TRUE(reopened.Open(file));
    EXPECT_EQ(reopened.ReadChoices("1"), first);
    EXPECT_EQ(reopened.ReadChoices("2"), second);
}

TEST_F(SourceChoicesTest, WithoutStoredChoicesNothingComesBack)
{
    EXPECT_EQ(store.ReadChoices("1"), std::nullopt);
    EXPECT_EQ(store.ReadChoices("x"), std::nullopt);
    EXPECT_EQ(store.WriteChoices("9", {}).status, StoreStatus::NoSuchRow);
    EXPECT_EQ(store.ReadChoices("9"), std::nullopt);
}

TEST_F(SourceChoicesTest, DeletingASourceDropsItsChoices)
{
    ASSERT_TRUE(store.WriteChoices("1", NewSourceChoices()));
    ASSERT_TRUE(store.Delete("1"));
    EXPECT_EQ(store.ReadChoices("1"), std::nullopt);
}

// A store made before the choices existed keeps its ten columns and gains the
// table when opened.
TEST_F(SourceChoicesTest, AnOlderStoreGainsTheTable)
{
    store.Close();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE source_choices", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    ASSERT_TRUE(store.Open(file));
    EXPECT_EQ(store.ReadChoices("1"), std::nullopt);
    ASSERT_TRUE(store.WriteChoices("1", NewSourceChoices()));
    EXPECT_EQ(store.ReadChoices("1"), NewSourceChoices());
    EXPECT_EQ(store.ListAll().size(), 2u);
}

// Values another program wrote that make no sense fall back field by field.
TEST_F(SourceChoicesTest, NonsenseValuesFallBackPerField)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO source_choices VALUES (1, 'USC2', 7, 'x')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const SourceChoices read = store.ReadChoices("1").value_or(SourceChoices{});
    EXPECT_EQ(read.keywordForm, KeywordForm::Escape);
    EXPECT_EQ(read.fetchMode, FetchMode::Http10);
    EXPECT_EQ(read.transcoding, TranscodingChoice::Gbk);
}

TEST_F(SourceChoicesTest, InsertWithChoicesIsAllOrNothing)
{
    std::vector<SourceStore::NewSource> rows(2);
    rows[0].row.source = Named("c");
    rows[0].choices = NewSourceChoices();
    rows[1].row.source = Named("d");
    std::vector<std::string> ids;
    ASSERT_TRUE(store.InsertWithChoices(rows, &ids));
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(store.ReadChoices("3"), NewSourceChoices());
    EXPECT_EQ(store.ReadChoices("4"), std::nullopt);

    // A second connection holds the write lock: nothing of the batch lands.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    store.SetBusyTimeout(50);
    EXPECT_EQ(store.InsertWithChoices(rows).status, StoreStatus::Busy);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(store.ListAll().size(), 4u);
}

// The modify dialog saves a source's texts and choices together: when the
// choices cannot be written, the texts stay as they were.
TEST_F(SourceChoicesTest, UpdateWithChoicesIsBothOrNeither)
{
    const SourceChoices choices{KeywordForm::Escape, FetchMode::Browser, TranscodingChoice::Utf8};
    ASSERT_TRUE(store.UpdateWithChoices("1", Named("a2"), "d2", choices));
    EXPECT_EQ(store.ListAll().front().source.name, "a2");
    EXPECT_EQ(store.ReadChoices("1"), choices);
    EXPECT_EQ(store.UpdateWithChoices("9", Named("x"), "d", choices).status, StoreStatus::NoSuchRow);

    // A store whose choices table refuses writes (here a trigger stands for
    // any failure of the second step).
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON source_choices "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(store.UpdateWithChoices("2", Named("b2"), "d2", choices));
    EXPECT_EQ(store.ListAll().back().source.name, "b");
    EXPECT_EQ(store.ReadChoices("2"), std::nullopt);
}

TEST(SourceChoicesMapping, ChoicesBecomeTheWorkflowsChoices)
{
    struct Case {
        TranscodingChoice choice;
        Transcoding fetch;
    } const cases[] = {
        {TranscodingChoice::Default, Transcoding::Default},
        {TranscodingChoice::Utf8, Transcoding::Utf8},
        {TranscodingChoice::Gbk, Transcoding::Gbk},
        {TranscodingChoice::Auto, Transcoding::Auto},
    };
    for (const Case &c : cases) {
        const FetchChoices fetch = ToFetchChoices({KeywordForm::Escape, FetchMode::Browser, c.choice});
        EXPECT_EQ(fetch.transcoding, c.fetch);
        EXPECT_EQ(fetch.keywordForm, KeywordForm::Escape);
        EXPECT_EQ(fetch.fetchMode, FetchMode::Browser);
    }
    // Defaults are the window's initial state; a new source transcodes by itself.
    EXPECT_EQ(ToFetchChoices(SourceChoices{}).transcoding, FetchChoices{}.transcoding);
    EXPECT_EQ(NewSourceChoices().transcoding, TranscodingChoice::Auto);
}

} // namespace
