// chapter, work and search on the command line when the fetch itself fails
// or the configuration file cannot be read: each says so and exits 1,
// unlike an expression that simply matched nothing.

#include "CliRun.h"

#include "app/ActiveSourceConfig.h"
#include "support/RawServer.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A small site: a work page per table-of-contents path ("/work/toc-ok" links
// "/toc-ok"), redirects that lead nowhere, and pages without what the
// expressions look for.
void Serve(const ReceivedRequest &request, RawConnection &peer)
{
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path.rfind("/work/", 0) == 0) {
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", "<p class=\"data\">连载中</p><a class=\"toc\" href=\"/" +
                                                             path.substr(6) + "\">目录</a>"));
    } else if (path == "/to-file") {
        peer.Send(RawServer::Response("HTTP/1.1 302 Found", "moved", {"Location: file:///etc/passwd"}));
    } else if (path == "/loop") {
        peer.Send(RawServer::Response("HTTP/1.1 302 Found", "moved", {"Location: /loop"}));
    } else if (path == "/toc-ok") {
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", "<dd><a href=\"/chapter\">第一章</a></dd>"));
    } else if (path.rfind("/missing", 0) == 0) {
        peer.Send(RawServer::Response("HTTP/1.1 404 Not Found", "<h1>not here</h1>"));
    } else if (path.rfind("/blank", 0) == 0) {
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", ""));
    } else if (path == "/chapter") {
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", "<div id=\"content\">正文</div>"));
    } else if (path == "/long-chapter") {
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", "<div id=\"content\">" + std::string(4000, 'a') + "</div>"));
    } else {
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", "<p>nothing the expressions want</p>"));
    }
}

class NovelCommandFailuresTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Started());
        ActiveSource source;
        source.name = "raw";
        source.searchAddress = server.Url("/search/");
        source.workData = "<p class=\"data\">(.*?)</p>";
        source.tableOfContents = "<a class=\"toc\" href=\"(.*?)\"";
        source.chapterLink = "<dd><a href=\"(.*?)\">(.*?)</a></dd>";
        source.chapterContent = "<div id=\"content\">([\\s\\S]*?)</div>";
        ASSERT_TRUE(SaveActiveSource(program.path(), source));
    }

    CliRun Cli(std::vector<std::string> args)
    {
        args.push_back("--folder");
        args.push_back(program.path().string());
        return RunCliInMemory(args);
    }

    RawServer server{Serve};
    TempFolder program;
};

struct FailureCase {
    const char *command;
    const char *path;      // on the server
    int code;
    const char *errStart;  // the error stream starts with this; "" for nothing
    const char *outStart = ""; // what a failure still prints first (the work's data)
};

TEST_F(NovelCommandFailuresTest, AFailedFetchIsNotAnEmptyMatch)
{
    const FailureCase cases[] = {
        {"chapter", "/chapter", 0, ""},
        {"chapter", "/to-file", 1, "quillora-cli chapter: cannot fetch "},
        {"chapter", "/loop", 1, "quillora-cli chapter: cannot fetch "},
        {"chapter", "/plain", 0, "quillora-cli chapter: the chapter body expression matched nothing"},
        {"work", "/work/toc-ok", 0, ""},
        // The work page was read: its data is printed, then the contents' failure.
        {"work", "/work/to-file", 1, "quillora-cli work: table of contents: cannot fetch ", "w\n连载中\n"},
        {"work", "/work/loop", 1, "quillora-cli work: table of contents: cannot fetch ", "w\n连载中\n"},
        {"work", "/work/missing", 1, "quillora-cli work: table of contents: cannot fetch ", "w\n连载中\n"},
        {"work", "/work/plain", 0, "quillora-cli work: the chapter-link expression matched nothing"},
    };
    for (const FailureCase &c : cases) {
        std::vector<std::string> args = {c.command, server.Url(c.path)};
        if (std::string(c.command) == "work")
            args.insert(args.end(), {"--name", "w"}); // no search needed for the name
        const CliRun run = Cli(args);
        SCOPED_TRACE(std::string(c.command) + " " + c.path + ": " + run.err);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u);
        if (c.code != 0) {
            EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << run.out;
            if (*c.outStart == '\0') {
                EXPECT_EQ(run.out, "");
            }
        }
        if (std::string(c.path).find("to-file") != std::string::npos) {
            EXPECT_EQ(run.out.find("root:"), std::string::npos);
        }
    }
}

