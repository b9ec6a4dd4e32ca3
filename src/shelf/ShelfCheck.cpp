/*
 * Checks shelf works for new chapters by sending all their page fetches through one FetchService.
 * Each work starts at its kept contents address, or at its work page when none is kept. CheckRun
 * tracks each work in a WorkRun, submits further pages as outcomes arrive, and ends each work
 * once, with a CheckResult handed to the done callback. Job ids encode the work index and the
 * stage, so an outcome finds its work without a lookup table. The calling thread blocks in Go
 * until every work has ended or the cancel flag is set.
 */
#include "ShelfCheck.h"

#include "fetch/FetchReport.h"
#include "fetch/HostGates.h"
#include "fetch/PageFetcher.h"
#include "novel/NextPages.h"
#include "novel/NovelWorkflow.h"
#include "novel/SiteRequests.h"
#include "novel/TextCleaning.h"
#include "novel/WorkDetails.h"
#include "shelf/ShelfScan.h"
#include "text/CodePage.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

using Ms = std::chrono::milliseconds;

// The longest the run waits before it looks at the stop flag again.
constexpr Ms kPollSlice{50};

// The stage takes only the id's lowest bit, which JobId and Arrived both rely on.
enum class Stage : std::uint64_t { WorkPage = 0, Contents = 1 };

// A job's id carries its work and its stage.
std::uint64_t JobId(std::size_t work, Stage stage) { return (static_cast<std::uint64_t>(work) << 1) | static_cast<std::uint64_t>(stage); }

// Carries outcomes from the fetch service's done callback to the checking loop; Take waits up to
// the given time for at least one outcome, then hands over everything queued, which is nothing
// after a timeout.
class Inbox {
public:
    void Push(FetchOutcome outcome)
    {
        {
            std::lock_guard lock(m_mutex);
            m_outcomes.push_back(std::move(outcome));
        }
        // Notifying after the lock is released spares the woken thread from blocking on the mutex
        // straight away.
        m_arrived.notify_one();
    }
    std::deque<FetchOutcome> Take(Ms wait)
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, wait, [this] { return !m_outcomes.empty(); });
        std::deque<FetchOutcome> outcomes;
        // Swapping empties the queue in one step; outcomes pushed after this wait for the next
        // Take.
        outcomes.swap(m_outcomes);
        return outcomes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<FetchOutcome> m_outcomes;
};

// The result of a work that ended without a comparison: its id, its state, both messages, and
// whether its source changed.
CheckResult Failure(const CheckWork &work, CheckState state, std::string zh, std::string en)
{
    CheckResult result;
    result.id = work.id;
    result.state = state;
    result.messageZh = std::move(zh);
    result.messageEn = std::move(en);
    result.sourceChanged = work.sourceChanged;
    return result;
}

// One work on its way through the check.
struct WorkRun {
    // Set when the work page is requested, so a contents failure sends the check back to the work
    // page at most once.
    bool workPageTried = false;
    // Set by End; later outcomes for this work are dropped, and the final sweep in Go skips it.
    bool ended = false;
    PageFetcher::Prepared workPage; // the work page's request, for reading its result
    std::string contentsAddress;
    // Picked from the work page; stays empty when the work page was never fetched.
    std::string workData;
    SiteRequest site; // the source's headers, cookies and proxy
    // A contents split over pages (目录下一页): the walk, the page asked for
    // last and the rows so far.
    std::optional<NextPageTrail> trail;
    // The contents page requested last; its outcome is read against it for the report and the link
    // base.
    std::string pageAddress;
    // Rows gathered over the pages walked so far, with no address repeated.
    std::vector<ChapterRow> rows;
};

// Holds references to the caller's options, works and callback, so it lives only within
// ShelfChecker::Run; m_runs has one entry per work, at the same index.
class CheckRun {
public:
    CheckRun(const CheckOptions &options, const std::vector<CheckWork> &works,
             const std::function<void(CheckResult)> &done, CancelFlag cancel)
        : m_options(options), m_works(works), m_done(done), m_cancel(cancel), m_runs(works.size())
    {
    }

