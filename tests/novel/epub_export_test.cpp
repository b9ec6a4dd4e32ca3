/*
 * Tests exporting a downloaded work folder to EPUB. The fixture writes GBK chapter files, a PNG
 * cover and a saved manifest into a temporary work folder. Each test exports from the manifest as
 * read back from disk and then inspects entries inside the archive: the package document, NCX, nav
 * page, stylesheet and chapter pages. The tests cover metadata and reading order, a book
 * identifier that survives later exports and manifest rewrites, language chosen from the chapter
 * text, splitting into volumes, and a chapter read failure that leaves no output behind.
 */
#include "novel/EpubWriter.h"
#include "novel/WorkExport.h"
#include "support/EpubFile.h"
#include "support/FixtureCovers.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Converts UTF-8 literals to GBK, the encoding the chapter files and manifest texts are written
// in.
std::string G(const std::string &utf8)
{
    return Utf8ToGbk(utf8);
}

// A work folder as a download leaves it: chapter files and the manifest on
// disk, so an export can keep what it learns there.
class EpubExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The work folder sits below folders named after the source and the work, as a download
        // lays it out.
        work = folder.path() / "演示书站" / "青云剑客";
        fs::create_directories(work);
        manifest.sourceName = G("演示书站");
        manifest.workName = G("青云剑客");
        manifest.workAddress = "http://127.0.0.1/book/2/";
        // The author after "作者：" here is what the first test expects to see as dc:creator.
        manifest.workData = G("作者：李青云 | 状态：连载中\n共5章");
        manifest.coverFile = "cover.png";
        // The cover bytes are written in binary mode so the PNG reaches disk unchanged.
        std::ofstream(work / "cover.png", std::ios::binary)
            .write(reinterpret_cast<const char *>(fixture_covers::kCoverPng), sizeof fixture_covers::kCoverPng);
    }

    // Writes each text to c<n>.txt in GBK, records it as chapter n titled 第n章 with a Saved
    // outcome, then saves the manifest. Because it appends, a caller reusing the fixture must
    // clear manifest.chapters first.
    void Chapters(const std::vector<std::string> &texts)
    {
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string name = "c" + std::to_string(i + 1) + ".txt";
            std::ofstream(work / name, std::ios::binary) << G(texts[i]);
            manifest.chapters.push_back({static_cast<int>(i + 1), G("第" + std::to_string(i + 1) + "章"),
                                         "http://127.0.0.1/c/" + std::to_string(i + 1), name, ChapterOutcome::Saved,
                                         {}});
        }
        ASSERT_TRUE(SaveWorkManifest(work, manifest));
    }

    // The format is forced to EPUB whatever the caller passes. If the manifest cannot be loaded
    // back, a failure is recorded but the export still runs with the in-memory copy.
    WorkExport Export(const fs::path &output, ExportOptions options = {ExportFormat::Epub})
    {
        options.format = ExportFormat::Epub;
        // The export reads the record as the command line and the window do.
        const std::optional<WorkManifest> onDisk = LoadWorkManifest(work);
        EXPECT_TRUE(onDisk.has_value());
        return ExportWork(work, onDisk.value_or(manifest), options, output);
    }

    TempFolder folder;
    fs::path work;
    WorkManifest manifest;
};

// Returns the text after the first open marker up to the next close marker, or empty if either is
// missing. Example: Between("a<b>c", "<", ">") gives "b".
std::string Between(const std::string &text, const std::string &open, const std::string &close)
{
    const size_t start = text.find(open);
    if (start == std::string::npos)
        return {};
    const size_t end = text.find(close, start + open.size());
    return end == std::string::npos ? std::string() : text.substr(start + open.size(), end - start - open.size());
}

