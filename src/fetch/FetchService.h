#pragma once

#include "fetch/FetchReport.h"
#include "fetch/HttpClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Long-running network work on one libcurl multi loop: the chapters of a
// download, the search pages of a search across sources. Jobs are values
// (an HttpRequest and how often to try it); the service keeps one queue per
// host (scheme + host + port) with a limit of requests in flight and a delay
// between two starts, caps the connections of all hosts together, tries
// passing failures again after a back-off, and reports each job's outcome
// once through a callback.
//
// A host that answers 429 or 503 asks to be spared: the service honours its
// Retry-After (nothing new starts on that host before the wait is over) and
// halves the host's limit; every round of answers that follows raises the
// limit by one again until it is back where it was set. Each change is
// reported, so a progress line can say when and why a host is slowed.
//
//   FetchService service({.hostLimits = {4, 0}},
//                        {.done = [&](FetchOutcome o) { queue.Push(std::move(o)); }});
//   service.Submit({.id = 7, .request = request, .retries = 2, .cancel = &stop});
//   ... wait for the outcome of job 7 ...
//
// The loop runs on a thread of the service's own; the callbacks run there,
// one at a time, and must be quick (hand the value on, do no parsing).
// Submit may be called from any thread, also from a callback. A job ends
// exactly once: with its last try's result, or cancelled (its flag was set,
// or the service went away). A transfer is cancelled within ~50 ms.

// "scheme://host:port" of an http(s) address (UTF-8): what shares a limit,
// a delay and a slow-down. Empty when the address cannot be parsed.
std::string HostKeyOf(const std::string &url);

struct HostLimits {
    int parallel = 4; // requests in flight at once
    int delayMs = 0;  // between two request starts
};

struct FetchJob {
    std::uint64_t id = 0; // the caller's, handed back with the outcome
    HttpRequest request;  // its onProgress is the service's (see `cancel`)
    int retries = 0;      // further tries after a passing failure (no connection, time-out, 429, 5xx, ...)
    CancelFlag cancel = nullptr;
};

struct FetchOutcome {
    std::uint64_t id = 0;
    HttpResult result; // of the last try
    std::string host;  // HostKeyOf the request
    int tries = 0;     // requests made
    // When each try was started, by the clock the service schedules with:
    // the delay between two starts on one host holds between these.
    std::vector<std::chrono::steady_clock::time_point> sentAt;
    int retryAfterSeconds = -1; // of the last 429/503 that asked for a wait
    bool cancelled = false;     // ended by its flag or the service's end; `result` is not an answer
};

// A host's pace, reported whenever it changes.
struct HostPace {
    std::string host;
    int limit = 0;     // requests in flight allowed now
    int fullLimit = 0; // the limit it was set to, and returns to
    long status = 0;            // the 429 or 503 that slowed it last (0: it has recovered)
    int retryAfterSeconds = -1; // what that answer asked for
    int waitMs = 0;             // nothing starts on the host for this long from `at`
    std::chrono::steady_clock::time_point at; // when it changed, by the clock of FetchOutcome::sentAt

    bool slowed() const { return status != 0; }
};

// Whether a result is worth another try: no connection, a time-out, a body
// that broke off, 429 or 5xx. Redirect faults, refused addresses, pages too
// large and other statuses are not.
bool IsPassingFailure(const HttpResult &result);

// Retry-After of a raw header block: delta seconds or an HTTP date; -1 without
// a usable one.
int RetryAfterSeconds(const std::string &rawHeaders);

class HostGates;

struct FetchServiceOptions {
    int maxConnections = 64;       // transfers in flight over all hosts
    HostLimits hostLimits;         // for every host
    // Shared with other services (HostGates.h), so that each host's limit
    // and delay hold over all of them together; nullptr: this one alone.
    HostGates *sharedGates = nullptr;
    int retryBaseMs = 500;         // first back-off; doubled for each further try (with jitter)
    int maxRetryAfterSeconds = 60; // a longer Retry-After is cut to this
};

struct FetchServiceCallbacks {
    std::function<void(FetchOutcome)> done;
    std::function<void(const HostPace &)> paceChanged;
};

class FetchService
{
  public:
    using Options = FetchServiceOptions;
    using Callbacks = FetchServiceCallbacks;

    explicit FetchService(Options options = {}, Callbacks callbacks = {});
    // Ends the loop; jobs not ended yet are dropped without a callback.
    ~FetchService();
    FetchService(const FetchService &) = delete;
    FetchService &operator=(const FetchService &) = delete;

    void Submit(FetchJob job);
    void Submit(std::vector<FetchJob> jobs);
    // Ends every job not ended yet as cancelled.
    void CancelAll();

  private:
    class Loop;
    std::unique_ptr<Loop> m_loop;
};
