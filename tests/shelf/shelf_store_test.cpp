// The shelf: its file, its entries, and two programs using it at once.

#include "novel/WorkManifest.h"
#include "shelf/ShelfScan.h"
#include "shelf/ShelfStore.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Shelf names and manifests are kept GBK-encoded, so every Chinese literal goes through Utf8ToGbk.
std::string G(const char *utf8) { return Utf8ToGbk(utf8); }

// Every field gets a value other than its default, so a round trip through the store shows each
// one kept; id stays unset until Add fills it.
ShelfEntry Entry(const fs::path &folder, const char *name)
{
    ShelfEntry entry;
    entry.folder = folder;
    entry.workName = G(name);
    entry.sourceName = G("星海书屋");
    entry.sourceId = "3";
    entry.choices = {KeywordForm::Escape, FetchMode::Browser, TranscodingChoice::Utf8};
    entry.workAddress = "http://127.0.0.1:1/book/1/";
    entry.chaptersKnown = 12;
    entry.chaptersSaved = 10;
    entry.chaptersFailed = 2;
    return entry;
}

// The first saved chapters are Saved and the rest NotDownloaded; addresses come from the work
// name, so Manifest("one", 5, 3) lists .../book/one/1.html to 5.html with three saved. The 作者 line
// in workData carries a trailing space, which the scan drops to give 墨者.
WorkManifest Manifest(const char *work, int chapters, int saved)
{
    WorkManifest manifest;
    manifest.sourceName = G("星海书屋");
    manifest.workName = G(work);
    manifest.workAddress = std::string("http://127.0.0.1:1/book/") + work + "/";
    manifest.workData = G("状态：连载中\r\n作者：墨者 \r\n");
    for (int n = 1; n <= chapters; ++n) {
        ManifestChapter chapter;
        chapter.number = n;
        chapter.title = G("第") + std::to_string(n) + G("章");
        chapter.address = manifest.workAddress + std::to_string(n) + ".html";
        chapter.outcome = n <= saved ? ChapterOutcome::Saved : ChapterOutcome::NotDownloaded;
        manifest.chapters.push_back(chapter);
    }
    return manifest;
}

TEST(ShelfStore, KeepsEveryFieldOfAnEntry)
{
    TempFolder program;
    ShelfStore shelf;
    ASSERT_TRUE(shelf.Open(program.path()));
    ShelfEntry entry = Entry(program.path() / "source" / "work", "星辰之海");
    entry.author = G("墨者");
    entry.coverFile = "cover.png";
    bool added = false;
    // Add fills entry.id and reports through added whether a new row was made.
    ASSERT_TRUE(shelf.Add(entry, &added));
    EXPECT_TRUE(added);
    EXPECT_GT(entry.id, 0);
    // SaveCheck takes the state, a reason text, newChapters (3), checkedAt (1700000000) and
    // contentsAddress, as the checks below read them back.
    ASSERT_TRUE(shelf.SaveCheck(entry.id, CheckState::NewChapters, "", 3, 1700000000, "http://127.0.0.1:1/toc"));
    ASSERT_TRUE(shelf.SaveReading(entry.id, {"http://127.0.0.1:1/book/1/5.html", G("第五章"), 5, 120}));

    // Another program opening the same folder sees the same entry.
    ShelfStore other;
    // Every field, including the check and reading place saved after Add, must come back from the
    // file as written.
    ASSERT_TRUE(other.Open(program.path()));
    const std::vector<ShelfEntry> list = other.List();
    ASSERT_EQ(list.size(), 1u);
    const ShelfEntry &back = list.front();
    EXPECT_EQ(back.folder, program.path() / "source" / "work");
    EXPECT_EQ(back.workName, entry.workName);
    EXPECT_EQ(back.author, entry.author);
    EXPECT_EQ(back.sourceName, entry.sourceName);
    EXPECT_EQ(back.sourceId, "3");
    EXPECT_EQ(back.choices, entry.choices);
    EXPECT_EQ(back.coverFile, "cover.png");
    EXPECT_EQ(back.chaptersKnown, 12);
    EXPECT_EQ(back.chaptersSaved, 10);
    EXPECT_EQ(back.chaptersFailed, 2);
    EXPECT_EQ(back.checkState, CheckState::NewChapters);
    EXPECT_EQ(back.newChapters, 3);
    EXPECT_EQ(back.checkedAt, 1700000000);
    EXPECT_EQ(back.contentsAddress, "http://127.0.0.1:1/toc");
    EXPECT_EQ(back.reading, (ReadingPosition{"http://127.0.0.1:1/book/1/5.html", G("第五章"), 5, 120}));
    // Entry leaves addedAt unset, so the store stamps it.
    EXPECT_GT(back.addedAt, 0);
}

