#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

// The pace of each host over every FetchService that shares one HostGates:
// a download and a bookshelf check that run at the same time in one process
// keep a host's limit of requests in flight and its delay between starts
// together, as one client, instead of each on its own. A service asks
// before each start and tells when each request has ended.
//
//   FetchServiceOptions options;
//   options.sharedGates = &HostGates::Process();
class HostGates {
public:
    using Clock = std::chrono::steady_clock;

    // The one of the process, for the download and the shelf.
    static HostGates &Process();

    // True, and counted as in flight, when a request to `host` may start at
    // `now`: fewer than `limit` are in flight over the sharers and `delayMs`
    // (this sharer's delay) has passed since the last start of any of them.
    bool TryStart(const std::string &host, int limit, int delayMs, Clock::time_point now);
    // A request TryStart let through has ended.
    void Ended(const std::string &host);
    // When the next start on `host` is due by the delay of the last one
    // (a time already past when none is waited for).
    Clock::time_point NextStart(const std::string &host) const;

private:
    struct Gate {
        int inFlight = 0;
        Clock::time_point lastStart{};
        bool started = false;
        int delayMs = 0;
    };
    void Sweep(Clock::time_point now);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Gate> m_gates;
};
