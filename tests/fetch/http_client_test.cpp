/*
 * Drives HttpClient::Perform against a local RawServer whose handlers send fixed raw responses.
 * Get builds an HttpRequest for a URL, lets an optional function adjust it, and performs it. The
 * tests cover which address schemes are fetched, when and where redirects are followed, how
 * redirect faults and oversized header blocks are named through ReportFromHttpResult and its
 * English and Chinese texts, the body-size limit in both its failing and stopping forms, exactly
 * which header lines go on the wire, and aborting from the progress callback.
 */
#include "fetch/FetchReport.h"
#include "fetch/HttpClient.h"
#include "support/RawServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Names = std::vector<std::string>;

RawServer Answering(std::string response)
{
    // The response is captured by value, so the handler keeps its own copy after the argument is
    // gone.
    return RawServer([response](const ReceivedRequest &, RawConnection &peer) { peer.Send(response); });
}

// adjust is a plain function pointer, so only lambdas without captures convert to it; every call
// site passes one.
HttpResult Get(const std::string &url, void (*adjust)(HttpRequest &) = nullptr)
{
    HttpRequest request;
    request.url = url;
    if (adjust)
        adjust(request);
    return HttpClient::Perform(request);
}

TEST(HttpClientTest, OnlyHttpAndHttpsAddressesAreFetched)
{
    // Each address lacks an http or https scheme, or has no host. Each must fail as BadAddress,
    // and IsHttpAddress must agree.
    for (const char *url : {"", "file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "127.0.0.1/x",
                            "http://", "dict://127.0.0.1:1/"}) {
        EXPECT_EQ(Get(url).failure, HttpFailure::BadAddress) << url;
        EXPECT_FALSE(HttpClient::IsHttpAddress(url)) << url;
    }
    // The reserved .invalid domain never resolves, so a well-formed http address fails at name
    // resolution instead of as BadAddress.
    EXPECT_EQ(Get("http://anything.invalid/").failure, HttpFailure::Resolve);
}

TEST(HttpClientTest, RedirectsAreFollowedOnlyToHttpAndOnlyWhenAsked)
{
    RawServer server([](const ReceivedRequest &request, RawConnection &peer) {
        if (request.target == "/to-file")
            peer.Send(RawServer::Response("HTTP/1.1 302 Found", "", {"Location: file:///etc/passwd"}));
        else if (request.target == "/loop")
            peer.Send(RawServer::Response("HTTP/1.1 302 Found", "", {"Location: /loop"}));
        else if (request.target == "/hop")
            peer.Send(RawServer::Response("HTTP/1.1 301 Moved", "hop body", {"Location: /end"}));
        else
            peer.Send(RawServer::Response("HTTP/1.1 200 OK", "end"));
    });
    auto follow = [](HttpRequest &r) { r.followRedirects = true; };
    // The target is fetched only after the scheme is checked, so a file: Location is refused
    // rather than followed.
    EXPECT_EQ(Get(server.Url("/to-file"), follow).failure, HttpFailure::RefusedRedirect);
    // The location points back at itself, so any hop limit is reached whatever its size.
    EXPECT_EQ(Get(server.Url("/loop"), follow).failure, HttpFailure::TooManyRedirects);
    // When following, the status and body come from the last hop. Without followRedirects, the 301
    // and its own body are the result.
    const HttpResult followed = Get(server.Url("/hop"), follow);
    EXPECT_EQ(followed.body, "end");
    EXPECT_EQ(followed.statusText, "200 OK");
    const HttpResult stayed = Get(server.Url("/hop"));
    EXPECT_EQ(stayed.body, "hop body");
    EXPECT_EQ(stayed.status, 301);
}

