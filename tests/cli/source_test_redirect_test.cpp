// quillora-cli sources test on a site that redirects: each stage says where
// its page landed, in the table and as "finalAddress" in JSON.

#include "CliRun.h"

#include "app/ActiveSourceConfig.h"
#include "support/RawServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace {

TEST(SourceTestRedirects, EachStageNamesWhereItsPageLanded)
{
    // The handler matches on the path without its query string; /book/1 answers 301 to /book/1/,
    // and any path not listed gets 404.
    RawServer server([](const ReceivedRequest &request, RawConnection &peer) {
        const std::string path = request.target.substr(0, request.target.find('?'));
        auto page = [&peer](const std::string &body) { peer.Send(RawServer::Response("HTTP/1.1 200 OK", body)); };
        if (path.rfind("/search/", 0) == 0)
            page("<li><a href='../book/1'>Star Sea</a></li>");
        else if (path == "/book/1")
            peer.Send(RawServer::Response("HTTP/1.1 301 Moved Permanently", "", {"Location: /book/1/"}));
        else if (path == "/book/1/")
            page("<a class='toc' href='toc.html'>contents</a>");
        else if (path == "/book/1/toc.html")
            page("<dd><a href='1.html'>Chapter 1</a></dd>");
        else if (path == "/book/1/1.html")
            page("<div id='content'>the first chapter</div>");
        else
            peer.Send(RawServer::Response("HTTP/1.1 404 Not Found", "no"));
    });
    ASSERT_TRUE(server.Started());
    TempFolder program;
    ActiveSource source;
    source.name = "redirecting";
    source.searchAddress = server.Url("/search/");
    source.searchList = "<li><a href='([^']*)'>([^<]*)</a>";
    // (x)? matches the empty string, so the work data expression finds a match on a page without
    // any x.
    source.workData = "(x)?";
    source.workPicture = "<img src='([^']*)'>";
    source.tableOfContents = "<a class='toc' href='([^']*)'>";
    source.chapterLink = "<dd><a href='([^']*)'>([^<]*)</a>";
    source.chapterContent = "<div id='content'>([^<]*)</div>";
    // Saved as the active source, so the runs need neither an ID nor a store row.
    ASSERT_TRUE(SaveActiveSource(program.path(), source));
    const std::vector<std::string> base = {"sources", "test", "--keyword", "star", "--folder", program.path().string()};

    const CliRun run = RunCliInMemory(base);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Detail lines are indented four spaces; this one names the address after the redirect.
    const std::string redirected = "    redirected to " + server.Url("/book/1/");
    ASSERT_EQ(std::count(lines.begin(), lines.end(), redirected), 1) << run.out;
    // It follows the work stage's line, and no unredirected stage has one.
    const auto at = std::find(lines.begin(), lines.end(), redirected);
    EXPECT_EQ((at - 1)->rfind("work ", 0), 0u) << run.out;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) { return line.find("redirected to") != std::string::npos; }),
              1);

    std::vector<std::string> asJson = base;
    asJson.push_back("--json");
    const nlohmann::json parsed = nlohmann::json::parse(RunCliInMemory(asJson).out);
    ASSERT_EQ(parsed["stages"].size(), 4u);
    // address is what the stage requested and finalAddress where it landed; the contents stage,
    // not redirected, has both equal.
    EXPECT_EQ(parsed["stages"][1]["address"], server.Url("/book/1"));
    EXPECT_EQ(parsed["stages"][1]["finalAddress"], server.Url("/book/1/"));
    EXPECT_EQ(parsed["stages"][2]["address"], server.Url("/book/1/toc.html"));
    EXPECT_EQ(parsed["stages"][2]["finalAddress"], server.Url("/book/1/toc.html"));
    // The chapter address is also resolved from the landed folder /book/1/.
    EXPECT_EQ(parsed["stages"][3]["address"], server.Url("/book/1/1.html"));
}

} // namespace
