/*
 * Tests ExportWork, which merges the saved chapters of a downloaded work folder into one TXT or
 * EPUB file and reports which chapters it left out and why. The fixture builds a folder and
 * manifest holding two exportable chapters and five that must be left out, and ExpectLeftOut
 * checks that report after every successful export. The TXT test compares exact bytes for each
 * encoding and line-end choice. The EPUB tests read entries back through libzip and, where the
 * tool is installed, run epubcheck. Two tests cover exporting nothing and an output folder that
 * does not exist.
 */
#include "novel/WorkExport.h"
#include "support/FileBytes.h"
#include "support/FixtureCovers.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Converts a UTF-8 literal to GBK, the encoding this fixture uses for manifest text and chapter
// file contents.
std::string G(const char *utf8)
{
    return Utf8ToGbk(utf8);
}

// A work folder after a download in which chapter 2 failed, chapter 4 was
// never ticked, chapter 5's file went missing, chapter 6's file is empty and
// chapter 7's name points out of the folder.
class WorkExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // secret.txt is written one level up, where chapter 7's "../secret.txt" points. The file
        // therefore exists, and chapter 7 must be reported as refused rather than missing.
        work = folder.path() / "演示书站" / "青云剑客&侠";
        fs::create_directories(work);
        manifest.sourceName = G("演示书站");
        manifest.workName = G("青云剑客&侠");
        manifest.workAddress = "http://127.0.0.1/book/2/";
        // The markup characters here let the EPUB test check escaping in dc:description.
        manifest.workData = G("状态：连载中 <b>& 共10章");
        Saved(1, "第一章 出山", "第一章.txt", "　　山下有<村>。\r\n\r\n　　村里有人。\r\n");
        Chapter(2, "第二章 失手", ChapterOutcome::Failed, "", G("HTTP 404"));
        // The quoted title and the \x01 byte are checked later: escaped in the nav, dropped from
        // the EPUB page and kept in the TXT.
        Saved(3, "第三章 \"归来\"", "第三章.txt", "归来\x01了。");
        Chapter(4, "第四章", ChapterOutcome::NotDownloaded, "");
        Chapter(5, "第五章", ChapterOutcome::Saved, G("第五章.txt"));
        Saved(6, "第六章", "第六章.txt", " \r\n");
        Chapter(7, "第七章", ChapterOutcome::Saved, "../secret.txt");
        std::ofstream(folder.path() / "演示书站" / "secret.txt") << "secret";
    }

    void Chapter(int number, const char *title, ChapterOutcome outcome, std::string file, std::string reason = {})
    {
        manifest.chapters.push_back({number, G(title), "http://127.0.0.1/c/" + std::to_string(number), std::move(file),
                                     outcome, std::move(reason)});
    }

    void Saved(int number, const char *title, const char *file, const char *text)
    {
        Chapter(number, title, ChapterOutcome::Saved, G(file));
        // The manifest holds the GBK file name, while the file on disk is created under the UTF-8
        // name through a char8_t path. Its contents are GBK.
        std::ofstream(work / fs::path(reinterpret_cast<const char8_t *>(file)), std::ios::binary) << G(text);
    }

    void AddCover()
    {
        // Only the first EPUB test calls this, so the other tests have no cover file.
        manifest.coverFile = "cover.png";
        std::ofstream(work / "cover.png", std::ios::binary)
            .write(reinterpret_cast<const char *>(fixture_covers::kCoverPng), sizeof fixture_covers::kCoverPng);
    }

    TempFolder folder;
    fs::path work;
    WorkManifest manifest;
};

// Expected in chapter order. Chapter 6's file holds only " \r\n" yet counts as empty. The size
// ASSERT returns before any indexing when the counts differ.
void ExpectLeftOut(const WorkExport &report)
{
    struct Expected {
        int number;
        LeftOutReason reason;
        std::string en;
    } const expected[] = {
        {2, LeftOutReason::Failed, "failed: HTTP 404"},
        {4, LeftOutReason::NotDownloaded, "not downloaded"},
        {5, LeftOutReason::FileMissing, "file missing"},
        {6, LeftOutReason::EmptyFile, "file empty"},
        {7, LeftOutReason::Refused, "file refused: its name leaves the work folder"},
    };
    ASSERT_EQ(report.leftOut.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(report.leftOut[i].number, expected[i].number);
        EXPECT_EQ(report.leftOut[i].reason, expected[i].reason) << expected[i].number;
        EXPECT_EQ(LeftOutTextEn(report.leftOut[i]), expected[i].en);
    }
    EXPECT_EQ(GbkToUtf8(LeftOutTextZh(report.leftOut[0])), "失败：HTTP 404");
}