TEST(ShelfStore, OneFolderIsOneEntryHoweverItIsSpelled)
{
    TempFolder program;
    ShelfStore shelf;
    ASSERT_TRUE(shelf.Open(program.path()));
    ShelfEntry first = Entry(program.path() / "s" / "w", "A");
    ASSERT_TRUE(shelf.Add(first));
    // The same folder spelled through s/x/.. and with a trailing separator is recognised: Add
    // succeeds, reports added false and hands back the first entry's id.
    ShelfEntry again = Entry(program.path() / "s" / "x" / ".." / "w" / "", "B");
    bool added = true;
    ASSERT_TRUE(shelf.Add(again, &added));
    EXPECT_FALSE(added);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(shelf.List().size(), 1u);
    ASSERT_TRUE(shelf.FindFolder(program.path() / "s" / "." / "w"));
}

TEST(ShelfStore, ChangesTouchOnlyTheirOwnColumns)
{
    // The reader saving a place and a check saving its outcome at the same
    // time must not undo each other.
    TempFolder program;
    // One store stands for the window and one for the command line; the window's reading place
    // must survive the later check state and count writes made through the other.
    ShelfStore window;
    ShelfStore cli;
    ASSERT_TRUE(window.Open(program.path()));
    ASSERT_TRUE(cli.Open(program.path()));
    ShelfEntry entry = Entry(program.path() / "s" / "w", "A");
    ASSERT_TRUE(window.Add(entry));
    ASSERT_TRUE(window.SaveReading(entry.id, {"a", "t", 2, 7}));
    ASSERT_TRUE(cli.SaveCheck(entry.id, CheckState::UpToDate, "", 0, 5, ""));
    ASSERT_TRUE(cli.SaveCounts(entry.id, 20, 20, 0));
    const ShelfEntry back = *window.Get(entry.id);
    EXPECT_EQ(back.reading.place, 7);
    EXPECT_EQ(back.checkState, CheckState::UpToDate);
    EXPECT_EQ(back.chaptersSaved, 20);
    // Writing to an id with no row is reported as NoSuchRow, not as success.
    EXPECT_EQ(cli.SaveReading(9999, {}).status, StoreStatus::NoSuchRow);
}

TEST(ShelfStore, TwoProgramsAddingAtOnceLoseNothing)
{
    TempFolder program;
    constexpr int kEach = 25;
    // Each thread opens its own store and adds 25 entries under its own subfolder, so no folder
    // repeats and all 50 must be on the shelf afterwards.
    auto add = [&](const char *side) {
        ShelfStore shelf;
        ASSERT_TRUE(shelf.Open(program.path()));
        for (int i = 0; i < kEach; ++i) {
            ShelfEntry entry = Entry(program.path() / side / std::to_string(i), side);
            ASSERT_TRUE(shelf.Add(entry));
            ASSERT_TRUE(shelf.SaveCounts(entry.id, i, i, 0));
        }
    };
    std::thread window(add, "window");
    std::thread cli(add, "cli");
    window.join();
    cli.join();
    ShelfStore shelf;
    ASSERT_TRUE(shelf.Open(program.path()));
    EXPECT_EQ(shelf.List().size(), 2u * kEach);
}

