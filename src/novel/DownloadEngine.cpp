#include "DownloadEngine.h"

#include "fetch/FetchService.h"
#include "fetch/HostGates.h"
#include "fetch/HttpClient.h"
#include "fetch/PageCharset.h"
#include "fetch/PictureClient.h"
#include "fetch/RequestEngine.h"
#include "fetch/SiteRequest.h"
#include "novel/ChapterFilePlan.h"
#include "novel/ChapterWriters.h"
#include "novel/AddressCompletion.h"
#include "novel/ChapterText.h"
#include "novel/Folders.h"
#include "novel/NextPages.h"
#include "novel/SafeNames.h"
#include "novel/SiteRequests.h"
#include "novel/TextCleaning.h"
#include "novel/WorkDetails.h"
#include "novel/WorkFolder.h"
#include "novel/WorkManifest.h"
#include "text/CodePage.h"
#include "text/HtmlToText.h"
#include "text/RegexEngine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <variant>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The longest the run waits before it looks at the stop flag again.
constexpr Ms kPollSlice{50};
// A cover larger than this is no cover (exports refuse it too).
constexpr std::size_t kMaxCoverBytes = 16u << 20;
// Fetched pages not yet written may hold this many bytes together; beyond
// it no new chapter is asked for until the writers have caught up, so a
// fast site and a slow disk cannot fill the memory.
constexpr std::size_t kMaxPendingPageBytes = 32u << 20;

// The request a chapter page has always been fetched with: the request
// engine's default header lines, redirects followed, no cookies.
HttpRequest ChapterRequest(const std::string &address, const DownloadSettings &settings, const DownloadTuning &tuning)
{
    HttpRequest request;
    request.url = GbkToUtf8(address);
    request.headers = DefaultHeaderLines();
    request.followRedirects = true;
    request.timeoutMs = tuning.stallTimeoutMs;
    request.totalTimeoutMs = settings.pageTimeLimitSeconds * 1000;
    return request;
}

bool NonEmptyFile(const std::filesystem::path &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) > 0 && !error;
}

std::filesystem::path Utf8Path(const std::string &utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

// A chapter page written (or not), with the bytes it held in memory. Written
// whole to `temporary`, it waits there for its batch to reach the disk.
struct Written {
    ChapterResult result;
    std::size_t pageBytes = 0;
    std::filesystem::path file;
    std::filesystem::path temporary; // empty: the chapter has ended (saved or failed)
    bool committed = false;          // it was part of a batch
};

// A chapter's pages: the first, then those its next-page links led to.
using ChapterPages = std::vector<std::shared_ptr<const HttpResult>>;

// The chapter's text out of its pages, cleaned by the rules, into a
// temporary file beside its own: taken as the reader takes it, so the file
// holds what the reader shows.
void WriteChapter(const ChapterPages &pages, const std::string &expression, const CleaningRules &rules,
                  const HtmlToTextLimits &limits, Written &written)
{
    ChapterResult &result = written.result;
    ChapterTextBuilder body(expression, limits);
    for (const auto &page : pages) {
        if (!body.AddPage(ChapterPageText(*page)))
            break;
    }
    switch (body.problem()) {
    case ChapterTextProblem::None:
        break;
    case ChapterTextProblem::ExpressionFailed:
        result.failure = ChapterFailure::BadBody;
        result.expression = body.expressionFailure();
        return;
    case ChapterTextProblem::NoMatch:
        result.failure = ChapterFailure::NoMatch;
        return;
    case ChapterTextProblem::Stopped:
        result.failure = ChapterFailure::Stopped;
        return;
    case ChapterTextProblem::TooComplex:
        result.failure = ChapterFailure::TooComplex;
        result.conversion = body.conversion();
        return;
    }
    const std::string text = body.Text(rules);
    if (text.empty()) {
        result.failure = ChapterFailure::EmptyBody;
        return;
    }
    if (text.size() > kMaxChapterFileBytes) {
        // A file no export could read back is no saved chapter.
        result.failure = ChapterFailure::WriteFailed;
        result.writeError = "the chapter text is larger than " + std::to_string(kMaxChapterFileBytes >> 20) + " MB";
        return;
    }
    written.temporary = WriteTemporaryBeside(written.file, text, &result.writeError);
    if (written.temporary.empty())
        result.failure = ChapterFailure::WriteFailed;
}

// A batch of written chapters made durable with one flush, then given their
// names: a chapter is named (and counted saved, and put in the manifest)
// only once its bytes are on the disk.
std::vector<Written> Commit(const std::filesystem::path &folder, std::vector<Written> batch)
{
    std::vector<std::filesystem::path> files;
    for (const Written &written : batch)
        files.push_back(written.temporary);
    const bool flushed = SyncFilesToDisk(folder, files);
    for (Written &written : batch) {
        ChapterResult &result = written.result;
        if (!flushed) {
            result.failure = ChapterFailure::WriteFailed;
            result.writeError = "the file could not be flushed to the disk";
            std::error_code ignored;
            std::filesystem::remove(written.temporary, ignored);
        } else if (MoveIntoPlace(written.temporary, written.file, &result.writeError)) {
            result.state = ChapterState::Saved;
        } else {
            result.failure = ChapterFailure::WriteFailed;
        }
        written.temporary.clear();
        written.pageBytes = 0;
        written.committed = true;
    }
    SyncFolderToDisk(folder);
    return batch;
}

// What the fetch loop and the writers hand to the run's thread, in the order
// it happened.
using Event = std::variant<FetchOutcome, HostPace, std::vector<Written>>;
using Writers = ChapterWriters<std::vector<Written>>;

// A batch is flushed once it holds this many chapters or is this old.
constexpr std::size_t kBatchChapters = 100;
constexpr Ms kBatchAge{1000};

class Inbox {
public:
    void Push(Event event)
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(event));
        }
        m_arrived.notify_one();
    }
    // What has arrived, after waiting up to `wait` for something.
    std::deque<Event> Take(Ms wait)
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, wait, [this] { return !m_events.empty(); });
        std::deque<Event> events;
        events.swap(m_events);
        return events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Event> m_events;
};

