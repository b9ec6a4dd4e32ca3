// What every fetch engine reports as the page's final address after
// redirects, and how each takes compressed bodies (asked for or not).

#include "fetch/HttpClient.h"
#include "fetch/PageFetcher.h"
#include "fetch/PictureClient.h"
#include "fetch/RequestEngine.h"
#include "support/CompressedPages.h"
#include "support/RawServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Each entry adapts one fetch engine to a common call shape, so every test can run the same cases
// over all engines and label failures with the engine's name.
struct Engine {
    const char *name;
    // Fetches `url` with the caller's header lines `headers` where the
    // engine takes any; returns the body (before any charset decoding).
    std::function<std::string(const std::string &url, const std::string &headers, FetchReport &report)> fetch;
    // False only for the page-fetch engines, whose lambda drops the header argument; the
    // compression test skips cases that carry caller lines for those engines.
    bool takesHeaders;
};

// Only trailing blanks go. For "page /a   ", find_last_not_of gives the index of 'a', so erase
// starts just past it. On an all-blank or empty text it returns npos, and npos + 1 wraps to 0, so
// the whole text is cleared.
std::string WithoutPadding(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A new PageFetcher is built for each fetch in the given mode. The caller's header lines are
// ignored, which is why the third field is false.
Engine PageEngine(const char *name, FetchMode mode)
{
    return {name,
            [mode](const std::string &url, const std::string &, FetchReport &report) {
                // One read comes back padded with blanks to 1,000 bytes.
                return WithoutPadding(PageFetcher(mode).FetchRaw(url, &report));
            },
            false};
}

const std::vector<Engine> &Engines()
{
    // This is a function-local static, built on first use and shared by every test. Its five
    // engines are three PageFetcher modes, the request engine and the picture client.
    static const std::vector<Engine> engines = {
        PageEngine("page fetch, mode 1", FetchMode::SingleRead),
        PageEngine("page fetch, mode 2", FetchMode::Http10),
        PageEngine("page fetch, mode 3", FetchMode::Browser),
        {"request engine",
         [](const std::string &url, const std::string &headers, FetchReport &report) {
             // The request engine hands back both body and report through its params, so both are
             // read only after Fetch returns.
             RequestParams params;
             params.extraHeaders = headers;
             RequestEngine().Fetch(url, params);
             report = params.report;
             return std::string(params.responseBytes);
         },
         true},
        {"picture client",
         [](const std::string &url, const std::string &headers, FetchReport &report) {
             // This client returns the body directly, but its report still arrives through params
             // and is copied out after the call.
             PictureParams params;
             params.extraHeaders = headers;
             std::string bytes = PictureClient::Fetch(url, params);
             report = params.report;
             return bytes;
         },
         true},
    };
    return engines;
}

// The path is everything before the first '?'. Without a '?', find gives npos and substr(0, npos)
// keeps the whole target, so "/keep/1?q=a" becomes "/keep/1" and "/plain" stays "/plain".
std::string PathOf(const std::string &target) { return target.substr(0, target.find('?')); }
std::string QueryOf(const std::string &target)
{
    // The '?' itself is kept, so "/keep/1?q=a" yields "?q=a" and the redirect becomes
    // "/keep/1/?q=a". With no query the result is empty and the redirect is plain "/keep/1/".
    const std::size_t mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark);
}

