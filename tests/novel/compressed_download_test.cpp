// The download engine asks for compressed chapters and saves their text,
// whether the site compresses because it was asked, unasked, or names a
// coding nobody knows; a redirected chapter reports where it landed.

#include "novel/DownloadEngine.h"
#include "support/CompressedPages.h"
#include "support/FileBytes.h"
#include "support/RawServer.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

// The site compresses chapter 1 only when asked, compresses chapter 2 unasked, and sends chapter 3
// under a non-compression coding name. Chapter 4 redirects to chapter 2. The saved file of every
// chapter must read "packed chapter", so each body has to come out unpacked or passed through as
// it stands.
TEST(CompressedDownload, EveryChapterIsSavedAsText)
{
    RawServer server([](const ReceivedRequest &request, RawConnection &peer) {
        const std::string &path = request.target;
        // Any Accept-Encoding value that contains "gzip" counts as asking. Without it, chapter 1
        // gets a plain page whose text is not "packed chapter", so its saved file proves the
        // engine asked.
        const bool asked = request.Header("Accept-Encoding").find("gzip") != std::string::npos;
        if (path == "/c/1.html") // compressed because it was asked
            peer.Send(asked ? RawServer::Response("HTTP/1.1 200 OK", kPackedChapterGzip, {"Content-Encoding: gzip"})
                            : RawServer::Response("HTTP/1.1 200 OK", "<div id=\"content\">not asked</div>"));
        else if (path == "/c/2.html") // compressed whatever was asked
            peer.Send(RawServer::Response("HTTP/1.1 200 OK", kPackedChapterGzip, {"Content-Encoding: x-gzip"}));
        else if (path == "/c/3.html") // a charset where the coding belongs
            peer.Send(RawServer::Response("HTTP/1.1 200 OK", kPackedChapterText, {"Content-Encoding: utf-8"}));
        else if (path == "/c/4.html")
            peer.Send(RawServer::Response("HTTP/1.1 302 Found", "", {"Location: /c/2.html"}));
        else
            peer.Send(RawServer::Response("HTTP/1.1 404 Not Found", "no"));
    });
    ASSERT_TRUE(server.Started());

    DownloadWork work;
    work.source.name = "packed";
    work.source.chapterContent = "<div id=\"content\">([^<]*)</div>";
    work.name = "packed work";
    for (int n = 1; n <= 4; ++n)
        work.chapters.push_back({n, "c" + std::to_string(n), server.Url("/c/" + std::to_string(n) + ".html")});

    TempFolder program;
    std::map<int, FetchReport> reports;
    DownloadSettings settings;
    // With no retries each chapter gets exactly one request, so a bad first answer cannot be
    // hidden by a later good one.
    settings.retries = 0;
    const DownloadSummary summary = DownloadEngine(settings).Run(
        program.path(), work, {1, 2, 3, 4},
        {.progress = {}, .chapterDone = [&](const ChapterResult &r) { reports[r.number] = r.fetch; }, .slowed = {}});

    EXPECT_EQ(summary.counts.saved, 4);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(ReadFileBytes(summary.folder / ("c" + std::to_string(n) + ".txt")), "packed chapter") << n;
    // Each request carries exactly one Accept-Encoding header, including the request that follows
    // chapter 4's redirect.
    for (const ReceivedRequest &request : server.Requests())
        EXPECT_EQ(request.HeaderCount("Accept-Encoding"), 1) << request.target;
    // A chapter that is not redirected reports the same address as both requested and final.
    // Chapter 4 keeps its own address but ends at /c/2.html.
    EXPECT_EQ(reports[1].address, work.chapters[0].address);
    EXPECT_EQ(reports[1].finalAddress, work.chapters[0].address);
    EXPECT_EQ(reports[4].address, work.chapters[3].address);
    EXPECT_EQ(reports[4].finalAddress, server.Url("/c/2.html"));
}

} // namespace