// One run of the engine: what is left to ask for, what is on its way, the counts.
class DownloadRun {
public:
    DownloadRun(const DownloadSettings &settings, const DownloadTuning &tuning, const DownloadWork &work,
        const DownloadEngine::Callbacks &callbacks, CancelFlag cancel, SiteRequest site, CleaningRules rules)
        : m_settings(settings), m_tuning(tuning), m_work(work), m_callbacks(callbacks), m_cancel(cancel),
          m_site(std::move(site)), m_rules(std::move(rules))
    {
    }

    DownloadSummary Go(const std::filesystem::path &programFolder, const std::vector<int> &chosen);

private:
    bool Cancelled() const { return m_cancel && m_cancel->load(); }
    void Prepare(const std::vector<int> &chosen);
    // Asks the service for more chapters while few enough are on their way.
    void SubmitMore(FetchService &service);
    void Handle(Event &event, Writers &writers, DownloadSummary &summary);
    void Fetched(FetchOutcome &outcome, Writers &writers);
    // Hands the chapter's pages to a writer.
    void Write(ChapterResult result, ChapterPages pages, Writers &writers);
    std::string NextChapterAddress(std::size_t index) const;
    // Hands the batch to a writer to be flushed when it is full or old
    // enough, or at once when nothing else is on its way.
    void CommitWhenDue(Writers &writers);
    void Paced(const HostPace &pace, DownloadSummary &summary);
    void Finish(ChapterResult result);
    // The work's cover into the folder (once), for exports; "" when there is none.
    std::string SaveCover(const std::optional<WorkManifest> &old);
    WorkManifest Identity() const;
    void WriteManifest(DownloadSummary &summary);
    ChapterResult ResultFor(std::size_t index) const;

    const DownloadSettings &m_settings;
    const DownloadTuning &m_tuning;
    const DownloadWork &m_work;
    const DownloadEngine::Callbacks &m_callbacks;
    CancelFlag m_cancel;
    SiteRequest m_site;
    CleaningRules m_rules;
    FetchService *m_service = nullptr; // while the fetch loop runs
    // The chapters split over pages whose walk is under way, by index.
    struct Trail {
        Trail(const std::string &address, const std::string &nextChapter, const NextPageBounds &bounds)
            : walk(address, nextChapter, bounds), lastAddress(address)
        {
        }
        NextPageTrail walk;
        ChapterPages pages;
        std::string lastAddress;
    };
    std::map<std::size_t, Trail> m_trails;