// Answers no second try can mend are named for what they are.
TEST(HttpClientTest, RedirectFaultsAndHugeHeaderBlocksAreNamed)
{
    // There are two ways past the header limit: 10,000 short lines of 37 bytes (about 370,000
    // bytes) and 600 long lines of 508 bytes (about 305,000 bytes). Both must give HeaderTooLarge.
    const std::vector<std::string> manyLines(10000, "X-Filler: a header line no page needs");
    const std::vector<std::string> longLines(600, "X-Long: " + std::string(500, 'a'));
    // A null text leaves the English message unchecked for that case.
    const struct {
        const char *path;
        std::string response;
        HttpFailure failure;
        FetchError error;
        const char *text;
    } cases[] = {
        {"/loop", RawServer::Response("HTTP/1.1 302 Found", "", {"Location: /loop"}), HttpFailure::TooManyRedirects,
         FetchError::TooManyRedirects, "too many redirects"},
        {"/file", RawServer::Response("HTTP/1.1 302 Found", "", {"Location: file:///etc/passwd"}),
         HttpFailure::RefusedRedirect, FetchError::RefusedRedirect,
         "redirect to a refused scheme (only http and https are fetched)"},
        {"/ftp", RawServer::Response("HTTP/1.1 301 Moved", "", {"Location: ftp://127.0.0.1/x"}),
         HttpFailure::RefusedRedirect, FetchError::RefusedRedirect, nullptr},
        {"/gopher", RawServer::Response("HTTP/1.1 307 Moved", "", {"Location: gopher://127.0.0.1/"}),
         HttpFailure::RefusedRedirect, FetchError::RefusedRedirect, nullptr},
        {"/data", RawServer::Response("HTTP/1.1 302 Found", "", {"Location: data:text/html,<p>x</p>"}),
         HttpFailure::RefusedRedirect, FetchError::RefusedRedirect, nullptr},
        {"/many-lines", RawServer::Response("HTTP/1.1 200 OK", "page", manyLines), HttpFailure::HeaderTooLarge,
         FetchError::HeaderTooLarge, "header too large"},
        {"/long-lines", RawServer::Response("HTTP/1.1 200 OK", "page", longLines), HttpFailure::HeaderTooLarge,
         FetchError::HeaderTooLarge, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Each case gets its own server. The handler holds c by reference, which stays valid for
        // the loop iteration that uses it.
        RawServer server([&c](const ReceivedRequest &, RawConnection &peer) { peer.Send(c.response); });
        const HttpResult result = Get(server.Url(c.path), [](HttpRequest &r) { r.followRedirects = true; });
        EXPECT_EQ(result.failure, c.failure) << result.curlMessage;
        const FetchReport report = ReportFromHttpResult(server.Url(c.path), result, 30);
        EXPECT_EQ(report.error, c.error);
        if (c.text) {
            EXPECT_EQ(FetchErrorTextEn(report), c.text);
        }
        // The Chinese text is only required to exist for every error.
        EXPECT_FALSE(FetchErrorTextZh(report).empty());
    }
}

TEST(HttpClientTest, TheBodyLimitStopsAHugePage)
{
    RawServer server = Answering(RawServer::Response("HTTP/1.1 200 OK", std::string(100000, 'p')));
    // By default, reaching the limit is the failure TooLarge, yet the body still holds the first
    // 5,000 bytes read.
    const HttpResult cut = Get(server.Url("/"), [](HttpRequest &r) { r.maxBodyBytes = 5000; });
    EXPECT_EQ(cut.failure, HttpFailure::TooLarge);
    EXPECT_EQ(cut.body, std::string(5000, 'p'));
    // With stopAtLimit, reaching the limit counts as success, and exactly the first 1,000 bytes
    // come back.
    const HttpResult read = Get(server.Url("/"), [](HttpRequest &r) {
        r.maxBodyBytes = 1000;
        r.stopAtLimit = true;
    });
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read.body, std::string(1000, 'p'));
}

TEST(HttpClientTest, ARequestCarriesOnlyTheGivenLines)
{
    RawServer server = Answering(RawServer::Response("HTTP/1.1 200 OK", "ok"));
    HttpRequest request;
    request.url = server.Url("/form");
    request.method = "POST";
    request.body = std::string(5000, 'b'); // large enough for libcurl to want "Expect: 100-continue"
    // The line without a colon and the line carrying CR LF are both absent from the expected
    // names, and no "Evil" line appears. The empty and blank-only values are still sent.
    request.headers = {"X-First: 1", "bad line", "X-Injected: a\r\nEvil: b", "X-Empty:", "Referer:  ", "x-last: 2"};
    EXPECT_TRUE(HttpClient::Perform(request).ok());
    const ReceivedRequest received = server.Requests().at(0);
    // Lines with an empty value are sent too, empty. libcurl adds only the
    // codings it decodes.
    EXPECT_EQ(received.HeaderNames(),
              (Names{"Host", "Accept-Encoding", "X-First", "X-Empty", "Referer", "x-last", "Content-Length"}));
    EXPECT_EQ(received.Header("X-Empty"), "");
    EXPECT_EQ(received.body, request.body);
}

TEST(HttpClientTest, TheProgressCallbackCanStopATransfer)
{
    RawServer server([](const ReceivedRequest &, RawConnection &peer) { peer.Wait(3000); });
    // The callback returns false on its first call, so the transfer ends as Aborted instead of
    // waiting for the silent server.
    const HttpResult result = Get(server.Url("/"), [](HttpRequest &r) { r.onProgress = [] { return false; }; });
    EXPECT_EQ(result.failure, HttpFailure::Aborted);
}

} // namespace
