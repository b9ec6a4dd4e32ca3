/*
 * Runs the regex and html2text commands in memory, feeding the input text as standard input and
 * checking the exact output. The regex command prints every match with its groups as JSON and
 * exits 0 even when nothing matches. One test places a match after a growing run of characters, so
 * that matches lying across the search's window boundaries are checked. The help and argument
 * tests show that help goes to standard output with exit 0, while a wrong argument gives exit 2,
 * one error line and no output.
 */
#include "CliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(RegexCommandTest, PrintsMatchesAsJson)
{
    // Each case gives the arguments, the input and the exact output: #引号 stands for a double quote
    // unless --no-quote-token is given, a group that took no part in the match prints as "",
    // --ignore-case does not fold é to É, ^ and $ match at \r\n line ends, and "--" ends the
    // options so that "--x" is the pattern.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
    } const cases[] = {
        {{"regex", "<a href=#引号(.+?)#引号>(.+?)</a>"},
         "<a href=\"/1.html\">第一章</a>\n<a href=\"/2.html\">第二章 \"序\"</a>",
         R"({"ok":true,"matches":[{"value":"<a href=\"/1.html\">第一章</a>","groups":["/1.html","第一章"]},)"
         R"({"value":"<a href=\"/2.html\">第二章 \"序\"</a>","groups":["/2.html","第二章 \"序\""]}],"version":1})"
         "\n"},
        {{"regex", "(a)|(b)"}, "b", R"({"ok":true,"matches":[{"value":"b","groups":["","b"]}],"version":1})" "\n"},
        {{"regex", "abc"}, "ABC", R"({"ok":true,"matches":[],"version":1})" "\n"},
        {{"regex", "--ignore-case", "abc"}, "ABC", R"({"ok":true,"matches":[{"value":"ABC","groups":[]}],"version":1})" "\n"},
        {{"regex", "--ignore-case", "é"}, "É", R"({"ok":true,"matches":[],"version":1})" "\n"},
        {{"regex", "--no-quote-token", "#引号"}, "#引号\"",
         R"({"ok":true,"matches":[{"value":"#引号","groups":[]}],"version":1})" "\n"},
        {{"regex", "^x$"}, "x\r\nx", R"({"ok":true,"matches":[{"value":"x","groups":[]},{"value":"x","groups":[]}],"version":1})" "\n"},
        {{"regex", "--", "--x"}, "a--x", R"({"ok":true,"matches":[{"value":"--x","groups":[]}],"version":1})" "\n"},
    };
    for (const Case &c : cases) {
        const CliRun run = RunCliInMemory(c.args, c.input);
        EXPECT_EQ(run.code, 0) << c.args.back();
        EXPECT_EQ(run.out, c.out) << c.args.back();
    }
}

// A match that starts anywhere in a long input is found: after the first
// kilobyte, in the stretches where the windows of the search meet, and far on.
TEST(RegexCommandTest, FindsAMatchAfterAnyNumberOfCharacters)
{
    // The counts sit on and next to multiples of 1024, where a window could split "intro", and
    // then go far past them.
    for (size_t count : {0u, 1023u, 1024u, 1025u, 1500u, 2048u, 2049u, 3073u, 4097u, 4098u, 5000u, 6145u, 6146u,
                         20000u, 100000u}) {
        const CliRun run = RunCliInMemory({"regex", "intro"}, std::string(count, 'a') + "intro\n");
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, R"({"ok":true,"matches":[{"value":"intro","groups":[]}],"version":1})" "\n") << count << " a's";
    }
}

TEST(Html2TextCommandTest, PrintsThePlainText)
{
    // &nbsp; becomes a space, paragraphs are split by an empty \r\n line, <br> becomes \r\n,
    // script content is dropped, and no newline is added at the end.
    const CliRun run = RunCliInMemory({"html2text"}, "<p>第一段&nbsp;a</p><p>b<br>c</p><script>x</script>");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "第一段 a\r\n\r\nb\r\nc");
}

TEST(RegexCommandTest, HelpAndWrongArguments)
{
    struct Case {
        std::vector<std::string> args;
        int code;
    } const cases[] = {
        {{"regex", "--help"}, 0},       {{"regex", "-h"}, 0},             {{"html2text", "--help"}, 0},
        {{"regex"}, 2},                 {{"regex", "a", "b"}, 2},         {{"regex", "--bogus", "a"}, 2},
        {{"html2text", "x"}, 2},        {{"html2text", "--bogus"}, 2},
    };
    // Help must name the command in its usage line; a wrong argument must give one error line and
    // leave the output empty.
    for (const Case &c : cases) {
        const CliRun run = RunCliInMemory(c.args, "");
        EXPECT_EQ(run.code, c.code) << c.args.back();
        if (c.code == 0) {
            EXPECT_NE(run.out.find("Usage: quillora-cli " + c.args.front()), std::string::npos);
        } else {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_TRUE(run.out.empty());
        }
    }
}

} // namespace
