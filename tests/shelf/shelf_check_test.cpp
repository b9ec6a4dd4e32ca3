// 检查更新: what a check of a followed work says, whatever its site does.

#include "ShelfFixture.h"

#include "novel/WorkManifest.h"
#include "shelf/ContentsCompare.h"
#include "shelf/ShelfCheck.h"
#include "shelf/ShelfUpdate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// With no retries, a host that is down gives Failed on the first attempt.
CheckOptions Quick()
{
    CheckOptions options;
    options.retries = 0; // a host that is down says so at once
    options.retryBaseMs = 10;
    return options;
}

// Builds one CheckWork per entry against the fixture's source store. Each result is recorded on
// the shelf before it is kept, so tests can read the stored state after it.
std::vector<CheckResult> Check(ShelfFixture &fixture, const std::vector<ShelfEntry> &entries,
                               CheckOptions options = Quick())
{
    std::vector<CheckWork> works;
    for (const ShelfEntry &entry : entries)
        works.push_back(CheckWorkFor(entry, &fixture.sources));
    std::vector<CheckResult> results;
    ShelfChecker(options).Run(works, [&](CheckResult r) {
        RecordCheck(fixture.shelf, r);
        results.push_back(std::move(r));
    });
    return results;
}

// change alters the site or the entry after the first check. renumbered counts the known chapters
// whose addresses moved.
struct CheckCase {
    const char *name;
    std::function<void(ShelfFixture &, ShelfEntry &)> change;
    CheckState state;
    int newChapters;
    int renumbered;
    const char *message; // part of the Chinese line; "" for none
    bool sourceChanged = false;
};

// Work 3 starts with 5 chapters. Growing by 4 gives 4 new. Truncating to 1 is ContentsShrank, not
// a loss of chapters. An old contents address still ends UpToDate, so the check still finds the
// contents.
const CheckCase kCases[] = {
    {"new chapters", [](ShelfFixture &f, ShelfEntry &) { f.site.GrowWork(3, 4); }, CheckState::NewChapters, 4, 0, ""},
    {"nothing new", [](ShelfFixture &, ShelfEntry &) {}, CheckState::UpToDate, 0, 0, ""},
    {"far fewer listed (site broken)", [](ShelfFixture &f, ShelfEntry &) { f.site.TruncateWork(3, 1); },
     CheckState::ContentsShrank, 0, 0, "目录异常：只找到 1 章，原有 5 章"},
    {"renumbered and grown",
     [](ShelfFixture &f, ShelfEntry &) {
         // All 5 known chapters move (renumbered 5) and 2 are added. Only the 2 count as new, not
         // 7.
         f.site.RenumberWork(3);
         f.site.GrowWork(3, 2);
     },
     CheckState::NewChapters, 2, 5, ""},
    {"host down",
     [](ShelfFixture &, ShelfEntry &e) {
         // Nothing answers on port 1 of this machine, so fetching fails and the summary says 无法连接.
         e.workAddress = "http://127.0.0.1:1/gbk/book/3/";
         e.contentsAddress = "http://127.0.0.1:1/gbk/book/3/toc.html";
     },
     CheckState::Failed, 0, 0, "无法连接"},
    {"contents moved since the last check",
     [](ShelfFixture &f, ShelfEntry &e) { e.contentsAddress = f.site.SiteUrl(true) + "/book/3/old-toc.html"; },
     CheckState::UpToDate, 0, 0, ""},
    {"source deleted",
     [](ShelfFixture &f, ShelfEntry &) {
         // Opens the store for writing apart from the fixture's read-only one, and removes the
         // work's source.
         SourceStore store;
         ASSERT_TRUE(store.Open(f.program.path() / SourceStore::kFileName));
         ASSERT_TRUE(store.Delete(f.sourceId));
     },
     CheckState::SourceMissing, 0, 0, "书源已删除"},
    {"source changed",
     [](ShelfFixture &f, ShelfEntry &) {
         SourceStore store;
         ASSERT_TRUE(store.Open(f.program.path() / SourceStore::kFileName));
         ActiveSource edited = f.site.Source(true);
         // Only the chapter expression changes. The state stays UpToDate and sourceChanged carries
         // the change as a note.
         edited.chapterContent = Utf8ToGbk("<div id=#引号content#引号>([\\s\\S]*?)</div>\\s*");
         ASSERT_TRUE(store.Update(f.sourceId, EscapeExpressions(edited), "d"));
     },
     CheckState::UpToDate, 0, 0, "书源在加入书架后修改过", true},
};

class CheckOutcomes : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckOutcomes, SayWhatTheSiteDid)
{
    const CheckCase &c = GetParam();
    ShelfFixture fixture;
    ShelfEntry entry = fixture.Follow(3);
    ASSERT_EQ(entry.chaptersSaved, 5);
    // A first check finds the contents through the work page and keeps their address.
    ASSERT_EQ(Check(fixture, {entry}).front().state, CheckState::UpToDate);
    // Read again from the shelf, because the check recorded the contents address there and not in
    // the local copy.
    entry = *fixture.shelf.Get(entry.id);
    ASSERT_FALSE(entry.contentsAddress.empty());

    // The change goes to the local entry, which is what the next check reads. The stored shelf
    // entry is left as the first check left it.
    c.change(fixture, entry);
    const std::vector<CheckResult> results = Check(fixture, {entry});
    ASSERT_EQ(results.size(), 1u);
    const CheckResult &r = results.front();
    EXPECT_EQ(r.state, c.state) << CheckSummaryEn(r);
    EXPECT_EQ(r.newChapters, c.newChapters);
    EXPECT_EQ(r.renumbered, c.renumbered);
    EXPECT_EQ(r.sourceChanged, c.sourceChanged);
    // find("") is 0, so cases with no message always pass this line.
    EXPECT_NE(CheckSummaryZh(r).find(c.message), std::string::npos) << CheckSummaryZh(r);
    EXPECT_FALSE(CheckSummaryEn(r).empty());