    std::filesystem::path m_folder;
    bool m_folderReady = false;
    std::string m_folderError;
    std::vector<std::string> m_fileNames;
    std::vector<std::size_t> m_toFetch; // indices into m_work.chapters, in order
    std::size_t m_next = 0;             // the next of m_toFetch to ask for
    int m_onTheirWay = 0;               // asked for, not ended
    std::size_t m_pageBytes = 0;        // of pages waiting for a writer
    std::vector<Written> m_batch;       // written, waiting to be flushed
    int m_committing = 0;               // handed to a writer to be flushed
    Clock::time_point m_batchSince;
    std::map<std::string, HostPace> m_slowed;
    std::optional<WorkManifest> m_known; // the folder's manifest when the download began
    std::vector<ChapterResult> m_results;
    DownloadProgress m_progress;
};

ChapterResult DownloadRun::ResultFor(std::size_t index) const
{
    const DownloadChapter &chapter = m_work.chapters[index];
    ChapterResult result;
    result.number = chapter.number;
    result.title = chapter.title;
    result.address = chapter.address;
    result.fileName = m_fileNames[index];
    return result;
}

void DownloadRun::Finish(ChapterResult result)
{
    switch (result.state) {
    case ChapterState::Saved:
        ++m_progress.saved;
        break;
    case ChapterState::Skipped:
        ++m_progress.skipped;
        break;
    case ChapterState::Failed:
        ++m_progress.failed;
        break;
    }
    m_results.push_back(std::move(result));
    if (m_callbacks.chapterDone)
        m_callbacks.chapterDone(m_results.back());
    if (m_callbacks.progress)
        m_callbacks.progress(m_progress);
}

void DownloadRun::Prepare(const std::vector<int> &chosen)
{
    const std::set<int> wanted(chosen.begin(), chosen.end());
    std::vector<std::size_t> skipped;
    std::vector<std::size_t> refused;
    for (std::size_t i = 0; i < m_work.chapters.size(); ++i) {
        if (!wanted.count(m_work.chapters[i].number))
            continue;
        ++m_progress.selected;
        if (m_folderReady && m_settings.skipExisting) {
            // A chapter the manifest knows is planned under the file it
            // has, whatever the naming is now.
            if (NonEmptyFile(m_folder / Utf8Path(m_fileNames[i]))) {
                skipped.push_back(i);
                continue;
            }
        }
        if (!m_folderReady || HostKeyOf(GbkToUtf8(m_work.chapters[i].address)).empty()) {
            refused.push_back(i);
            continue;
        }
        m_toFetch.push_back(i);
    }
    // Every chosen chapter ends with a result: room for all at once, not
    // twice the room while the list grows.
    m_results.reserve(static_cast<std::size_t>(m_progress.selected));
    if (m_callbacks.progress)
        m_callbacks.progress(m_progress);
    for (std::size_t i : skipped) {
        ChapterResult result = ResultFor(i);
        result.state = ChapterState::Skipped;
        Finish(std::move(result));
    }
    for (std::size_t i : refused) {
        ChapterResult result = ResultFor(i);
        if (!m_folderReady) {
            result.failure = ChapterFailure::WriteFailed;
            result.writeError = m_folderError;
        } else {
            result.failure = ChapterFailure::Fetch;
            result.fetch.address = GbkToUtf8(result.address);
            result.fetch.error = FetchError::RefusedAddress;
        }
        Finish(std::move(result));
    }
}

void DownloadRun::SubmitMore(FetchService &service)
{
    // Enough to keep every connection busy and the next requests queued,
    // and no more: the rest wait as numbers, not as requests or pages.
    // Chapters already written and only waiting for their flush hold no page.
    const int window = std::max(16, 4 * m_settings.parallel);
    const int waitingForDisk = static_cast<int>(m_batch.size()) + m_committing;
    std::vector<FetchJob> jobs;
    while (m_next < m_toFetch.size() && m_onTheirWay - waitingForDisk < window && m_pageBytes < kMaxPendingPageBytes) {
        const std::size_t index = m_toFetch[m_next++];
        FetchJob job;
        job.id = index;
        job.request = ChapterRequest(m_work.chapters[index].address, m_settings, m_tuning);
        ApplySiteRequest(m_site, job.request);
        job.retries = m_settings.retries;
        job.cancel = m_cancel;
        jobs.push_back(std::move(job));
        ++m_onTheirWay;
    }
    if (!jobs.empty())
        service.Submit(std::move(jobs));
}

