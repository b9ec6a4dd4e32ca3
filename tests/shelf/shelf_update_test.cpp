// 下载新章节 / update: only what is new or failed, in the work's own style.

#include "ShelfFixture.h"

#include "novel/WorkManifest.h"
#include "shelf/ShelfUpdate.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;

// No retries, so a chapter that fails does so at once.
DownloadSettings Settings()
{
    DownloadSettings settings;
    settings.retries = 0;
    return settings;
}

// Lists the folder's file names as UTF-8 bytes so they compare with the UTF-8 names the tests
// expect.
std::set<std::string> FilesIn(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &item : fs::directory_iterator(folder)) {
        const std::u8string name = item.path().filename().u8string();
        names.insert(std::string(name.begin(), name.end()));
    }
    return names;
}

TEST(ShelfUpdate, DownloadsNewAndFailedChaptersAndNothingElse)
{
    ShelfFixture fixture;
    // Chapters 1-3 of 5 saved; 4 and 5 never ticked, so they are not "failed".
    ShelfEntry entry = fixture.Follow(3, {1, 2, 3});
    // The count is read after Follow, so only the update's own requests are counted below.
    const int requestsBefore = fixture.site.RequestCount();
    fixture.site.GrowWork(3, 2);
    const std::vector<UpdateResult> results = ShelfUpdater(Settings()).Run(fixture.shelf, &fixture.sources, {entry});
    ASSERT_EQ(results.size(), 1u);
    const UpdateResult &r = results.front();
    EXPECT_FALSE(r.failed()) << UpdateSummaryEn(r);
    ASSERT_TRUE(r.downloaded);
    EXPECT_EQ(r.download.counts.saved, 2);
    // Two chapters, the work page and the contents: nothing already saved is fetched again.
    EXPECT_EQ(fixture.site.RequestCount() - requestsBefore, 4);

    const WorkManifest manifest = *LoadWorkManifest(entry.folder);
    // Five chapters plus two new make 7; indexes 5 and 6 are chapters 6 and 7, now saved, while
    // chapter 4 at index 3 stays NotDownloaded, giving 3 + 2 = 5 saved.
    ASSERT_EQ(manifest.chapters.size(), 7u);
    EXPECT_EQ(manifest.chapters[5].outcome, ChapterOutcome::Saved);
    EXPECT_EQ(manifest.chapters[6].outcome, ChapterOutcome::Saved);
    EXPECT_EQ(manifest.chapters[3].outcome, ChapterOutcome::NotDownloaded);
    const ShelfEntry stored = *fixture.shelf.Get(entry.id);
    EXPECT_EQ(stored.chaptersSaved, 5);
    EXPECT_EQ(stored.chaptersKnown, 7);
    EXPECT_EQ(stored.newChapters, 0);
    EXPECT_EQ(stored.checkState, CheckState::UpToDate);
    EXPECT_TRUE(FilesIn(entry.folder).count("第6章续篇6.txt"));

    // A second update finds nothing to do.
    const UpdateResult again = ShelfUpdater(Settings()).Run(fixture.shelf, &fixture.sources, {stored}).front();
    EXPECT_FALSE(again.downloaded);
    EXPECT_FALSE(again.failed());
}

