// export on the command line: a work folder downloaded by the download
// command, with a failed chapter, as TXT and EPUB.

#include "CliRun.h"

#include "app/ActiveSourceConfig.h"
#include "support/FileBytes.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

namespace fs = std::filesystem;

// SetUp downloads chapters 1-3 and 7 of work 2 into the program folder. Each test then exports
// from that work folder, which holds three saved chapters, one failed chapter and the rest never
// downloaded.
class ExportCommandTest : public testing::Test
{
  protected:
    // The download's exit code is not asserted. What the tests rely on is the manifest file that
    // the download leaves in the work folder.
    void SetUp() override
    {
        ASSERT_TRUE(site.ok());
        ASSERT_TRUE(SaveActiveSource(program.path(), site.Source(false)));
        // Chapter 7's page has no body: its download fails.
        RunCliInMemory({"download", "/utf8/book/2/", "--chapters", "1-3,7", "--folder", program.path().string()});
        ASSERT_TRUE(fs::exists(work / ".quillora-work.json"));
    }

    FixtureSite site;
    TempFolder program;
    // The work folder sits under the source's folder and is named after the work, as the download
    // creates it.
    fs::path work = program.path() / "星海书屋UTF8" / "青云剑客&侠";
};

TEST_F(ExportCommandTest, TxtHoldsTheSavedChaptersAndCountsTheRest)
{
    // With no --output, the TXT file is written next to the work folder and named after it.
    const CliRun run = RunCliInMemory({"export", work.string(), "--format", "txt"});
    ASSERT_EQ(run.code, ExitOk) << run.err;
    const fs::path txt = program.path() / "星海书屋UTF8" / "青云剑客&侠.txt";
    EXPECT_EQ(run.out, "3 chapters exported to " + txt.string() + "\n");
    // One line for what was never downloaded or failed, however many.
    const size_t left = FixtureSite::ChapterCount(2) - 4;
    EXPECT_EQ(run.err, "left out " + std::to_string(left + 1) + " chapters (1 failed, " + std::to_string(left) +
                           " not downloaded); --verbose lists them\n");
    // UTF-8 with LF line ends by default, whatever the chapter files hold.
    const std::string text = ReadFileBytes(txt);
    // The file starts with the work title, a blank line, chapter 1's title, another blank line,
    // and then the first paragraph indented by four spaces.
    EXPECT_EQ(text.rfind("青云剑客&侠\n\n" + FixtureSite::ChapterTitle(2, 1) + "\n\n    青云剑客&侠第1章，开篇。\n", 0), 0u)
        << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Chapters are written in their chapter order.
    EXPECT_LT(text.find(FixtureSite::ChapterTitle(2, 2)), text.find(FixtureSite::ChapterTitle(2, 3)));
    // The failed chapter 7 contributes nothing to the file.
    EXPECT_EQ(text.find("第七章"), std::string::npos);

    const CliRun verbose = RunCliInMemory({"export", work.string(), "--format", "txt", "--verbose"});
    ASSERT_EQ(verbose.code, ExitOk) << verbose.err;
    // With --verbose each left-out chapter gets its own line. Chapter 4 has no reason given, while
    // chapter 7 carries its failure reason.
    EXPECT_NE(verbose.err.find("left out 4 "), std::string::npos) << verbose.err; // never ticked
    EXPECT_NE(verbose.err.find("left out 7 第七章 空白页: failed: "), std::string::npos) << verbose.err;

    // GB18030 with CR LF on request.
    const CliRun windows =
        RunCliInMemory({"export", work.string(), "--format", "txt", "--encoding", "gb18030", "--crlf"});
    ASSERT_EQ(windows.code, ExitOk) << windows.err;
    // The same TXT path is written again. Its first bytes must be the title in GBK followed by CR
    // LF pairs; GBK and GB18030 encode these characters the same way.
    EXPECT_EQ(ReadFileBytes(txt).rfind(Utf8ToGbk("青云剑客&侠\r\n\r\n"), 0), 0u);
}

TEST_F(ExportCommandTest, ChosenChaptersInVolumes)
{
    // Three chosen chapters split two per volume give two volumes. Their names come from the
    // --output stem with " 卷 N" added. stderr stays empty because every chosen chapter was saved.
    const CliRun run = RunCliInMemory({"export", work.string(), "--format", "epub", "--chapters", "1-3", "--split",
                                       "2", "--output", (program.path() / "青云.epub").string()});
    ASSERT_EQ(run.code, ExitOk) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "3 chapters exported to 2 volumes:\n  " + (program.path() / "青云 卷 1.epub").string() +
                           "\n  " + (program.path() / "青云 卷 2.epub").string() + "\n");
}

