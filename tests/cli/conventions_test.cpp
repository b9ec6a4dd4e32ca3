// What every command of quillora-cli shares: help that runs nothing, the
// version, unknown options with the usage, numbers in range, one table of
// exit codes, progress only where it is asked for, and the completion file.

#include "CliRun.h"

#include "app/ActiveSourceConfig.h"
#include "support/FileBytes.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Every test here starts with a local fixture site and an empty program folder whose active source
// points at that site, so any request a command makes reaches the fixture and is counted by
// RequestCount.
class CliConventionsTest : public testing::Test {
protected:
    // Both steps must succeed before a test runs. Without the saved active source, commands that
    // look the source up would fail for a reason other than the one each test checks.
    void SetUp() override
    {
        ASSERT_TRUE(site.ok());
        ASSERT_TRUE(SaveActiveSource(program.path(), site.Source(false)));
    }

    // Address of work 2 on the fixture site: SiteUrl(false) followed by "/book/2/". Commands that
    // need a real work address to parse get this one.
    std::string Work() const { return site.SiteUrl(false) + "/book/2/"; }

    // Everything in the program folder, to see that a run left it alone.
    std::vector<fs::path> Files() const
    {
        // recursive_directory_iterator yields both directories and files in no fixed order.
        // Sorting lets two listings be compared with == whatever order each walk took.
        std::vector<fs::path> files;
        for (const auto &entry : fs::recursive_directory_iterator(program.path()))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    FixtureSite site;
    TempFolder program;
};

TEST_F(CliConventionsTest, HelpOnEveryCommandAndSubcommandRunsNothing)
{
    const std::string folder = program.path().string();
    // Each command and subcommand gets -h or --help first, last or among other arguments. Several
    // cases carry addresses, folders or a "-" input that would start real work if help did not end
    // the run first.
    const std::vector<std::vector<std::string>> commands = {
        {"search", "-h"},
        {"search", "星辰", "--help"},
        {"work", "-h", Work()},
        {"chapter", Work() + "1.html", "-h"},
        {"download", Work(), "--folder", folder, "-h"},
        {"fetch", "-h", Work()},
        {"escape", "-h"},
        {"regex", "-h"},
        {"html2text", "-h"},
        {"export", program.path().string(), "-h"},
        {"sources", "-h"},
        {"sources", "list", "-h"},
        {"sources", "delete", "1", "--folder", folder, "-h"},
        {"sources", "test", "--keyword", "星辰", "--folder", folder, "-h"},
        {"sources", "export", "--help"},
        {"sources", "import", "-", "-h"},
    };
    // Snapshot taken before any help run. It is compared after the loop to show that help wrote,
    // created and removed nothing in the program folder.
    const std::vector<fs::path> before = Files();
    for (const auto &args : commands) {
        // Every run gets "<p>x</p>" on standard input, so a command that reads input (sources
        // import "-", html2text) finds some and still has to print help instead.
        const CliRun run = RunCliInMemory(args, "<p>x</p>");
        EXPECT_EQ(run.code, ExitOk) << args[0] << ' ' << args[1];
        // rfind(prefix, 0) == 0 is a starts-with test: the output must open with the usage line
        // that names this command.
        EXPECT_EQ(run.out.rfind("Usage: quillora-cli " + args[0], 0), 0u) << run.out;
        EXPECT_NE(run.out.find("Exit codes (the same for every command):\n  0  done\n"), std::string::npos);
        EXPECT_EQ(run.err, "");
    }
    // Across all sixteen help runs the fixture site received no request at all.
    EXPECT_EQ(site.RequestCount(), 0);
    EXPECT_EQ(Files(), before);
    // A subcommand's help is its own.
    const CliRun exportHelp = RunCliInMemory({"sources", "export", "--help"});
    EXPECT_NE(exportHelp.out.find("sources export"), std::string::npos);
    // The export subcommand's help must not contain the import subcommand's usage, which would
    // show that the parent's help was printed instead.
    EXPECT_EQ(exportHelp.out.find("import FILE"), std::string::npos) << exportHelp.out;
    // A keyword that starts with "-" goes after "--".
    EXPECT_EQ(RunCliInMemory({"escape", "--form", "utf8", "--", "-h"}).out, "%2D%68\n");
}

TEST_F(CliConventionsTest, VersionAndUnknownOptions)
{
    const CliRun version = RunCliInMemory({"--version"});
    EXPECT_EQ(version.code, ExitOk);
    // The version line starts with the program name. It must be longer than that name plus a space
    // and a newline, so some version text follows.
    EXPECT_EQ(version.out.rfind("quillora-cli ", 0), 0u);
    EXPECT_GT(version.out.size(), std::string("quillora-cli \n").size());

    // Each case pairs arguments with the whole expected stderr text. The regex message starts with
    // "regex:" and not with the program name. A lone "-x" placed before the keyword also gets the
    // hint about '--'.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"search", "星辰", "--bogus"},
         "quillora-cli search: unknown option --bogus (usage: quillora-cli search [OPTIONS] KEYWORD; see --help)\n"},
        {{"search", "-x", "星辰"},
         "quillora-cli search: unknown option -x (a value that starts with '-' goes after '--') (usage: "
         "quillora-cli search [OPTIONS] KEYWORD; see --help)\n"},
        {{"download", Work(), "--parallel"},
         "quillora-cli download: option --parallel needs a value (usage: quillora-cli download [OPTIONS] WORK_URL; "
         "see --help)\n"},
        {{"export", "x", "--json=yes"},
         "quillora-cli export: option --json takes no value (usage: quillora-cli export [OPTIONS] WORK_FOLDER; see "
         "--help)\n"},
        {{"regex", "--bogus", "x"},
         "regex: unknown option --bogus (usage: quillora-cli regex [--ignore-case] [--no-quote-token] [--] PATTERN; "
         "see --help)\n"},
    };
    for (const auto &c : cases) {
        const CliRun run = RunCliInMemory(c.args);
        EXPECT_EQ(run.code, ExitUsage) << c.err;
        EXPECT_EQ(run.err, c.err);
    }
    // Argument errors are reported before anything is fetched.
    EXPECT_EQ(site.RequestCount(), 0);
}