TEST(ShelfUpdate, NewChaptersTakeTheNumberedNamesTheWorkUses)
{
    ShelfFixture fixture;
    ShelfEntry entry;
    {
        // Downloaded with numbered names.
        DownloadSettings numbered;
        numbered.numbered = true;
        DownloadWork job;
        job.source = fixture.site.Source(true);
        job.name = Utf8ToGbk(FixtureSite::WorkName(4));
        job.address = fixture.site.SiteUrl(true) + "/book/4/";
        for (int n = 1; n <= 3; ++n)
            job.chapters.push_back({n, Utf8ToGbk(FixtureSite::ChapterTitle(4, n)), job.address + std::to_string(n) + ".html"});
        // The summary's folder is put on the shelf through AddWorkFolder, and the entry it returns
        // is the one updated below.
        const DownloadSummary summary = DownloadEngine(numbered).Run(fixture.program.path(), job, {1, 2, 3});
        entry = AddWorkFolder(fixture.shelf, &fixture.sources, summary.folder).entry;
    }
    fixture.site.GrowWork(4, 1);
    const UpdateResult r = ShelfUpdater(Settings()).Run(fixture.shelf, &fixture.sources, {entry}).front();
    EXPECT_EQ(r.download.counts.saved, 1) << UpdateSummaryEn(r);
    // The new chapter 4 is saved with the 04- prefix, like the numbered names of this work.
    EXPECT_TRUE(FilesIn(entry.folder).count("04-第4章续篇4.txt"));
}

TEST(ShelfUpdate, AKilledUpdateIsTakenUpByTheNextOne)
{
    ShelfFixture fixture;
    ShelfEntry entry = fixture.Follow(3);
    // An update set out to fetch chapter 6 and 7, wrote the manifest's
    // listing (as a download that stops does) and was killed.
    fixture.site.GrowWork(3, 2);
    const std::string base = fixture.site.SiteUrl(true) + "/book/3/";
    ASSERT_TRUE(fixture.shelf.AddPending(entry.id, {base + "6.html", base + "7.html"}));
    // The callback gets the manifest already on disk, appends chapters 6 and 7 as NotDownloaded
    // and returns true.
    ASSERT_TRUE(UpdateWorkManifest(entry.folder, [&](std::optional<WorkManifest> &m, const std::string &) {
        for (int n : {6, 7})
            m->chapters.push_back({n, Utf8ToGbk(FixtureSite::ChapterTitle(3, n)), base + std::to_string(n) + ".html",
                                   "", ChapterOutcome::NotDownloaded, ""});
        return true;
    }));
    // The next run finds no chapter new to the manifest, so newChapters is 0, yet still saves both
    // pending chapters and empties the pending list.
    const UpdateResult r = ShelfUpdater(Settings()).Run(fixture.shelf, &fixture.sources, {entry}).front();
    EXPECT_EQ(r.check.newChapters, 0);
    EXPECT_EQ(r.download.counts.saved, 2) << UpdateSummaryEn(r);
    EXPECT_TRUE(fixture.shelf.Pending(entry.id).empty());
}

TEST(ShelfUpdate, AShrunkenContentsPageChangesNothing)
{
    ShelfFixture fixture;
    ShelfEntry entry = fixture.Follow(3);
    // The site's contents now list fewer chapters than the manifest; the update is treated as
    // failed, downloads nothing, names the problem as 目录异常 and leaves all five manifest rows.
    fixture.site.TruncateWork(3, 1);
    const UpdateResult r = ShelfUpdater(Settings()).Run(fixture.shelf, &fixture.sources, {entry}).front();
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(r.downloaded);
    EXPECT_NE(UpdateSummaryZh(r).find("目录异常"), std::string::npos);
    EXPECT_EQ(LoadWorkManifest(entry.folder)->chapters.size(), 5u);
}

TEST(ShelfUpdate, ExportsTheWorkAgainWhenAsked)
{
    ShelfFixture fixture;
    ShelfEntry entry = fixture.Follow(3);
    fixture.site.GrowWork(3, 1);
    UpdateOptions options;
    options.exportFormat = ExportFormat::Txt;
    // With Txt export asked for, the work is exported again after the update: 5 + 1 = 6 chapters.
    const UpdateResult r = ShelfUpdater(Settings()).Run(fixture.shelf, &fixture.sources, {entry}, {}, options).front();
    ASSERT_TRUE(r.exported);
    ASSERT_TRUE(r.exported->ok()) << r.exported->problem;
    EXPECT_EQ(r.exported->exported, 6);
}

} // namespace
