// download, export and the small commands on the command line when the use
// is wrong or the site fails: wrong use is one line and exit 2; a failing
// work or contents page is named, exits 1 and changes nothing on disk; an
// export that leaves out something saved says so and exits 1.

#include "CliRun.h"

#include "app/ActiveSourceConfig.h"
#include "novel/WorkManifest.h"
#include "support/FileBytes.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Same setup as the other command tests: a fixture site and a program folder whose active source
// points at it.
class NothingLostCommands : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.ok());
        ASSERT_TRUE(SaveActiveSource(program.path(), site.Source(false)));
    }

    // --folder is added to every command except regex, escape and export, so that downloads and
    // lookups use this test's program folder.
    CliRun Cli(std::vector<std::string> args, const std::string &input = {})
    {
        if (args.front() != "regex" && args.front() != "escape" && args.front() != "export") {
            args.push_back("--folder");
            args.push_back(program.path().string());
        }
        return RunCliInMemory(args, input);
    }

    std::string Work(int work) const { return site.SiteUrl(false) + "/book/" + std::to_string(work) + "/"; }
    // The folder under which downloads from the fixture source land, as the expected paths below
    // show.
    fs::path SourceFolder() const { return program.path() / "星海书屋UTF8"; }

    FixtureSite site;
    TempFolder program;
};