// A fetch that failed is named in English; the window's "check the fetch
// mode" and "未查询到数据" are only for a page that came back empty.
TEST_F(NovelCommandFailuresTest, AFailedFetchIsNamedNotBlamedOnTheChoices)
{
    const std::string dead = "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort());
    const struct {
        const char *command;
        std::string address; // the search address, or the work or chapter address
        std::string err;
    } cases[] = {
        {"search", dead + "/search/", "cannot fetch " + dead + "/search/: cannot connect to 127.0.0.1"},
        {"search", server.Url("/missing/"), "cannot fetch " + server.Url("/missing/") + ": HTTP 404"},
        {"search", server.Url("/blank/"), "请检查取名码模式或编码模式是否正确"},
        {"work", dead + "/书/1/", "cannot fetch " + dead + "/书/1/: cannot connect to 127.0.0.1"},
        {"work", server.Url("/missing/1/"), "cannot fetch " + server.Url("/missing/1/") + ": HTTP 404"},
        {"work", server.Url("/blank/1/"), "未查询到数据"},
        {"work", server.Url("/plain"),
         "the work page gives no table-of-contents address (the expression matched nothing or its link cannot be "
         "followed)"},
        {"chapter", dead + "/书/1.html", "cannot fetch " + dead + "/书/1.html: cannot connect to 127.0.0.1"},
        {"chapter", server.Url("/missing/1.html"), "cannot fetch " + server.Url("/missing/1.html") + ": HTTP 404"},
    };
    for (const auto &c : cases) {
        ActiveSource source = LoadActiveSource(program.path());
        std::vector<std::string> args = {c.command, c.address};
        if (std::string(c.command) == "search") {
            source.searchAddress = c.address;
            args[1] = ""; // the keyword
        }
        ASSERT_TRUE(SaveActiveSource(program.path(), source));
        if (std::string(c.command) == "work")
            args.insert(args.end(), {"--name", "w"});
        const CliRun run = Cli(args);
        EXPECT_EQ(run.code, 1) << c.address;
        EXPECT_EQ(run.err, "quillora-cli " + std::string(c.command) + ": " + c.err + "\n");
        EXPECT_EQ(run.out, "");
    }
}

// A body expression that gives up on the page is not one that matched
// nothing: the page may well hold the chapter.
TEST_F(NovelCommandFailuresTest, ABodyExpressionThatGivesUpSaysSo)
{
    ActiveSource source = LoadActiveSource(program.path());
    source.chapterContent = "<div id=\"content\">((?:a+)+)(?:b|c)";
    ASSERT_TRUE(SaveActiveSource(program.path(), source));
    const CliRun run = Cli({"chapter", server.Url("/long-chapter")});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "quillora-cli chapter: the chapter body expression cannot run: the expression gave up (it "
                       "backtracks without end on this page)\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(NovelCommandFailuresTest, ASearchListThatCannotRunIsNotAnEmptyList)
{
    ActiveSource source = LoadActiveSource(program.path());
    source.searchList = "<a href=\"(.*?)\">(.*?</a>";
    ASSERT_TRUE(SaveActiveSource(program.path(), source));
    const CliRun run = Cli({"search", ""});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "quillora-cli search: the search list expression cannot run: missing closing parenthesis at "
                       "character 24\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(NovelCommandFailuresTest, ASearchWithoutASearchAddressSaysSo)
{
    ActiveSource nameless;
    nameless.name = "no address";
    ASSERT_TRUE(SaveActiveSource(program.path(), nameless));
    const CliRun run = Cli({"search", "x"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.rfind("quillora-cli search: the source has no search address", 0), 0u) << run.err;
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(NovelCommandFailuresTest, AnUnreadableConfigurationIsSaidSo)
{
    // A configuration file that cannot be read (here a folder in its place,
    // which even root cannot read as a file) is not "no active source".
    fs::remove(ConfigFilePath(program.path()));
    fs::create_directory(ConfigFilePath(program.path()));
    for (const char *command : {"search", "work", "chapter"}) {
        const CliRun run = Cli({command, "x"});
        EXPECT_EQ(run.code, 1) << command;
        EXPECT_EQ(run.err, "quillora-cli " + std::string(command) + ": the active source could not be read from " +
                               ConfigFilePath(program.path()).string() + "\n");
    }
}

} // namespace
