// Folders of a download and the replacing write of a chapter file.

#include "novel/Folders.h"
#include "support/FileBytes.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;


// Lists the bare file names in one folder, sorted so a test can compare them with a fixed vector
// whatever order the directory iterator yields; a missing folder makes the iterator throw.
std::vector<std::string> Entries(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Folders, ExistsAndEnsure)
{
    TempFolder temp;
    EXPECT_TRUE(FolderExists(temp.path()));
    EXPECT_FALSE(FolderExists(temp.path() / "missing"));
    // An empty path counts as no folder, not as the current one.
    EXPECT_FALSE(FolderExists(""));
    EXPECT_TRUE(EnsureFolder(temp.path() / "a" / "b" / "c"));
    EXPECT_TRUE(FolderExists(temp.path() / "a" / "b" / "c"));
    // An existing folder is success, not an error.
    EXPECT_TRUE(EnsureFolder(temp.path() / "a")); // already there
    std::ofstream(temp.path() / "file") << "x";
    EXPECT_FALSE(FolderExists(temp.path() / "file"));
    // A regular file partway down the path makes creation fail, just as the check above refuses to
    // take a file for a folder.
    EXPECT_FALSE(EnsureFolder(temp.path() / "file" / "sub"));
}

TEST(Folders, HostileNamesStayInsideTheProgramFolder)
{
    TempFolder temp;
    // The names climb out, stay put, are absolute, empty, padded or carry control bytes; every
    // source and work pairing is tried, 64 in all.
    const char *names[] = {"..", ".", "../../x", "/etc", "a/../../b", "", " . ", "\x01\x02"};
    for (const char *source : names) {
        for (const char *work : names) {
            const fs::path folder = WorkFolderPath(temp.path(), source, work);
            // Normalizing and then relating to the temp folder turns any escape into a leading
            // ".." and any lost or extra level into a different component count.
            const fs::path relative = folder.lexically_normal().lexically_relative(temp.path());
            // Exactly two levels below the root, one for the source and one for the work, so no
            // name may vanish or split into more levels.
            ASSERT_EQ(std::distance(relative.begin(), relative.end()), 2) << folder;
            EXPECT_NE(*relative.begin(), "..") << folder;
            EXPECT_TRUE(EnsureFolder(folder)) << folder;
        }
    }
    EXPECT_EQ(WorkFolderPath(temp.path(), Utf8ToGbk("书源"), Utf8ToGbk("作品")), temp.path() / "书源" / "作品");
    // A name that cleans down to nothing, here ".." or "", becomes the fixed placeholder name.
    EXPECT_EQ(WorkFolderPath(temp.path(), "..", ""), temp.path() / "未命名" / "未命名");
}

TEST(Folders, ChapterFileNameIsTheCleanedTitleInUtf8)
{
    const fs::path folder = "/w";
    // The space and comma go, the GBK title becomes a UTF-8 file name, and ".txt" is added.
    EXPECT_EQ(ChapterFilePath(folder, Utf8ToGbk("第三章 山,水")), fs::path("/w/第三章山水.txt"));
    // A title of removable characters only leaves ".txt", a hidden name rather than an empty one.
    EXPECT_EQ(ChapterFilePath(folder, Utf8ToGbk(" ,?* ")), fs::path("/w/.txt"));
}

TEST(WriteFileReplacing, WritesAndReplacesLeavingNoTemporaryFile)
{
    TempFolder temp;
    const fs::path file = temp.path() / "a.txt";
    // The seven-byte string keeps its embedded NUL, so the write must be byte-exact and not stop
    // at the first zero.
    ASSERT_TRUE(WriteFileReplacing(file, std::string("one\0two", 7)));
    EXPECT_EQ(ReadFileBytes(file), std::string("one\0two", 7));
    ASSERT_TRUE(WriteFileReplacing(file, ""));
    EXPECT_EQ(fs::file_size(file), 0u);
    // After two replacing writes only the target remains, so no temporary file is left behind.
    EXPECT_EQ(Entries(temp.path()), std::vector<std::string>{"a.txt"});
    // The write creates no folders, so a missing parent is a failure.
    EXPECT_FALSE(WriteFileReplacing(temp.path() / "missing" / "b.txt", "x"));
}

// A write that breaks off part-way (here the file-size limit stops it, as a
// full disk or a killed process would) leaves the earlier chapter file whole
// and no partial file behind.
TEST(WriteFileReplacing, AnInterruptedWriteLeavesTheOldFileWhole)
{
    TempFolder temp;
    const fs::path file = temp.path() / "c.txt";
    ASSERT_TRUE(WriteFileReplacing(file, "old chapter"));

    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
    // process.
    auto *previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // A 4096-byte soft limit against 100000 bytes of content cuts the write off partway.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = WriteFileReplacing(file, std::string(100000, 'x'));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileBytes(file), "old chapter");
    // The cut-off temporary file is gone too.
    EXPECT_EQ(Entries(temp.path()), std::vector<std::string>{"c.txt"});
}

// A kill between the write and the rename leaves a ".part" file; the next
// download into the folder removes it, but never one of a process that runs,
// nor a file of the user's that merely looks alike.
TEST(WriteFileReplacing, StaleTemporaryFilesAreRemovedLater)
{
    TempFolder temp;
    const auto touch = [&](const std::string &name) { std::ofstream(temp.path() / name) << "x"; };
    const std::string running = std::to_string(::getpid());
    // A process id that no process holds makes this entry stale.
    touch(".第一章.txt.999999999-3.part"); // no such process
    touch(".第二章.txt." + running + "-1.part");
    // Without the leading dot and numeric id pattern, or with "12ab" as a non-numeric id, a
    // ".part" name is left alone.
    touch("notes.part");
    touch(".x.txt.12ab-1.part");
    touch("第三章.txt");
    // The return value counts removals, and only the dead process's file goes.
    EXPECT_EQ(RemoveStalePartFiles(temp.path()), 1);
    EXPECT_EQ(Entries(temp.path()), (std::vector<std::string>{".x.txt.12ab-1.part", ".第二章.txt." + running + "-1.part",
                                                               "notes.part", "第三章.txt"}));
    // A missing folder yields zero, not an error.
    EXPECT_EQ(RemoveStalePartFiles(temp.path() / "missing"), 0);
}

TEST(WriteFileReplacing, ReportsTheSystemsReason)
{
    TempFolder temp;
    fs::create_directory(temp.path() / "taken.txt");
    std::string reason;
    EXPECT_FALSE(WriteFileReplacing(temp.path() / "taken.txt", "text", &reason));
    // The reason is the system's own error text, not a wording of the program's.
    EXPECT_EQ(reason, "Is a directory");
    EXPECT_EQ(Entries(temp.path()), std::vector<std::string>{"taken.txt"});
}

} // namespace