TEST_F(WorkExportTest, TxtHoldsTheSavedChaptersInOrderUnderTheirTitlesWithOneLineEnd)
{
    // Chapter 1's file has CR LF line ends, chapter 3's none: the merged file
    // has one style throughout, UTF-8 with LF unless asked otherwise.
    const std::string lf = "青云剑客&侠\n\n"
                           "第一章 出山\n\n　　山下有<村>。\n\n　　村里有人。\n\n\n"
                           "第三章 \"归来\"\n\n归来\x01了。\n\n\n";
    std::string crlf;
    // Every "\n" becomes "\r\n", e.g. the heading "侠\n\n" becomes "侠\r\n\r\n".
    for (const char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        ExportEncoding encoding;
        bool crlf;
        std::string expected;
    } cases[] = {
        {ExportEncoding::Utf8, false, lf},
        {ExportEncoding::Utf8, true, crlf},
        {ExportEncoding::Gb18030, false, G(lf.c_str())},
        {ExportEncoding::Gb18030, true, G(crlf.c_str())},
    };
    for (const auto &c : cases) {
        // The default path is a sibling of the work folder, named after it with ".txt", so each
        // case overwrites the same file.
        const fs::path output = DefaultExportPath(work, ExportFormat::Txt);
        EXPECT_EQ(output, folder.path() / "演示书站" / "青云剑客&侠.txt");
        ExportOptions options;
        options.encoding = c.encoding;
        options.crlf = c.crlf;
        const WorkExport report = ExportWork(work, manifest, options, output);
        ASSERT_TRUE(report.ok()) << report.problem;
        // Only chapters 1 and 3 are exported.
        EXPECT_EQ(report.exported, 2);
        ExpectLeftOut(report);
        EXPECT_EQ(ReadFileBytes(output), c.expected) << c.crlf;
    }
    // The chapter files keep their own bytes.
    EXPECT_EQ(ReadFileBytes(work / "第一章.txt"), G("　　山下有<村>。\r\n\r\n　　村里有人。\r\n"));
}

TEST_F(WorkExportTest, NothingToExportWritesNothing)
{
    // With every chapter failed, each one appears in leftOut and no output file is created.
    for (ManifestChapter &chapter : manifest.chapters)
        chapter.outcome = ChapterOutcome::Failed;
    const fs::path output = folder.path() / "out.txt";
    const WorkExport report = ExportWork(work, manifest, {}, output);
    EXPECT_EQ(report.problem, "no downloaded chapter to export");
    EXPECT_EQ(report.leftOut.size(), manifest.chapters.size());
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(WorkExportTest, AnUnwritablePlaceIsReported)
{
    // The folder does not exist. The same path is used for both formats, and {format} sets only
    // the options' format.
    const fs::path output = folder.path() / "no-such-folder" / "out.epub";
    for (const ExportFormat format : {ExportFormat::Txt, ExportFormat::Epub}) {
        const WorkExport report = ExportWork(work, manifest, {format}, output);
        EXPECT_EQ(report.problem, "cannot write " + output.string());
    }
}

// The entries of a zip file in order, with whether each is stored.
std::vector<std::pair<std::string, bool>> Entries(const fs::path &file)
{
    // Returns an empty list when the archive cannot be opened. "Stored" means ZIP_CM_STORE, that
    // is, uncompressed.
    std::vector<std::pair<std::string, bool>> entries;
    int error = 0;
    zip_t *zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (zip == nullptr)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
        entries.emplace_back(stat.name, stat.comp_method == ZIP_CM_STORE);
    }
    zip_close(zip);
    return entries;
}

