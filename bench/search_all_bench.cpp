// A search across N sources, each its own site on 127.0.0.1 (a port of its
// own, so the per-host limits do not join them): most answer after 200 ms,
// 5 % after 2 s, 5 % refuse the connection and 2 % take it and never answer,
// so they run into the 5 s limit every source has. The ideal is the limit
// itself (the hanging sources cannot end sooner); with 64 connections in all
// it is also no less than the sum of the sources' times over 64, the best
// any order of requests could pack them. Reported: the time, its ratio to
// both, the threads the process had at most while it ran, and how much its
// peak memory grew.

#include "novel/MultiSourceSearch.h"
#include "text/CodePage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr int kLimitSeconds = 5;
constexpr int kConnections = 256; // the search's cap on connections

enum class Kind { Answers, Slow, Refused, Hanging };

// Which kind the i-th source is: spread evenly, so no run is luckier than another.
Kind KindOf(int i)
{
    if (i % 50 == 7)
        return Kind::Hanging; // 2 %
    if (i % 20 == 3)
        return Kind::Slow; // 5 %
    if (i % 20 == 13)
        return Kind::Refused; // 5 %
    return Kind::Answers;
}

int LatencyOf(Kind kind) { return kind == Kind::Slow ? 2000 : 200; }

// Many sites in one thread: a listening socket per port, each answer sent
// when its latency is over (one request per connection, then closed).
class ManySites {
public:
    explicit ManySites(const std::vector<Kind> &kinds)
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        for (const Kind kind : kinds) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
                m_ok = false;
                return;
            }
            m_ports.push_back(ntohs(address.sin_port));
            if (kind == Kind::Refused) {
                ::close(fd); // bound once, nobody listens there now
                continue;
            }
            ::listen(fd, SOMAXCONN);
            m_listeners[fd] = kind;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~ManySites()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const auto &[fd, kind] : m_listeners)
            ::close(fd);
        for (const auto &[fd, connection] : m_connections)
            ::close(fd);
        ::close(m_epoll);
    }

    bool ok() const { return m_ok; }
    int Port(std::size_t i) const { return m_ports[i]; }

private:
    struct Connection {
        Kind kind;
        std::string received;
        bool answered = false;
    };
    using Due = std::pair<Clock::time_point, int>;

    void Serve()
    {
        epoll_event events[256];
        while (!m_stop) {
            const int n = ::epoll_wait(m_epoll, events, 256, 5);
            for (int e = 0; e < n; ++e) {
                const int fd = events[e].data.fd;
                if (const auto listener = m_listeners.find(fd); listener != m_listeners.end())
                    Accept(fd, listener->second);
                else
                    Read(fd);
            }
            const Clock::time_point now = Clock::now();
            while (!m_due.empty() && m_due.top().first <= now) {
                Answer(m_due.top().second);
                m_due.pop();
            }
        }
    }

    void Accept(int listener, Kind kind)
    {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            m_connections[fd] = {kind, {}, false};
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        }
    }

    void Read(int fd)
    {
        const auto found = m_connections.find(fd);
        if (found == m_connections.end())
            return;
        Connection &connection = found->second;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            Close(fd);
            return;
        }
        connection.received.append(buffer, static_cast<std::size_t>(n));
        if (connection.answered || connection.received.find("\r\n\r\n") == std::string::npos)
            return;
        connection.answered = true;
        if (connection.kind != Kind::Hanging)
            m_due.push({Clock::now() + Ms(LatencyOf(connection.kind)), fd});
    }

    void Answer(int fd)
    {
        if (!m_connections.count(fd))
            return;
        static const std::string body = "<html><body><a class=\"name\" href=\"/book/1/\">星辰之海</a></body></html>";
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] const ssize_t sent = ::write(fd, response.data(), response.size());
        Close(fd);
    }

    void Close(int fd)
    {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        m_connections.erase(fd);
    }

    bool m_ok = true;
    int m_epoll = -1;
    std::vector<int> m_ports;
    std::map<int, Kind> m_listeners;
    std::map<int, Connection> m_connections;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> m_due;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int ThreadsNow()
{
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

long PeakKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_SearchAllSources(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    // A listening socket per site, and the client's sockets on top.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    std::vector<Kind> kinds;
    double slotSeconds = 0;
    for (int i = 0; i < count; ++i) {
        kinds.push_back(KindOf(i));
        slotSeconds += kinds.back() == Kind::Hanging   ? kLimitSeconds
                       : kinds.back() == Kind::Refused ? 0.0
                                                       : LatencyOf(kinds.back()) / 1000.0;
    }
    ManySites sites(kinds);
    if (!sites.ok()) {
        state.SkipWithError("the sites could not start (too few file descriptors?)");
        return;
    }
    std::vector<SearchSource> sources;
    for (int i = 0; i < count; ++i) {
        SearchSource source;
        source.id = std::to_string(i + 1);
        source.source.name = Utf8ToGbk("书源" + std::to_string(i + 1));
        source.source.searchAddress = "http://127.0.0.1:" + std::to_string(sites.Port(static_cast<std::size_t>(i))) + "/s/";
        source.source.searchList = Utf8ToGbk("<a class=#引号name#引号 href=#引号(.*?)#引号>(.*?)</a>");
        source.choices.transcoding = Transcoding::Default;
        sources.push_back(std::move(source));
    }
    MultiSourceSearch::Options options;
    options.timeoutSeconds = kLimitSeconds;

    int rows = 0;
    int failed = 0;
    int timedOut = 0;
    int threads = 0;
    const long peakBefore = PeakKilobytes();
    std::chrono::duration<double> elapsed{0};
    for (auto _ : state) {
        rows = failed = timedOut = 0;
        const auto start = Clock::now();
        MultiSourceSearch::Run(sources, Utf8ToGbk("星辰"), options, [&](const SourceSearchResult &result) {
            rows += result.status == SourceSearchStatus::Rows ? 1 : 0;
            failed += result.status == SourceSearchStatus::Failed ? 1 : 0;
            timedOut += result.status == SourceSearchStatus::TimedOut ? 1 : 0;
            if ((rows + failed + timedOut) % 25 == 0)
                threads = std::max(threads, ThreadsNow());
        });
        elapsed += Clock::now() - start;
    }
    const double seconds = elapsed.count() / static_cast<double>(state.iterations());
    const double packed = std::max<double>(kLimitSeconds, slotSeconds / kConnections);
    state.counters["seconds"] = seconds;
    state.counters["ratio_to_limit"] = seconds / kLimitSeconds;
    state.counters["ratio_to_packed"] = seconds / packed;
    state.counters["sources_with_rows"] = rows;
    state.counters["failed"] = failed;
    state.counters["timed_out"] = timedOut;
    state.counters["threads_at_most"] = threads;
    state.counters["peak_growth_MB"] = static_cast<double>(PeakKilobytes() - peakBefore) / 1024.0;
}

// ratio_to_limit: the time over the 5 s limit (the goal is at most 1.3).
BENCHMARK(BM_SearchAllSources)->ArgName("sources")->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
