#include "MultiSourceSearch.h"

#include "fetch/FetchService.h"
#include "fetch/PageFetcher.h"
#include "novel/SiteRequests.h"
#include "novel/AddressCompletion.h"
#include "novel/NovelWorkflow.h"
#include "sources/QuoteToken.h"
#include "sources/SourceStore.h"
#include "text/CodePage.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Connections open at once over all sources. A silent site holds its
// connection for the whole time limit, so with a browser's cap of 64 per
// page a thousand sources wait for connections more than for sites; 256 is
// a browser's cap over all its pages, and lets the sources that answer go
// by while the silent ones run out their time.
constexpr int kConnections = 256;

// How often the waiting thread looks at the caller's stop flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

void Fail(SourceSearchResult &result, SourceSearchStatus status, std::string zh, std::string en)
{
    result.status = status;
    result.rows.clear();
    result.covers.clear();
    result.reasonZh = std::move(zh);
    result.reasonEn = std::move(en);
}

// A page that did not come: why, in the search's own words where its own
// time limit ended it.
void FailFetch(SourceSearchResult &result, int timeoutSeconds)
{
    const FetchReport &report = result.report;
    if (report.error == FetchError::Cancelled) {
        Fail(result, SourceSearchStatus::Cancelled, "已取消", "cancelled");
    } else if (report.error == FetchError::TimedOut) {
        if (report.timeLimit == TimeLimit::Overall && report.timeoutSeconds == timeoutSeconds) {
            const std::string seconds = std::to_string(timeoutSeconds);
            Fail(result, SourceSearchStatus::TimedOut, "超时（" + seconds + " 秒）", "timed out after " + seconds + " s");
        } else {
            Fail(result, SourceSearchStatus::TimedOut, FetchErrorTextZh(report), FetchErrorTextEn(report));
        }
    } else {
        Fail(result, SourceSearchStatus::Failed, FetchErrorTextZh(report), FetchErrorTextEn(report));
    }
}

// The steps of one source's search after its page has come; never throws.
void ReadPage(const std::string &page, int timeoutSeconds, SourceSearchResult &result)
{
    const SearchSource &s = result.source;
    try {
        const SearchVerdict verdict = JudgeSearchPage(page);
        if (verdict == SearchVerdict::EmptyPage) {
            if (!result.report.ok())
                FailFetch(result, timeoutSeconds);
            else
                Fail(result, SourceSearchStatus::Failed, GbkToUtf8(SearchVerdictMessage(verdict)),
                     "the page was empty (check the fetch mode and transcoding)");
            return;
        }
        if (verdict != SearchVerdict::Ok) {
            Fail(result, SourceSearchStatus::NothingFound, GbkToUtf8(SearchVerdictMessage(verdict)),
                 "the site found nothing");
            return;
        }
        const std::string base = PageLinkBase(page, result.report, result.address);
        result.rows = MakeResultRows(page, s.source.searchList);
        ResolveRowAddresses(result.rows, base);
        // A site's own error page (an HTTP 404 with a body) that lists
        // nothing failed because of its status, not because nothing matched.
        if (result.rows.empty() && !result.report.ok()) {
            Fail(result, SourceSearchStatus::Failed, FetchErrorTextZh(result.report), FetchErrorTextEn(result.report));
            return;
        }
        for (const std::string &cover : MakeCoverAddresses(page, s.source.workPicture))
            result.covers.push_back(CompleteAddress(cover, base));
        result.status = SourceSearchStatus::Rows;
    } catch (const std::exception &error) {
        Fail(result, SourceSearchStatus::Failed, std::string("内部错误：") + error.what(),
             std::string("internal error: ") + error.what());
    }
}

// Where the fetch loop leaves the pages for the waiting thread.
class Mailbox {
public:
    void Push(FetchOutcome outcome)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_outcomes.push_back(std::move(outcome));
        }
        m_arrived.notify_one();
    }
    std::deque<FetchOutcome> Take()
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, kCancelPoll, [this] { return !m_outcomes.empty(); });
        std::deque<FetchOutcome> taken;
        taken.swap(m_outcomes);
        return taken;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<FetchOutcome> m_outcomes;
};

} // namespace