void DownloadRun::Handle(Event &event, Writers &writers, DownloadSummary &summary)
{
    if (auto *outcome = std::get_if<FetchOutcome>(&event)) {
        Fetched(*outcome, writers);
    } else if (auto *pace = std::get_if<HostPace>(&event)) {
        Paced(*pace, summary);
    } else if (auto *batch = std::get_if<std::vector<Written>>(&event)) {
        for (Written &written : *batch) {
            m_pageBytes -= std::min(m_pageBytes, written.pageBytes);
            if (!written.temporary.empty()) {
                if (m_batch.empty())
                    m_batchSince = Clock::now();
                m_batch.push_back(std::move(written));
                continue;
            }
            --m_onTheirWay;
            if (written.committed)
                --m_committing;
            // A stop during the conversion: the chapter neither saved nor failed.
            if (written.result.failure != ChapterFailure::Stopped)
                Finish(std::move(written.result));
        }
    }
}

void DownloadRun::CommitWhenDue(Writers &writers)
{
    if (m_batch.empty())
        return;
    const bool nothingElse = static_cast<std::size_t>(m_onTheirWay - m_committing) == m_batch.size();
    if (!nothingElse && m_batch.size() < kBatchChapters && Clock::now() - m_batchSince < kBatchAge)
        return;
    m_committing += static_cast<int>(m_batch.size());
    writers.Post([folder = m_folder, batch = std::move(m_batch)]() mutable { return Commit(folder, std::move(batch)); });
    m_batch.clear();
}

void DownloadRun::Fetched(FetchOutcome &outcome, Writers &writers)
{
    const std::size_t index = static_cast<std::size_t>(outcome.id);
    const DownloadChapter &chapter = m_work.chapters[index];
    const HttpResult &http = outcome.result;
    ChapterResult result = ResultFor(index);
    result.tries = outcome.tries;
    result.sentAt = outcome.sentAt;
    const int limitMs = http.timeLimitMs > 0 ? http.timeLimitMs : m_tuning.stallTimeoutMs;
    // UTF-8, as every fetch report holds its addresses.
    result.fetch = ReportFromHttpResult(GbkToUtf8(chapter.address), http, (limitMs + 999) / 1000);
    result.fetch.retryAfterSeconds = outcome.retryAfterSeconds;
    if (outcome.cancelled || result.fetch.error == FetchError::Cancelled || Cancelled()) {
        --m_onTheirWay; // a stop: the chapter neither saved nor failed
        m_trails.erase(index);
        return;
    }
    if (const auto trail = m_trails.find(index); trail != m_trails.end() && !result.fetch.ok()) {
        // A further page that cannot be had: the chapter is what came before.
        ChapterPages pages = std::move(trail->second.pages);
        m_trails.erase(trail);
        Write(std::move(result), std::move(pages), writers);
        return;
    }
    if (!result.fetch.ok()) {
        --m_onTheirWay;
        result.failure = ChapterFailure::Fetch;
        Finish(std::move(result));
        return;
    }
    auto page = std::make_shared<const HttpResult>(std::move(outcome.result));
    const std::size_t bytes = page->body.size();
    m_pageBytes += bytes;
    ChapterPages pages = {page};
    if (const std::string &nextExpression = m_work.source.extras.chapterNextPage; !nextExpression.empty()) {
        // A chapter split over pages: its next page is asked for under the
        // same job number, and the chapter is written once the walk ends.
        Trail &trail = m_trails.try_emplace(index, chapter.address, NextChapterAddress(index),
                                            NextPageBoundsOf(m_work.source.extras)).first->second;
        trail.pages.push_back(page);
        const std::string text = ChapterPageText(*page);
        const std::string &asked = trail.pages.size() == 1 ? chapter.address : trail.lastAddress;
        // Where this page's links resolve: where its fetch ended.
        const std::string base = LinkBase(text, page->effectiveUrl.empty() ? asked : Utf8ToGbk(page->effectiveUrl));
        trail.walk.Took(bytes, base);
        const std::string next = trail.walk.Next(text, base, nextExpression);
        if (!next.empty() && !Cancelled() && m_service != nullptr) {
            trail.lastAddress = next;
            FetchJob job;
            job.id = index;
            job.request = ChapterRequest(next, m_settings, m_tuning);
            ApplySiteRequest(m_site, job.request);
            job.retries = m_settings.retries;
            job.cancel = m_cancel;
            m_service->Submit(std::move(job));
            return;
        }
        pages = std::move(trail.pages);
        m_trails.erase(index);
    }
    Write(std::move(result), std::move(pages), writers);
}

