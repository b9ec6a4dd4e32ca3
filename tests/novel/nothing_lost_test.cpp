// Nothing a download saved is lost: works that share a name or have none
// each keep their own folder, a rerun while the site fails leaves the
// manifest as it was, two downloads of one work at once keep each other's
// chapters, and an export reads only the regular files of its folder.

#include "novel/DownloadEngine.h"
#include "novel/Folders.h"
#include "novel/WorkExport.h"
#include "novel/WorkFolder.h"
#include "novel/WorkManifest.h"
#include "support/FileBytes.h"
#include "support/FixtureCovers.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string G(const std::string &utf8) { return Utf8ToGbk(utf8); }

std::vector<int> Range(int first, int last)
{
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}

int Count(const WorkManifest &manifest, ChapterOutcome outcome)
{
    return static_cast<int>(std::count_if(manifest.chapters.begin(), manifest.chapters.end(),
                                          [outcome](const ManifestChapter &c) { return c.outcome == outcome; }));
}

std::string Utf8Name(const fs::path &path)
{
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

class NothingLost : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(site.ok()); }

    std::string WorkAddress(int work) const { return site.SiteUrl(true) + "/book/" + std::to_string(work) + "/"; }

    // The work as the window or the command line loads it from the fixture
    // site, its table of contents cut to the first `listed` chapters.
    DownloadWork Load(int work, const std::string &nameUtf8, int listed = -1)
    {
        DownloadWork loaded;
        loaded.source = site.Source(true);
        loaded.name = G(nameUtf8);
        loaded.address = WorkAddress(work);
        const int count = listed < 0 ? FixtureSite::ChapterCount(work) : listed;
        for (int n = 1; n <= count; ++n)
            loaded.chapters.push_back({n, G(FixtureSite::ChapterTitle(work, n)),
                                       site.SiteUrl(true) + "/book/" + std::to_string(work) + "/" +
                                           std::to_string(n) + ".html"});
        return loaded;
    }

    DownloadSummary Download(const DownloadWork &work, const std::vector<int> &chosen, DownloadSettings settings = {},
                             const fs::path &programFolder = {})
    {
        return DownloadEngine(settings).Run(programFolder.empty() ? program.path() : programFolder, work, chosen);
    }

    FixtureSite site;
    TempFolder program;
};

// A first download, a change (a site fault, another work, other settings),
// a second download: what each folder holds afterwards.
struct RerunCase {
    const char *name;
    int firstWork;
    const char *firstName;
    int listed; // chapters the second table of contents lists; -1 all (0: its links no longer match)
    int secondWork;
    const char *secondName;
    bool numbered = false;
    bool skipExisting = false;
    std::vector<int> secondChosen = {}; // empty: all
    // Expected of the second download.
    bool sameFolder = false;
    bool refused = false;
    int skipped = 0;
};

TEST_F(NothingLost, EachWorkKeepsItsFolderAndEveryRerunKeepsWhatWasSaved)
{
    const RerunCase cases[] = {
        {"another work of the same name", 2, "书", -1, 3, "书", false, false, {}, false},
        {"names that clean to nothing", 2, "..", -1, 3, ". . .", false, false, {}, false},
        {"no name at all", 2, "", -1, 3, "", false, false, {}, false},
        {"a contents page that lists far fewer", 2, "书", 2, 2, "书", false, false, {},
         true, true},
        {"a contents page whose links no longer match", 2, "书", 0, 2, "书", false, false,
         {}, true, true},
        {"numbered names switched on, skipping what is there", 2, "书", -1, 2, "书", true, true, {},
         true, false, 9},
        {"a rerun of one chapter", 2, "书", -1, 2, "书", false, false, {1}, true},
    };
    for (const RerunCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;

        const DownloadWork first = Load(c.firstWork, c.firstName);
        const DownloadSummary one = Download(first, Range(1, static_cast<int>(first.chapters.size())), {}, folder.path());
        ASSERT_TRUE(one.refusal.empty()) << one.refusal;
        const WorkManifest before = *LoadWorkManifest(one.folder);
        const std::string chapterOne = ReadFileBytes(one.folder / one.chapters.front().fileName);

        const DownloadWork second = Load(c.secondWork, c.secondName, c.listed);
        DownloadSettings settings;
        settings.numbered = c.numbered;
        settings.skipExisting = c.skipExisting;
        const std::vector<int> chosen =
            c.secondChosen.empty() ? Range(1, static_cast<int>(second.chapters.size())) : c.secondChosen;
        const DownloadSummary two = Download(second, chosen, settings, folder.path());

        EXPECT_EQ(two.folder == one.folder, c.sameFolder) << two.folder << " " << one.folder;
        EXPECT_EQ(!two.refusal.empty(), c.refused) << two.refusal;
        EXPECT_EQ(two.counts.skipped, c.skipped);
        EXPECT_NE(Utf8Name(two.folder), "未命名");

        // The first work's folder still holds its own manifest, every chapter
        // it saved (by its first name, whatever the naming now) and its text.
        const std::optional<WorkManifest> after = LoadWorkManifest(one.folder);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->workAddress, first.address);
        EXPECT_EQ(Count(*after, ChapterOutcome::Saved), Count(before, ChapterOutcome::Saved));
        EXPECT_EQ(after->chapters.size(), before.chapters.size());
        for (const ManifestChapter &chapter : before.chapters) {
            if (chapter.outcome == ChapterOutcome::Saved) {
                EXPECT_EQ(SavedFilesOf(one.folder, *after).count(chapter.address), 1u) << GbkToUtf8(chapter.title);
            }
        }
        EXPECT_EQ(ReadFileBytes(one.folder / one.chapters.front().fileName), chapterOne);
        if (!c.sameFolder) {
            const std::optional<WorkManifest> other = LoadWorkManifest(two.folder);
            ASSERT_TRUE(other);
            EXPECT_EQ(other->workAddress, second.address);
            EXPECT_EQ(Count(*other, ChapterOutcome::Saved), static_cast<int>(second.chapters.size()));
        }
        if (c.skipped > 0) {
            // Nothing was fetched again under its numbered name.
            for (const ChapterResult &r : two.chapters)
                EXPECT_FALSE(fs::exists(two.folder / ("0" + std::to_string(r.number) + "-" + r.fileName)));
        }
    }
}