// Lines split on both CRLF and LF become paragraphs with their leading full-width spaces gone, and
// the stylesheet's 2em text-indent takes their place.
TEST_F(EpubExportTest, ABookReadersAcceptWithAuthorStylesheetNcxAndCoverFirst)
{
    Chapters({"　　山下有村。\r\n　　村里有人。\r\n", "　　第二天。\n", "　　归来。\n"});
    const fs::path output = folder.path() / "book.epub";
    const WorkExport report = Export(output);
    ASSERT_TRUE(report.ok()) << report.problem;
    ASSERT_TRUE(report.complete());

    const std::string opf = EpubEntry(output, "OEBPS/content.opf");
    EXPECT_NE(opf.find("<dc:creator id=\"creator\">李青云</dc:creator>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:language>zh</dc:language>"), std::string::npos);
    // The modified time must be a UTC timestamp to the second.
    EXPECT_TRUE(std::regex_search(opf, std::regex(R"(property="dcterms:modified">\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ<)")));
    // The cover is the first page in reading order, not left out of it.
    EXPECT_EQ(Between(opf, "<spine toc=\"ncx\">\n", "\n"), "<itemref idref=\"cover\"/>");
    EXPECT_NE(opf.find("id=\"cover-image\" href=\"cover.png\" media-type=\"image/png\" properties=\"cover-image\""),
              std::string::npos);
    // Scaled to the page through the picture's own size.
    const std::string cover = EpubEntry(output, "OEBPS/cover.xhtml");
    EXPECT_NE(cover.find("preserveAspectRatio=\"xMidYMid meet\""), std::string::npos) << cover;

    const std::string ncx = EpubEntry(output, "OEBPS/toc.ncx");
    EXPECT_NE(ncx.find("<navPoint id=\"n3\" playOrder=\"3\"><navLabel><text>第3章</text>"), std::string::npos) << ncx;
    // The NCX must carry the same urn:uuid as the package identifier.
    EXPECT_NE(ncx.find("content=\"urn:uuid:" + Between(opf, "urn:uuid:", "<") + "\""), std::string::npos);

    const std::string css = EpubEntry(output, "OEBPS/style.css");
    EXPECT_NE(css.find("text-indent: 2em"), std::string::npos);
    EXPECT_NE(css.find("Noto Serif CJK SC"), std::string::npos);
    // The stylesheet may not mention "color" anywhere.
    EXPECT_EQ(css.find("color"), std::string::npos) << "no forced colours";
    const std::string chapter = EpubEntry(output, "OEBPS/c00001.xhtml");
    EXPECT_NE(chapter.find("href=\"style.css\""), std::string::npos);
    EXPECT_NE(chapter.find("<p>山下有村。</p>\n<p>村里有人。</p>"), std::string::npos) << chapter;

    // An empty report means the check found nothing.
    EXPECT_EQ(EpubcheckReport(output), "");
    // The text check runs only when PandocText yields a value.
    if (const std::optional<std::string> text = PandocText(output)) {
        EXPECT_NE(text->find("村里有人。"), std::string::npos) << *text;
        EXPECT_NE(text->find("归来。"), std::string::npos) << *text;
    }
}

// The first export creates a 36-character UUID and stores it as the manifest's bookId. A later
// merge with a listing whose bookId is blank must keep it, so the second export reuses it.
TEST_F(EpubExportTest, EveryExportOfAWorkIsTheSameBook)
{
    Chapters({"一。", "二。"});
    const fs::path first = folder.path() / "first.epub";
    const fs::path second = folder.path() / "second.epub";
    ASSERT_TRUE(Export(first).ok());
    const std::string id = Between(EpubEntry(first, "OEBPS/content.opf"), "urn:uuid:", "<");
    ASSERT_EQ(id.size(), 36u);
    ASSERT_EQ(LoadWorkManifest(work)->bookId, id);

    // A later download writes the record again from the contents page; the
    // identifier stays.
    WorkManifest listed = manifest;
    listed.bookId.clear();
    ASSERT_TRUE(SaveWorkManifest(work, MergeWorkManifest(LoadWorkManifest(work), listed, {1})));
    ASSERT_TRUE(Export(second).ok());
    EXPECT_EQ(Between(EpubEntry(second, "OEBPS/content.opf"), "urn:uuid:", "<"), id);
}

TEST_F(EpubExportTest, TheLanguageIsTheText)
{
    const struct {
        std::vector<std::string> texts;
        const char *language;
    } cases[] = {
        {{"The road ran down to the village.\nNobody was there.", "Chapter two begins here."}, "en"},
        {{"山下有村。", "村里有人。"}, "zh"},
        {{"彼は山を下りて、村に着いた。", "誰もいなかった。"}, "ja"},
        // A Chinese text quoting English stays Chinese.
        {{"他说：“Hello, world.” 然后走进了村子里面，看见很多人。"}, "zh"},
    };
    for (const auto &c : cases) {
        // The chapter list and the folder are reset so each case's book holds only its own
        // chapters.
        manifest.chapters.clear();
        fs::remove_all(work);
        fs::create_directories(work);
        Chapters(c.texts);
        const fs::path output = folder.path() / "book.epub";
        ASSERT_TRUE(Export(output).ok());
        const std::string opf = EpubEntry(output, "OEBPS/content.opf");
        EXPECT_EQ(Between(opf, "<dc:language>", "<"), c.language) << c.texts[0];
        EXPECT_NE(EpubEntry(output, "OEBPS/c00001.xhtml").find(std::string("xml:lang=\"") + c.language + "\""),
                  std::string::npos);
    }
}

