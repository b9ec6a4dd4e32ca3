#include "MultiSourceSearch.h"

#include "novel/AddressCompletion.h"

#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "sources/QuoteToken.h"
#include "sources/SourceStore.h"
#include "text/CodePage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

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

// The steps of one source's search; never throws.
void SearchOne(NovelFetcher &fetcher, std::string_view keyword, SourceSearchResult &result)
{
    const SearchSource &s = result.source;
    try {
        result.address = BuildSearchAddress(s.source.searchAddress, keyword, s.choices.keywordForm);
        const std::string page =
            fetcher.FetchPage(result.address, s.choices.fetchMode, s.choices.transcoding, &result.report);
        const SearchVerdict verdict = JudgeSearchPage(page);
        if (verdict == SearchVerdict::EmptyPage) {
            if (!result.report.ok())
                Fail(result, SourceSearchStatus::Failed, FetchErrorTextZh(result.report),
                     FetchErrorTextEn(result.report));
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
        for (const std::string &cover : MakeCoverAddresses(page, s.source.workPicture))
            result.covers.push_back(CompleteAddress(cover, base));
        result.status = SourceSearchStatus::Rows;
    } catch (const std::exception &error) {
        Fail(result, SourceSearchStatus::Failed, std::string("内部错误：") + error.what(),
             std::string("internal error: ") + error.what());
    }
}

struct Slot {
    std::thread thread;
    std::atomic<bool> stop{false};
    Clock::time_point deadline;
    bool started = false;
    bool reported = false; // the caller has its result (or its time-out)
    bool finished = false; // its thread has handed back its result
};

// What the sources' threads hand to the waiting thread.
struct Mailbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<SourceSearchResult> results;
};

} // namespace

std::vector<SourceSearchResult> MultiSourceSearch::Run(const std::vector<SearchSource> &sources,
                                                       std::string_view keyword, const Options &options,
                                                       const OnResult &onResult)
{
    const size_t count = sources.size();
    std::vector<SourceSearchResult> results(count);
    std::vector<Slot> slots(count);
    Mailbox mailbox;
    const std::string keywordCopy(keyword);
    const auto timeout = std::chrono::seconds(std::max(1, options.timeoutSeconds));
    const size_t parallel = static_cast<size_t>(std::max(1, options.parallel));

    for (size_t i = 0; i < count; ++i) {
        results[i].index = i;
        results[i].source = sources[i];
    }
    auto report = [&](size_t i) {
        slots[i].reported = true;
        if (onResult)
            onResult(results[i]);
    };
    auto start = [&](size_t i) {
        Slot &slot = slots[i];
        slot.started = true;
        slot.deadline = Clock::now() + timeout;
        SourceSearchResult work = results[i];
        slot.thread = std::thread([&mailbox, &slot, &options, &keywordCopy, work = std::move(work)]() mutable {
            std::unique_ptr<NovelFetcher> fetcher =
                options.fetchers ? options.fetchers() : std::make_unique<NovelFetcher>();
            if (fetcher) {
                fetcher->SetCancelFlag(&slot.stop);
                SearchOne(*fetcher, keywordCopy, work);
            } else {
                Fail(work, SourceSearchStatus::Failed, "无法开始", "could not start");
            }
            const std::lock_guard lock(mailbox.mutex);
            mailbox.results.push_back(std::move(work));
            mailbox.arrived.notify_one();
        });
    };

    size_t next = 0;     // the next source to start
    size_t reported = 0; // sources the caller has heard of
    size_t busy = 0;     // started, not timed out, not finished
    while (reported < count) {
        const bool cancelled = options.cancel != nullptr && options.cancel->load();
        while (!cancelled && busy < parallel && next < count) {
            start(next++);
            ++busy;
        }
        if (cancelled) {
            for (size_t i = 0; i < count; ++i) {
                if (slots[i].reported)
                    continue;
                slots[i].stop = true;
                Fail(results[i], SourceSearchStatus::Cancelled, "已取消", "cancelled");
                report(i);
                ++reported;
            }
            next = count;
            break;
        }

        std::optional<Clock::time_point> soonest;
        for (size_t i = 0; i < count; ++i) {
            if (slots[i].started && !slots[i].reported && (!soonest || slots[i].deadline < *soonest))
                soonest = slots[i].deadline;
        }
        std::deque<SourceSearchResult> arrived;
        {
            std::unique_lock lock(mailbox.mutex);
            const Clock::time_point wake = std::min(soonest.value_or(Clock::now() + kCancelPoll),
                                                    Clock::now() + kCancelPoll);
            mailbox.arrived.wait_until(lock, wake, [&mailbox] { return !mailbox.results.empty(); });
            arrived.swap(mailbox.results);
        }
        for (SourceSearchResult &result : arrived) {
            const size_t i = result.index;
            slots[i].finished = true;
            if (slots[i].reported)
                continue; // its time was up; the late answer is dropped
            --busy;
            results[i] = std::move(result);
            report(i);
            ++reported;
        }
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < count; ++i) {
            Slot &slot = slots[i];
            if (!slot.started || slot.reported || now < slot.deadline)
                continue;
            slot.stop = true;
            --busy; // a fetch that ignores the stop must not hold up the rest
            const std::string seconds = std::to_string(timeout.count());
            Fail(results[i], SourceSearchStatus::TimedOut, "超时（" + seconds + " 秒）",
                 "timed out after " + seconds + " s");
            report(i);
            ++reported;
        }
    }
    for (Slot &slot : slots) {
        if (slot.thread.joinable())
            slot.thread.join();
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
