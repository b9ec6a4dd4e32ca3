/*
 * Runs HTTP jobs on one background thread over a libcurl multi handle, with per-host queues,
 * connection limits, delays, retries with back-off, and the slow-down that 429 and 503 answers ask
 * for. Submit and CancelAll only put work under m_mutex and wake the loop. Run moves new jobs into
 * their hosts' queues, drops cancelled ones, starts what is due, drives the transfers, and passes
 * each finished one to Ended. Ended either queues a retry in m_waiting or hands the result to the
 * done callback. When shared gates are set, each start asks them first and each end is reported to
 * them.
 */
#include "fetch/FetchService.h"

#include "fetch/CurlUrl.h"
#include "fetch/HostGates.h"
#include "text/AsciiCase.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

namespace
{

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The longest the loop sleeps before it looks at the jobs' stop flags again.
constexpr Ms kPollSlice{50};
// How soon a host that another service holds is asked for again.
constexpr Ms kSharedRetry{10};

struct CurlMultiDeleter {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};

// A job on its way: waiting in its host's queue, for its back-off, or in flight.
struct Pending {
    FetchJob job;
    std::string host;
    // Counts sends, including the first, compared against the job's retries.
    int tries = 0;
    // The time of each send; SlowDown uses the last one to tell whether an answer belongs to a
    // burst already dealt with.
    std::vector<Clock::time_point> sentAt;
    int retryAfterSeconds = -1;
    // The earliest time a retry waiting in m_waiting may go back to its host's queue.
    Clock::time_point notBefore{};
};

struct Host {
    std::string key;
    std::deque<Pending> ready;
    int inFlight = 0;
    int fullLimit = 1;
    // The present cap on parallel requests: halved by slow-downs and raised back toward fullLimit
    // by plain answers.
    int limit = 1;
    int delayMs = 0;
    // No request starts on this host before this time, whether because of the per-request delay, a
    // slow-down or shared gates.
    Clock::time_point nextStart{};
    // The last slow-down: answers to requests sent before it were part of the
    // same burst and do not halve the limit once more.
    Clock::time_point slowedAt{};
    int answersSinceChange = 0;
    // The status of the last slow-down answer; 0 means the host is not slowed.
    long status = 0;
    int retryAfterSeconds = -1;
};

struct Running {
    Pending pending;
    Host *host = nullptr;
    std::unique_ptr<HttpTransfer> transfer;
};

bool Cancelled(const FetchJob &job) { return job.cancel != nullptr && job.cancel->load(); }

// Only a transfer that got a response counts: a 503 whose transfer failed in some other way does
// not slow the host.
bool AsksToSlowDown(const HttpResult &result) { return result.ok() && (result.status == 429 || result.status == 503); }

} // namespace

std::string HostKeyOf(const std::string &url)
{
    CurlUrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {};
    char *port = nullptr;
    std::string portText;
    if (curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) {
        portText = port;
        curl_free(port);
    }
    return AsciiLower(CurlUrlPart(parsed.get(), CURLUPART_SCHEME)) + "://" +
           AsciiLower(CurlUrlPart(parsed.get(), CURLUPART_HOST)) + ":" + portText;
}

bool IsPassingFailure(const HttpResult &result)
{
    // Failures worth another try are 429 and any 5xx status, plus failures to set up, resolve,
    // connect, send or receive. Other statuses, and failures such as a bad address, a body that is
    // too large, an abort or refused redirects, are final.
    switch (result.failure) {
    case HttpFailure::None:
        return result.status == 429 || result.status >= 500;
    case HttpFailure::Setup:
    case HttpFailure::Resolve:
    case HttpFailure::Connect:
    case HttpFailure::Send:
    case HttpFailure::NoResponse:
    case HttpFailure::Receive:
        return true;
    default:
        return false;
    }
}