TEST_F(ExportCommandTest, EpubGoesWhereAskedWithAJsonSummary)
{
    const fs::path epub = program.path() / "book.epub";
    const CliRun run =
        RunCliInMemory({"export", work.string(), "--format", "epub", "--output", epub.string(), "--json"});
    ASSERT_EQ(run.code, ExitOk) << run.err;
    const nlohmann::json out = nlohmann::json::parse(run.out);
    EXPECT_EQ(out["file"], epub.string());
    EXPECT_EQ(out["exported"], 3);
    // leftOut holds every chapter except the three exported, so the failed chapter 7 is counted
    // with the never-downloaded ones.
    EXPECT_EQ(out["leftOut"].size(), FixtureSite::ChapterCount(2) - 3u);
    // An EPUB is a ZIP file whose first entry is the uncompressed "mimetype". Its name starts at
    // byte 30, just after the local file header, and its content follows it directly, so these 28
    // bytes are the name and the content together.
    EXPECT_EQ(ReadFileBytes(epub).substr(30, 28), "mimetypeapplication/epub+zip");
    // The download kept the search result's cover, and the book shows it.
    EXPECT_EQ(ReadFileBytes(work / "cover.jpg").substr(0, 3), "\xFF\xD8\xFF");
    // The manifest records the cover's file name, and the EPUB carries that file under OEBPS.
    EXPECT_EQ(nlohmann::json::parse(ReadFileBytes(work / ".quillora-work.json"))["work"]["coverFile"], "cover.jpg");
    EXPECT_NE(ReadFileBytes(epub).find("OEBPS/cover.jpg"), std::string::npos);
}

// Only a real picture becomes the cover: a missing one or a page served in
// its place is left out, and the chapters are saved all the same.
TEST_F(ExportCommandTest, ACoverThatIsNoPictureIsNotKept)
{
    // Each cover address is used for a download of work 3 into a separate program folder, so one
    // case cannot leave files behind for the other.
    for (const char *cover : {"/utf8/cover/3.jpg", "/utf8/book/1/"}) {
        SCOPED_TRACE(cover);
        TempFolder other;
        ASSERT_TRUE(SaveActiveSource(other.path(), site.Source(false)));
        const CliRun run = RunCliInMemory({"download", "/utf8/book/3/", "--name", "无图", "--cover",
                                           site.SiteUrl(false) + cover, "--folder", other.path().string()});
        ASSERT_EQ(run.code, ExitOk) << run.err;
        const fs::path folder = other.path() / "星海书屋UTF8" / "无图";
        // None of the cover names the download could use may exist, and the manifest's coverFile
        // stays empty.
        for (const char *name : {"cover.jpg", "cover.png", "cover.gif"})
            EXPECT_FALSE(fs::exists(folder / name)) << name;
        EXPECT_EQ(nlohmann::json::parse(ReadFileBytes(folder / ".quillora-work.json"))["work"]["coverFile"], "");
    }
}

// Each case gives the start of the expected stderr. All except the last exit with ExitUsage; an
// existing folder without a download record exits with ExitFailure.
TEST_F(ExportCommandTest, WrongArgumentsAndMissingRecords)
{
    TempFolder empty;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    } const cases[] = {
        {{"export", work.string()}, ExitUsage, "quillora-cli export: --format must be txt or epub\n"},
        {{"export", work.string(), "--format", "pdf"},
         ExitUsage,
         "quillora-cli export: --format must be txt or epub\n"},
        {{"export", work.string(), "--format", "txt", "--encoding", "big5"},
         ExitUsage,
         "quillora-cli export: --encoding must be gb18030 or utf8\n"},
        {{"export", work.string(), "--format", "epub", "--crlf"},
         ExitUsage,
         "quillora-cli export: an epub is always utf8 (--encoding and --crlf are for txt)\n"},
        {{"export", work.string(), "--format", "txt", "--split", "0"},
         ExitUsage,
         "quillora-cli export: --split takes a number of chapters from 1 to 100000\n"},
        {{"export", work.string(), "--format", "txt", "--chapters", "1-3,"},
         ExitUsage,
         "quillora-cli export: --chapters takes chapter numbers, e.g. 1-3,7\n"},
        {{"export", "--format", "txt"}, ExitUsage, "quillora-cli export: expected exactly one WORK_FOLDER\n"},
        {{"export", (empty.path() / "none").string(), "--format", "txt"},
         ExitUsage,
         "quillora-cli export: no such folder: " + (empty.path() / "none").string() + "\n"},
        {{"export", empty.path().string(), "--format", "txt"},
         ExitFailure,
         "quillora-cli export: no download record in " + empty.path().string()},
    };
    for (const Case &c : cases) {
        const CliRun run = RunCliInMemory(c.args);
        EXPECT_EQ(run.code, c.code) << c.args.back();
        // A starts-with match, because the no-record message can continue after the folder name.
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
}

} // namespace