// A folder whose manifest cannot be read, or a file where the folder would
// be, belongs to nobody the download knows: it is left as it is.
TEST_F(NothingLost, AFolderOfUnknownOwnerIsLeftAlone)
{
    const fs::path sourceFolder = program.path() / GbkToUtf8(site.Source(true).name);
    fs::create_directories(sourceFolder / "书");
    std::ofstream(sourceFolder / "书" / kWorkManifestFileName) << "{ damaged";
    std::ofstream(sourceFolder / "书 (2)") << "a file, not a folder";

    const DownloadSummary summary = Download(Load(3, "书"), {1});
    EXPECT_EQ(Utf8Name(summary.folder), "书 (3)");
    EXPECT_EQ(ReadFileBytes(sourceFolder / "书" / kWorkManifestFileName), "{ damaged");
    EXPECT_EQ(ReadFileBytes(sourceFolder / "书 (2)"), "a file, not a folder");
    // The work finds its folder again, and so does an export.
    EXPECT_EQ(FindWorkFolder(program.path(), site.Source(true).name, G("书"), WorkAddress(3)), summary.folder);
}

TEST_F(NothingLost, TwoDownloadsOfOneWorkAtOnceKeepEachOthersChapters)
{
    const DownloadWork work = Load(1, "星辰之海");
    const DownloadWork other = Load(3, "星辰之海"); // another work of that name, at the same moment
    DownloadSummary first, second, third;
    std::thread a([&] { first = Download(work, Range(1, 150)); });
    std::thread b([&] { second = Download(work, Range(151, 300)); });
    std::thread c([&] { third = Download(other, {1}); });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(first.folder, second.folder);
    EXPECT_NE(third.folder, first.folder);
    EXPECT_EQ(first.counts.saved + second.counts.saved, 300);
    const WorkManifest manifest = *LoadWorkManifest(first.folder);
    EXPECT_EQ(manifest.chapters.size(), 2000u);
    EXPECT_EQ(Count(manifest, ChapterOutcome::Saved), 300);
    EXPECT_EQ(SavedFilesOf(first.folder, manifest).size(), 300u);
    EXPECT_EQ(LoadWorkManifest(third.folder)->workAddress, other.address);
}

// A manifest known before and a table of contents now: merged by address,
// never shortened.
TEST(WorkManifestMerge, KeepsEveryChapterKnownBefore)
{
    WorkManifest known;
    known.workAddress = "w";
    known.chapters = {{1, "a", "/1", "a.txt", ChapterOutcome::Saved, ""},
                      {2, "b", "/2", "b.txt", ChapterOutcome::Saved, ""},
                      {3, "c", "/3", "", ChapterOutcome::Failed, "HTTP 404"},
                      {4, "d", "", "d.txt", ChapterOutcome::Saved, ""}};
    WorkManifest listed;
    listed.workAddress = "w";
    listed.chapters = {{1, "a", "/1", "", ChapterOutcome::NotDownloaded, ""},
                       {2, "c", "/3", "c.txt", ChapterOutcome::Saved, ""},
                       {3, "d", "", "", ChapterOutcome::NotDownloaded, ""},
                       {4, "e", "/5", "", ChapterOutcome::Failed, "HTTP 500"}};
    const WorkManifest merged = MergeWorkManifest(known, listed, {2, 4});
    std::vector<std::string> rows;
    for (const ManifestChapter &c : merged.chapters)
        rows.push_back(c.title + ":" + c.fileName + ":" + std::to_string(static_cast<int>(c.outcome)));
    // "b" is no longer listed and stays after "a"; "a" and "d" keep their
    // files; "c" and "e" take this download's outcome.
    EXPECT_EQ(rows, (std::vector<std::string>{"a:a.txt:1", "b:b.txt:1", "c:c.txt:1", "d:d.txt:1", "e::2"}));
    EXPECT_TRUE(ContentsShrank(known, 1));
    EXPECT_FALSE(ContentsShrank(known, 2));
}