    void Go()
    {
        Inbox inbox;
        FetchService::Options options;
        options.hostLimits = m_options.hostLimits;
        // A download at the same time keeps to the same pace per host.
        options.sharedGates = &HostGates::Process();
        options.maxConnections = m_options.maxConnections;
        options.retryBaseMs = m_options.retryBaseMs;
        // The service's done callback only queues the outcome, so the run's own state is changed
        // only by this loop.
        FetchService service(options, {.done = [&inbox](FetchOutcome outcome) { inbox.Push(std::move(outcome)); },
                                       .paceChanged = {}});
        std::vector<FetchJob> jobs;
        // Works that end at once, with no source or no manifest, add no job; the others are
        // submitted in one batch.
        for (std::size_t i = 0; i < m_works.size(); ++i) {
            if (std::optional<FetchJob> job = Start(i))
                jobs.push_back(std::move(*job));
        }
        service.Submit(std::move(jobs));
        // m_left counts works started and not yet ended; Take returns at least every kPollSlice,
        // so a cancel is seen within about 50 ms even when nothing arrives.
        while (m_left > 0 && !Cancelled()) {
            for (FetchOutcome &outcome : inbox.Take(kPollSlice)) {
                if (std::optional<FetchJob> next = Arrived(outcome))
                    service.Submit(std::move(*next));
            }
        }
        // Fetches still running are cancelled, and every work not yet ended is reported as
        // cancelled, so done is called for every work.
        service.CancelAll();
        for (std::size_t i = 0; i < m_works.size(); ++i) {
            if (!m_runs[i].ended)
                End(i, Failure(m_works[i], CheckState::Cancelled, "已取消", "cancelled"));
        }
    }

private:
    // A run given no cancel flag cannot be cancelled.
    bool Cancelled() const { return m_cancel && m_cancel->load(); }

    void End(std::size_t index, CheckResult result)
    {
        m_runs[index].ended = true;
        --m_left;
        if (m_done)
            m_done(std::move(result));
    }

    // The first request of a work, or its result when it needs none.
    std::optional<FetchJob> Start(std::size_t index)
    {
        const CheckWork &work = m_works[index];
        // Counted before any early End, so the decrement there balances it.
        ++m_left;
        if (!work.source) {
            End(index, Failure(work, CheckState::SourceMissing, "书源已删除，请为这部作品另选书源（右键“更换书源…”）",
                               "its source is no longer in the source store; choose another one with "
                               "'shelf add WORK_FOLDER --source ID'"));
            return std::nullopt;
        }
        if (!ShelfChecker::HasManifest(work.folder)) {
            End(index, Failure(work, CheckState::ManifestDamaged, "作品文件夹里没有下载记录",
                               "the work folder holds no manifest"));
            return std::nullopt;
        }
        m_runs[index].contentsAddress = work.contentsAddress;
        m_runs[index].site = SiteRequestFor(*work.source, m_options.programFolder);
        // A kept contents address skips the work page, which is then fetched only if that address
        // fails or lists no rows.
        if (!work.contentsAddress.empty())
            return ContentsJob(index);
        return WorkPageJob(index);
    }

    FetchJob Job(std::size_t index, Stage stage, HttpRequest request) const
    {
        FetchJob job;
        // Work index and stage are packed into the id; see Arrived.
        job.id = JobId(index, stage);
        job.request = std::move(request);
        job.retries = m_options.retries;
        job.cancel = m_cancel;
        return job;
    }

    FetchJob WorkPageJob(std::size_t index)
    {
        WorkRun &run = m_runs[index];
        run.workPageTried = true;
        const CheckWork &work = m_works[index];
        // The prepared request stays in the run because WorkPageArrived completes the page against
        // it.
        run.workPage = PageFetcher(work.choices.fetchMode, nullptr, run.site).Prepare(work.workAddress);
        HttpRequest request = run.workPage.request;
        // The page time limit in seconds becomes the request's total time limit in milliseconds:
        // 30 s gives 30000.
        request.totalTimeoutMs = m_options.pageTimeLimitSeconds * 1000;
        return Job(index, Stage::WorkPage, std::move(request));
    }

    FetchJob ContentsJob(std::size_t index)
    {
        WorkRun &run = m_runs[index];
        // Each walk starts over at the contents address and drops the trail and rows of an earlier
        // walk, as after a return from the work page.
        run.pageAddress = run.contentsAddress;
        run.trail.reset();
        run.rows.clear();
        return ContentsPageJob(index);
    }

    FetchJob ContentsPageJob(std::size_t index)
    {
        const WorkRun &run = m_runs[index];
        DownloadSettings settings;
        settings.pageTimeLimitSeconds = m_options.pageTimeLimitSeconds;
        DownloadTuning tuning;
        tuning.stallTimeoutMs = m_options.stallTimeoutMs;
        // A contents page is requested like a chapter page, with the check's page time limit and
        // stall timeout, and then with the source's headers, cookies and proxy.
        HttpRequest request = ChapterPageRequest(run.pageAddress, settings, tuning);
        ApplySiteRequest(run.site, request);
        return Job(index, Stage::Contents, std::move(request));
    }