TEST_F(NothingLostCommands, WrongUseIsOneLineAndExitTwo)
{
    // Each case gives the arguments, text that the single stderr line must contain, and an
    // optional standard input; the regex case reads "a".
    const struct {
        std::vector<std::string> args;
        const char *errHolds;
        std::string input = {};
    } cases[] = {
        {{"download", "not-a-url"}, "not an http:// or https:// address"},
        {{"download", "file:///etc/passwd"}, "not an http:// or https:// address"},
        {{"download", "ftp://127.0.0.1/book/1/"}, "not an http:// or https:// address"},
        {{"download", "javascript:alert(1)"}, "not an http:// or https:// address"},
        {{"download", "http://"}, "not an http:// or https:// address"},
        {{"download", ""}, "the address is empty"},
        {{"work", "file:///etc/passwd"}, "not an http:// or https:// address"},
        {{"chapter", "javascript:void(0)"}, "not an http:// or https:// address"},
        {{"download", "/utf8/book/2/", "--chapters", "1-3,"}, "--chapters"},
        {{"download", "/utf8/book/2/", "--chapters", " 1"}, "--chapters"},
        {{"download", "/utf8/book/2/", "--chapters", "+1"}, "--chapters"},
        {{"download", "/utf8/book/2/", "--chapters", "1-+3"}, "--chapters"},
        {{"download", "/utf8/book/2/", "--chapters", "99999999999"}, "--chapters"},
        {{"regex", "("}, "missing closing parenthesis", "a"},
        {{"escape"}, "KEYWORD"},
        {{"escape", "星"}, "--form utf8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " '" + c.args.back() + "'" : c.args[0]);
        // The site's request count is taken before each run, so a refusal that still fetched
        // something would show up.
        const int before = site.RequestCount();
        const CliRun run = Cli(c.args, c.input);
        EXPECT_EQ(run.code, 2);
        // Exactly one newline in stderr means the whole complaint is one line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.errHolds), std::string::npos) << run.err;
        EXPECT_EQ(site.RequestCount(), before); // refused before anything was fetched
    }
    // The expression's JSON stays, with the library's reason and where.
    EXPECT_EQ(Cli({"regex", "ab("}, "ab").out,
              "{\"ok\":false,\"error\":\"missing closing parenthesis\",\"position\":3,\"version\":1}\n");
    // A range with equal ends followed by a lower number is valid --chapters input and exits 0.
    EXPECT_EQ(Cli({"download", "/utf8/book/2/", "--chapters", "10-10,1"}).code, 0);
}

TEST_F(NothingLostCommands, AFailingSiteChangesNothingOnDisk)
{
    // A first complete download of work 3 supplies the manifest that each failing run must leave
    // byte for byte unchanged.
    ASSERT_EQ(Cli({"download", Work(3)}).code, 0);
    const fs::path folder = SourceFolder() / "无图之书";
    const std::string manifest = ReadFileBytes(folder / ".quillora-work.json");
    ASSERT_FALSE(manifest.empty());

    // Each fault makes the fixture site fail at the work page or the contents page, which come
    // before any chapter is fetched.
    const struct {
        FixtureFault fault;
        const char *errHolds;
    } cases[] = {
        {FixtureFault::WorkPageNotFound, "HTTP 404"},
        {FixtureFault::ContentsError, "HTTP 500"},
        {FixtureFault::ContentsChanged, "chapter-link expression matched nothing"},
        {FixtureFault::ContentsShort, "far fewer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.errHolds);
        site.SetFault(c.fault);
        // --skip-existing and the same --name point the run at the existing folder, so a failure
        // that wrote anything would alter the saved manifest.
        const CliRun run = Cli({"download", Work(3), "--skip-existing", "--name", "无图之书"});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(c.errHolds), std::string::npos) << run.err;
        // The error must name the cause and not carry 未查询到数据 in its place.
        EXPECT_EQ(run.err.find("未查询到数据"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(folder / ".quillora-work.json"), manifest);
        // After each failure the folder still exports.
        EXPECT_EQ(Cli({"export", folder.string(), "--format", "txt"}).code, 0);
    }
    // Once the fault is cleared, the same download succeeds again.
    site.SetFault(FixtureFault::None);
    EXPECT_EQ(Cli({"download", Work(3), "--skip-existing"}).code, 0);
}

TEST_F(NothingLostCommands, WorksOfOneNameOrNoneGetFoldersOfTheirOwn)
{
    // WORK1 to WORK4 are placeholders for work addresses. The loop replaces each with the address
    // of the work whose number is its last character.
    const struct {
        std::vector<std::string> args;
        const char *folder;
    } cases[] = {
        {{"download", "WORK2", "--chapters", "1", "--name", "书"}, "书"},
        {{"download", "WORK3", "--chapters", "1", "--name", "书"}, "书 (2)"},
        {{"download", "WORK2", "--chapters", "2", "--name", "书"}, "书"},
        // Not listed by the search (empty keyword), and named nothing usable:
        // the work page's title names it.
        {{"download", "WORK4", "--chapters", "1"}, "Torva漫游记"},
        {{"download", "WORK1", "--chapters", "1", "--name", ". . ."}, "星辰之海"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        // The last character minus '0' gives the digit, so "WORK3" becomes Work(3).
        args[1] = Work(args[1].back() - '0');
        const CliRun run = Cli(args);
        EXPECT_EQ(run.code, 0) << run.err;
        // stdout names the folder each download went into. A second work with the name 书 gets "书
        // (2)", while work 2 downloaded again under 书 reuses 书.
        EXPECT_NE(run.out.find("in " + (SourceFolder() / c.folder).string() + "\n"), std::string::npos) << run.out;
    }
    // Neither nameless case fell back to a folder called 未命名.
    EXPECT_FALSE(fs::exists(SourceFolder() / "未命名"));
    // Both downloads of work 2 are in its manifest; work 3's are in its own.
    const std::optional<WorkManifest> two = LoadWorkManifest(SourceFolder() / "书");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->workAddress, Work(2));
    // The two separate downloads of work 2 (chapter 1, then chapter 2) both appear as saved in one
    // manifest.
    EXPECT_EQ(two->chapters.at(0).outcome, ChapterOutcome::Saved);
    EXPECT_EQ(two->chapters.at(1).outcome, ChapterOutcome::Saved);
    EXPECT_EQ(LoadWorkManifest(SourceFolder() / "书 (2)")->workAddress, Work(3));
}

TEST_F(NothingLostCommands, AnExportThatLeavesOutASavedChapterSaysWhichAndExitsOne)
{
    ASSERT_EQ(Cli({"download", Work(3)}).code, 0);
    const fs::path folder = SourceFolder() / "无图之书";
    TempFolder elsewhere;
    // A file outside the work folder whose content must never appear in any export.
    std::ofstream(elsewhere.path() / "passwd") << "root:x:0:0";

    // The cases run in order on the same folder and are not undone, so the symbolic link from the
    // second case is still there during the third.
    const struct {
        const char *name;
        std::function<void()> change;
        const char *errHolds; // "" for a complete export
    } cases[] = {
        {"all there", [] {}, ""},
        {"a chapter linked elsewhere",
         [&] {
             fs::remove(folder / "第1章无图1.txt");
             fs::create_symlink(elsewhere.path() / "passwd", folder / "第1章无图1.txt");
         },
         "left out 1 第1章 无图1: file refused: a symbolic link"},
        {"a chapter gone", [&] { fs::remove(folder / "第2章无图2.txt"); }, "left out 2 第2章 无图2: file missing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const fs::path output = elsewhere.path() / "out.txt";
        const CliRun run = Cli({"export", folder.string(), "--format", "txt", "--output", output.string()});
        // A case with expected text must exit 1. The complete case, whose text is empty, must exit
        // 0, and its find check then matches trivially.
        EXPECT_EQ(run.code, *c.errHolds ? 1 : 0) << run.err;
        EXPECT_NE(run.err.find(c.errHolds), std::string::npos) << run.err;
        // The linked file's content never reaches the output, whether the chapter is refused or
        // missing.
        EXPECT_EQ(ReadFileBytes(output).find("root:x"), std::string::npos);
    }
}

} // namespace
