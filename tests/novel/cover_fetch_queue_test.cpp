// The covers of result rows, a few at a time: each picture comes back with
// the group and position it was queued with, and a cancel stops the rest.

#include "novel/CoverFetchQueue.h"
#include "novel/NovelFetcher.h"
#include "support/LocalServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

namespace
{

// Answers "picture of ADDRESS" after a short wait, counting how many
// fetches run at once.
class CountingFetcher : public NovelFetcher
{
  public:
    struct Counts {
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        std::atomic<int> fetched{0};
    };
    explicit CountingFetcher(Counts &counts) : m_counts(counts) {}

    ByteBuffer FetchPicture(const std::string &address, FetchReport *, const std::string &) override
    {
        const int now = ++m_counts.running;
        int most = m_counts.most;
        while (now > most && !m_counts.most.compare_exchange_weak(most, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --m_counts.running;
        ++m_counts.fetched;
        return "picture of " + address;
    }

  private:
    Counts &m_counts;
};

using Key = std::tuple<size_t, size_t>; // group, position

TEST(CoverFetchQueueTest, EachPictureComesBackWithItsGroupAndPosition)
{
    CountingFetcher::Counts counts;
    std::mutex mutex;
    std::map<Key, std::string> got;
    std::atomic<int> handedBack{0};
    {
        CoverFetchQueue queue(
            nullptr,
            [&](const CoverFetchQueue::Cover &cover, ByteBuffer picture) {
                ++handedBack;
                const std::lock_guard lock(mutex);
                EXPECT_EQ(picture, "picture of " + cover.address);
                got[{cover.group, cover.position}] = cover.address;
            },
            2, [&counts] { return std::make_unique<CountingFetcher>(counts); });
        queue.Add(4, {"a0", "a1", "a2", "a3", "a4"});
        queue.Add(1, {});
        queue.Add(1, {"b0", "b1", "b2"});
        queue.Finish();
    }
    EXPECT_EQ(handedBack, 8);
    const std::map<Key, std::string> expected = {{{4, 0}, "a0"}, {{4, 1}, "a1"}, {{4, 2}, "a2"}, {{4, 3}, "a3"},
                                                 {{4, 4}, "a4"}, {{1, 0}, "b0"}, {{1, 1}, "b1"}, {{1, 2}, "b2"}};
    EXPECT_EQ(got, expected);
    EXPECT_LE(counts.most, 2);
}

// Covers added by another thread while the first ones are fetched, as the
// sources of a search answer one after another, all arrive.
TEST(CoverFetchQueueTest, CoversAddedLaterStillArrive)
{
    CountingFetcher::Counts counts;
    std::atomic<int> handedBack{0};
    CoverFetchQueue queue(
        nullptr, [&](const CoverFetchQueue::Cover &, ByteBuffer) { ++handedBack; }, CoverFetchQueue::kAtOnce,
        [&counts] { return std::make_unique<CountingFetcher>(counts); });
    queue.Add(0, {"a"});
    std::thread later([&queue] {
        for (size_t group = 1; group <= 5; ++group) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            queue.Add(group, {"x", "y"});
        }
    });
    later.join();
    queue.Finish();
    EXPECT_EQ(handedBack, 11);
    EXPECT_LE(counts.most, static_cast<int>(CoverFetchQueue::kAtOnce));
}

TEST(CoverFetchQueueTest, ACancelStopsTheRest)
{
    CountingFetcher::Counts counts;
    std::atomic<bool> cancel{false};
    std::atomic<int> handedBack{0};
    CoverFetchQueue queue(
        &cancel,
        [&](const CoverFetchQueue::Cover &, ByteBuffer) {
            ++handedBack;
            cancel = true;
        },
        1, [&counts] { return std::make_unique<CountingFetcher>(counts); });
    queue.Add(0, std::vector<std::string>(50, "c"));
    queue.Finish();
    EXPECT_EQ(handedBack, 1);
    EXPECT_EQ(counts.fetched, 1);
    queue.Add(1, {"late"}); // after Finish: dropped, no thread started
    EXPECT_EQ(handedBack, 1);
}

// Sites that refuse their pictures to other sites' pages check the Referer:
// a cover goes out with the page it was found on, as a browser sends it.
TEST(CoverFetchQueueTest, CoversGoOutWithThePageTheyWereFoundOn)
{
    LocalServer site;
    site.Route("GET", "/cover.png", [&site](const httplib::Request &request, httplib::Response &response) {
        if (request.get_header_value("Referer").rfind(site.Url("/"), 0) != 0) {
            response.status = 403;
            response.set_content("hotlinking refused", "text/plain");
            return;
        }
        response.set_content(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
    });
    ASSERT_TRUE(site.Start());
    std::mutex mutex;
    std::vector<ByteBuffer> pictures;
    {
        CoverFetchQueue queue(nullptr, [&](const CoverFetchQueue::Cover &, ByteBuffer picture) {
            const std::lock_guard lock(mutex);
            pictures.push_back(std::move(picture));
        });
        queue.Add(0, {site.Url("/cover.png")}, site.Url("/search/x"));
        queue.Finish();
    }
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].substr(0, 4), "\x89PNG");
    EXPECT_EQ(site.LastRequest().Header("Referer"), site.Url("/search/x"));
    EXPECT_EQ(site.LastRequest().HeaderCount("Referer"), 1);

    // A page address that could end the header line is not sent.
    NovelFetcher fetcher;
    fetcher.FetchPicture(site.Url("/cover.png"), nullptr, site.Url("/a\r\nX-Injected: 1"));
    EXPECT_EQ(site.LastRequest().HeaderCount("X-Injected"), 0);
    EXPECT_EQ(site.LastRequest().Header("Referer").find("Injected"), std::string::npos);
}

} // namespace