void DownloadRun::Write(ChapterResult result, ChapterPages pages, Writers &writers)
{
    std::size_t allBytes = 0;
    for (const auto &each : pages)
        allBytes += each->body.size();
    Written written;
    written.file = m_folder / Utf8Path(result.fileName);
    written.pageBytes = allBytes;
    written.result = std::move(result);
    // The page's time limit bounds its conversion too, and a stop ends it.
    HtmlToTextLimits limits;
    limits.timeLimit = Ms(std::max(1, m_settings.pageTimeLimitSeconds) * 1000);
    limits.stop = m_cancel;
    writers.Post([pages = std::move(pages), limits, expression = m_work.source.chapterContent, rules = m_rules,
                  written = std::move(written)]() mutable {
        WriteChapter(pages, expression, rules, limits, written);
        pages.clear();
        std::vector<Written> done;
        done.push_back(std::move(written));
        return done;
    });
}

std::string DownloadRun::NextChapterAddress(std::size_t index) const
{
    return index + 1 < m_work.chapters.size() ? m_work.chapters[index + 1].address : std::string();
}

void DownloadRun::Paced(const HostPace &pace, DownloadSummary &summary)
{
    summary.paces.push_back(pace);
    if (pace.slowed())
        m_slowed[pace.host] = pace;
    else
        m_slowed.erase(pace.host);
    // The host slowed down most is the one worth a word.
    HostPace most;
    for (const auto &[host, slowed] : m_slowed) {
        if (most.host.empty() || slowed.limit * most.fullLimit < most.limit * slowed.fullLimit)
            most = slowed;
    }
    if (m_callbacks.slowed)
        m_callbacks.slowed(most);
}

WorkManifest DownloadRun::Identity() const
{
    WorkManifest identity;
    identity.sourceName = m_work.source.name;
    identity.workName = UsableWorkName(m_work.name, {}, {}, m_work.address);
    identity.workAddress = m_work.address;
    identity.workData = m_work.data;
    identity.coverAddress = m_work.coverAddress;
    return identity;
}

void DownloadRun::WriteManifest(DownloadSummary &summary)
{
    WorkManifest listed = Identity();
    listed.coverFile = SaveCover(m_known);
    if (m_work.coverAddress.empty() && m_known)
        listed.coverAddress = m_known->coverAddress;
    std::map<int, const ChapterResult *> ended;
    for (const ChapterResult &result : m_results)
        ended[result.number] = &result;
    std::set<int> endedNumbers;
    for (const DownloadChapter &chapter : m_work.chapters) {
        ManifestChapter row;
        row.number = chapter.number;
        row.title = chapter.title;
        row.address = chapter.address;
        if (const auto result = ended.find(chapter.number); result != ended.end()) {
            const ChapterResult &r = *result->second;
            row.outcome = r.saved() ? ChapterOutcome::Saved : ChapterOutcome::Failed;
            // A failed chapter may still have a good file from before.
            if (r.saved() || NonEmptyFile(m_folder / Utf8Path(r.fileName)))
                row.fileName = Utf8ToGbk(r.fileName);
            if (!r.saved())
                row.reason = Utf8ToGbk(r.ReasonZh());
            endedNumbers.insert(chapter.number);
        }
        listed.chapters.push_back(std::move(row));
    }
    // Read, merged and written under the folder's lock: a second download
    // of the work at the same time keeps its chapters, and so does this one.
    std::string error;
    const bool written = UpdateWorkManifest(
        m_folder,
        [&](std::optional<WorkManifest> &manifest, const std::string &note) {
            if (manifest && manifest->workAddress != m_work.address) {
                summary.manifestNote = "the folder's manifest now names another work; it was left as it is";
                return false;
            }
            if (!manifest && !note.empty())
                summary.manifestNote = note;
            manifest = MergeWorkManifest(manifest, std::move(listed), endedNumbers);
            return true;
        },
        &error);
    if (!written)
        summary.manifestNote = "the work manifest could not be written: " + error;
}

