// The ticks of the source manager: which sources a search across sources
// covers. Kept in their own table beside the sources.

#include "sources/SourceStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Ids = std::vector<std::string>;

ActiveSource Named(const char *name)
{
    ActiveSource source;
    source.name = name;
    source.searchAddress = "s?q=";
    return source;
}

// Another program's connection to the same file.
class RawConnection {
public:
    explicit RawConnection(const fs::path &file) { sqlite3_open(file.c_str(), &m_db); }
    ~RawConnection() { sqlite3_close(m_db); }
    int Exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    int Count(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        int count = -1;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return count;
    }

private:
    sqlite3 *m_db = nullptr;
};

class SearchPicksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Create(file));
        store.SetBusyTimeout(50);
        for (const char *name : {"a", "b", "c"})
            ASSERT_TRUE(store.Insert(Named(name), "d"));
    }

    TempFolder folder;
    fs::path file = folder.path() / SourceStore::kFileName;
    SourceStore store;
};

TEST_F(SearchPicksTest, TicksSurviveAReopenInStoreOrder)
{
    EXPECT_EQ(store.ReadPicks(), Ids{});
    ASSERT_TRUE(store.WritePicks({"3", "1"}, true));
    ASSERT_TRUE(store.WritePicks({"1"}, true)); // ticking twice keeps one tick
    store.Close();

    SourceStore reopened;
    ASSERT_TRUE(reopened.Open(file, SourceStore::Mode::ReadOnly));
    StoreResult read;
    EXPECT_EQ(reopened.ReadPicks(&read), (Ids{"1", "3"}));
    EXPECT_TRUE(read);

    ASSERT_TRUE(store.Open(file));
    ASSERT_TRUE(store.WritePicks({"3"}, false));
    ASSERT_TRUE(store.WritePicks({"2"}, false)); // unticking what was never ticked is fine
    EXPECT_EQ(store.ReadPicks(), Ids{"1"});
}

// A list naming one source that does not exist changes nothing at all.
TEST_F(SearchPicksTest, AnUnknownIdChangesNothing)
{
    ASSERT_TRUE(store.WritePicks({"2"}, true));
    const struct {
        Ids ids;
        bool picked;
    } cases[] = {{{"1", "9"}, true}, {{"x"}, true}, {{""}, true}, {{"2", "9"}, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(store.WritePicks(c.ids, c.picked).status, StoreStatus::NoSuchRow);
        EXPECT_EQ(store.ReadPicks(), Ids{"2"});
    }
}

TEST_F(SearchPicksTest, ADeletedSourceLosesItsTick)
{
    ASSERT_TRUE(store.WritePicks({"1", "2"}, true));
    ASSERT_TRUE(store.Delete("2"));
    EXPECT_EQ(store.ReadPicks(), Ids{"1"});
    RawConnection raw(file);
    EXPECT_EQ(raw.Count("SELECT COUNT(*) FROM search_picks WHERE ID = 2"), 0);

    // A program that knows nothing of ticks deletes only the source; its
    // tick left behind never counts (and IDs are never reused).
    ASSERT_EQ(raw.Exec("DELETE FROM xiaoshuo WHERE ID = 1"), SQLITE_OK);
    EXPECT_EQ(store.ReadPicks(), Ids{});
}

// A store from before the ticks: read as it is, nothing is ticked; opened
// for writing, it gains the table and keeps its sources.
TEST_F(SearchPicksTest, AnOlderStoreReadsAsNothingTicked)
{
    store.Close();
    ASSERT_EQ(RawConnection(file).Exec("DROP TABLE search_picks"), SQLITE_OK);

    SourceStore reader;
    ASSERT_TRUE(reader.Open(file, SourceStore::Mode::ReadOnly));
    StoreResult read;
    EXPECT_EQ(reader.ReadPicks(&read), Ids{});
    EXPECT_TRUE(read);
    EXPECT_EQ(reader.WritePicks({"1"}, true).status, StoreStatus::ReadOnly);
    EXPECT_EQ(reader.ListAll().size(), 3u);
    // Deleting works without the table too.
    ASSERT_TRUE(store.Open(file));
    ASSERT_EQ(RawConnection(file).Exec("DROP TABLE search_picks"), SQLITE_OK);
    EXPECT_TRUE(store.Delete("3"));

    ASSERT_TRUE(store.Open(file));
    ASSERT_TRUE(store.WritePicks({"2"}, true));
    EXPECT_EQ(store.ReadPicks(), Ids{"2"});
    EXPECT_EQ(store.ListAll().size(), 2u);
}

// Another program holds the store: the change fails and nothing is lost.
TEST_F(SearchPicksTest, ALockedStoreRefusesTicksCalmly)
{
    ASSERT_TRUE(store.WritePicks({"1"}, true));
    RawConnection other(file);
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_EQ(store.WritePicks({"2"}, true).status, StoreStatus::Busy);
    EXPECT_EQ(store.WritePicks({"1"}, false).status, StoreStatus::Busy);
    EXPECT_EQ(store.Delete("1").status, StoreStatus::Busy);
    StoreResult read;
    EXPECT_EQ(store.ReadPicks(&read), Ids{});
    EXPECT_EQ(read.status, StoreStatus::Busy);
    other.Exec("COMMIT");
    EXPECT_EQ(store.ReadPicks(), Ids{"1"});
    EXPECT_EQ(store.ListAll().size(), 3u);
}

} // namespace