TEST(ShelfStore, WaitsForAnotherProgramsLockInsteadOfFailing)
{
    TempFolder program;
    ShelfStore shelf;
    ASSERT_TRUE(shelf.Open(program.path()));
    sqlite3 *other = nullptr;
    // A raw connection takes the write lock with BEGIN IMMEDIATE and commits after 300 ms; Add
    // must wait for it rather than fail while the lock is held.
    ASSERT_EQ(sqlite3_open((program.path() / ShelfStore::kFileName).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    ShelfEntry entry = Entry(program.path() / "s" / "w", "A");
    EXPECT_TRUE(shelf.Add(entry));
    release.join();
    sqlite3_close(other);
    EXPECT_EQ(shelf.List().size(), 1u);
}

TEST(ShelfStore, DamagedRowIsNamedAndSkipped)
{
    TempFolder program;
    ShelfStore shelf;
    ASSERT_TRUE(shelf.Open(program.path()));
    ShelfEntry entry = Entry(program.path() / "s" / "w", "A");
    ASSERT_TRUE(shelf.Add(entry));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((program.path() / ShelfStore::kFileName).c_str(), &db), SQLITE_OK);
    // Inserted directly, this row has an empty folder and values for fetch_mode and check_state
    // that the store cannot read.
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO shelf (folder, fetch_mode, check_state) VALUES ('', 'x', 'garbage')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::vector<std::string> damaged;
    StoreResult result;
    // List still returns the good entry and succeeds, and the bad row is described in damaged
    // instead.
    EXPECT_EQ(shelf.List(&result, &damaged).size(), 1u);
    EXPECT_TRUE(result);
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_NE(damaged.front().find("names no work folder"), std::string::npos);
}

TEST(ShelfStore, ANonDatabaseFileIsRefusedCalmly)
{
    TempFolder program;
    // A text file takes the store's file name; Open fails, and List on the unopened store returns
    // nothing.
    std::ofstream(program.path() / ShelfStore::kFileName) << "not a database at all, just text\n";
    ShelfStore shelf;
    EXPECT_FALSE(shelf.Open(program.path()));
    EXPECT_TRUE(shelf.List().empty());
}

TEST(ShelfStore, PendingChaptersOutliveTheProgram)
{
    TempFolder program;
    ShelfEntry entry = Entry(program.path() / "s" / "w", "A");
    {
        ShelfStore shelf;
        ASSERT_TRUE(shelf.Open(program.path()));
        ASSERT_TRUE(shelf.Add(entry));
        // Pending chapter addresses are kept per entry in the shelf file, so they come back in a
        // new store; the test sorts them rather than relying on their order.
        ASSERT_TRUE(shelf.AddPending(entry.id, {"a", "b", "c"}));
        ASSERT_TRUE(shelf.RemovePending(entry.id, {"b"}));
    }
    ShelfStore shelf;
    ASSERT_TRUE(shelf.Open(program.path()));
    std::vector<std::string> pending = shelf.Pending(entry.id);
    std::sort(pending.begin(), pending.end());
    EXPECT_EQ(pending, (std::vector<std::string>{"a", "c"}));
    // Removing the entry drops its pending list too; a second Remove finds no row.
    ASSERT_TRUE(shelf.Remove(entry.id));
    EXPECT_TRUE(shelf.Pending(entry.id).empty());
    EXPECT_EQ(shelf.Remove(entry.id).status, StoreStatus::NoSuchRow);
}

TEST(ShelfScan, AddsEveryReadableWorkFolderOnce)
{
    TempFolder program;
    const fs::path one = program.path() / "src" / "one";
    const fs::path two = program.path() / "src" / "two";
    const fs::path broken = program.path() / "other" / "broken";
    const fs::path plain = program.path() / "other" / "plain";
    // Two folders get valid manifests, broken gets a manifest cut off mid-JSON, plain gets none:
    // the scan adds two, reports one problem naming broken and says nothing of plain.
    for (const fs::path &folder : {one, two, broken, plain})
        fs::create_directories(folder);
    ASSERT_TRUE(SaveWorkManifest(one, Manifest("one", 5, 3)));
    ASSERT_TRUE(SaveWorkManifest(two, Manifest("two", 2, 2)));
    std::ofstream(broken / kWorkManifestFileName) << "{ \"format\": \"quillora-work\", \"chapters\": [ {";

    ShelfStore shelf;
    ASSERT_TRUE(shelf.Open(program.path()));
    const ScanReport first = ScanProgramFolder(shelf, nullptr);
    ASSERT_EQ(first.added.size(), 2u);
    ASSERT_EQ(first.problems.size(), 1u);
    EXPECT_NE(first.problems.front().find("broken"), std::string::npos);
    // The added entry takes its counts, 5 known and 3 saved, and its author from the manifest.
    const ShelfEntry added = *shelf.FindFolder(one);
    EXPECT_EQ(added.chaptersKnown, 5);
    EXPECT_EQ(added.chaptersSaved, 3);
    EXPECT_EQ(added.author, G("墨者"));

    // Scanning again adds nothing and counts both folders as already there.
    const ScanReport second = ScanProgramFolder(shelf, nullptr);
    EXPECT_TRUE(second.added.empty());
    EXPECT_EQ(second.alreadyThere, 2);
    EXPECT_EQ(shelf.List().size(), 2u);
}

TEST(ShelfScan, AuthorOnlyWhenTheWorkDataNamesOne)
{
    // The author follows 作者 or Author with a full-width or ASCII colon, ends before a following
    // field such as 字数, and is empty when there is no such label or nothing after it; Jane Doe
    // shows an inner space is kept.
    const struct {
        const char *data;
        const char *author;
    } cases[] = {
        {"作者：墨者\r\n状态：连载", "墨者"},
        {"作者: 墨者 字数：10万", "墨者"},
        {"Author: Jane Doe", "Jane Doe"},
        {"状态：连载中", ""},
        {"作者：", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GbkToUtf8(AuthorFromWorkData(G(c.data))), c.author) << c.data;
}

} // namespace
