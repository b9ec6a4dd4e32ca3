// The overall time limit of a page: a server that keeps sending, slowly,
// cannot hold a fetch for longer than the limit, and the failure reads as a
// time-out.

#include "fetch/FetchReport.h"
#include "fetch/HttpClient.h"
#include "support/RawServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(PageTimeLimit, ADrippingBodyEndsAsATimeOutAtTheLimit)
{
    RawServer server([](const ReceivedRequest &, RawConnection &peer) {
        if (!peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"))
            return;
        // A byte every 100 ms: never idle long enough for the wait limit.
        for (int i = 0; i < 1000 && peer.Send("x") && peer.Wait(100); ++i) {
        }
    });
    ASSERT_TRUE(server.Started());
    const struct {
        int totalMs;
        bool timesOut;
    } cases[] = {{700, true}, {0, false}};
    for (const auto &c : cases) {
        HttpRequest request;
        request.url = server.Url("/chapter");
        request.timeoutMs = 2000;
        request.totalTimeoutMs = c.totalMs;
        // The unlimited case only has to outlast the limited one: stop it.
        const auto start = std::chrono::steady_clock::now();
        request.onProgress = [start] { return std::chrono::steady_clock::now() - start < std::chrono::seconds(2); };
        const HttpResult result = HttpClient::Perform(request);
        const auto took = std::chrono::steady_clock::now() - start;
        const FetchReport report = ReportFromHttpResult(request.url, result, 1);
        if (c.timesOut) {
            EXPECT_EQ(report.error, FetchError::TimedOut) << result.curlMessage;
            EXPECT_EQ(result.timeLimitMs, 700);
            // The limit that ended it, with its own value (not the wait for data's 2 s).
            EXPECT_TRUE(result.overallLimit);
            EXPECT_EQ(FetchErrorTextEn(report), "timed out: the page took longer than its limit of 1 s");
            EXPECT_EQ(FetchErrorTextZh(report), "超时（整页超过 1 秒的时限）");
            EXPECT_LT(took, std::chrono::milliseconds(1800));
            EXPECT_GT(result.body.size(), 0u);
        } else {
            EXPECT_EQ(report.error, FetchError::Cancelled) << result.curlMessage;
            EXPECT_GE(took, std::chrono::seconds(2));
        }
    }
    EXPECT_EQ(HttpRequest{}.totalTimeoutMs, 120 * 1000);
}

} // namespace
