/*
 * Tests the fetch command against a local server that serves a GBK page, a UTF-8 page and a
 * six-byte body typed image/png. Each engine must print the page as UTF-8 unless --raw is given,
 * and the picture engine must print the body as it came. A failed request exits 1 with a single
 * message. Wrong arguments exit 2 with exactly one line on stderr and nothing on stdout.
 */
#include "CliRun.h"

#include "support/LocalServer.h"
#include "support/RawServer.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Puts "fetch" in front so that each case lists only the fetch command's own arguments.
CliRun RunFetch(std::vector<std::string> args)
{
    args.insert(args.begin(), "fetch");
    return RunCliInMemory(args);
}

class FetchCommandTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_server.Serve("/gbk", Utf8ToGbk("<p>第一章</p>"));
        m_server.Serve("/utf8", "<p>第一章</p>");
        // The explicit length 6 keeps the embedded NUL and the byte after it. A constructor taking
        // a C string would stop at the NUL.
        m_server.Serve("/pic", std::string("\x89PNG\0!", 6), "image/png");
        ASSERT_TRUE(m_server.Start());
    }
    std::string Url(const std::string &path) const { return m_server.Url(path); }

    LocalServer m_server;
};

TEST_F(FetchCommandTest, PrintsThePageAsUtf8WithEachEngine)
{
    // With --raw, the request engine's output is the GBK bytes as served. The page engine with
    // --mode=1 --raw is expected to pad the body with spaces to exactly 1000 bytes.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{Url("/gbk")}, "<p>第一章</p>"},
        {{"--engine", "request", "--raw", Url("/gbk")}, Utf8ToGbk("<p>第一章</p>")},
        {{"--engine", "page", Url("/utf8")}, "<p>第一章</p>"},
        {{"--engine", "page", "--mode", "3", "--transcode", "gbk", Url("/utf8")}, "<p>第一章</p>"},
        {{"--engine", "page", "--transcode", "none", Url("/gbk")}, "<p>第一章</p>"},
        {{"--engine", "page", "--mode=1", "--raw", Url("/utf8")},
         "<p>第一章</p>" + std::string(1000 - std::string("<p>第一章</p>").size(), ' ')},
        {{"--engine", "picture", Url("/pic")}, std::string("\x89PNG\0!", 6)},
    };
    for (const auto &c : cases) {
        const CliRun run = RunFetch(c.args);
        EXPECT_EQ(run.code, 0) << c.args[0] << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[0];
    }
}

TEST_F(FetchCommandTest, VerboseShowsStatusAndHeaders)
{
    const CliRun run = RunFetch({"--verbose", Url("/gbk")});
    EXPECT_EQ(run.code, 0);
    // --verbose writes three things to stderr: a status line, the raw response status line with
    // its CR LF, and a closing result line.
    EXPECT_NE(run.err.find("status: 200 OK\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("result: ok, status 200"), std::string::npos) << run.err;
}

TEST(FetchCommandFailureTest, AFailureExitsOneWithItsMessage)
{
    // A port with nothing listening on it, so the connection is refused.
    const std::string refused = "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort()) + "/";
    CliRun run = RunFetch({refused});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "fetch: 703 创建WinHttp连接失败! (cannot connect to 127.0.0.1)\n");
    run = RunFetch({"not an address"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "fetch: 701 解析URL地址失败! (refused address not an address)\n");
    // The page and picture engines report the same refusal without the numbered message that the
    // default engine prints.
    for (const char *engine : {"page", "picture"}) {
        run = RunFetch({"--engine", engine, refused});
        EXPECT_EQ(run.code, 1) << engine;
        EXPECT_EQ(run.err, "fetch: cannot connect to 127.0.0.1\n") << engine;
    }
}

TEST(FetchCommandFailureTest, WrongArgumentsExitTwoWithOneLine)
{
    // Cases are: no address, two addresses, an unknown engine, a mode out of range, an unknown
    // transcoding, --mode without the page engine, an unknown option, and --engine with no value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"http://a/", "http://b/"},
        {"--engine", "curl", "http://a/"},
        {"--engine", "page", "--mode", "4", "http://a/"},
        {"--engine", "page", "--transcode", "latin1", "http://a/"},
        {"--mode", "1", "http://a/"},
        {"--unknown", "http://a/"},
        {"--engine"},
    };
    for (const auto &args : cases) {
        const CliRun run = RunFetch(args);
        EXPECT_EQ(run.code, 2);
        // The only newline is the last character, so the message is exactly one line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const CliRun help = RunFetch({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: quillora-cli fetch"), std::string::npos);
}

} // namespace