// Asked-for chapters are grouped by two in order, giving {1,2} and {3,5}. The failed chapter 2 is
// reported in leftOut but still fills a slot in volume 1, so only 3 chapters are exported. Each
// volume file gets " 卷 n" before the extension, and the plain output name is never written.
TEST_F(EpubExportTest, SplitIntoVolumesOfTheChaptersAskedFor)
{
    Chapters({"一。", "二。", "三。", "四。", "五。"});
    manifest.chapters[1].outcome = ChapterOutcome::Failed; // left out, still counted in its volume
    ASSERT_TRUE(SaveWorkManifest(work, manifest));
    ExportOptions options;
    options.split = 2;
    options.chapters = {1, 2, 3, 5};
    const fs::path output = folder.path() / "青云剑客.epub";
    const WorkExport report = Export(output, options);
    ASSERT_TRUE(report.ok()) << report.problem;
    // Volumes: {1, 2}, {3, 5}; chapter 4 was not asked for.
    const std::vector<fs::path> expected = {folder.path() / "青云剑客 卷 1.epub", folder.path() / "青云剑客 卷 2.epub"};
    EXPECT_EQ(report.files, expected);
    EXPECT_EQ(report.exported, 3);
    ASSERT_EQ(report.leftOut.size(), 1u);
    EXPECT_EQ(report.leftOut[0].number, 2);
    EXPECT_FALSE(fs::exists(output));

    const std::string first = EpubEntry(expected[0], "OEBPS/content.opf");
    const std::string second = EpubEntry(expected[1], "OEBPS/content.opf");
    EXPECT_NE(first.find("<dc:title>青云剑客 卷 1</dc:title>"), std::string::npos) << first;
    // Each volume is marked by its position in a series.
    EXPECT_NE(second.find("<meta refines=\"#series\" property=\"group-position\">2</meta>"), std::string::npos);
    const std::string nav = EpubEntry(expected[1], "OEBPS/nav.xhtml");
    EXPECT_NE(nav.find("第3章"), std::string::npos);
    EXPECT_NE(nav.find("第5章"), std::string::npos);
    EXPECT_EQ(nav.find("第4章"), std::string::npos);
    // Each volume is a book of its own, the same one at every export.
    const std::string id = Between(second, "urn:uuid:", "<");
    EXPECT_NE(Between(first, "urn:uuid:", "<"), id);
    // A repeat export rewrites the volumes in place, so the second volume's identifier can be
    // compared with the earlier one.
    ASSERT_TRUE(Export(output, options).ok());
    EXPECT_EQ(Between(EpubEntry(expected[1], "OEBPS/content.opf"), "urn:uuid:", "<"), id);
    EXPECT_EQ(EpubcheckReport(expected[1]), "");
}

// Calls WriteEpub directly with a chapter whose file does not exist. The write must fail, name the
// chapter number and file in the problem text, and leave neither the output nor the same path with
// ".part" appended.
TEST_F(EpubExportTest, AChapterThatCannotBeReadAsTheBookIsWrittenFailsIt)
{
    Chapters({"一。", "二。"});
    const EpubBook book{"0d3f6a9e-1c2b-4d5e-8f70-112233445566", G("青云剑客"), "", "zh"};
    const std::vector<ExportChapter> chapters = {{1, G("第1章"), "c1.txt"}, {2, G("第2章"), "gone.txt"}};
    const fs::path output = folder.path() / "book.epub";
    std::string problem;
    EXPECT_FALSE(WriteEpub(output, work, book, "", chapters, &problem));
    EXPECT_EQ(problem, "chapter 2 (gone.txt) could not be read while the book was written: no such file");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(output.string() + ".part"));
}

} // namespace