TEST_F(CliConventionsTest, NumbersAreCheckedAgainstTheirRanges)
{
    const std::string folder = program.path().string();
    // Each case holds the part of the message that names the option and its range. Input that is
    // too low, too large for any integer, negative, has trailing letters or has a leading space is
    // refused. The --delay text stops at "to " so its upper bound is not fixed here.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"download", Work(), "--parallel", "0"}, "--parallel takes a whole number from 1 to 16"},
        {{"download", Work(), "--parallel", "99999999999999999999"}, "--parallel takes a whole number from 1 to 16"},
        {{"download", Work(), "--delay", "-1"}, "--delay takes a whole number from 0 to "},
        {{"download", Work(), "--retries", "2x"}, "--retries takes a whole number from 0 to 10"},
        {{"download", Work(), "--time-limit", " 5"}, "--time-limit takes a whole number from 1 to 3600"},
        {{"download", Work(), "--progress", "sometimes"}, "--progress must be auto, always or never"},
        {{"export", folder, "--format", "txt", "--split", "-2"}, "--split takes a number of chapters"},
        {{"search", "x", "--all-sources", "--timeout", "601"}, "--timeout takes seconds from 1 to 600"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        // export takes its folder as a positional argument. The other commands get --folder so
        // that their output would go under the test's program folder.
        if (args[0] != "export") {
            args.push_back("--folder");
            args.push_back(folder);
        }
        const CliRun run = RunCliInMemory(args);
        EXPECT_EQ(run.code, ExitUsage) << c.err;
        // find and not equality: only the part naming the option has to appear.
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    EXPECT_EQ(site.RequestCount(), 0);
}

// Away from a terminal the download writes no progress frames (a log file
// gets the summary, not thousands of "\r" lines); skipped chapters are
// counted apart from saved ones.
TEST_F(CliConventionsTest, ProgressOnlyOnATerminalAndSkippedApart)
{
    // RunCliInMemory captures the output, so stderr is not a terminal. The default progress
    // setting must therefore draw no '\r' frames.
    const std::vector<std::string> download = {"download", Work(), "--chapters", "1-3", "--folder",
                                               program.path().string()};
    const CliRun first = RunCliInMemory(download);
    ASSERT_EQ(first.code, ExitOk) << first.err;
    EXPECT_EQ(first.err.find('\r'), std::string::npos) << first.err;

    std::vector<std::string> again = download;
    // --chapters appears twice and the second value, 1-4, is the one in effect. Chapters 1-3 are
    // already there and are skipped, chapter 4 is saved, giving "4/4 saved 1 failed 0 skipped 3".
    // --progress always forces frames even though stderr is not a terminal.
    again.insert(again.end(), {"--chapters", "1-4", "--skip-existing", "--progress", "always"});
    const CliRun second = RunCliInMemory(again);
    ASSERT_EQ(second.code, ExitOk) << second.err;
    EXPECT_NE(second.err.find("] 4/4  saved 1  failed 0  skipped 3  "), std::string::npos) << second.err;
    // The summary on stdout counts the skipped chapters as already there, apart from the one
    // saved.
    EXPECT_NE(second.out.find("1 saved, 0 failed, 3 already there"), std::string::npos) << second.out;

    const CliRun never = RunCliInMemory({"download", Work(), "--chapters", "5", "--progress", "never", "--folder",
                                         program.path().string()});
    // An explicit --progress never draws no frames either.
    EXPECT_EQ(never.err.find('\r'), std::string::npos);
}

TEST(CliCompletionTest, BashCompletesCommandsOptionsAndValues)
{
    // The completion script needs a working bash. Without one the test is skipped, not failed.
    if (std::system("bash -c 'exit 0' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no bash";
    const std::string file = std::string(QUILLORA_TESTS_DIR) + "/../resources/quillora-cli.bash";
    // Each case gives a partial command line and the COMPREPLY words expected, joined by single
    // spaces in the order the script produces them.
    const struct {
        const char *line;
        const char *expected;
    } cases[] = {
        {"quillora-cli exp", "export"},
        {"quillora-cli export --format ", "txt epub"},
        {"quillora-cli export x --enc", "--encoding"},
        {"quillora-cli sources imp", "import-mdb import"},
        {"quillora-cli sources import f --on-duplicate r", "rename replace"},
        {"quillora-cli download u --progress ", "auto always never"},
    };
    for (const auto &c : cases) {
        // This sets up bash's completion variables by hand. COMP_LINE is split into COMP_WORDS,
        // and an empty word is added when the line ends in a space so a new word is being
        // completed. COMP_CWORD is set to the last index, then _quillora_cli runs and COMPREPLY is
        // printed.
        const std::string script = "source '" + file + "'; COMP_LINE='" + c.line +
                                   "'; read -ra COMP_WORDS <<< \"$COMP_LINE\"; "
                                   "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); "
                                   "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quillora_cli; echo \"${COMPREPLY[*]}\"";
        // A fresh temporary folder per case. The script goes into a file so that bash reads it
        // from there and not through another level of shell quoting.
        TempFolder folder;
        const fs::path out = folder.path() / "out";
        const fs::path scriptFile = folder.path() / "script";
        std::ofstream(scriptFile) << script;
        // stderr goes to the same file, so any error printed while sourcing the script or
        // completing makes the comparison fail.
        ASSERT_EQ(std::system(("bash '" + scriptFile.string() + "' > '" + out.string() + "' 2>&1").c_str()), 0);
        EXPECT_EQ(ReadFileBytes(out), std::string(c.expected) + "\n") << c.line;
    }
}

} // namespace
