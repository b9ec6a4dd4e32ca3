#include "fetch/FetchReport.h"
#include "fetch/RequestEngine.h"
#include "novel/NovelFetcher.h"
#include "support/RawServer.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The three roads of the workflows, each as one call over a fetcher.
struct Road {
    const char *name;
    std::function<std::string(NovelFetcher &, const std::string &, FetchReport &)> fetch;
};

const std::vector<Road> &Roads()
{
    static const std::vector<Road> roads = {
        {"page (mode 2, auto)",
         [](NovelFetcher &f, const std::string &a, FetchReport &r) {
             return f.FetchPage(a, FetchMode::Http10, Transcoding::Auto, &r);
         }},
        {"page (mode 3, auto)",
         [](NovelFetcher &f, const std::string &a, FetchReport &r) {
             return f.FetchPage(a, FetchMode::Browser, Transcoding::Auto, &r);
         }},
        {"chapter", [](NovelFetcher &f, const std::string &a, FetchReport &r) { return f.FetchChapterPage(a, &r); }},
        {"picture",
         [](NovelFetcher &f, const std::string &a, FetchReport &r) {
             const ByteBuffer bytes = f.FetchPicture(a, &r);
             return std::string(bytes.data(), bytes.size());
         }},
    };
    return roads;
}

struct ReportCase {
    const char *name;
    std::string address;
    FetchError error;
    long status;
    std::string host;
    bool textKept; // the body still comes back
};

TEST(FetchReportTest, EveryRoadSaysWhatBecameOfTheFetch)
{
    const std::string body = "<p>" + std::string("第一章") + "</p>";
    RawServer ok([&](const ReceivedRequest &, RawConnection &peer) {
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", body, {"Content-Type: text/html; charset=utf-8"}));
    });
    RawServer missing([](const ReceivedRequest &, RawConnection &peer) {
        peer.Send(RawServer::Response("HTTP/1.1 404 Not Found", "<p>gone</p>"));
    });
    RawServer empty([](const ReceivedRequest &, RawConnection &peer) {
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", ""));
    });
    const int deadPort = RawServer::UnusedPort();
    const std::vector<ReportCase> cases = {
        {"ok", ok.Url("/book/1.html"), FetchError::None, 200, "127.0.0.1", true},
        {"404", missing.Url("/x.html"), FetchError::HttpStatus, 404, "127.0.0.1", true},
        {"empty", empty.Url("/e.html"), FetchError::EmptyPage, 200, "127.0.0.1", false},
        {"dead port", "http://127.0.0.1:" + std::to_string(deadPort) + "/", FetchError::CannotConnect, 0, "127.0.0.1",
         false},
        {"unknown host", "http://no-such-host.invalid/a", FetchError::CannotConnect, 0, "no-such-host.invalid", false},
    };
    for (const Road &road : Roads()) {
        for (const ReportCase &c : cases) {
            NovelFetcher fetcher;
            FetchReport report;
            const std::string text = road.fetch(fetcher, c.address, report);
            const std::string where = std::string(road.name) + ": " + c.name;
            EXPECT_EQ(report.error, c.error) << where;
            EXPECT_EQ(report.httpStatus, c.status) << where;
            EXPECT_EQ(report.host, c.host) << where;
            EXPECT_EQ(report.address, c.address) << where;
            EXPECT_EQ(!text.empty(), c.textKept) << where;
            EXPECT_EQ(report.bytes, c.textKept ? (c.status == 200 ? body.size() : 11u) : 0u) << where;
            EXPECT_GE(report.seconds, 0.0) << where;
        }
    }
}

TEST(FetchReportTest, PagesTellTheCharsetTheyWereReadAsAndWhy)
{
    const std::string utf8 = "<p>第一章</p>";
    RawServer server([&](const ReceivedRequest &, RawConnection &peer) {
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", utf8, {"Content-Type: text/html; charset=utf-8"}));
    });
    NovelFetcher fetcher;
    struct Case {
        Transcoding transcoding;
        std::string text;
        const char *charset;
        const char *reason;
    };
    for (const Case &c : {Case{Transcoding::Auto, Utf8ToGbk(utf8), "UTF-8", "Content-Type"},
                          Case{Transcoding::Gbk, Utf8ToGbk(utf8), "UTF-8", "user"},
                          Case{Transcoding::Default, utf8, "GBK", "user"}}) {
        FetchReport report;
        EXPECT_EQ(fetcher.FetchPage(server.Url("/p"), FetchMode::Http10, c.transcoding, &report), c.text);
        EXPECT_EQ(report.charset, c.charset);
        EXPECT_EQ(report.charsetReason, c.reason);
    }
    FetchReport report;
    EXPECT_EQ(fetcher.FetchChapterPage(server.Url("/c"), &report), Utf8ToGbk(utf8));
    EXPECT_EQ(report.charset, "UTF-8");
    EXPECT_EQ(report.charsetReason, "Content-Type");
}

TEST(FetchReportTest, ATimeOutNamesItsLimit)
{
    RawServer silent([](const ReceivedRequest &, RawConnection &peer) { peer.Wait(4000); });
    RequestParams params;
    params.timeoutSeconds = 1;
    EXPECT_EQ(RequestEngine().Fetch(silent.Url("/"), params), "");
    EXPECT_EQ(params.report.error, FetchError::TimedOut);
    EXPECT_EQ(FetchErrorTextEn(params.report), "timed out: no data for 1 s");
    EXPECT_EQ(FetchErrorTextZh(params.report), "超时（1 秒没有收到数据）");
}

TEST(FetchReportTest, ACancelFlagEndsEveryRoadSoonAndBeforeItStarts)
{
    RawServer stalling([](const ReceivedRequest &, RawConnection &peer) {
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<p>slow");
        peer.Wait(10000);
    });
    for (const Road &road : Roads()) {
        std::atomic<bool> cancel{false};
        NovelFetcher fetcher;
        fetcher.SetCancelFlag(&cancel);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel = true;
        });
        FetchReport report;
        road.fetch(fetcher, stalling.Url("/slow"), report);
        stopper.join();
        EXPECT_EQ(report.error, FetchError::Cancelled) << road.name;

        // Once set, no request goes out at all.
        const size_t requests = stalling.Requests().size();
        FetchReport again;
        road.fetch(fetcher, stalling.Url("/slow"), again);
        EXPECT_EQ(again.error, FetchError::Cancelled) << road.name;
        EXPECT_EQ(stalling.Requests().size(), requests) << road.name;
    }
}

} // namespace