TEST(FinalAddress, EveryEngineReportsWhereThePageCameFrom)
{
    // The handler needs the server's own port for the absolute /mirror redirect. That port is
    // known only after the server starts, so it is captured by reference and filled in below,
    // before any fetch is made.
    int port = 0;
    RawServer server([&port](const ReceivedRequest &request, RawConnection &peer) {
        const std::string path = PathOf(request.target);
        // Every redirect is a 301 with an empty body and a single Location line, relative or
        // absolute.
        const auto redirect = [&peer](const std::string &to) {
            peer.Send(RawServer::Response("HTTP/1.1 301 Moved Permanently", "", {"Location: " + to}));
        };
        // Routing looks only at the path, so a query never changes the branch. The 200 body echoes
        // the path without its query, which lets the body check tell which address was finally
        // served.
        if (path == "/book/1")
            redirect("/book/1/"); // the query is dropped
        else if (path == "/keep/1")
            redirect("/keep/1/" + QueryOf(request.target)); // the query goes along, the page fetch's "?N" too
        else if (path == "/mirror")
            redirect("http://localhost:" + std::to_string(port) + "/on-mirror");
        else if (path == "/twice")
            redirect("/book/1");
        else
            peer.Send(RawServer::Response("HTTP/1.1 200 OK", "page " + path));
    });
    // Every URL and the port depend on a running server, so the test stops here if it failed to
    // start.
    ASSERT_TRUE(server.Started());
    port = server.Port();

    struct Case {
        const char *asked;
        std::string landed; // the whole address
        const char *body;
    };
    const std::string mirror = "http://localhost:" + std::to_string(port) + "/on-mirror";
    // The landed field is the full expected final address. For example, "/twice" goes /twice →
    // /book/1 → /book/1/, and only the last hop counts. "/mirror" must land on the absolute
    // address exactly as the Location line gave it.
    const Case cases[] = {
        // Unredirected: the address as asked, never with the page fetch's "?N".
        {"/list.php?book=1", server.Url("/list.php?book=1"), "page /list.php"},
        {"/plain", server.Url("/plain"), "page /plain"},
        {"/book/1", server.Url("/book/1/"), "page /book/1/"},
        {"/keep/1?q=a", server.Url("/keep/1/?q=a"), "page /keep/1/"},
        {"/keep/1", server.Url("/keep/1/"), "page /keep/1/"},
        {"/twice", server.Url("/book/1/"), "page /book/1/"},
        {"/mirror", mirror, "page /on-mirror"},
    };
    for (const Engine &engine : Engines()) {
        for (const Case &c : cases) {
            const std::string asked = server.Url(c.asked);
            FetchReport report;
            // No caller header lines are passed, so every engine runs each case.
            EXPECT_EQ(engine.fetch(asked, "", report), c.body) << engine.name << " " << c.asked;
            EXPECT_TRUE(report.ok()) << engine.name << " " << c.asked;
            // The requested address must be kept as given, separately from where the fetch ended.
            EXPECT_EQ(report.address, asked) << engine.name;
            EXPECT_EQ(report.finalAddress, c.landed) << engine.name << " " << c.asked;
            // Redirected must be true exactly when the final address differs from the one asked.
            // It is false for "/plain" and true for "/book/1" and "/twice".
            EXPECT_EQ(Redirected(report), c.landed != asked) << engine.name << " " << c.asked;
        }
    }
}

TEST(FinalAddress, ARefusedAddressLandsNowhere)
{
    for (const Engine &engine : Engines()) {
        FetchReport report;
        // The body is ignored; only the report is checked. A refused address must leave no final
        // address and count as no redirect.
        engine.fetch("javascript:void(0)", "", report);
        EXPECT_EQ(report.error, FetchError::RefusedAddress) << engine.name;
        EXPECT_EQ(report.finalAddress, "") << engine.name;
        EXPECT_FALSE(Redirected(report)) << engine.name;
    }
}

