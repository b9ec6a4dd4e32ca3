// The fetch service against local servers: the limits it keeps (per host, over
// all hosts, the delay between starts), what it tries again, how it slows a
// host that asks for it and speeds it up again, and how it stops.

#include "fetch/FetchService.h"
#include "fetch/HostGates.h"
#include "support/LocalServer.h"
#include "support/RawServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Outcomes and pace changes as the service reports them, for a test to wait on.
class Reports
{
  public:
    FetchService::Callbacks Callbacks()
    {
        return {.done =
                    [this](FetchOutcome outcome) {
                        std::lock_guard lock(m_mutex);
                        m_outcomes[outcome.id] = std::move(outcome);
                        m_changed.notify_all();
                    },
                .paceChanged =
                    [this](const HostPace &pace) {
                        std::lock_guard lock(m_mutex);
                        m_paces.push_back(pace);
                    }};
    }
    // Waits (at most a minute, so a fault fails instead of hanging) for `count` outcomes.
    std::map<std::uint64_t, FetchOutcome> WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 60s, [&] { return m_outcomes.size() >= count; });
        return m_outcomes;
    }
    std::vector<HostPace> Paces()
    {
        std::lock_guard lock(m_mutex);
        return m_paces;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint64_t, FetchOutcome> m_outcomes;
    std::vector<HostPace> m_paces;
};

FetchServiceOptions Options(HostLimits limits, int retryBaseMs = 500, int maxConnections = 64)
{
    FetchServiceOptions options;
    options.hostLimits = limits;
    options.retryBaseMs = retryBaseMs;
    options.maxConnections = maxConnections;
    return options;
}

FetchJob Job(std::uint64_t id, const std::string &url, int retries = 0, CancelFlag cancel = nullptr)
{
    FetchJob job;
    job.id = id;
    job.request.url = url;
    job.retries = retries;
    job.cancel = cancel;
    return job;
}

// Counts the requests a server is answering at the same moment.
struct Concurrency {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    void Enter()
    {
        const int n = ++now;
        int seen = most.load();
        while (n > seen && !most.compare_exchange_weak(seen, n)) {
        }
    }
    void Leave() { --now; }
};

void ServeSlowly(LocalServer &server, Concurrency &concurrency, std::chrono::milliseconds wait)
{
    server.Route("GET", "/p/(\\d+)", [&concurrency, wait](const httplib::Request &req, httplib::Response &res) {
        concurrency.Enter();
        std::this_thread::sleep_for(wait);
        res.set_content("page " + std::string(req.matches[1]), "text/plain");
        concurrency.Leave();
    });
}