// What an export makes of the files in a work folder: the table's chapter 1
// and the cover are replaced by something else, chapter 2 stays good.
struct ExportCase {
    const char *name;
    std::function<void(const fs::path &folder)> change;
    bool chapterOneIn;
    LeftOutReason reason = LeftOutReason::Failed; // when left out
    bool coverIn = true;
};

void Replace(const fs::path &path, const std::function<void()> &make)
{
    fs::remove(path);
    make();
}

TEST(ExportReading, OnlyRegularFilesInsideTheFolderAreRead)
{
    TempFolder outside;
    const fs::path secret = outside.path() / "passwd";
    std::ofstream(secret) << "root:x:0:0:secret";
    const fs::path picture = outside.path() / "picture.png";
    std::ofstream(picture, std::ios::binary)
        << std::string(reinterpret_cast<const char *>(fixture_covers::kCoverPng), fixture_covers::kCoverPng_len);
    auto sized = [](std::uintmax_t bytes) {
        return [bytes](const fs::path &folder) {
            Replace(folder / "1.txt", [&] {
                std::ofstream(folder / "1.txt") << "x";
                fs::resize_file(folder / "1.txt", bytes); // sparse: no disk taken
            });
        };
    };
    const ExportCase cases[] = {
        {"plain files", [](const fs::path &) {}, true},
        {"a chapter linked to a file elsewhere",
         [&](const fs::path &f) { Replace(f / "1.txt", [&] { fs::create_symlink(secret, f / "1.txt"); }); }, false,
         LeftOutReason::Refused},
        {"a cover linked to a picture elsewhere",
         [&](const fs::path &f) { Replace(f / "cover.png", [&] { fs::create_symlink(picture, f / "cover.png"); }); },
         true, LeftOutReason::Failed, false},
        {"a folder in the chapter's place",
         [](const fs::path &f) { Replace(f / "1.txt", [&] { fs::create_directory(f / "1.txt"); }); }, false,
         LeftOutReason::Refused},
        {"a pipe in the chapter's place",
         [](const fs::path &f) { Replace(f / "1.txt", [&] { ::mkfifo((f / "1.txt").c_str(), 0644); }); }, false,
         LeftOutReason::Refused},
        {"a chapter gone", [](const fs::path &f) { fs::remove(f / "1.txt"); }, false, LeftOutReason::FileMissing},
        {"a chapter over 32 MB, as a page may be", sized((32u << 20) + 1), true},
        {"a chapter larger than any page", sized(kMaxChapterFileBytes + 1), false, LeftOutReason::Unreadable},
    };
    for (const ExportCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        WorkManifest manifest;
        manifest.workName = G("书");
        manifest.workAddress = "http://127.0.0.1/book/";
        manifest.coverFile = "cover.png";
        manifest.chapters = {{1, G("第一章"), "/1", "1.txt", ChapterOutcome::Saved, ""},
                             {2, G("第二章"), "/2", "2.txt", ChapterOutcome::Saved, ""}};
        std::ofstream(work.path() / "1.txt") << G("第一章的正文");
        std::ofstream(work.path() / "2.txt") << G("第二章的正文");
        std::ofstream(work.path() / "cover.png", std::ios::binary)
            << std::string(reinterpret_cast<const char *>(fixture_covers::kCoverPng), fixture_covers::kCoverPng_len);
        c.change(work.path());

        for (const ExportFormat format : {ExportFormat::Txt, ExportFormat::Epub}) {
            const fs::path output = work.path().parent_path() / (Utf8Name(work.path()) + ".out");
            const WorkExport report = ExportWork(work.path(), manifest, {format, ExportEncoding::Utf8}, output);
            ASSERT_TRUE(report.ok()) << report.problem;
            EXPECT_EQ(report.exported, c.chapterOneIn ? 2 : 1);
            EXPECT_EQ(report.complete(), c.chapterOneIn && (c.coverIn || format == ExportFormat::Txt));
            if (!c.chapterOneIn) {
                ASSERT_EQ(report.leftOut.size(), 1u);
                EXPECT_EQ(report.leftOut[0].number, 1);
                EXPECT_EQ(report.leftOut[0].reason, c.reason);
                EXPECT_FALSE(LeftOutTextEn(report.leftOut[0]).empty());
            }
            if (format == ExportFormat::Epub) {
                EXPECT_EQ(report.coverProblem.empty(), c.coverIn) << report.coverProblem;
            }
            EXPECT_EQ(ReadFileBytes(output).find("secret"), std::string::npos);
            fs::remove(output);
        }
    }
}

} // namespace