std::string DownloadRun::SaveCover(const std::optional<WorkManifest> &old)
{
    // A cover saved before stays: it is fetched once, and a download that
    // knows no cover (a work named by hand) does not forget it.
    if (old && !old->coverFile.empty() &&
        (m_work.coverAddress.empty() || old->coverAddress == m_work.coverAddress) &&
        NonEmptyFile(m_folder / Utf8Path(GbkToUtf8(old->coverFile))))
        return old->coverFile;
    if (m_work.coverAddress.empty() || Cancelled())
        return {};
    PictureParams params;
    params.cancel = m_cancel;
    params.site = m_site;
    // Shown on the work's page, as the site expects of a request for it.
    if (m_work.address.find_first_of("\r\n") == std::string::npos)
        params.extraHeaders = "Referer: " + m_work.address;
    const ByteBuffer bytes = PictureClient::Fetch(m_work.coverAddress, params);
    // Only a picture every reader shows is kept: an error page served with
    // status 200 must not become the book's cover.
    const std::string_view b = bytes;
    const char *name = nullptr;
    if (b.substr(0, 3) == "\xFF\xD8\xFF")
        name = "cover.jpg";
    else if (b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        name = "cover.png";
    else if (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")
        name = "cover.gif";
    if (!params.report.ok() || name == nullptr || bytes.size() > kMaxCoverBytes)
        return {};
    if (!WriteFileReplacing(m_folder / name, b))
        return {};
    return name;
}

DownloadSummary DownloadRun::Go(const std::filesystem::path &programFolder, const std::vector<int> &chosen)
{
    DownloadSummary summary;
    const WorkFolderClaim claim = ClaimWorkFolder(programFolder, Identity());
    m_folder = claim.folder;
    summary.folder = m_folder;
    m_folderReady = claim.ok();
    if (!m_folderReady)
        m_folderError = claim.error;
    else
        RemoveStalePartFiles(m_folder);
    if (m_folderReady)
        m_known = LoadWorkManifest(m_folder);
    if (m_known && ContentsShrank(*m_known, m_work.chapters.size())) {
        // A failing contents page that still matched a few links is no
        // reason to forget the rest: nothing is downloaded or written.
        summary.refusal = "the table of contents lists " + std::to_string(m_work.chapters.size()) +
                          " chapters, far fewer than the " + std::to_string(m_known->chapters.size()) +
                          " this work's folder knows; nothing was changed (is the site failing?)";
        summary.refusalZh = Utf8ToGbk("目录只列出 " + std::to_string(m_work.chapters.size()) + " 章，远少于作品文件夹记录的 " +
                                      std::to_string(m_known->chapters.size()) + " 章；未做任何改动（网站可能出错了）");
        return summary;
    }

    // Planned against the manifest: a saved chapter keeps its file, and no
    // other chapter is written over it.
    m_fileNames = PlanChapterFileNames(m_work.chapters, m_settings.numbered, m_known ? &*m_known : nullptr);
    Prepare(chosen);
    Inbox inbox;
    {
        FetchService::Options options;
        // A bookshelf check at the same time keeps to the same pace per host.
        options.sharedGates = &HostGates::Process();
        options.hostLimits = {std::clamp(m_settings.parallel, DownloadSettings::kMinParallel, DownloadSettings::kMaxParallel),
                              m_settings.delayMs};
        options.retryBaseMs = m_tuning.retryBaseMs;
        options.maxRetryAfterSeconds = m_tuning.maxRetryAfterSeconds;
        Writers writers(std::max(2, m_settings.parallel),
                        [&inbox](std::vector<Written> written) { inbox.Push(std::move(written)); });
        FetchService service(options, {.done = [&inbox](FetchOutcome outcome) { inbox.Push(std::move(outcome)); },
                                       .paceChanged = [&inbox](const HostPace &pace) { inbox.Push(pace); }});
        m_service = &service;
        while (!Cancelled()) {
            SubmitMore(service);
            if (m_onTheirWay == 0 && m_next == m_toFetch.size())
                break;
            for (Event &event : inbox.Take(kPollSlice))
                Handle(event, writers, summary);
            CommitWhenDue(writers);
        }
        // A stop drops what is in flight; nothing of it was written. Pages
        // that arrived whole are still written whole.
        service.CancelAll();
        while (m_onTheirWay > 0) {
            for (Event &event : inbox.Take(kPollSlice))
                Handle(event, writers, summary);
            CommitWhenDue(writers);
        }
        m_service = nullptr;
    }
    if (m_progress.saved > 0)
        SyncFolderToDisk(m_folder);
    summary.stopped = Cancelled() && m_progress.remaining() > 0;

    std::sort(m_results.begin(), m_results.end(),
              [](const ChapterResult &a, const ChapterResult &b) { return a.number < b.number; });
    if (m_folderReady)
        WriteManifest(summary);
    summary.counts = m_progress;
    summary.chapters = std::move(m_results);
    return summary;
}

} // namespace

std::string ChapterPageText(const HttpResult &result)
{
    // The one decoding every fetched page goes through, so the download and
    // the reader cannot drift apart.
    return DecodePage(result.body, ContentTypeOf(result.rawHeaders)).text;
}

HttpRequest ChapterPageRequest(const std::string &address, const DownloadSettings &settings,
                               const DownloadTuning &tuning)
{
    return ChapterRequest(address, settings, tuning);
}

DownloadEngine::DownloadEngine(DownloadSettings settings, DownloadTuning tuning)
    : m_settings(settings.Clamped()), m_tuning(tuning)
{
    // Under a file-size limit (ulimit -f) the system ends a process whose
    // write passes it, before any summary or manifest is written. Ignored,
    // the write fails with EFBIG instead, and the chapter fails with that reason.
    static const bool ignored = [] { return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
}

DownloadSummary DownloadEngine::Run(const std::filesystem::path &programFolder, const DownloadWork &work,
                                    const std::vector<int> &chosen, const Callbacks &callbacks, CancelFlag cancel) const
{
    // A source may ask for its own pace; its headers, cookies and proxy go
    // with every chapter request.
    DownloadSettings settings = m_settings;
    if (work.source.extras.delayMs >= 0)
        settings.delayMs = work.source.extras.delayMs;
    if (work.source.extras.parallel > 0)
        settings.parallel = work.source.extras.parallel;
    settings = settings.Clamped();
    DownloadRun run(settings, m_tuning, work, callbacks, cancel, SiteRequestFor(work.source, programFolder),
                    TextRulesFor(work.source.extras, programFolder));
    return run.Go(programFolder, chosen);
}

std::vector<DownloadChapter> DownloadChaptersOf(const std::vector<ChapterRow> &rows)
{
    std::vector<DownloadChapter> chapters;
    chapters.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        chapters.push_back({static_cast<int>(i) + 1, rows[i].title, rows[i].address});
    return chapters;
}

std::string ChapterResult::ReasonZh() const
{
    switch (failure) {
    case ChapterFailure::None:
        return {};
    case ChapterFailure::Fetch:
        return FetchErrorTextZh(fetch);
    case ChapterFailure::NoMatch:
        return "章节正文表达式没有匹配";
    case ChapterFailure::BadBody:
        return "章节正文" + expression.zh;
    case ChapterFailure::EmptyBody:
        return "章节正文为空";
    case ChapterFailure::WriteFailed:
        return "文件无法写入：" + writeError;
    case ChapterFailure::TooComplex:
        return conversion.overTime ? "页面过于复杂，" + std::to_string(conversion.timeLimitSeconds) + " 秒内无法转为文本"
                                   : "页面过于复杂，转为文本需要超过 " +
                                         std::to_string(conversion.memoryLimitBytes >> 20) + " MB 内存";
    case ChapterFailure::Stopped:
        return "已停止";
    }
    return {};
}

std::string ChapterResult::ReasonEn() const
{
    switch (failure) {
    case ChapterFailure::None:
        return {};
    case ChapterFailure::Fetch:
        return FetchErrorTextEn(fetch);
    case ChapterFailure::NoMatch:
        return "the chapter-body expression matched nothing";
    case ChapterFailure::BadBody:
        return "the chapter-body expression cannot run: " + expression.en;
    case ChapterFailure::EmptyBody:
        return "the chapter body is empty";
    case ChapterFailure::WriteFailed:
        return "the file could not be written: " + writeError;
    case ChapterFailure::TooComplex:
        return conversion.overTime ? "the page is too complex to turn into text within " +
                                         std::to_string(conversion.timeLimitSeconds) + " s"
                                   : "the page is too complex to turn into text: it would need more than " +
                                         std::to_string(conversion.memoryLimitBytes >> 20) + " MB";
    case ChapterFailure::Stopped:
        return "stopped";
    }
    return {};
}

std::string ProgressStatusText(const DownloadProgress &progress, const HostPace &slowed)
{
    std::string line = "你选中了" + std::to_string(progress.selected) + "  当前还剩下" +
                       std::to_string(progress.remaining()) + "  已经完成下载" + std::to_string(progress.done());
    if (slowed.slowed())
        line += "  （" + SlowedHostTextZh(slowed) + "）";
    return Utf8ToGbk(line);
}

namespace {

// "127.0.0.1:8080" of "http://127.0.0.1:8080"; the port only when it is not the scheme's own.
std::string HostShown(const std::string &key)
{
    const std::size_t scheme = key.find("://");
    std::string host = scheme == std::string::npos ? key : key.substr(scheme + 3);
    for (const char *standard : {":80", ":443"}) {
        const std::string port = standard;
        const bool own = (port == ":80" && key.rfind("http://", 0) == 0) || (port == ":443" && key.rfind("https://", 0) == 0);
        if (own && host.size() > port.size() && host.compare(host.size() - port.size(), port.size(), port) == 0)
            host.resize(host.size() - port.size());
    }
    return host;
}

} // namespace

std::string SlowedHostTextZh(const HostPace &pace)
{
    std::string text = "站点 " + HostShown(pace.host) + " 要求放慢";
    if (pace.status > 0)
        text += "（HTTP " + std::to_string(pace.status) + "）";
    text += "：同时 " + std::to_string(pace.limit) + " 个请求（原为 " + std::to_string(pace.fullLimit) + " 个）";
    if (pace.waitMs > 0)
        text += "，等待 " + std::to_string((pace.waitMs + 999) / 1000) + " 秒";
    return text;
}

std::string SlowedHostTextEn(const HostPace &pace)
{
    std::string text = HostShown(pace.host) + " asked to slow down";
    if (pace.status > 0)
        text += " (HTTP " + std::to_string(pace.status) + ")";
    text += ": " + std::to_string(pace.limit) + " requests at once instead of " + std::to_string(pace.fullLimit);
    if (pace.waitMs > 0)
        text += ", waiting " + std::to_string((pace.waitMs + 999) / 1000) + " s";
    return text;
}

std::string SummaryStatusText(const DownloadSummary &summary)
{
    const DownloadProgress &c = summary.counts;
    std::string line = (summary.stopped ? "下载已停止：已保存 " : "下载结束：已保存 ") + std::to_string(c.saved) +
                       " 章，失败 " + std::to_string(c.failed) + " 章";
    if (c.skipped > 0)
        line += "，跳过已有的 " + std::to_string(c.skipped) + " 章";
    if (summary.stopped)
        line += "，未下载 " + std::to_string(c.remaining()) + " 章";
    return Utf8ToGbk(line);
}

std::string SummaryLineEn(const DownloadSummary &summary)
{
    const DownloadProgress &c = summary.counts;
    std::string line = std::string(summary.stopped ? "stopped: " : "") + std::to_string(c.saved) + " saved, " +
                       std::to_string(c.failed) + " failed";
    if (c.skipped > 0)
        line += ", " + std::to_string(c.skipped) + " already there";
    if (summary.stopped)
        line += ", " + std::to_string(c.remaining()) + " not downloaded";
    const std::u8string folder = summary.folder.u8string();
    return line + " (of " + std::to_string(c.selected) + " chapters) in " + std::string(folder.begin(), folder.end());
}