int RetryAfterSeconds(const std::string &rawHeaders)
{
    std::size_t at = 0;
    while (at < rawHeaders.size()) {
        const std::size_t end = rawHeaders.find("\r\n", at);
        const std::string line = rawHeaders.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? rawHeaders.size() : end + 2;
        const std::size_t colon = line.find(':');
        // "retry-after" has 11 characters, so a colon anywhere else rules the line out before it
        // is lowered.
        if (colon != 11 || AsciiLower(line.substr(0, colon)) != "retry-after")
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return value.size() > 6 ? 999999 : std::stoi(value);
        // Anything else is read as an HTTP date: one curl_getdate cannot read gives -1, and a date
        // already past gives 0.
        const time_t when = curl_getdate(value.c_str(), nullptr);
        if (when < 0)
            return -1;
        const time_t now = std::time(nullptr);
        return when <= now ? 0 : static_cast<int>(std::min<time_t>(when - now, 999999));
    }
    return -1;
}

class FetchService::Loop
{
  public:
    Loop(Options options, Callbacks callbacks)
        : m_options(options), m_callbacks(std::move(callbacks)), m_random(std::random_device{}()),
          m_multi(curl_multi_init())
    {
        // Clamped so that at least one connection runs in all, at least one runs per host, and the
        // delay is never negative.
        m_options.maxConnections = std::max(1, m_options.maxConnections);
        m_options.hostLimits.parallel = std::max(1, m_options.hostLimits.parallel);
        m_options.hostLimits.delayMs = std::max(0, m_options.hostLimits.delayMs);
        if (m_multi) {
            // Idle connections kept for reuse: one per transfer slot.
            curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(m_options.maxConnections));
            curl_multi_setopt(m_multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                              static_cast<long>(m_options.hostLimits.parallel));
        }
        m_thread = std::thread([this] { Run(); });
    }

    ~Loop()
    {
        {
            std::lock_guard lock(m_mutex);
            // m_closing, set under the lock, makes TakeIncoming and WaitWithoutEngine stop. m_stop
            // ends Run's loop and makes every in-flight progress check abort. join waits until Run
            // has dropped its transfers, before the members go away.
            m_closing = true;
        }
        m_stop = true;
        Wake();
        m_thread.join();
    }

    void Submit(std::vector<FetchJob> jobs)
    {
        {
            std::lock_guard lock(m_mutex);
            for (FetchJob &job : jobs)
                m_incoming.push_back(std::move(job));
        }
        Wake();
    }

    void CancelAll()
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelAll = true;
        }
        Wake();
    }

  private:
    void Wake()
    {
        // notify_all wakes WaitWithoutEngine, and curl_multi_wakeup breaks out of curl_multi_poll.
        m_idle.notify_all();
        if (m_multi)
            curl_multi_wakeup(m_multi.get());
    }

    void Run()
    {
        while (!m_stop.load()) {
            // False means the service is closing, so no new work is sorted.
            if (!TakeIncoming())
                break;
            DropCancelled();
            StartDue();
            if (!m_multi) {
                // Without a transfer engine nothing can start: every job ends at once.
                WaitWithoutEngine();
                continue;
            }
            int active = 0;
            curl_multi_perform(m_multi.get(), &active);
            int left = 0;
            // Every finished message is drained. extract takes the Running out of the map, so
            // Ended works on it alone and the transfer is freed when the node leaves scope.
            while (CURLMsg *message = curl_multi_info_read(m_multi.get(), &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL *easy = message->easy_handle;
                const CURLcode code = message->data.result;
                curl_multi_remove_handle(m_multi.get(), easy);
                auto node = m_running.extract(easy);
                if (!node.empty())
                    Ended(node.mapped(), code);
            }
            // Starts again to fill the slots just freed and send retries that Ended put back at a
            // queue's front, before the loop sleeps.
            StartDue();
            // Sleeps until socket activity, a Wake, or NextWake's deadline, which is at most 50 ms
            // away.
            curl_multi_poll(m_multi.get(), nullptr, 0, static_cast<int>(NextWake().count()), nullptr);
        }
        // The service goes away: what is in flight is dropped, and so is
        // its hold on the hosts it shares.
        for (auto &[easy, running] : m_running) {
            curl_multi_remove_handle(m_multi.get(), easy);
            EndedShared(*running.host);
        }
        m_running.clear();
    }

    void WaitWithoutEngine()
    {
        std::unique_lock lock(m_mutex);
        // Returns early on closing, a cancel-all or new jobs; otherwise it returns after 50 ms and
        // Run loops again.
        m_idle.wait_for(lock, kPollSlice, [this] { return m_closing || m_cancelAll || !m_incoming.empty(); });
    }

    // New jobs into their hosts' queues; false when the service closes.
    bool TakeIncoming()
    {
        std::vector<FetchJob> incoming;
        bool cancelAll = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_closing)
                return false;
            // The swap takes the whole batch and leaves m_incoming empty, so Submit can keep
            // adding while this batch is sorted outside the lock.
            incoming.swap(m_incoming);
            cancelAll = m_cancelAll;
            // The flag is cleared, so one CancelAll ends only the work present now. Jobs in this
            // same batch are queued before EndEverything runs, so they end too.
            m_cancelAll = false;
        }
        for (FetchJob &job : incoming) {
            Pending pending;
            pending.host = HostKeyOf(job.request.url);
            pending.job = std::move(job);
            if (pending.host.empty() || !m_multi) {
                // Refused before any connection: the transfer says why.
                HttpTransfer refused(pending.job.request);
                HttpResult result = std::move(refused.result());
                // If the transfer reported no failure, a Setup failure is set so the job never
                // ends as a success.
                if (result.ok()) {
                    result.failure = HttpFailure::Setup;
                    result.curlMessage = "the transfer engine could not start";
                }
                Finish(pending, std::move(result), false);
                continue;
            }
            HostOf(pending.host).ready.push_back(std::move(pending));
        }
        if (cancelAll)
            EndEverything();
        return true;
    }

    Host &HostOf(const std::string &key)
    {
        auto found = m_hosts.find(key);
        if (found == m_hosts.end()) {
            // unique_ptr keeps each Host at a fixed address across rehashing, since m_order and
            // Running keep raw pointers to it.
            found = m_hosts.emplace(key, std::make_unique<Host>()).first;
            Host &host = *found->second;
            host.key = key;
            // A new host starts at the full configured limit and delay.
            host.fullLimit = host.limit = m_options.hostLimits.parallel;
            host.delayMs = m_options.hostLimits.delayMs;
            m_order.push_back(&host);
        }
        return *found->second;
    }

    void EndEverything()
    {
        // Each in-flight transfer counts down its host and the total, releases the shared gate,
        // and ends as cancelled. Then the waiting retries and every queued job end the same way.
        for (auto &[easy, running] : m_running) {
            curl_multi_remove_handle(m_multi.get(), easy);
            --running.host->inFlight;
            --m_inFlight;
            EndedShared(*running.host);
            Finish(running.pending, {}, true);
        }
        m_running.clear();
        for (Pending &pending : m_waiting)
            Finish(pending, {}, true);
        m_waiting.clear();
        for (Host *host : m_order) {
            for (Pending &pending : host->ready)
                Finish(pending, {}, true);
            host->ready.clear();
        }
    }

    // Jobs not in flight whose flag is set end now; those in flight end
    // through their transfer's progress check.
    void DropCancelled()
    {
        const Clock::time_point now = Clock::now();
        // Scans at most once per 50 ms; StartDue also checks each job's flag just before it
        // starts.
        if (now < m_nextCancelScan)
            return;
        m_nextCancelScan = now + kPollSlice;
        auto drop = [this](auto &queue) {
            for (auto it = queue.begin(); it != queue.end();) {
                if (Cancelled(it->job)) {
                    Finish(*it, {}, true);
                    it = queue.erase(it);
                } else {
                    ++it;
                }
            }
        };
        drop(m_waiting);
        for (Host *host : m_order)
            drop(host->ready);
    }

    void StartDue()
    {
        const Clock::time_point now = Clock::now();
        // Tries whose back-off is over go first, ahead of jobs not yet tried.
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if (it->notBefore <= now) {
                // push_front puts a retry ahead of jobs not yet tried; several retries due
                // together end up in reverse order of m_waiting.
                HostOf(it->host).ready.push_front(std::move(*it));
                it = m_waiting.erase(it);
            } else {
                ++it;
            }
        }
        // Hosts take turns, so that a long queue on one host cannot keep the
        // others waiting for a free connection.
        const std::size_t hosts = m_order.size();
        // m_nextHost moves on by one at each call, so another host gets the first pick. With hosts
        // A, B and C and one free slot, calls start from A, then B, then C.
        for (std::size_t turn = 0; turn < hosts && m_inFlight < m_options.maxConnections; ++turn) {
            Host &host = *m_order[(m_nextHost + turn) % hosts];
            while (m_inFlight < m_options.maxConnections && host.inFlight < host.limit && !host.ready.empty() &&
                   host.nextStart <= now) {
                if (Cancelled(host.ready.front().job)) {
                    Finish(host.ready.front(), {}, true);
                    host.ready.pop_front();
                    continue;
                }
                // Another service holds the host for now: asked again when
                // its delay is over, or shortly (nothing says when its
                // requests end).
                if (m_options.sharedGates &&
                    !m_options.sharedGates->TryStart(host.key, host.limit, host.delayMs, now)) {
                    // The host is asked again no sooner than 10 ms from now, or later if the gates
                    // say so. break leaves this host, and the next one gets its turn.
                    host.nextStart = std::max(now + kSharedRetry, m_options.sharedGates->NextStart(host.key));
                    break;
                }
                Pending pending = std::move(host.ready.front());
                host.ready.pop_front();
                // The delay runs from each start: with a delay of 500 ms and a limit of 2, a
                // second request waits 500 ms even when a slot is free.
                if (host.delayMs > 0)
                    host.nextStart = now + Ms(host.delayMs);
                Start(host, std::move(pending), now);
            }
        }
        if (hosts > 0)
            m_nextHost = (m_nextHost + 1) % hosts;
    }

    void Start(Host &host, Pending pending, Clock::time_point now)
    {
        ++pending.tries;
        pending.sentAt.push_back(now);
        HttpRequest request = pending.job.request;
        const CancelFlag cancel = pending.job.cancel;
        std::function<bool()> callerCheck = std::move(request.onProgress);
        // Wraps the caller's progress check, so the transfer aborts when the service stops, when
        // the job's cancel flag is set, or when the caller's own check returns false.
        request.onProgress = [cancel, callerCheck, stop = &m_stop] {
            if (stop->load() || (cancel != nullptr && cancel->load()))
                return false;
            return !callerCheck || callerCheck();
        };
        auto transfer = std::make_unique<HttpTransfer>(std::move(request));
        auto *easy = static_cast<CURL *>(transfer->EasyHandle());
        // If the transfer cannot be added, the shared gate taken in StartDue is released and the
        // job ends with the transfer's result, with no retry.
        if (easy == nullptr || curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK) {
            if (easy != nullptr)
                transfer->Finish(CURLE_FAILED_INIT);
            EndedShared(host);
            Finish(pending, std::move(transfer->result()), false);
            return;
        }
        ++host.inFlight;
        ++m_inFlight;
        // Keyed by the easy handle, so completion messages in Run find their job again.
        m_running.emplace(easy, Running{std::move(pending), &host, std::move(transfer)});
    }

    void EndedShared(const Host &host)
    {
        if (m_options.sharedGates)
            m_options.sharedGates->Ended(host.key);
    }

    void Ended(Running &running, CURLcode code)
    {
        Host &host = *running.host;
        --host.inFlight;
        --m_inFlight;
        EndedShared(host);
        running.transfer->Finish(code);
        Pending &pending = running.pending;
        HttpResult &result = running.transfer->result();
        // An abort by the progress check, or a flag set while the job was in flight, ends it as
        // cancelled, with no retry.
        if (result.failure == HttpFailure::Aborted || Cancelled(pending.job)) {
            Finish(pending, std::move(result), true);
            return;
        }
        const HttpRequest &asked = pending.job.request;
        // An empty method counts as GET; only GET and HEAD are sent again for an unknown coding.
        const bool repeatable = asked.method.empty() || asked.method == "GET" || asked.method == "HEAD";
        if (result.unknownContentCoding && pending.job.request.decodeContent && repeatable) {
            // A coding nobody can decode: asked again at once, the body is
            // taken as it comes, as a browser shows it. No failure's retry.
            pending.job.request.decodeContent = false;
            // The resend does not count as a try, and it goes to the front of the queue with no
            // back-off.
            --pending.tries;
            host.ready.push_front(std::move(pending));
            return;
        }

        const Clock::time_point now = Clock::now();
        const bool slowDown = AsksToSlowDown(result);
        int waitMs = -1;
        if (slowDown) {
            // Retry-After is honoured up to maxRetryAfterSeconds: 120 with a cap of 60 gives 60000
            // ms.
            pending.retryAfterSeconds = RetryAfterSeconds(result.rawHeaders);
            if (pending.retryAfterSeconds >= 0)
                waitMs = std::min(pending.retryAfterSeconds, m_options.maxRetryAfterSeconds) * 1000;
        } else if (result.ok()) {
            // Only answers other than 429 and 503 count toward the host's recovery.
            Answered(host);
        }
        // tries includes the first send, so with retries = 2 there are three sends at most: after
        // the third, tries = 3 is more than 2.
        const bool again = IsPassingFailure(result) && pending.tries <= pending.job.retries;
        if (waitMs < 0 && (again || slowDown)) {
            const double jitter = std::uniform_real_distribution<double>(0.5, 1.5)(m_random);
            // Exponential back-off: with retryBaseMs = 500, the wait after the third try is 500 ×
            // 2² = 2000 ms, scaled by jitter to between 1000 and 3000 ms.
            waitMs = static_cast<int>(m_options.retryBaseMs * std::ldexp(1.0, pending.tries - 1) * jitter);
        }
        // The slow-down applies even when this job is not tried again, so the host's other jobs
        // wait too.
        if (slowDown)
            SlowDown(host, pending, result.status, now, waitMs);
        if (!again) {
            Finish(pending, std::move(result), false);
            return;
        }
        // The retry waits in m_waiting until notBefore; then StartDue puts it at the front of its
        // host's queue.
        pending.notBefore = now + Ms(waitMs);
        m_waiting.push_back(std::move(pending));
    }

    // The host asked to be spared: nothing new before the wait is over, and
    // half as many at once (once per burst of such answers).
    void SlowDown(Host &host, const Pending &pending, long status, Clock::time_point now, int waitMs)
    {
        // nextStart is never moved earlier.
        host.nextStart = std::max(host.nextStart, now + Ms(waitMs));
        // Only an answer to a request sent after the last halving halves again. At limit 8, four
        // requests that all answer 429 halve the limit once, to 4, because the other three were
        // sent before slowedAt.
        if (pending.sentAt.back() >= host.slowedAt) {
            host.limit = std::max(1, host.limit / 2);
            host.slowedAt = now;
        }
        host.answersSinceChange = 0;
        host.status = status;
        host.retryAfterSeconds = pending.retryAfterSeconds;
        ReportPace(host, now);
    }

    // A plain answer: a slowed host earns one more request at once for each
    // round of answers at its present limit, and is whole again at the
    // limit it was set to.
    void Answered(Host &host)
    {
        // A host that is not slowed has nothing to recover.
        if (host.status == 0)
            return;
        if (host.limit < host.fullLimit) {
            // The limit grows by one for each round of answers at its present size: at limit 2,
            // two plain answers raise it to 3, then three more raise it to 4.
            if (++host.answersSinceChange < host.limit)
                return;
            host.answersSinceChange = 0;
            ++host.limit;
        }
        // Back at fullLimit, the slow-down record is cleared, and the pace report shows the host
        // whole again.
        if (host.limit >= host.fullLimit) {
            host.status = 0;
            host.retryAfterSeconds = -1;
        }
        ReportPace(host, Clock::now());
    }

    void ReportPace(const Host &host, Clock::time_point now)
    {
        if (!m_callbacks.paceChanged)
            return;
        HostPace pace;
        pace.host = host.key;
        pace.limit = host.limit;
        pace.fullLimit = host.fullLimit;
        pace.status = host.status;
        pace.retryAfterSeconds = host.retryAfterSeconds;
        // The wait is clipped to zero when nextStart has already passed.
        pace.waitMs = static_cast<int>(std::max<Ms::rep>(0, std::chrono::duration_cast<Ms>(host.nextStart - now).count()));
        pace.at = now;
        m_callbacks.paceChanged(pace);
    }

    void Finish(Pending &pending, HttpResult result, bool cancelled)
    {
        if (!m_callbacks.done)
            return;
        FetchOutcome outcome;
        outcome.id = pending.job.id;
        outcome.result = std::move(result);
        // The host and send times are moved out, so each caller drops or erases the Pending right
        // after Finish.
        outcome.host = std::move(pending.host);
        outcome.tries = pending.tries;
        outcome.sentAt = std::move(pending.sentAt);
        outcome.retryAfterSeconds = pending.retryAfterSeconds;
        outcome.cancelled = cancelled;
        // A cancelled job is marked Aborted even when it carries a default, empty result.
        if (cancelled)
            outcome.result.failure = HttpFailure::Aborted;
        m_callbacks.done(std::move(outcome));
    }

    Ms NextWake() const
    {
        const Clock::time_point now = Clock::now();
        // The earliest of 50 ms from now, any retry's notBefore and, when a connection is free,
        // the nextStart of each host with queued jobs and room. It gives 0 when something is
        // already due.
        Clock::time_point wake = now + kPollSlice;
        for (const Pending &pending : m_waiting)
            wake = std::min(wake, pending.notBefore);
        // A host at its limit waits for one of its transfers to end, and poll wakes on that
        // through socket activity.
        if (m_inFlight < m_options.maxConnections) {
            for (const Host *host : m_order) {
                if (!host->ready.empty() && host->inFlight < host->limit)
                    wake = std::min(wake, host->nextStart);
            }
        }
        return std::max(Ms(0), std::chrono::duration_cast<Ms>(wake - now));
    }

    Options m_options;
    Callbacks m_callbacks;
    std::mt19937 m_random;
    std::unique_ptr<CURLM, CurlMultiDeleter> m_multi;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<FetchJob> m_incoming;
    bool m_cancelAll = false;
    bool m_closing = false;
    std::atomic<bool> m_stop{false};

    // Touched by the loop's thread only.
    std::unordered_map<std::string, std::unique_ptr<Host>> m_hosts;
    std::vector<Host *> m_order; // in the order they were first asked
    std::size_t m_nextHost = 0;
    std::vector<Pending> m_waiting; // tries again, each after its back-off
    // Each easy handle here stays added to m_multi until Run, EndEverything or the shutdown
    // removes it.
    std::unordered_map<CURL *, Running> m_running;
    int m_inFlight = 0;
    Clock::time_point m_nextCancelScan{};

    std::thread m_thread; // last: starts when everything else is ready
};

FetchService::FetchService(Options options, Callbacks callbacks)
    : m_loop(std::make_unique<Loop>(options, std::move(callbacks)))
{
}

FetchService::~FetchService() = default;

void FetchService::Submit(FetchJob job)
{
    std::vector<FetchJob> jobs;
    jobs.push_back(std::move(job));
    m_loop->Submit(std::move(jobs));
}

void FetchService::Submit(std::vector<FetchJob> jobs) { m_loop->Submit(std::move(jobs)); }

void FetchService::CancelAll() { m_loop->CancelAll(); }