    // With a 目录下一页 expression: the rows of a further page join the
    // earlier ones (a row whose address came before left out), and the next
    // page is asked for while the walk goes on. Nothing when it has ended.
    std::optional<FetchJob> FollowContents(std::size_t index, const std::string &text, const FetchReport &report,
                                           std::vector<ChapterRow> &rows)
    {
        const ActiveSource &source = *m_works[index].source;
        WorkRun &run = m_runs[index];
        const std::string base = PageLinkBase(text, report, run.pageAddress);
        // The trail is made at the walk's first page, starting from the contents address and
        // bounded by the source's extras.
        if (!run.trail)
            run.trail.emplace(run.contentsAddress, std::string(), NextPageBoundsOf(source.extras));
        // A row without an address is always kept; a row whose address is already kept is dropped.
        // Kept A, B with a page listing B, C gives A, B, C.
        for (ChapterRow &row : rows) {
            const bool seen = !row.address.empty() &&
                              std::any_of(run.rows.begin(), run.rows.end(),
                                          [&row](const ChapterRow &kept) { return kept.address == row.address; });
            if (!seen)
                run.rows.push_back(std::move(row));
        }
        // The trail is told about this page before it is asked for the next one.
        run.trail->Took(text.size(), base);
        const std::string next = run.trail->Next(text, base, source.extras.contentsNextPage);
        // An empty next address or a cancel ends the walk, and rows then receives everything
        // gathered for the comparison.
        if (next.empty() || Cancelled()) {
            rows = std::move(run.rows);
            return std::nullopt;
        }
        run.pageAddress = next;
        return ContentsPageJob(index);
    }

    std::optional<FetchJob> Arrived(FetchOutcome &outcome)
    {
        // The upper bits are the work index and the lowest bit is the stage: id 7 is the contents
        // page of work 3.
        const std::size_t index = static_cast<std::size_t>(outcome.id >> 1);
        // Outcomes for an unknown or ended work, or for a cancelled fetch, are dropped.
        if (index >= m_works.size() || m_runs[index].ended || outcome.cancelled)
            return std::nullopt;
        const Stage stage = static_cast<Stage>(outcome.id & 1);
        return stage == Stage::WorkPage ? WorkPageArrived(index, outcome) : ContentsArrived(index, outcome);
    }

    std::optional<FetchJob> WorkPageArrived(std::size_t index, const FetchOutcome &outcome)
    {
        const CheckWork &work = m_works[index];
        WorkRun &run = m_runs[index];
        FetchReport report;
        // A failed fetch and an empty page both end the work; the report decides which message
        // applies.
        const std::string page = PageFetcher(work.choices.fetchMode)
                                     .Complete(run.workPage, outcome.result, 0, work.choices.transcoding, &report);
        if (page.empty()) {
            End(index, report.ok() ? Failure(work, CheckState::Failed, "作品页没有内容", "the work page came back empty")
                                   : Failure(work, CheckState::Failed, "作品页：" + FetchErrorTextZh(report),
                                             "work page: " + FetchErrorTextEn(report)));
            return std::nullopt;
        }
        run.workData = PickWorkData(page, work.source->workData);
        // The contents link is resolved against the work page's own link base.
        run.contentsAddress =
            PickTableOfContentsAddress(page, work.source->tableOfContents, PageLinkBase(page, report, work.workAddress));
        if (run.contentsAddress.empty()) {
            End(index, Failure(work, CheckState::Failed, "作品页上找不到可以打开的目录链接",
                               "the work page has no contents link that can be followed"));
            return std::nullopt;
        }
        return ContentsJob(index);
    }