TEST(FetchService, KeepsTheHostLimitAndTheDelayBetweenStarts)
{
    struct Case {
        const char *name;
        HostLimits limits;
    };
    const Case cases[] = {
        {"two at once, no delay", {2, 0}},
        {"four at once, 80 ms apart", {4, 80}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server;
        Concurrency concurrency;
        ServeSlowly(server, concurrency, 60ms);
        ASSERT_TRUE(server.Start());
        Reports reports;
        std::vector<Clock::time_point> starts;
        {
            FetchService service(Options(c.limits), reports.Callbacks());
            for (std::uint64_t id = 0; id < 8; ++id)
                service.Submit(Job(id, server.Url("/p/" + std::to_string(id))));
            const auto outcomes = reports.WaitFor(8);
            ASSERT_EQ(outcomes.size(), 8u);
            for (const auto &[id, outcome] : outcomes) {
                EXPECT_TRUE(outcome.result.ok()) << outcome.result.curlMessage;
                EXPECT_EQ(outcome.result.body, "page " + std::to_string(id));
                EXPECT_EQ(outcome.tries, 1);
                ASSERT_EQ(outcome.sentAt.size(), 1u);
                starts.push_back(outcome.sentAt[0]);
            }
        }
        EXPECT_LE(concurrency.most.load(), c.limits.parallel);
        // The delay holds between the service's own starts, whatever the
        // network did to when the requests arrived.
        std::sort(starts.begin(), starts.end());
        for (std::size_t i = 1; i < starts.size(); ++i)
            EXPECT_GE(starts[i] - starts[i - 1], std::chrono::milliseconds(c.limits.delayMs)) << i;
    }
}

// A download and a bookshelf check at the same time: two services sharing
// their gates are one client to the host, its limit and delay held over both.
TEST(FetchService, ServicesThatShareGatesKeepOneLimitAndDelayTogether)
{
    struct Case {
        const char *name;
        HostLimits limits;
    };
    const Case cases[] = {
        {"two at once over both", {2, 0}},
        {"one at a time, 80 ms apart over both", {1, 80}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server;
        Concurrency concurrency;
        ServeSlowly(server, concurrency, 60ms);
        ASSERT_TRUE(server.Start());
        HostGates gates;
        FetchServiceOptions options = Options(c.limits);
        options.sharedGates = &gates;
        Reports first;
        Reports second;
        std::vector<Clock::time_point> starts;
        {
            FetchService one(options, first.Callbacks());
            FetchService two(options, second.Callbacks());
            for (std::uint64_t id = 0; id < 5; ++id) {
                one.Submit(Job(id, server.Url("/p/" + std::to_string(id))));
                two.Submit(Job(id, server.Url("/p/" + std::to_string(id + 5))));
            }
            for (Reports *reports : {&first, &second}) {
                const auto outcomes = reports->WaitFor(5);
                ASSERT_EQ(outcomes.size(), 5u);
                for (const auto &[id, outcome] : outcomes) {
                    EXPECT_TRUE(outcome.result.ok()) << outcome.result.curlMessage;
                    ASSERT_EQ(outcome.sentAt.size(), 1u);
                    starts.push_back(outcome.sentAt[0]);
                }
            }
        }
        EXPECT_LE(concurrency.most.load(), c.limits.parallel);
        std::sort(starts.begin(), starts.end());
        for (std::size_t i = 1; i < starts.size(); ++i)
            EXPECT_GE(starts[i] - starts[i - 1], std::chrono::milliseconds(c.limits.delayMs)) << i;
        // Nothing is held once the services are gone.
        EXPECT_TRUE(gates.TryStart(HostKeyOf(server.Url("/")), 1, 0, Clock::now() + 1s));
    }
}

TEST(FetchService, CapsTheTransfersOfAllHostsTogether)
{
    Concurrency concurrency;
    std::vector<std::unique_ptr<LocalServer>> servers;
    for (int i = 0; i < 4; ++i) {
        servers.push_back(std::make_unique<LocalServer>());
        ServeSlowly(*servers.back(), concurrency, 80ms);
        ASSERT_TRUE(servers.back()->Start());
    }
    Reports reports;
    FetchService service(Options({4, 0}, 500, 3), reports.Callbacks());
    std::uint64_t id = 0;
    for (int round = 0; round < 3; ++round)
        for (const auto &server : servers)
            service.Submit(Job(id++, server->Url("/p/1")));
    const auto outcomes = reports.WaitFor(id);
    ASSERT_EQ(outcomes.size(), id);
    for (const auto &[n, outcome] : outcomes)
        EXPECT_TRUE(outcome.result.ok()) << n;
    EXPECT_LE(concurrency.most.load(), 3);
}

// What is tried again, and how often: (answer, retries) -> requests made.
TEST(FetchService, TriesPassingFailuresAgainAndNothingElse)
{
    struct Case {
        const char *name;
        int status;
        int retries;
        int expectedTries;
    };
    const Case cases[] = {
        {"503 every time", 503, 2, 3},
        {"500 every time", 500, 1, 2},
        {"404 is an answer", 404, 2, 1},
        {"200", 200, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server;
        std::atomic<int> asked{0};
        server.Route("GET", "/s", [&](const httplib::Request &, httplib::Response &res) {
            ++asked;
            res.status = c.status;
            res.set_content("x", "text/plain");
        });
        ASSERT_TRUE(server.Start());
        Reports reports;
        FetchService service(Options({4, 0}, 5), reports.Callbacks());
        service.Submit(Job(1, server.Url("/s"), c.retries));
        const FetchOutcome outcome = reports.WaitFor(1).at(1);
        EXPECT_EQ(outcome.tries, c.expectedTries);
        EXPECT_EQ(asked.load(), c.expectedTries);
        EXPECT_EQ(outcome.result.status, c.status);
        EXPECT_FALSE(outcome.cancelled);
    }
    // No connection at all is passing too; an address that is none is not.
    Reports reports;
    FetchService service(Options({4, 0}, 5), reports.Callbacks());
    service.Submit(Job(1, "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort()) + "/", 2));
    service.Submit(Job(2, "javascript:alert(1)", 2));
    const auto outcomes = reports.WaitFor(2);
    EXPECT_EQ(outcomes.at(1).tries, 3);
    EXPECT_EQ(outcomes.at(1).result.failure, HttpFailure::Connect);
    EXPECT_EQ(outcomes.at(2).result.failure, HttpFailure::BadAddress);
    EXPECT_LE(outcomes.at(2).tries, 1);
}

// A 429 with Retry-After: nothing starts on the host before the wait is
// over, its limit halves, and answers bring it back one step at a time.
TEST(FetchService, AHostThatAsksIsWaitedForSlowedAndRecovers)
{
    LocalServer server;
    std::atomic<int> asked{0};
    server.Route("GET", "/p/(\\d+)", [&](const httplib::Request &, httplib::Response &res) {
        if (++asked == 1) {
            res.status = 429;
            res.set_header("Retry-After", "1");
        }
        res.set_content("x", "text/plain");
    });
    ASSERT_TRUE(server.Start());
    Reports reports;
    FetchService service(Options({4, 0}, 5), reports.Callbacks());
    // Job 0 first and alone, so that its 429 comes before anything else starts.
    service.Submit(Job(0, server.Url("/p/0"), 2));
    std::this_thread::sleep_for(200ms);
    for (std::uint64_t id = 1; id <= 12; ++id)
        service.Submit(Job(id, server.Url("/p/" + std::to_string(id)), 2));
    const auto outcomes = reports.WaitFor(13);
    ASSERT_EQ(outcomes.size(), 13u);
    const FetchOutcome &first = outcomes.at(0);
    EXPECT_TRUE(first.result.ok());
    EXPECT_EQ(first.result.status, 200);
    ASSERT_EQ(first.sentAt.size(), 2u);
    EXPECT_EQ(first.retryAfterSeconds, 1);
    EXPECT_GE(first.sentAt[1] - first.sentAt[0], 1000ms);
    for (std::uint64_t id = 1; id <= 12; ++id) {
        EXPECT_TRUE(outcomes.at(id).result.ok());
        EXPECT_GE(outcomes.at(id).sentAt[0] - first.sentAt[0], 1000ms) << id; // waited for the host too
    }

    const std::vector<HostPace> paces = reports.Paces();
    ASSERT_GE(paces.size(), 3u);
    EXPECT_EQ(paces.front().limit, 2);
    EXPECT_EQ(paces.front().fullLimit, 4);
    EXPECT_EQ(paces.front().status, 429);
    EXPECT_EQ(paces.front().retryAfterSeconds, 1);
    EXPECT_GT(paces.front().waitMs, 900);
    EXPECT_TRUE(paces.front().slowed());
    // Back up one step at a time, and said so when it is whole again.
    for (std::size_t i = 1; i < paces.size(); ++i)
        EXPECT_EQ(paces[i].limit, paces[i - 1].limit + 1) << i;
    EXPECT_EQ(paces.back().limit, 4);
    EXPECT_EQ(paces.back().status, 0);
    EXPECT_FALSE(paces.back().slowed());
}

// A 503 burst: the answers to requests that were on their way together
// halve the limit once, not once each.
TEST(FetchService, OneBurstOfRefusalsHalvesTheLimitOnce)
{
    LocalServer server;
    std::mutex mutex;
    std::set<std::string> refused;
    server.Route("GET", "/p/(\\d+)", [&](const httplib::Request &req, httplib::Response &res) {
        std::this_thread::sleep_for(50ms);
        std::lock_guard lock(mutex);
        if (refused.insert(req.path).second)
            res.status = 503; // each page's first request
        res.set_content("x", "text/plain");
    });
    ASSERT_TRUE(server.Start());
    Reports reports;
    FetchService service(Options({8, 0}, 5), reports.Callbacks());
    for (std::uint64_t id = 0; id < 8; ++id)
        service.Submit(Job(id, server.Url("/p/" + std::to_string(id)), 1));
    const auto outcomes = reports.WaitFor(8);
    for (const auto &[id, outcome] : outcomes)
        EXPECT_EQ(outcome.result.status, 200) << id;
    const std::vector<HostPace> paces = reports.Paces();
    ASSERT_FALSE(paces.empty());
    int lowest = 8;
    for (const HostPace &pace : paces)
        lowest = std::min(lowest, pace.limit);
    EXPECT_EQ(lowest, 4);
}

TEST(FetchService, AStopEndsWaitingAndRunningJobsAsCancelled)
{
    RawServer hanging([](const ReceivedRequest &, RawConnection &peer) { peer.Wait(30000); });
    ASSERT_TRUE(hanging.Started());
    std::atomic<bool> stop{false};
    Reports reports;
    FetchService service(Options({1, 0}), reports.Callbacks());
    service.Submit(Job(1, hanging.Url("/a"), 0, &stop));
    service.Submit(Job(2, hanging.Url("/b"), 0, &stop)); // waits behind the first
    std::this_thread::sleep_for(200ms);
    const Clock::time_point stopped = Clock::now();
    stop = true;
    const auto outcomes = reports.WaitFor(2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_LT(Clock::now() - stopped, 5s);
    for (const auto &[id, outcome] : outcomes) {
        EXPECT_TRUE(outcome.cancelled) << id;
        EXPECT_EQ(outcome.result.failure, HttpFailure::Aborted);
    }
    EXPECT_EQ(outcomes.at(2).tries, 0);

    // CancelAll ends jobs that have no flag of their own.
    service.Submit(Job(3, hanging.Url("/c")));
    std::this_thread::sleep_for(100ms);
    service.CancelAll();
    EXPECT_TRUE(reports.WaitFor(3).at(3).cancelled);
}

TEST(FetchService, HostKeys)
{
    EXPECT_EQ(HostKeyOf("http://Example.COM/a"), "http://example.com:80");
    EXPECT_EQ(HostKeyOf("https://example.com/a"), "https://example.com:443");
    EXPECT_EQ(HostKeyOf("http://127.0.0.1:8080/x?y"), "http://127.0.0.1:8080");
    EXPECT_EQ(HostKeyOf("not an address"), "");
}

} // namespace