    // The shelf keeps what the check found; the folder is never changed by a check.
    const ShelfEntry stored = *fixture.shelf.Get(entry.id);
    EXPECT_EQ(stored.checkState, c.state);
    EXPECT_EQ(stored.newChapters, c.newChapters);
    EXPECT_GT(stored.checkedAt, 0);
    // Even after new chapters are found, the manifest still lists 5, because a check downloads
    // nothing.
    EXPECT_EQ(LoadWorkManifest(entry.folder)->chapters.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Shelf, CheckOutcomes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase> &info) {
                             // Test names take only letters, digits and underscores, so every
                             // other character of the case name becomes '_'.
                             std::string name = info.param.name;
                             for (char &c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Two works of the same site, and only work 3 points at the dead host. Results are matched by id
// because their order is not assumed.
TEST(ShelfCheck, AHostThatIsDownFailsOnlyItsOwnWorks)
{
    ShelfFixture fixture;
    ShelfEntry down = fixture.Follow(3);
    ShelfEntry grown = fixture.Follow(2);
    down.workAddress = "http://127.0.0.1:1/gbk/book/3/";
    fixture.site.GrowWork(2, 3);
    const std::vector<CheckResult> results = Check(fixture, {down, grown});
    ASSERT_EQ(results.size(), 2u);
    for (const CheckResult &r : results) {
        if (r.id == down.id)
            EXPECT_EQ(r.state, CheckState::Failed);
        else
            EXPECT_EQ(r.newChapters, 3);
    }
}

TEST(ShelfCheck, ADamagedManifestIsReportedAndTheRestGoOn)
{
    ShelfFixture fixture;
    const ShelfEntry damaged = fixture.Follow(3);
    const ShelfEntry fine = fixture.Follow(4);
    // Overwriting the manifest with broken JSON makes that work ManifestDamaged, while the other
    // is still checked and UpToDate.
    std::ofstream(damaged.folder / kWorkManifestFileName) << "{ broken";
    const std::vector<CheckResult> results = Check(fixture, {damaged, fine});
    ASSERT_EQ(results.size(), 2u);
    for (const CheckResult &r : results)
        EXPECT_EQ(r.state, r.id == damaged.id ? CheckState::ManifestDamaged : CheckState::UpToDate) << r.messageEn;
}

TEST(ShelfCheck, StopsSoonWhenCancelled)
{
    ShelfFixture fixture;
    const ShelfEntry entry = fixture.Follow(3);
    // The site is made slow, so the check is still fetching when the stop flag is set after 200
    // ms.
    fixture.site.SetLatency(10000);
    std::atomic<bool> stop{false};
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    std::vector<CheckResult> results;
    const auto start = std::chrono::steady_clock::now();
    // The stop flag is the third argument. The run must still give one result, Cancelled, well
    // within 5000 ms.
    ShelfChecker(Quick()).Run({CheckWorkFor(entry, &fixture.sources)}, [&](CheckResult r) { results.push_back(r); },
                              &stop);
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().state, CheckState::Cancelled);
    EXPECT_LT(took, std::chrono::milliseconds(5000));
}

} // namespace

TEST(ShelfCheck, AWorkWhoseSourceIsGoneGoesOnWithAnother)
{
    ShelfFixture fixture;
    const ShelfEntry entry = fixture.Follow(3);
    std::vector<std::string> ids;
    {
        // The source is deleted and a copy under another name is inserted, which gives it a new
        // id.
        SourceStore store;
        ASSERT_TRUE(store.Open(fixture.program.path() / SourceStore::kFileName));
        ASSERT_TRUE(store.Delete(fixture.sourceId));
        ActiveSource copy = fixture.site.Source(true);
        copy.name = Utf8ToGbk("另一个书源");
        ASSERT_TRUE(store.InsertWithChoices({{{"", EscapeExpressions(copy), "d"}, SourceChoices{}}}, &ids));
    }
    ASSERT_EQ(ids.size(), 1u);
    // A read-only store opened after those edits, used to change the source and for the second
    // check.
    SourceStore sources;
    ASSERT_TRUE(sources.Open(fixture.program.path() / SourceStore::kFileName, SourceStore::Mode::ReadOnly));
    ASSERT_EQ(Check(fixture, {entry}).front().state, CheckState::SourceMissing);

    // Changing to the deleted source fails.
    EXPECT_FALSE(ChangeSource(fixture.shelf, sources, entry.id, fixture.sourceId)) << "the deleted one";
    ASSERT_TRUE(ChangeSource(fixture.shelf, sources, entry.id, ids.front()));
    const ShelfEntry moved = *fixture.shelf.Get(entry.id);
    EXPECT_EQ(moved.sourceId, ids.front());
    EXPECT_EQ(GbkToUtf8(moved.sourceName), "另一个书源");
    // Changing the source resets the stored check state to Never.
    EXPECT_EQ(moved.checkState, CheckState::Never) << "the old source's outcome no longer holds";
    std::vector<CheckWork> works = {CheckWorkFor(moved, &sources)};
    std::vector<CheckResult> results;
    ShelfChecker(Quick()).Run(works, [&](CheckResult r) { results.push_back(std::move(r)); });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().state, CheckState::UpToDate) << CheckSummaryEn(results.front());
    // The new source has not been edited since the switch, so no change is reported.
    EXPECT_FALSE(results.front().sourceChanged);
}