std::vector<SourceSearchResult> MultiSourceSearch::Run(const std::vector<SearchSource> &sources,
                                                       std::string_view keyword, const Options &options,
                                                       const OnResult &onResult)
{
    const size_t count = sources.size();
    std::vector<SourceSearchResult> results(count);
    std::vector<std::optional<PageFetcher::Prepared>> prepared(count);
    const int timeoutSeconds = std::max(1, options.timeoutSeconds);
    size_t reported = 0;
    auto report = [&](size_t i) {
        ++reported;
        if (onResult)
            onResult(results[i]);
    };

    Mailbox mailbox;
    FetchServiceOptions serviceOptions;
    serviceOptions.maxConnections = kConnections;
    FetchService service(serviceOptions, {.done = [&mailbox](FetchOutcome outcome) { mailbox.Push(std::move(outcome)); },
                              .paceChanged = {}});
    std::vector<FetchJob> jobs;
    for (size_t i = 0; i < count; ++i) {
        SourceSearchResult &result = results[i];
        result.index = i;
        result.source = sources[i];
        try {
            result.address = BuildSearchAddress(result.source.source.searchAddress, keyword,
                                                result.source.choices.keywordForm,
                                                result.source.source.extras.searchBody);
        } catch (const std::exception &error) {
            Fail(result, SourceSearchStatus::Failed, std::string("内部错误：") + error.what(),
                 std::string("internal error: ") + error.what());
            report(i);
            continue;
        }
        // Each source with its own headers, cookies, proxy and POST search.
        const SourceExtras &extras = result.source.source.extras;
        PageFetcher fetcher(result.source.choices.fetchMode, nullptr,
                            SiteRequestFor(result.source.source, options.programFolder));
        if (!extras.searchBody.empty())
            fetcher.SetPostBody(BuildSearchBody(extras.searchBody, keyword, result.source.choices.keywordForm),
                                extras.searchContentType);
        prepared[i] = fetcher.Prepare(result.address);
        // The source's own limit, from when its request starts: a source
        // that waited for a free connection loses none of its time.
        HttpRequest &request = prepared[i]->request;
        request.totalTimeoutMs = timeoutSeconds * 1000;
        request.timeoutMs = std::min(request.timeoutMs, request.totalTimeoutMs);
        FetchJob job;
        job.id = i;
        job.request = request;
        job.cancel = options.cancel;
        jobs.push_back(std::move(job));
    }
    service.Submit(std::move(jobs));

    while (reported < count) {
        for (FetchOutcome &outcome : mailbox.Take()) {
            const size_t i = static_cast<size_t>(outcome.id);
            SourceSearchResult &result = results[i];
            if (outcome.cancelled) {
                Fail(result, SourceSearchStatus::Cancelled, "已取消", "cancelled");
            } else {
                const double seconds =
                    outcome.sentAt.empty() ? 0 : std::chrono::duration<double>(Clock::now() - outcome.sentAt.back()).count();
                const std::string page = PageFetcher(result.source.choices.fetchMode)
                                             .Complete(*prepared[i], outcome.result, seconds,
                                                       result.source.choices.transcoding, &result.report);
                ReadPage(page, timeoutSeconds, result);
            }
            prepared[i].reset();
            report(i);
        }
    }
    return results;
}

std::vector<SearchSource> SearchSourcesFromStore(const SourceStore &store, const std::vector<std::string> &ids)
{
    std::vector<SearchSource> sources;
    for (const SourceRecord &row : store.ListAll()) {
        if (!ids.empty() && std::find(ids.begin(), ids.end(), row.id) == ids.end())
            continue;
        SearchSource source{row.id, UnescapeExpressions(row.source), {}};
        if (const std::optional<SourceChoices> stored = store.ReadChoices(row.id))
            source.choices = ToFetchChoices(*stored);
        sources.push_back(std::move(source));
    }
    return sources;
}

SearchScope SearchScopeFromStore(const SourceStore &store)
{
    SearchScope scope;
    const std::vector<std::string> picks = store.ReadPicks();
    scope.picked = !picks.empty();
    scope.sources = SearchSourcesFromStore(store, picks);
    return scope;
}
