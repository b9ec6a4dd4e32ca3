// search, work, chapter and download on the command line, against the
// fixture novel site.

#include "CliRun.h"

#include "app/ActiveSourceConfig.h"
#include "support/FileBytes.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <signal.h>
#include <unistd.h>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary program folder whose active source is the one built by
// site.Source(false), so every command reads that site unless a test gives another address or
// flag.
class NovelCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // These asserts stop the test before any command runs if the site did not start or the
        // source could not be saved, so a later failure is never laid on the command line.
        ASSERT_TRUE(site.ok());
        ASSERT_TRUE(SaveActiveSource(program.path(), site.Source(false)));
    }

    // Taking args by value lets the folder flags be appended without touching the caller's vector;
    // every run then reads and writes the temporary folder only.
    CliRun Cli(std::vector<std::string> args)
    {
        args.push_back("--folder");
        args.push_back(program.path().string());
        return RunCliInMemory(args);
    }

    FixtureSite site;
    TempFolder program;
};

TEST_F(NovelCommandsTest, SearchListsRowsAsTextOrJson)
{
    // A text search prints one tab-separated line per row: name, work address, cover address, both
    // made absolute on the site.
    const CliRun text = Cli({"search", "星辰"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out, "星辰之海\t" + site.SiteUrl(false) + "/book/1/\t" + site.SiteUrl(false) + "/cover/1.png\n");

    // An empty keyword still gives rows here, since the second work's row is expected among them;
    // substr(0, 8) checks the exact prefix {"rows":, which is eight characters.
    const CliRun json = Cli({"search", "", "--json", "--escape", "usc2"});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(json.out.substr(0, 8), "{\"rows\":");
    // Rows hold their links resolved against the search page.
    EXPECT_NE(json.out.find("{\"name\":\"青云剑客&侠\",\"address\":\"" + site.SiteUrl(false) + "/book/2/\",\"cover\":\"" +
                            site.SiteUrl(false) + "/cover/2.jpg\"}"),
              std::string::npos)
        << json.out;
}

// A newcomer's first search, with the window's default keyword, finds a work.
TEST_F(NovelCommandsTest, TheDefaultKeywordFindsTheNewcomersWork)
{
    const CliRun run = Cli({"search", "Torva"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The same three columns as the search above, for book 4; its chapter 3 is then read directly
    // by address.
    EXPECT_EQ(run.out, "Torva漫游记\t" + site.SiteUrl(false) + "/book/4/\t" +
                           site.SiteUrl(false) + "/cover/4.png\n");
    const CliRun chapter = Cli({"chapter", site.SiteUrl(false) + "/book/4/3.html"});
    EXPECT_EQ(chapter.code, 0);
    EXPECT_EQ(chapter.out, "    Torva漫游记第3章，开篇。\r\n    风声、雨声，声声入耳。\r\n    （完）\r\n");
}

TEST_F(NovelCommandsTest, SearchReportsTheSitesEmptyAnswers)
{
    // A keyword with no rows exits 1 and passes the site's own message to the error stream behind
    // the command prefix.
    const CliRun none = Cli({"search", "Xyz"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "quillora-cli search: 暂不数据，请换其他的采集源\n");
    // UTF-8 pages rewritten as if they were GBK: rows, but garbled names.
    const CliRun garbled = Cli({"search", "星辰", "--transcode", "utf8"});
    // The transcoding flag changes only how the names come out, so rows are still found and the
    // exit code stays 0.
    EXPECT_EQ(garbled.code, 0);
    EXPECT_EQ(garbled.out.find("星辰之海"), std::string::npos);
}

TEST_F(NovelCommandsTest, WorkPrintsDataAndChapters)
{
    // A relative work address is accepted; the JSON shows it resolved against the site, and the
    // rfind(..., 0) == 0 test checks that the output starts with the name, data, table of contents
    // and first chapter in that order.
    const CliRun json = Cli({"work", "/utf8/book/2/", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const std::string base = site.SiteUrl(false);
    EXPECT_EQ(json.out.rfind("{\"name\":\"青云剑客&侠\",\"address\":\"" + base + "/book/2/\",\"data\":\"状态：连载中 & 共10章\","
                             "\"tableOfContents\":\"" + base + "/book/2/toc.html\",\"chapters\":[{\"title\":\"第一章 启程\","
                             "\"address\":\"" + base + "/book/2/1.html\"},",
                             0),
              0u)
        << json.out;

    const CliRun text = Cli({"work", base + "/book/1/"});
    ASSERT_EQ(text.code, 0);
    // Book 1 is large, so its text output is checked by counting newlines (2000 + 3) rather than
    // compared whole.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 2000 + 3);

    const CliRun missing = Cli({"work", "/utf8/blank/"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "quillora-cli work: 未查询到数据\n");
}

TEST_F(NovelCommandsTest, ChapterPrintsItsText)
{
    const CliRun run = Cli({"chapter", site.SiteUrl(false) + "/book/3/2.html"});
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "    无图之书第2章，开篇。\r\n    风声、雨声，声声入耳。\r\n    （完）\r\n");
}

TEST_F(NovelCommandsTest, DownloadSavesListsFailuresAndContinues)
{
    // "1-3,7,9" picks five chapters (1, 2, 3, 7, 9), which is where the 0/5 and 5/5 totals come
    // from; --progress always forces the bar onto the captured error stream.
    const CliRun run = Cli({"download", "/utf8/book/2/", "--chapters", "1-3,7,9", "--progress", "always"});
    // Chapter 7's page has no body: it fails, and so does the command.
    EXPECT_EQ(run.code, 1) << run.err;
    // The bar's first state is a carriage return and 30 dots, with nothing saved or failed yet.
    EXPECT_EQ(run.err.rfind("\r[" + std::string(30, '.') + "] 0/5  saved 0  failed 0", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("] 5/5  saved 4  failed 1  "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ETA 0:00"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n下载结束：已保存 4 章，失败 1 章\n"), std::string::npos) << run.err;
    // Files go under the program folder, then a folder for the source, then one for the work.
    const fs::path folder = program.path() / "星海书屋UTF8" / "青云剑客&侠";
    EXPECT_EQ(run.out, "failed 7 第七章 空白页: the chapter-body expression matched nothing\n"
                       "4 saved, 1 failed (of 5 chapters) in " + folder.string() + "\n");
    // Chapter files are written in GBK, and the title loses its spaces and punctuation in the file
    // name: "第一章 启程" becomes 第一章启程.txt.
    EXPECT_EQ(ReadFileBytes(folder / "第一章启程.txt"),
              Utf8ToGbk("    青云剑客&侠第1章，开篇。\r\n    风声、雨声，声声入耳。\r\n    （完）\r\n"));
    // A title that cleans to nothing is saved under its number; the failed
    // chapter has no file at all.
    EXPECT_TRUE(fs::exists(folder / "第9章.txt"));
    EXPECT_FALSE(fs::exists(folder / "第七章空白页.txt"));
    EXPECT_TRUE(fs::exists(folder / ".quillora-work.json"));
    EXPECT_TRUE(fs::exists(folder / ".quillora-work.lock")); // two downloads of the work take turns on it
    EXPECT_TRUE(fs::exists(folder / "cover.jpg")); // the search result's cover, for exports
    // Seven entries: four chapter files (1, 2, 3, 9), the work record, the lock and the cover.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 7);

    // Again with --skip-existing: only the failed chapter is asked for.
    const int before = site.RequestCount();
    // --retries 0 means chapter 7 is fetched exactly once, which keeps the expected count of new
    // requests at 3.
    const CliRun again = Cli({"download", "/utf8/book/2/", "--chapters", "1-3,7,9", "--skip-existing", "--json",
                              "--name", "青云剑客&侠", "--parallel", "2", "--retries", "0"});
    EXPECT_EQ(again.code, 1);
    // The work page and its table of contents, then chapter 7 alone; the
    // cover is kept from before.
    EXPECT_EQ(site.RequestCount() - before, 3);
    // The second run keeps the cover file from the first run and still names it in the work
    // record.
    EXPECT_NE(ReadFileBytes(folder / ".quillora-work.json").find("\"coverFile\": \"cover.jpg\""), std::string::npos);
    // Nothing is saved; chapter 7 fails with the same reason as before, and the four existing
    // files are listed as skipped with their file names.
    EXPECT_EQ(again.out, "{\"folder\":\"" + folder.string() +
                             "\",\"saved\":[],\"failed\":[{\"number\":7,\"title\":\"第七章 空白页\",\"address\":\"" +
                             site.SiteUrl(false) + "/book/2/7.html\",\"reason\":\"the chapter-body expression matched "
                             "nothing\"}],\"skipped\":[{\"number\":1,\"title\":\"第一章 启程\",\"file\":\"第一章启程.txt\"},"
                             "{\"number\":2,\"title\":\"第二章　风起\",\"file\":\"第二章风起.txt\"},{\"number\":3,\"title\":"
                             "\"第三章 山,水\",\"file\":\"第三章山水.txt\"},{\"number\":9,\"title\":\",?*\",\"file\":"
                             "\"第9章.txt\"}],\"stopped\":false,\"version\":1}\n");

    // --numbered puts the chapter number and a dash in front of the cleaned title; a single
    // chapter that saves exits 0.
    const CliRun numbered = Cli({"download", "/utf8/book/2/", "--chapters", "10", "--numbered"});
    EXPECT_EQ(numbered.code, 0) << numbered.err;
    EXPECT_TRUE(fs::exists(folder / "10-第十章终章.txt"));
}

// SIGTERM (or Ctrl-C) in the middle: the summary, exit 130, whole files only.
TEST_F(NovelCommandsTest, DownloadStopsOnSigtermWithItsSummary)
{
    // Slowing the site keeps the 400-chapter download running when the signal arrives.
    site.SetLatency(20);
    const fs::path folder = program.path() / "星海书屋UTF8" / "星辰之海";
    // The thread polls every 5 ms, up to 2000 times, for chapter 3's file, then signals this very
    // process, because the command runs in memory inside the test; if the file never appears, the
    // signal is sent anyway when the loop ends.
    std::thread stopper([&] {
        for (int i = 0; i < 2000; ++i) {
            // The error_code overload keeps exists() from throwing while the folder is still being
            // made.
            std::error_code error;
            if (fs::exists(folder / "第3章星海3.txt", error))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(::getpid(), SIGTERM);
    });
    const CliRun run = Cli({"download", "/utf8/book/1/", "--chapters", "1-400", "--parallel", "2", "--name", "星辰之海"});
    // The join comes before any assertion so that the thread has finished, and the signal has been
    // sent, by the time the results are read.
    stopper.join();
    EXPECT_EQ(run.code, 130) << run.err;
    EXPECT_NE(run.err.find("下载已停止：已保存 "), std::string::npos) << run.err;
    EXPECT_EQ(run.out.rfind("stopped: ", 0), 0u) << run.out;
    // No .part file may remain and each .txt must be non-empty: an interrupted chapter leaves no
    // partial file behind.
    for (const auto &entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().extension() == ".part", false) << entry.path();
        if (entry.path().extension() == ".txt") {
            EXPECT_GT(fs::file_size(entry.path()), 0u);
        }
    }
}

TEST_F(NovelCommandsTest, WrongArgumentsAreOneLineAndExitTwo)
{
    // Each case has one bad argument; "11" is refused because the work has chapters 1 to 10, and
    // the book/404 cases show that the chapter list is checked before anything is fetched.
    const std::vector<std::vector<std::string>> cases = {
        {"search"},
        {"search", "x", "--mode", "4"},
        {"work", "x", "--transcode", "big5"},
        {"chapter", "x", "--escape", "latin1"},
        {"download", "/utf8/book/2/", "--chapters", "0-3"},
        {"download", "/utf8/book/2/", "--chapters", "3-x"},
        {"download", "/utf8/book/2/", "--chapters", "11"},
        // A malformed list is refused before any fetch, even for a work
        // page that comes back empty.
        {"download", "/utf8/book/404/", "--chapters", "1-"},
        {"download", "/utf8/book/404/", "--chapters", ","},
        {"download", "/utf8/book/2/", "--parallel", "17"},
        {"download", "/utf8/book/2/", "--parallel", "0"},
        {"download", "/utf8/book/2/", "--delay", "-1"},
        {"download", "/utf8/book/2/", "--retries", "x"},
        {"download", "/utf8/book/2/", "--time-limit", "0"},
        {"download", "/utf8/book/2/", "--skip-existing=yes"},
    };
    for (const auto &args : cases) {
        const CliRun run = Cli(args);
        // A usage error exits 2 with exactly one line on the error stream.
        EXPECT_EQ(run.code, 2) << args[0];
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // Each of the four commands answers --help with exit 0 and a text that mentions --transcode.
    for (const char *command : {"search", "work", "chapter", "download"}) {
        const CliRun help = Cli({command, "--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_NE(help.out.find("--transcode"), std::string::npos);
    }
}

} // namespace
