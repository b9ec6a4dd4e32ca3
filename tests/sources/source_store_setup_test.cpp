/*
 * Tests OpenProgramStore, which sets up the program folder on start. On a first start it makes the
 * store with the example source and makes that source the active one in the configuration. It
 * reports, without touching them, an Access file it cannot read or a store file that is not a
 * store. It removes old leftovers of an interrupted first start, and it stays correct when several
 * processes start at the same time. The returned OpenedStore carries the store, the created and
 * activatedExample flags, the imported count and the notes these tests inspect.
 */
#include "app/ProgramStore.h"
#include "app/ActiveSourceConfig.h"
#include "sources/MdbImporter.h"
#include "sources/QuoteToken.h"
#include "sources/SourceDate.h"
#include "sources/SourceStoreSetup.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes, so that comparing before and after catches any change to it.
std::string ReadAll(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(SourceStoreSetup, FirstStartMakesTheExampleAndActivatesIt)
{
    TempFolder folder;
    OpenedStore opened = OpenProgramStore(folder.path());
    ASSERT_TRUE(opened.store->IsOpen());
    EXPECT_TRUE(opened.created);
    EXPECT_TRUE(opened.activatedExample);
    const std::vector<SourceRecord> rows = opened.store->ListAll();
    ASSERT_EQ(rows.size(), 1u);
    // The example is the first row and takes ID "1".
    EXPECT_EQ(rows[0].id, "1");
    EXPECT_EQ(rows[0].source, ExampleSource().source);
    EXPECT_EQ(rows[0].date, TodaySourceDate());
    // The configuration holds the unescaped expressions, while the store row holds them escaped.
    EXPECT_EQ(LoadActiveSource(folder.path()), UnescapeExpressions(ExampleSource().source));

    // The next start opens the same store and adds nothing.
    ActiveSource mine;
    mine.name = "mine";
    // A second open must see this row and still show exactly two, which shows that the existing
    // store was reused and the example was not added again.
    opened.store->Insert(mine, TodaySourceDate());
    const OpenedStore again = OpenProgramStore(folder.path());
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.store->ListAll().size(), 2u);
}

TEST(SourceStoreSetup, AnExistingConfigurationIsKept)
{
    TempFolder folder;
    ActiveSource mine;
    mine.name = "mine";
    ASSERT_TRUE(SaveActiveSource(folder.path(), mine));
    // The result is not needed: only the configuration file matters here.
    OpenProgramStore(folder.path());
    EXPECT_EQ(LoadActiveSource(folder.path()).name, "mine");
}

TEST(SourceStoreSetup, TheExampleFitsTheDemoSite)
{
    const ActiveSource example = ExampleSource().source;
    // The example points at the demo site's /utf8 path on its default port, and its expressions
    // are the site's patterns converted to GBK.
    EXPECT_EQ(example.searchAddress, "http://127.0.0.1:" + std::to_string(FixtureSite::kDefaultPort) + "/utf8" +
                                         FixtureSite::kSearchPath);
    EXPECT_EQ(example.searchList, Utf8ToGbk(FixtureSite::kSearchList));
    EXPECT_EQ(example.workData, Utf8ToGbk(FixtureSite::kWorkData));
    EXPECT_EQ(example.workPicture, Utf8ToGbk(FixtureSite::kWorkPicture));
    EXPECT_EQ(example.tableOfContents, Utf8ToGbk(FixtureSite::kTableOfContents));
    EXPECT_EQ(example.chapterLink, Utf8ToGbk(FixtureSite::kChapterLink));
    EXPECT_EQ(example.chapterContent, Utf8ToGbk(FixtureSite::kChapterContent));
}

TEST(SourceStoreSetup, AnUnreadableAccessFileIsReportedAndLeftAlone)
{
    // Both a plain text file and the users.mdb test file must each give exactly one MdbUnreadable
    // note, import nothing and leave the file byte for byte as it was.
    for (const bool genuine : {false, true}) {
        TempFolder folder;
        const fs::path mdb = folder.path() / kMdbFileName;
        if (genuine)
            fs::copy_file(fs::path(QUILLORA_TESTS_DIR) / "sources" / "data" / "users.mdb", mdb);
        else
            std::ofstream(mdb) << "not access";
        const std::string before = ReadAll(mdb);

        const OpenedStore opened = OpenProgramStore(folder.path());
        ASSERT_EQ(opened.notes.size(), 1u);
        EXPECT_EQ(opened.notes[0].kind, SetupNoteKind::MdbUnreadable);
        EXPECT_NE(opened.notes[0].text.find("nothing imported"), std::string::npos);
        EXPECT_EQ(opened.imported, 0);
        EXPECT_EQ(opened.store->ListAll().size(), 1u) << "the example only";
        EXPECT_EQ(ReadAll(mdb), before);
    }
}