    std::optional<FetchJob> ContentsArrived(std::size_t index, const FetchOutcome &outcome)
    {
        const CheckWork &work = m_works[index];
        WorkRun &run = m_runs[index];
        // Falls back to the stall timeout when the result carries no time limit; milliseconds
        // round up to whole seconds for the report, so 1500 ms gives 2.
        const int limitMs = outcome.result.timeLimitMs > 0 ? outcome.result.timeLimitMs : m_options.stallTimeoutMs;
        const FetchReport report = ReportFromHttpResult(GbkToUtf8(run.pageAddress), outcome.result, (limitMs + 999) / 1000);
        std::vector<ChapterRow> rows;
        // A further page that cannot be had leaves the pages before it as the contents.
        if (run.trail && !report.ok()) {
            // A further page that cannot be had: the contents are the pages before.
            rows = std::move(run.rows);
        } else if (report.ok()) {
            const std::string text = ChapterPageText(outcome.result);
            rows = MakeChapterRows(text, work.source->chapterLink, PageLinkBase(text, report, run.pageAddress));
            if (!work.source->extras.contentsNextPage.empty()) {
                if (std::optional<FetchJob> next = FollowContents(index, text, report, rows))
                    return next;
            }
        }
        // Titles are cleaned before the comparison, whichever way the rows were gathered.
        if (!work.source->extras.titleRules.empty()) {
            const CleaningRules rules = TitleRulesFor(work.source->extras);
            for (ChapterRow &row : rows)
                row.title = CleanText(row.title, rules).text;
        }
        // A walk that gathered any rows is compared at once, with no return to the work page.
        if (run.trail && !rows.empty()) {
            CheckWork found = work;
            found.contentsAddress = run.contentsAddress;
            CheckResult result = ShelfChecker::Compare(found, rows, m_options.keepListing);
            result.workData = std::move(run.workData);
            End(index, std::move(result));
            return std::nullopt;
        }
        // Only rows with an address count; a page of unlinked rows reads as empty.
        const bool anyRow = std::any_of(rows.begin(), rows.end(), [](const ChapterRow &row) { return !row.address.empty(); });
        // A contents address kept from an earlier check may have moved: the
        // work page says where it is now (once).
        if (!run.workPageTried && (report.error == FetchError::HttpStatus || (report.ok() && !anyRow)))
            return WorkPageJob(index);
        // Reached only after the work page has been tried, or when the error is not an HTTP
        // status.
        if (!report.ok()) {
            End(index, Failure(work, CheckState::Failed, "目录：" + FetchErrorTextZh(report),
                               "contents: " + FetchErrorTextEn(report)));
            return std::nullopt;
        }
        // The copy carries the contents address actually used, which may come from the work page,
        // into the comparison.
        CheckWork found = work;
        found.contentsAddress = run.contentsAddress;
        CheckResult result = ShelfChecker::Compare(found, rows, m_options.keepListing);
        result.workData = std::move(run.workData);
        End(index, std::move(result));
        return std::nullopt;
    }

    // References into the caller's arguments; see the class comment.
    const CheckOptions &m_options;
    const std::vector<CheckWork> &m_works;
    const std::function<void(CheckResult)> &m_done;
    CancelFlag m_cancel;
    std::vector<WorkRun> m_runs;
    // Works started and not yet ended; Go's loop runs while it is above zero.
    std::size_t m_left = 0;
};

} // namespace

// A work whose source is no longer found is left without one, which Start reports as
// SourceMissing; sourceChanged is set only when a print was stored and it differs from the
// source's present print.
CheckWork CheckWorkFor(const ShelfEntry &entry, const SourceStore *sources)
{
    CheckWork work;
    work.id = entry.id;
    work.folder = entry.folder;
    work.workAddress = entry.workAddress;
    work.contentsAddress = entry.contentsAddress;
    work.choices = ToFetchChoices(entry.choices);
    if (sources) {
        if (std::optional<SourceRecord> record = FindSource(*sources, entry.sourceId)) {
            work.sourceChanged = !entry.sourcePrint.empty() && SourcePrint(record->source) != entry.sourcePrint;
            work.source = std::move(record->source);
        }
    }
    return work;
}

// The clamped settings give the per-host limits (parallel, delay), the retries and the page time
// limit; the other options keep their defaults.
CheckOptions CheckOptionsFrom(const DownloadSettings &settings)
{
    const DownloadSettings s = settings.Clamped();
    CheckOptions options;
    options.hostLimits = {s.parallel, s.delayMs};
    options.retries = s.retries;
    options.pageTimeLimitSeconds = s.pageTimeLimitSeconds;
    return options;
}

ShelfChecker::ShelfChecker(CheckOptions options) : m_options(options) {}

// Blocks until every work has been reported through done, or until a cancel, after which the rest
// are reported as cancelled.
void ShelfChecker::Run(const std::vector<CheckWork> &works, const std::function<void(CheckResult)> &done,
                       CancelFlag cancel) const
{
    CheckRun run(m_options, works, done, cancel);
    run.Go();
}

