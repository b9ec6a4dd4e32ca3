// The work manifest: what a work folder remembers of its download.

#include "novel/WorkManifest.h"
#include "support/FileBytes.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

// Turns a UTF-8 literal into code-page bytes, so the tests can write Chinese text while the
// manifest fields hold the bytes the program keeps.
std::string G(const char *utf8) { return Utf8ToGbk(utf8); }

// One manifest with each of the three chapter outcomes: a saved chapter with its file, a failed
// one with a reason, and one never downloaded and without an address. The name holds an ampersand
// and the data a CRLF and quotes, so saving has to encode them. coverFile and bookId keep their
// defaults.
WorkManifest Sample()
{
    WorkManifest manifest;
    manifest.sourceName = G("星海书屋");
    manifest.workName = G("青云剑客&侠");
    manifest.workAddress = "http://127.0.0.1:1/book/2/";
    manifest.workData = G("作者：Torva\r\n\"引号\"");
    manifest.coverAddress = "http://127.0.0.1:1/cover/2.jpg";
    manifest.chapters = {
        {1, G("第一章 启程"), "http://127.0.0.1:1/book/2/1.html", G("第一章启程.txt"), ChapterOutcome::Saved, ""},
        {2, G("第二章"), "http://127.0.0.1:1/book/2/2.html", "", ChapterOutcome::Failed, G("HTTP 404")},
        {3, G("第三章"), "", "", ChapterOutcome::NotDownloaded, ""},
    };
    return manifest;
}

// Compares field by field. The chapter count is an ASSERT so the loop never indexes past the
// shorter list. bookId is not compared.
void ExpectSame(const WorkManifest &a, const WorkManifest &b)
{
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.sourceName, b.sourceName);
    EXPECT_EQ(a.workName, b.workName);
    EXPECT_EQ(a.workAddress, b.workAddress);
    EXPECT_EQ(a.workData, b.workData);
    EXPECT_EQ(a.coverAddress, b.coverAddress);
    EXPECT_EQ(a.coverFile, b.coverFile);
    ASSERT_EQ(a.chapters.size(), b.chapters.size());
    for (size_t i = 0; i < a.chapters.size(); ++i) {
        EXPECT_EQ(a.chapters[i].number, b.chapters[i].number);
        EXPECT_EQ(a.chapters[i].title, b.chapters[i].title);
        EXPECT_EQ(a.chapters[i].address, b.chapters[i].address);
        EXPECT_EQ(a.chapters[i].fileName, b.chapters[i].fileName);
        EXPECT_EQ(a.chapters[i].outcome, b.chapters[i].outcome);
        EXPECT_EQ(a.chapters[i].reason, b.chapters[i].reason);
    }
}

TEST(WorkManifest, RoundTripsThroughUtf8Json)
{
    TempFolder folder;
    std::string error;
    // The save takes the folder and not a file path. The error text is streamed only when the
    // assertion fails.
    ASSERT_TRUE(SaveWorkManifest(folder.path(), Sample(), &error)) << error;
    // The file is UTF-8 for other programs; nothing else is left in the folder.
    const std::string bytes = ReadFileBytes(folder.path() / kWorkManifestFileName);
    // These are raw UTF-8 bytes in quotes, so they are found only if the save converts the code
    // page to UTF-8 and leaves the ampersand as it is.
    EXPECT_NE(bytes.find("\"青云剑客&侠\""), std::string::npos);
    EXPECT_NE(bytes.find("\"outcome\": \"failed\""), std::string::npos);
    // Exactly one entry, so however the save writes, it leaves no other file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    std::string note;
    const auto loaded = LoadWorkManifest(folder.path(), &note);
    ASSERT_TRUE(loaded) << note;
    ExpectSame(*loaded, Sample());

    // Saving again replaces it whole.
    WorkManifest changed = Sample();
    // Cutting the list to one chapter shows that the second save overwrites and does not merge. A
    // merge would keep three chapters, and the size ASSERT in ExpectSame would stop the test.
    changed.chapters.resize(1);
    ASSERT_TRUE(SaveWorkManifest(folder.path(), changed));
    ExpectSame(*LoadWorkManifest(folder.path()), changed);
}

// The text as it was always made: the whole document as a JSON tree,
// dumped with a tab a level. Files written before must read the same.
std::string TreeText(const WorkManifest &manifest)
{
    using Json = nlohmann::json;
    const char *outcomes[] = {"not-downloaded", "saved", "failed"};
    Json chapters = Json::array();
    for (const ManifestChapter &chapter : manifest.chapters) {
        Json row = {{"number", chapter.number},
                    {"title", GbkToUtf8(chapter.title)},
                    {"address", GbkToUtf8(chapter.address)},
                    {"file", GbkToUtf8(chapter.fileName)},
                    {"outcome", outcomes[static_cast<int>(chapter.outcome)]}};
        // The reason key appears only when the reason is non-empty. A saved chapter with "" has no
        // reason key at all.
        if (!chapter.reason.empty())
            row["reason"] = GbkToUtf8(chapter.reason);
        chapters.push_back(std::move(row));
    }
    // The load test expects "not written by Quillora" when this format tag is missing, and
    // "unknown version" for version 7.
    Json root = {{"format", "quillora-work"},
                 {"version", 1},
                 {"source", GbkToUtf8(manifest.sourceName)},
                 {"work",
                  {{"name", GbkToUtf8(manifest.workName)},
                   {"address", GbkToUtf8(manifest.workAddress)},
                   {"data", GbkToUtf8(manifest.workData)},
                   {"cover", GbkToUtf8(manifest.coverAddress)},
                   {"coverFile", GbkToUtf8(manifest.coverFile)}}},
                 {"chapters", std::move(chapters)}};
    // bookId is written only when non-empty and is not passed through GbkToUtf8, so its bytes
    // reach dump as they are.
    if (!manifest.bookId.empty())
        root["work"]["bookId"] = manifest.bookId;
    // One tab per level. ensure_ascii false keeps characters beyond ASCII as raw bytes. The
    // replace handler writes U+FFFD for bytes that are not UTF-8 instead of throwing, which is
    // what lets a bookId ending in a lone byte be dumped at all.
    return root.dump(1, '\t', false, Json::error_handler_t::replace) + "\n";
}

