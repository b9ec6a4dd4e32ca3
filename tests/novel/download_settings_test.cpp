// Download settings remembered in the program folder's settings file.

#include "novel/DownloadSettings.h"
#include "support/FileBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// With no file, Load gives defaults. After a file holding only a "window" key is written, Save
// must keep that key and store the download values so that Load returns them unchanged.
TEST(DownloadSettings, RoundTripKeepingOtherKeys)
{
    TempFolder program;
    EXPECT_EQ(DownloadSettings::Load(program.path()), DownloadSettings{});
    std::ofstream(program.path() / kSettingsFileName) << R"({"window":{"width":900}})";

    DownloadSettings settings;
    settings.parallel = 8;
    settings.delayMs = 250;
    settings.retries = 0;
    settings.skipExisting = true;
    settings.numbered = true;
    settings.pageTimeLimitSeconds = 30;
    std::string error;
    ASSERT_TRUE(settings.Save(program.path(), &error)) << error;
    EXPECT_EQ(DownloadSettings::Load(program.path()), settings);
    // The other key is found as text, with a space after the colon, so Save rewrites the file
    // formatted rather than appending to it.
    EXPECT_NE(ReadFileBytes(program.path() / kSettingsFileName).find("\"width\": 900"), std::string::npos);
}

// Unreadable content, an empty file or a top-level array gives defaults with a note, while a
// non-object "download" value gives defaults silently. Numbers out of range are clamped: parallel
// 99→16, delayMs -5→0, retries 1000→10, pageTimeLimitSeconds 0→1. Wrongly typed values ("8", a
// flag of 1, retries of 1e30) leave 4, false and 2, yet the valid skipExisting true is kept.
TEST(DownloadSettings, OddFilesGiveDefaultsOrClampedValues)
{
    const struct {
        const char *content;
        DownloadSettings expected;
        bool noted;
    } cases[] = {
        {"", {}, true},
        {"{not json", {}, true},
        {"[]", {}, true},
        {R"({"download":"fast"})", {}, false},
        {R"({"download":{"parallel":99,"delayMs":-5,"retries":1000,"pageTimeLimitSeconds":0}})",
         {16, 0, 10, false, false, 1}, false},
        {R"({"download":{"parallel":"8","numbered":1,"skipExisting":true,"retries":1e30}})",
         {4, 0, 2, true, false, 120}, false},
    };
    for (const auto &c : cases) {
        TempFolder program;
        std::ofstream(program.path() / kSettingsFileName) << c.content;
        std::string note;
        EXPECT_EQ(DownloadSettings::Load(program.path(), &note), c.expected) << c.content;
        // A note must be left exactly when the case expects one; its text is printed on failure.
        EXPECT_EQ(!note.empty(), c.noted) << c.content << ": " << note;
    }
}

} // namespace