TEST(SourceStoreSetup, AStoreFileThatIsNoStoreIsLeftAlone)
{
    TempFolder folder;
    const fs::path file = folder.path() / SourceStore::kFileName;
    std::ofstream(file) << "some other program's file, long enough to look like something";
    const OpenedStore opened = OpenProgramStore(folder.path());
    // The store is not opened, a single StoreUnusable note is given, the file keeps its bytes and
    // no configuration file is written.
    EXPECT_FALSE(opened.store->IsOpen());
    ASSERT_EQ(opened.notes.size(), 1u);
    EXPECT_EQ(opened.notes[0].kind, SetupNoteKind::StoreUnusable);
    EXPECT_EQ(ReadAll(file), "some other program's file, long enough to look like something");
    EXPECT_FALSE(fs::exists(ConfigFilePath(folder.path())));
}

TEST(SourceStoreSetup, AKilledFirstStartsLeftoversGoWhenOld)
{
    TempFolder folder;
    // Two folders named like a first start's work folder, each holding a partial store file.
    const fs::path stale = folder.path() / "voldTorva.db.new-Ab12Cd";
    const fs::path fresh = folder.path() / "voldTorva.db.new-Ef34Gh";
    for (const fs::path &leftover : {stale, fresh}) {
        fs::create_directory(leftover);
        std::ofstream(leftover / SourceStore::kFileName) << "half a store";
    }
    // Only the folder dated an hour back counts as old; the recent one is kept, as the assertion
    // message below explains.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));

    const OpenedStore opened = OpenProgramStore(folder.path());
    EXPECT_TRUE(opened.created);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh / SourceStore::kFileName)) << "may be another first start at work";
}

// Starts `count` processes that wait on one pipe, so that they all run the
// first start at the same moment, each then adding a source of its own.
// Returns each process's exit status (0: opened the store and added its row).
std::vector<int> RaceFirstStarts(const fs::path &folder, int count)
{
    // The pipe is a start gate. Each child blocks in read until the parent closes the write end;
    // read then returns at EOF and all children go on together.
    int gate[2];
    if (::pipe(gate) != 0)
        return {};
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            (void)!::read(gate[0], &byte, 1); // returns at EOF, when the parent lets go
            OpenedStore opened = OpenProgramStore(folder);
            // Exit codes: 2 when the store did not open, 3 when the insert failed. _exit skips
            // atexit handlers and static destructors, so the child does not run the test
            // framework's shutdown.
            if (!opened.store->IsOpen())
                ::_exit(2);
            ActiveSource mine;
            mine.name = "process " + std::to_string(i);
            ::_exit(opened.store->Insert(mine, TodaySourceDate()) ? 0 : 3);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<int> statuses;
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal is reported as 128 plus the signal number, which cannot be
        // confused with 0, 2 or 3.
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return statuses;
}

TEST(SourceStoreSetup, FirstStartsAtOnceAllSucceedWithTheExample)
{
    constexpr int kProcesses = 3;
    // The race is repeated 20 times in fresh folders so that overlapping first starts are likely
    // to happen at least once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        TempFolder folder;
        const std::vector<int> statuses = RaceFirstStarts(folder.path(), kProcesses);
        ASSERT_EQ(statuses, std::vector<int>(kProcesses, 0)) << "attempt " << attempt;

        SourceStore store;
        ASSERT_TRUE(store.Open(folder.path() / SourceStore::kFileName));
        std::vector<std::string> names;
        for (const SourceRecord &row : store.ListAll())
            names.push_back(row.source.name);
        // Exactly one example row plus one row per process: the race must neither duplicate the
        // example nor lose a process's insert.
        ASSERT_EQ(names.size(), 1u + kProcesses) << "attempt " << attempt;
        EXPECT_EQ(names[0], ExampleSource().source.name);
        for (int i = 0; i < kProcesses; ++i)
            EXPECT_NE(std::find(names.begin(), names.end(), "process " + std::to_string(i)), names.end());
        EXPECT_EQ(LoadActiveSource(folder.path()), UnescapeExpressions(ExampleSource().source));
        // Only the store file and the configuration file may remain; no work folder from any
        // process is left behind.
        for (const fs::directory_entry &entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == SourceStore::kFileName || entry.path() == ConfigFilePath(folder.path()))
                << "left behind: " << name;
        }
    }
}

} // namespace