std::string Entry(const fs::path &file, const char *name)
{
    int error = 0;
    // Reads the whole entry in 4096-byte pieces. The result is empty when the archive or the entry
    // cannot be opened, so the finds in the tests then fail.
    zip_t *zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
    std::string text;
    if (zip == nullptr)
        return text;
    if (zip_file_t *entry = zip_fopen(zip, name, 0)) {
        char buffer[4096];
        zip_int64_t n = 0;
        while ((n = zip_fread(entry, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        zip_fclose(entry);
    }
    zip_close(zip);
    return text;
}

// Runs epubcheck when its jar and java are installed; empty when it passed
// or cannot run, else its report.
std::string EpubcheckErrors(const fs::path &file)
{
    const fs::path jar = "/usr/share/java/epubcheck.jar";
    // A missing jar, or a java that does not run, returns empty and so counts as passing.
    if (!fs::exists(jar) || std::system("java -version > /dev/null 2>&1") != 0)
        return {};
    const fs::path log = file.string() + ".log";
    const std::string command =
        "java -jar " + jar.string() + " --failonwarnings '" + file.string() + "' > '" + log.string() + "' 2>&1";
    // A WARNING in the log fails even when the exit status is zero. The log is written beside the
    // EPUB with ".log" appended.
    if (std::system(command.c_str()) == 0 && ReadFileBytes(log).find("WARNING") == std::string::npos)
        return {};
    return ReadFileBytes(log);
}

TEST_F(WorkExportTest, EpubPassesEpubcheckWithCoverAndChaptersInOrder)
{
    AddCover();
    const fs::path output = DefaultExportPath(work, ExportFormat::Epub);
    const WorkExport report = ExportWork(work, manifest, {ExportFormat::Epub}, output);
    ASSERT_TRUE(report.ok()) << report.problem;
    EXPECT_EQ(report.exported, 2);
    ExpectLeftOut(report);

    const auto entries = Entries(output);
    ASSERT_FALSE(entries.empty());
    // "mimetype" must be the first entry and must be stored.
    EXPECT_EQ(entries[0], std::make_pair(std::string("mimetype"), true));
    EXPECT_EQ(Entry(output, "mimetype"), "application/epub+zip");

    const std::string opf = Entry(output, "OEBPS/content.opf");
    // "&" in the title and the "<b>&" in the work data must appear escaped as entities.
    EXPECT_NE(opf.find("<dc:title>青云剑客&amp;侠</dc:title>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:publisher>演示书站</dc:publisher>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:description>状态：连载中 &lt;b&gt;&amp; 共10章</dc:description>"), std::string::npos);
    EXPECT_NE(opf.find("properties=\"cover-image\""), std::string::npos);

    const std::string nav = Entry(output, "OEBPS/nav.xhtml");
    const size_t first = nav.find("第一章 出山");
    const size_t third = nav.find("第三章 &quot;归来&quot;");
    EXPECT_NE(first, std::string::npos) << nav;
    EXPECT_LT(first, third);
    // Chapter 2 was left out, so it is absent from the nav.
    EXPECT_EQ(nav.find("第二章"), std::string::npos);

    // Pages are numbered by export order, so c00002 holds chapter 3. Each body line becomes a <p>
    // without its leading full-width spaces, and blank lines give no paragraph.
    const std::string chapter = Entry(output, "OEBPS/c00001.xhtml");
    EXPECT_NE(chapter.find("<h2>第一章 出山</h2>\n<p>山下有&lt;村&gt;。</p>\n<p>村里有人。</p>"),
              std::string::npos)
        << chapter;
    // A control character of the page never reaches the XML.
    EXPECT_NE(Entry(output, "OEBPS/c00002.xhtml").find("<p>归来了。</p>"), std::string::npos);

    EXPECT_EQ(EpubcheckErrors(output), "");
}

TEST_F(WorkExportTest, EpubWithoutCoverOrDataPassesEpubcheck)
{
    // With no data and a cover file that does not exist, export still succeeds, and the OPF
    // mentions no cover at all.
    manifest.workData.clear();
    manifest.coverFile = "missing.jpg";
    const fs::path output = folder.path() / "plain.epub";
    ASSERT_TRUE(ExportWork(work, manifest, {ExportFormat::Epub}, output).ok());
    EXPECT_EQ(Entry(output, "OEBPS/content.opf").find("cover"), std::string::npos);
    EXPECT_EQ(EpubcheckErrors(output), "");
}

} // namespace
