#include "CliRun.h"

#include "app/ProgramStore.h"

#include "sources/SourceStore.h"
#include "sources/SourceStoreSetup.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs quillora-cli in a child process whose files may grow to `limitBytes`
// at most, the way a nearly full disk behaves; a write past it fails with
// EFBIG instead of killing the process. The child's exit code and error
// stream come back through a pipe.
CliRun RunWithFileSizeLimit(const std::vector<std::string> &args, rlim_t limitBytes)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {-1, {}, "no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const CliRun run = RunCliInMemory(args);
        const std::string message = std::to_string(run.code) + '\n' + run.err;
        (void)!::write(channel[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const size_t newline = message.find('\n');
    if (!WIFEXITED(status) || newline == std::string::npos)
        return {-1, {}, "the child died: " + message};
    return {std::stoi(message.substr(0, newline)), {}, message.substr(newline + 1)};
}

size_t RowCount(const fs::path &folder)
{
    SourceStore store;
    return store.Open(folder / SourceStore::kFileName) ? store.ListAll().size() : 0;
}

TEST(StoreOnFullDisk, AddSaysTheDiskIsFullAndChangesNothing)
{
    TempFolder folder;
    ASSERT_TRUE(OpenProgramStore(folder.path()).store->IsOpen());
    const rlim_t size = static_cast<rlim_t>(fs::file_size(folder.path() / SourceStore::kFileName));

    // A source far larger than the room left.
    const std::string huge(512 * 1024, 'x');
    const CliRun run = RunWithFileSizeLimit(
        {"sources", "add", "--name", huge, "--chapter-content", "(f)", "--folder", folder.path().string(),
         "--search-address", "http://a.example/s?q=", "--search-list", "(a)(b)", "--toc", "(c)", "--chapter-link",
         "(d)(e)"},
        size + 1024);
    EXPECT_EQ(run.code, ExitFailure) << run.err;
    EXPECT_EQ(run.err, "quillora-cli sources: add failed: the disk is full; the source store was not changed\n");
    EXPECT_EQ(RowCount(folder.path()), 1u);

    // With room again, the store takes the change.
    const CliRun again = RunCliInMemory(
        {"sources", "add", "--name", huge, "--chapter-content", "(f)", "--folder", folder.path().string(),
         "--search-address", "http://a.example/s?q=", "--search-list", "(a)(b)", "--toc", "(c)", "--chapter-link",
         "(d)(e)"});
    EXPECT_EQ(again.code, ExitOk) << again.err;
    EXPECT_EQ(RowCount(folder.path()), 2u);
}

TEST(StoreOnFullDisk, AFirstStartWithoutRoomLeavesNothingBehind)
{
    TempFolder folder;
    const CliRun run = RunWithFileSizeLimit({"sources", "list", "--folder", folder.path().string()}, 0);
    EXPECT_EQ(run.code, ExitFailure) << run.err;
    EXPECT_NE(run.err.find("cannot "), std::string::npos) << run.err;
    // Said as no room, not as a folder that cannot be written.
    EXPECT_NE(run.err.find("(the disk is full)"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(folder.path())) << "a partial store or build folder was left";

    // The next start, with room, makes the store as if nothing had happened.
    EXPECT_EQ(RunCliInMemory({"sources", "list", "--folder", folder.path().string()}).code, ExitOk);
    EXPECT_EQ(RowCount(folder.path()), 1u);
}

} // namespace