TEST(WorkManifest, TextIsTheTreeDumpedByteForByte)
{
    // Texts with everything JSON escapes, characters beyond ASCII, bytes the
    // code page does not map, and an identifier that is no UTF-8 at all.
    const std::vector<std::string> texts = {
        "", "plain", G("第一章 启程"), "quote\" and \\ back", std::string("nul\0tab\tline\r\n\x01\x1f\x7f", 17),
        "\x81\x30\x81\x30", "\xff\xfe", "\x80", G("《书名》"), "http://h/a?b=1&c=<d>", "/\\u00e9",
    };
    // A fixed seed makes all 200 rounds the same on every run, so a failure can be found again by
    // its round number.
    std::mt19937 random(7);
    const auto pick = [&] { return texts[random() % texts.size()]; };
    for (int round = 0; round < 200; ++round) {
        WorkManifest manifest;
        manifest.sourceName = pick();
        manifest.workName = pick();
        manifest.workAddress = pick();
        manifest.workData = pick();
        manifest.coverAddress = pick();
        manifest.coverFile = pick();
        // bookId cycles through three kinds. Empty means the key is left out, then a plain ASCII
        // id, then a random text with a lone trailing byte that makes it invalid UTF-8.
        manifest.bookId = round % 3 == 0 ? std::string() : round % 3 == 1 ? "urn:uuid:1b4e28ba" : pick() + "\xc3";
        // Every seventh round, round 0 included, has no chapters, which checks the empty array.
        // The other rounds have 1 to 5 chapters.
        const int chapters = round % 7 == 0 ? 0 : static_cast<int>(random() % 5) + 1;
        for (int i = 0; i < chapters; ++i) {
            // The third chapter subtracts 100000, so numbers from -100000 to -1 are covered.
            // random() % 3 reaches every outcome, and half the reasons are empty and so leave out
            // their key.
            manifest.chapters.push_back({static_cast<int>(random() % 100000) - (i == 2 ? 100000 : 0), pick(), pick(),
                                         pick(), static_cast<ChapterOutcome>(random() % 3),
                                         random() % 2 ? std::string() : pick()});
        }
        ASSERT_EQ(WorkManifestText(manifest), TreeText(manifest)) << "round " << round;
    }
}

// Whatever lies in the folder, loading says why it was passed over and never
// throws or crashes.
TEST(WorkManifest, DamagedOrForeignFilesAreIgnoredWithANote)
{
    // A valid manifest up to the opening bracket of the chapter list. The cases below append one
    // chapter and close it.
    const std::string good = R"({"format":"quillora-work","version":1,"source":"s","work":{"name":"w"},"chapters":[)";
    const struct {
        const char *name;
        std::string content;
        const char *noteHolds;
    } cases[] = {
        {"empty file", "", "not JSON"},
        {"truncated", good + R"({"number":1,"title":"a")", "not JSON"},
        {"binary", std::string("\x00\xff\xfe{", 4), "not JSON"},
        {"a list", "[1,2,3]", "not JSON"},
        {"another program's", R"({"name":"w","chapters":[]})", "not written by Quillora"},
        {"a newer version", R"({"format":"quillora-work","version":7,"work":{},"chapters":[]})", "unknown version"},
        {"no chapters", R"({"format":"quillora-work","version":1,"work":{}})", "missing"},
        {"a number as title", good + R"({"number":1,"title":5,"outcome":"saved"}]})", "wrong kind"},
        {"a chapter without number", good + R"({"title":"a","outcome":"saved"}]})", "missing"},
        {"an unknown outcome", good + R"({"number":1,"outcome":"maybe"}]})", "unknown chapter outcome"},
    };
    for (const auto &c : cases) {
        TempFolder folder;
        // Binary mode, so the NUL and high bytes of the "binary" case reach the file unchanged.
        // The temporary stream closes at the end of the statement, before the load reads the file.
        std::ofstream(folder.path() / kWorkManifestFileName, std::ios::binary) << c.content;
        std::string note;
        EXPECT_FALSE(LoadWorkManifest(folder.path(), &note)) << c.name;
        EXPECT_NE(note.find(c.noteHolds), std::string::npos) << c.name << ": " << note;
    }
    // A folder without a manifest fails with a non-empty note. A folder that does not exist also
    // fails, here without asking for a note.
    TempFolder none;
    std::string note;
    EXPECT_FALSE(LoadWorkManifest(none.path(), &note));
    EXPECT_FALSE(note.empty());
    EXPECT_FALSE(LoadWorkManifest(none.path() / "missing"));
}

TEST(WorkManifest, AFolderThatCannotTakeItSaysWhy)
{
    TempFolder folder;
    // A directory standing where the manifest file goes makes the save fail.
    fs::create_directory(folder.path() / kWorkManifestFileName);
    std::string error;
    EXPECT_FALSE(SaveWorkManifest(folder.path(), Sample(), &error));
    // The expected errors are the system's own message texts, so these literals depend on the
    // platform's wording.
    EXPECT_EQ(error, "Is a directory");
    // The save does not create a missing folder.
    EXPECT_FALSE(SaveWorkManifest(folder.path() / "missing", Sample(), &error));
    EXPECT_EQ(error, "No such file or directory");
}

} // namespace
