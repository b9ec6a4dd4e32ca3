// Reading a work of the shelf: where 继续阅读 opens it, and which saved
// chapters the reader may read from the work folder.

#include "novel/SavedChapter.h"
#include "novel/WorkManifest.h"
#include "shelf/ShelfReading.h"
#include "shelf/ShelfStore.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

const std::string kWork = "http://127.0.0.1:1/book/1/";

// Every chapter address is the work address plus its number, so Address(3) is kWork + "3.html".
std::string Address(int n) { return kWork + std::to_string(n) + ".html"; }

// A work folder of four chapters: 1 and 3 saved (3 as "c3.txt"), 2 failed, 4 never tried.
WorkManifest Saved(const fs::path &folder)
{
    // Names are stored GBK-encoded; each saved chapter gets a file holding "text n", which the
    // reading tests compare against.
    WorkManifest manifest;
    manifest.sourceName = Utf8ToGbk("星海书屋");
    manifest.workName = Utf8ToGbk("星辰之海");
    manifest.workAddress = kWork;
    const ChapterOutcome outcomes[] = {ChapterOutcome::Saved, ChapterOutcome::Failed, ChapterOutcome::Saved,
                                       ChapterOutcome::NotDownloaded};
    for (int n = 1; n <= 4; ++n) {
        // outcomes is indexed from 0, so chapter n takes outcomes[n - 1].
        ManifestChapter chapter{n, Utf8ToGbk("第" + std::to_string(n) + "章"), Address(n), {}, outcomes[n - 1], {}};
        if (chapter.outcome == ChapterOutcome::Saved) {
            chapter.fileName = "c" + std::to_string(n) + ".txt";
            std::ofstream(folder / chapter.fileName) << "text " << n;
        }
        manifest.chapters.push_back(chapter);
    }
    EXPECT_TRUE(SaveWorkManifest(folder, manifest));
    return manifest;
}

} // namespace

TEST(ShelfReading, ContinueReadingOpensTheRememberedChapterAndPlace)
{
    struct Case {
        const char *name;
        ReadingPosition remembered;
        int row;
        int place;
    };
    // Each remembered position holds address, title, chapter number and place, and rows count from
    // 0. Chapter 3 found by address gives row 2 with place 120; an address not in the manifest
    // falls back to chapter 3 but restarts at place 0; chapter 9 of four falls back to row 0, the
    // first saved chapter.
    const Case cases[] = {
        {"never read: the first saved chapter", {}, 0, 0},
        {"by its address", {Address(3), "", 3, 120}, 2, 120},
        {"its address is gone: by its row, from its top", {kWork + "r3.html", "", 3, 120}, 2, 0},
        {"by its row alone", {"", "", 2, 40}, 1, 40},
        {"a row past the end: the first saved chapter", {"", "", 9, 40}, 0, 0},
    };
    TempFolder folder;
    Saved(folder.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShelfEntry entry;
        entry.folder = folder.path();
        entry.reading = c.remembered;
        // The start carries the work address and all four chapters from the folder's manifest,
        // whichever chapter is opened.
        const std::optional<ReadingStart> start = ReadingStartOf(entry, nullptr);
        ASSERT_TRUE(start);
        EXPECT_EQ(start->row, c.row);
        EXPECT_EQ(start->place, c.place);
        EXPECT_EQ(start->work.address, kWork);
        ASSERT_EQ(start->work.chapters.size(), 4u);
        EXPECT_EQ(start->work.chapters[2].address, Address(3));
    }
    // A folder with no manifest yields no start.
    ShelfEntry damaged;
    damaged.folder = folder.path() / "missing";
    EXPECT_FALSE(ReadingStartOf(damaged, nullptr));
}

TEST(ShelfReading, OnlyAChapterSavedForThisWorkIsReadFromTheFolder)
{
    TempFolder folder;
    Saved(folder.path());
    // Creating the link under another name and renaming it puts a link to a system file where the
    // manifest's c1.txt is expected.
    fs::create_symlink("/etc/passwd", folder.path() / "c1.txt.link");
    fs::rename(folder.path() / "c1.txt.link", folder.path() / "c1.txt");

    EXPECT_EQ(ReadSavedChapter(folder.path(), kWork, Address(3)), "text 3");
    EXPECT_FALSE(ReadSavedChapter(folder.path(), kWork, Address(1))) << "a link is never followed";
    EXPECT_FALSE(ReadSavedChapter(folder.path(), kWork, Address(2))) << "failed, no file";
    EXPECT_FALSE(ReadSavedChapter(folder.path(), kWork, Address(4))) << "never tried";
    // A saved chapter is refused when the folder's manifest names another work address, or when no
    // folder is given.
    EXPECT_FALSE(ReadSavedChapter(folder.path(), "http://127.0.0.1:1/book/2/", Address(3))) << "another work's folder";
    EXPECT_FALSE(ReadSavedChapter({}, kWork, Address(3)));
}

TEST(ShelfReading, ThePlaceIsKeptForAWorkOnTheShelfOnly)
{
    TempFolder program;
    const fs::path followed = program.path() / "src" / "followed";
    const fs::path other = program.path() / "src" / "other";
    fs::create_directories(followed);
    fs::create_directories(other);
    Saved(followed);
    // The first store goes out of scope before SaveReadingOf works on the same program folder.
    long long id = 0;
    {
        ShelfStore shelf;
        ASSERT_TRUE(shelf.Open(program.path()));
        ShelfEntry entry;
        entry.folder = followed;
        entry.workAddress = kWork;
        ASSERT_TRUE(shelf.Add(entry));
        id = entry.id;
    }
    const ReadingPosition position{Address(3), Utf8ToGbk("第3章"), 3, 57};
    // SaveReadingOf returns the id of the entry whose place it changed; saving the same position
    // again, or for a folder not on the shelf, returns 0.
    EXPECT_EQ(SaveReadingOf(program.path(), followed, position), id);
    EXPECT_EQ(SaveReadingOf(program.path(), followed, position), 0) << "nothing changed";
    EXPECT_EQ(SaveReadingOf(program.path(), other, position), 0);
    ShelfStore shelf;
    ASSERT_TRUE(shelf.Open(program.path()));
    EXPECT_EQ(shelf.Get(id)->reading, position);
    // Saving a place for the folder not on the shelf did not add it.
    EXPECT_EQ(shelf.List().size(), 1u);
}