// Answers /asked compressed only when the request asks for gzip, /unasked
// always compressed, /odd with a coding nobody knows, /broken with bytes
// that claim to be gzip and are not.
RawServer CompressingServer()
{
    return RawServer([](const ReceivedRequest &request, RawConnection &peer) {
        const std::string path = PathOf(request.target);
        // Any header value containing "gzip" counts, such as "gzip, deflate". A request whose
        // value lacks it gets the plain "not compressed" answer on /asked.
        const bool asked = request.Header("Accept-Encoding").find("gzip") != std::string::npos;
        if ((path == "/asked" && asked) || path == "/unasked")
            peer.Send(RawServer::Response("HTTP/1.1 200 OK", kPackedChapterGzip, {"Content-Encoding: gzip"}));
        else if (path == "/odd")
            peer.Send(RawServer::Response("HTTP/1.1 200 OK", kPackedChapterText, {"Content-Encoding: utf-8"}));
        else if (path == "/broken")
            peer.Send(RawServer::Response("HTTP/1.1 200 OK", "these bytes are no gzip", {"Content-Encoding: gzip"}));
        else
            peer.Send(RawServer::Response("HTTP/1.1 200 OK", "not compressed"));
    });
}

TEST(CompressedPages, EveryEngineAsksOnceAndDecodes)
{
    RawServer server = CompressingServer();
    ASSERT_TRUE(server.Started());
    struct Case {
        const char *path;
        const char *headers; // the caller's own lines
        const char *sentEncoding; // the Accept-Encoding line the server saw
    };
    // This is what each engine is expected to send as its one Accept-Encoding line when the caller
    // supplies none.
    const std::string everything = HttpClient::AcceptedEncodings();
    const Case cases[] = {
        {"/asked", "", everything.c_str()},
        {"/unasked", "", everything.c_str()},
        // The caller's own line is the only one; a compressed answer is
        // decoded all the same.
        {"/unasked", "Accept-Encoding: identity", "identity"},
        {"/unasked", "accept-encoding: identity", "identity"},
        // A coding nobody knows: the body as it came, as a browser shows it.
        {"/odd", "", nullptr},
    };
    for (const Engine &engine : Engines()) {
        for (const Case &c : cases) {
            // A non-empty first character marks a case with caller lines. Engines that drop such
            // lines would not send the expected "identity", so they skip it.
            if (*c.headers != '\0' && !engine.takesHeaders)
                continue;
            // The server is shared across all engines and cases, so the request made by this fetch
            // is the one at index before.
            const std::size_t before = server.Requests().size();
            FetchReport report;
            // Every case, including /odd (sent uncompressed under a coding no engine knows), must
            // yield the plain chapter text.
            EXPECT_EQ(engine.fetch(server.Url(c.path), c.headers, report), kPackedChapterText)
                << engine.name << " " << c.path << " " << c.headers;
            EXPECT_TRUE(report.ok()) << engine.name << " " << c.path << " " << report.detail;
            const std::vector<ReceivedRequest> requests = server.Requests();
            ASSERT_GT(requests.size(), before);
            // There must be exactly one Accept-Encoding line, even when the caller's own line is
            // spelled in lower case, so the engine's default is replaced rather than added.
            EXPECT_EQ(requests[before].HeaderCount("Accept-Encoding"), 1) << engine.name << " " << c.path;
            // For /odd the exact request count and value are left unchecked; only the single-line
            // rule above applies.
            if (c.sentEncoding != nullptr) {
                // One request per fetch: a compressed answer that was never asked for is decoded,
                // not fetched a second time.
                EXPECT_EQ(requests.size(), before + 1) << engine.name << " " << c.path;
                EXPECT_EQ(requests[before].Header("Accept-Encoding"), c.sentEncoding) << engine.name << " " << c.path;
            }
        }
    }
}

TEST(CompressedPages, ABodyThatIsNoGzipIsABrokenFetchNotAPage)
{
    RawServer server = CompressingServer();
    ASSERT_TRUE(server.Started());
    for (const Engine &engine : Engines()) {
        FetchReport report;
        const std::string body = engine.fetch(server.Url("/broken"), "", report);
        // None of the undecodable bytes may leak into the body, and the report must mark the fetch
        // Broken rather than succeeding.
        EXPECT_EQ(body.find("no gzip"), std::string::npos) << engine.name;
        EXPECT_EQ(report.error, FetchError::Broken) << engine.name << " " << report.detail;
    }
}

} // namespace
