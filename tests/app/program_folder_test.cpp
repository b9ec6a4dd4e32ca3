#include "platform/ProgramFolder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Points XDG_DATA_HOME somewhere of the test's own while it lives.
class DataHome {
public:
    explicit DataHome(const fs::path &folder)
    {
        if (const char *old = std::getenv("XDG_DATA_HOME"))
            m_old = old;
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~DataHome()
    {
        if (m_old.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", m_old.c_str(), 1);
    }

private:
    std::string m_old;
};

} // namespace

// Where the data of a program in a given folder lives: beside a program run
// from its build or unpacked folder, in the user's data folder for one that
// `cmake --install` put into PREFIX/bin, writable or not.
TEST(ProgramFolder, InstalledProgramsKeepTheirDataInTheUsersDataFolder)
{
    TempFolder root;
    const fs::path data = root.path() / "data";
    DataHome home(data);

    const fs::path portable = root.path() / "unpacked";
    const fs::path prefixBin = root.path() / "prefix" / "bin";
    const fs::path looseBin = root.path() / "loose" / "bin";
    for (const fs::path &folder : {portable, prefixBin, looseBin})
        fs::create_directories(folder);
    fs::create_directories(root.path() / "prefix" / "share" / "applications");
    std::ofstream(root.path() / "prefix" / "share" / "applications" / "quillora.desktop") << "[Desktop Entry]\n";

    const struct {
        fs::path exeFolder;
        fs::path expected;
    } cases[] = {
        {portable, portable},
        {looseBin, looseBin}, // a bin folder without the desktop entry is no installation
        {prefixBin, data / "quillora"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ProgramFolderFor(c.exeFolder), c.expected) << c.exeFolder;
    }
    EXPECT_TRUE(fs::is_directory(data / "quillora"));
}
