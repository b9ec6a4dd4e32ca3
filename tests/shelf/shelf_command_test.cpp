// quillora-cli shelf ... and update: for scripts and cron.

#include "ShelfFixture.h"

#include "cli/CliRun.h"
#include "novel/WorkManifest.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Copies the path's UTF-8 bytes into a std::string, since u8string() yields char8_t characters
// that the argument vector cannot take as they are.
std::string PathText(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class ShelfCommands : public ::testing::Test {
protected:
    // Appends --folder with the fixture's program folder to every argument list, so each command
    // works on the fixture's shelf; the run happens in memory and its exit code, output and error
    // text come back in the CliRun.
    CliRun Run(std::vector<std::string> args)
    {
        args.push_back("--folder");
        args.push_back(PathText(fixture.program.path()));
        return RunCliInMemory(args);
    }

    ShelfFixture fixture;
};

TEST_F(ShelfCommands, ScanListAndRemoveKeepTheFiles)
{
    // Work 3 leaves the shelf but keeps its folder, so the scan finds one folder to add (3) and
    // one already listed (4), hence 1 added, 1 already on the shelf.
    const ShelfEntry three = fixture.Follow(3);
    fixture.Follow(4);
    ASSERT_TRUE(fixture.shelf.Remove(three.id));

    const CliRun scan = Run({"shelf", "scan"});
    EXPECT_EQ(scan.code, 0) << scan.err;
    EXPECT_NE(scan.out.find("1 added, 1 already on the shelf"), std::string::npos) << scan.out;

    const CliRun list = Run({"shelf", "list", "--json"});
    ASSERT_EQ(list.code, 0) << list.err;
    const nlohmann::json json = nlohmann::json::parse(list.out);
    // The re-added work 3 is expected second, with its five saved chapters and an empty check
    // field.
    ASSERT_EQ(json["works"].size(), 2u);
    EXPECT_EQ(json["works"][1]["name"], FixtureSite::WorkName(3));
    EXPECT_EQ(json["works"][1]["chaptersSaved"], 5);
    EXPECT_EQ(json["works"][1]["check"], "");

    // Deleting files without --yes exits with 2; a plain remove by name then drops only the shelf
    // row, so the manifest stays on disk.
    EXPECT_EQ(Run({"shelf", "remove", FixtureSite::WorkName(3), "--delete-files"}).code, 2);
    const CliRun removed = Run({"shelf", "remove", FixtureSite::WorkName(3)});
    EXPECT_EQ(removed.code, 0) << removed.err;
    EXPECT_TRUE(fs::exists(three.folder / kWorkManifestFileName));
    EXPECT_EQ(fixture.shelf.List().size(), 1u);

    // An unknown name also exits with 2; the remaining entry is named by its numeric id, and
    // --delete-files --yes removes its folder as well.
    EXPECT_EQ(Run({"shelf", "remove", "no such work"}).code, 2);
    const ShelfEntry last = fixture.shelf.List().front();
    const CliRun deleted = Run({"shelf", "remove", std::to_string(last.id), "--delete-files", "--yes"});
    EXPECT_EQ(deleted.code, 0) << deleted.err;
    EXPECT_TRUE(fixture.shelf.List().empty());
    EXPECT_FALSE(fs::exists(last.folder));
}

TEST_F(ShelfCommands, CheckSaysWhatIsNewAndFailsWhenACheckFailed)
{
    const ShelfEntry grown = fixture.Follow(3);
    const ShelfEntry down = fixture.Follow(4);
    fixture.site.GrowWork(3, 2);
    ASSERT_TRUE(fixture.shelf.SaveCheck(down.id, CheckState::Never, {}, 0, 0, "http://127.0.0.1:1/toc.html"));

    const CliRun check = Run({"shelf", "check", "--json"});
    EXPECT_EQ(check.code, 1) << check.err;
    const nlohmann::json json = nlohmann::json::parse(check.out);
    ASSERT_EQ(json["works"].size(), 2u);
    for (const auto &work : json["works"]) {
        if (work["number"] == grown.id) {
            EXPECT_EQ(work["new"], 2);
            EXPECT_EQ(work["ok"], true);
        } else {
            EXPECT_EQ(work["check"], "failed");
            EXPECT_NE(work["reason"].get<std::string>().find("cannot connect"), std::string::npos) << work.dump();
        }
    }
    // One line per work when the error stream is no terminal.
    EXPECT_NE(check.err.find(std::to_string(grown.id) + " " + FixtureSite::WorkName(3) + ": 2 new"), std::string::npos)
        << check.err;

    // A single work can be checked by its id; an id not on the shelf, 99, exits with 2.
    const CliRun one = Run({"shelf", "check", std::to_string(grown.id)});
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(Run({"shelf", "check", "99"}).code, 2);
}

TEST_F(ShelfCommands, UpdateOfOneWorkFolderDownloadsWhatIsNew)
{
    // Work 3 starts with five saved chapters; the three added on the site are saved by updating
    // its folder path, giving 5 + 3 = 8 in the manifest.
    const ShelfEntry entry = fixture.Follow(3);
    fixture.site.GrowWork(3, 3);
    const CliRun update = Run({"update", PathText(entry.folder), "--json"});
    EXPECT_EQ(update.code, 0) << update.err;
    const nlohmann::json json = nlohmann::json::parse(update.out);
    EXPECT_EQ(json["works"][0]["saved"], 3);
    EXPECT_EQ(CountsOf(*LoadWorkManifest(entry.folder)).saved, 8);
    // Both are expected to exit with 2: update with no target, and shelf update with --export pdf.
    EXPECT_EQ(Run({"update"}).code, 2);
    EXPECT_EQ(Run({"shelf", "update", "--export", "pdf"}).code, 2);
}

} // namespace
