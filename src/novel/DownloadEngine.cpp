#include "DownloadEngine.h"

#include "fetch/CurlUrl.h"
#include "fetch/HttpClient.h"
#include "fetch/PageCharset.h"
#include "fetch/PictureClient.h"
#include "novel/Folders.h"
#include "novel/SafeNames.h"
#include "novel/WorkDetails.h"
#include "novel/WorkManifest.h"
#include "text/CodePage.h"
#include "text/HtmlToText.h"
#include "text/RegexEngine.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cmath>
#include <deque>
#include <map>
#include <iterator>
#include <memory>
#include <random>
#include <set>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The longest the loop sleeps before it looks at the stop flag again.
constexpr Ms kPollSlice{50};
// A cover larger than this is no cover (exports refuse it too).
constexpr std::size_t kMaxCoverBytes = 16u << 20;

// The request a chapter page has always been fetched with: the request
// engine's default header lines, redirects followed, no cookies. `decode`
// false: the body is taken as sent (a second try after a coding nobody knows).
HttpRequest ChapterRequest(const std::string &address, const DownloadSettings &settings, const DownloadTuning &tuning,
                           CancelFlag cancel, bool decode)
{
    HttpRequest request;
    request.decodeContent = decode;
    request.url = GbkToUtf8(address);
    request.headers = {
        "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
        "Accept: text/html, application/xhtml+xml, */*",
        "Accept-Encoding: " + HttpClient::AcceptedEncodings(), // compressed pages, decoded
        "Accept-Language: zh-cn",
        "Cache-Control: no-cache",
    };
    request.followRedirects = true;
    request.timeoutMs = tuning.stallTimeoutMs;
    request.totalTimeoutMs = settings.pageTimeLimitSeconds * 1000;
    if (cancel)
        request.onProgress = [cancel] { return !cancel->load(); };
    return request;
}

// scheme://host:port: the unit that shares a limit, a delay and a slow-down.
std::string HostKey(const std::string &urlUtf8)
{
    CurlUrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, urlUtf8.c_str(),
                             CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {};
    char *port = nullptr;
    std::string portText;
    if (curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) {
        portText = port;
        curl_free(port);
    }
    return CurlUrlPart(url.get(), CURLUPART_SCHEME) + "://" + CurlUrlPart(url.get(), CURLUPART_HOST) + ":" + portText;
}

// Retry-After: delta seconds or an HTTP date; -1 without a usable one.
int RetryAfterSeconds(const std::string &rawHeaders)
{
    std::size_t at = 0;
    while (at < rawHeaders.size()) {
        const std::size_t end = rawHeaders.find("\r\n", at);
        const std::string line = rawHeaders.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? rawHeaders.size() : end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon != 11)
            continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        if (name != "retry-after")
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return value.size() > 6 ? 999999 : std::stoi(value);
        const time_t when = curl_getdate(value.c_str(), nullptr);
        if (when < 0)
            return -1;
        const time_t now = std::time(nullptr);
        return when <= now ? 0 : static_cast<int>(std::min<time_t>(when - now, 999999));
    }
    return -1;
}

bool IsPassing(const FetchReport &report)
{
    switch (report.error) {
    case FetchError::CannotConnect:
    case FetchError::TimedOut:
    case FetchError::Broken:
        return true;
    case FetchError::HttpStatus:
        return report.httpStatus == 429 || report.httpStatus >= 500;
    default:
        return false;
    }
}

bool AsksToSlowDown(const FetchReport &report)
{
    return report.error == FetchError::HttpStatus && (report.httpStatus == 429 || report.httpStatus == 503);
}

std::string DigitsOf(int number, int width)
{
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return digits;
}

bool NonEmptyFile(const std::filesystem::path &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) > 0 && !error;
}

std::filesystem::path Utf8Path(const std::string &utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

// The chapter's text out of its page, into its file: the same steps and
// bytes as the reader's and the old one-at-a-time download's.
void WriteChapter(const HttpResult &page, const std::string &expression, const std::filesystem::path &file,
                  ChapterResult &result)
{
    RegexEngine regex;
    regex.Search(expression, ChapterPageText(page), true, true, true, true);
    const int matches = regex.MatchCount();
    if (matches == 0) {
        result.failure = ChapterFailure::NoMatch;
        return;
    }
    const std::string text = HtmlToText(regex.SubMatch(matches, 1));
    if (text.empty()) {
        result.failure = ChapterFailure::EmptyBody;
        return;
    }
    if (!WriteFileReplacing(file, text, &result.writeError, false)) {
        result.failure = ChapterFailure::WriteFailed;
        return;
    }
    result.state = ChapterState::Saved;
}

struct CurlMultiDeleter {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};

// Turns fetched pages into files on a few threads of their own: each file
// is flushed to the disk before its rename, which takes milliseconds, and
// flushes of several files at once cost little more than one. The network
// loop meanwhile goes on. Results are collected by the loop's thread.
class ChapterWriters {
public:
    using Task = std::function<ChapterResult()>;

    ChapterWriters(int threads, std::function<void()> onDone) : m_onDone(std::move(onDone))
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Work(); });
    }
    ~ChapterWriters()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }
    ChapterWriters(const ChapterWriters &) = delete;
    ChapterWriters &operator=(const ChapterWriters &) = delete;

    void Post(Task task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
            ++m_pending;
        }
        m_wake.notify_one();
    }
    // Results of the tasks that have ended since the last call.
    std::vector<ChapterResult> TakeDone()
    {
        std::lock_guard lock(m_mutex);
        std::vector<ChapterResult> done(std::make_move_iterator(m_done.begin()), std::make_move_iterator(m_done.end()));
        m_done.clear();
        return done;
    }
    // Tasks posted whose result has not been taken yet.
    int Pending()
    {
        std::lock_guard lock(m_mutex);
        return m_pending;
    }
    void Taken(int count)
    {
        std::lock_guard lock(m_mutex);
        m_pending -= count;
    }
    // Blocks until every posted task has ended.
    void WaitAll()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_tasks.empty() && m_busy == 0; });
    }

private:
    void Work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_closing || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            Task task = std::move(m_tasks.front());
            m_tasks.pop_front();
            ++m_busy;
            lock.unlock();
            ChapterResult result = task();
            lock.lock();
            m_done.push_back(std::move(result));
            --m_busy;
            if (m_tasks.empty() && m_busy == 0)
                m_idle.notify_all();
            lock.unlock();
            m_onDone();
            lock.lock();
        }
    }

    std::function<void()> m_onDone;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Task> m_tasks;
    std::deque<ChapterResult> m_done;
    int m_pending = 0;
    int m_busy = 0;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

// One run of the engine: the queues, the transfers in flight, the counts.
class DownloadRun {
public:
    DownloadRun(const DownloadSettings &settings, const DownloadTuning &tuning, const DownloadWork &work,
        const DownloadEngine::Callbacks &callbacks, CancelFlag cancel)
        : m_settings(settings), m_tuning(tuning), m_work(work), m_callbacks(callbacks), m_cancel(cancel),
          m_random(std::random_device{}())
    {
    }

    DownloadSummary Go(const std::filesystem::path &programFolder, const std::vector<int> &chosen);

private:
    struct Job {
        std::size_t index = 0; // into m_work.chapters
        int tries = 0;
        bool asSent = false; // the body is not decoded (its coding is unknown)
        Clock::time_point notBefore{};
    };
    struct Host {
        std::deque<Job> ready;
        int inFlight = 0;
        int limit = 1;
        int delayMs = 0;
        Clock::time_point nextStart{};
    };
    struct Running {
        Job job;
        std::string host;
        std::unique_ptr<HttpTransfer> transfer;
    };

    bool Cancelled() const { return m_cancel && m_cancel->load(); }
    void Prepare(const std::vector<int> &chosen);
    void StartDue(CURLM *multi);
    void Start(CURLM *multi, const std::string &hostKey, Host &host, Job job);
    void Ended(const std::string &hostKey, Job job, HttpTransfer &transfer);
    void Finish(ChapterResult result);
    void CollectWritten();
    Ms NextWake() const;
    // The work's cover into the folder (once), for exports; "" when there is none.
    std::string SaveCover(const std::optional<WorkManifest> &old);
    void WriteManifest(DownloadSummary &summary, const std::vector<int> &chosen);
    ChapterResult ResultFor(const Job &job) const;

    const DownloadSettings &m_settings;
    const DownloadTuning &m_tuning;
    const DownloadWork &m_work;
    const DownloadEngine::Callbacks &m_callbacks;
    CancelFlag m_cancel;
    std::mt19937 m_random;

    std::filesystem::path m_folder;
    bool m_folderReady = false;
    std::string m_folderError;
    std::vector<std::string> m_fileNames;
    std::map<std::string, Host> m_hosts;
    std::vector<Job> m_waiting; // tries again, each after its back-off
    std::map<CURL *, Running> m_running;
    std::unique_ptr<ChapterWriters> m_writers;
    std::vector<ChapterResult> m_results;
    DownloadProgress m_progress;
};

ChapterResult DownloadRun::ResultFor(const Job &job) const
{
    const DownloadChapter &chapter = m_work.chapters[job.index];
    ChapterResult result;
    result.number = chapter.number;
    result.title = chapter.title;
    result.address = chapter.address;
    result.fileName = m_fileNames[job.index];
    result.tries = job.tries;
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
    m_results.push_back(result);
    if (m_callbacks.chapterDone)
        m_callbacks.chapterDone(m_results.back());
    if (m_callbacks.progress)
        m_callbacks.progress(m_progress);
}

void DownloadRun::CollectWritten()
{
    std::vector<ChapterResult> written = m_writers->TakeDone();
    m_writers->Taken(static_cast<int>(written.size()));
    for (ChapterResult &result : written)
        Finish(std::move(result));
}

void DownloadRun::Prepare(const std::vector<int> &chosen)
{
    const std::set<int> wanted(chosen.begin(), chosen.end());
    const int limit = std::clamp(m_settings.parallel, DownloadSettings::kMinParallel, DownloadSettings::kMaxParallel);
    std::vector<Job> skipped;
    std::vector<Job> refused;
    for (std::size_t i = 0; i < m_work.chapters.size(); ++i) {
        if (!wanted.count(m_work.chapters[i].number))
            continue;
        ++m_progress.selected;
        Job job{i, 0, {}};
        if (m_folderReady && m_settings.skipExisting && NonEmptyFile(m_folder / Utf8Path(m_fileNames[i]))) {
            skipped.push_back(job);
            continue;
        }
        const std::string key = HostKey(GbkToUtf8(m_work.chapters[i].address));
        if (key.empty() || !m_folderReady) {
            refused.push_back(job);
            continue;
        }
        Host &host = m_hosts[key];
        host.limit = limit;
        host.delayMs = m_settings.delayMs;
        host.ready.push_back(job);
    }
    if (m_callbacks.progress)
        m_callbacks.progress(m_progress);
    for (const Job &job : skipped) {
        ChapterResult result = ResultFor(job);
        result.state = ChapterState::Skipped;
        Finish(std::move(result));
    }
    for (const Job &job : refused) {
        ChapterResult result = ResultFor(job);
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

void DownloadRun::Start(CURLM *multi, const std::string &hostKey, Host &host, Job job)
{
    ++job.tries;
    auto transfer = std::make_unique<HttpTransfer>(
        ChapterRequest(m_work.chapters[job.index].address, m_settings, m_tuning, m_cancel, !job.asSent));
    auto *easy = static_cast<CURL *>(transfer->EasyHandle());
    if (!easy || curl_multi_add_handle(multi, easy) != CURLM_OK) {
        if (easy)
            transfer->Finish(CURLE_FAILED_INIT);
        Ended(hostKey, job, *transfer);
        return;
    }
    ++host.inFlight;
    m_running.emplace(easy, Running{job, hostKey, std::move(transfer)});
}

void DownloadRun::StartDue(CURLM *multi)
{
    const Clock::time_point now = Clock::now();
    // Tries whose back-off is over go first, ahead of chapters not yet tried.
    std::sort(m_waiting.begin(), m_waiting.end(), [](const Job &a, const Job &b) { return a.index > b.index; });
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->notBefore <= now) {
            m_hosts[HostKey(GbkToUtf8(m_work.chapters[it->index].address))].ready.push_front(*it);
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    for (auto &[key, host] : m_hosts) {
        while (host.inFlight < host.limit && !host.ready.empty() && host.nextStart <= now) {
            if (host.ready.front().notBefore > now)
                break;
            Job job = host.ready.front();
            host.ready.pop_front();
            if (host.delayMs > 0)
                host.nextStart = now + Ms(host.delayMs);
            Start(multi, key, host, job);
        }
    }
}

void DownloadRun::Ended(const std::string &hostKey, Job job, HttpTransfer &transfer)
{
    Host &host = m_hosts[hostKey];
    const DownloadChapter &chapter = m_work.chapters[job.index];
    const HttpResult &http = transfer.result();
    ChapterResult result = ResultFor(job);
    const int limitMs = http.timeLimitMs > 0 ? http.timeLimitMs : transfer.request().timeoutMs;
    // UTF-8, as every fetch report holds its addresses.
    result.fetch = ReportFromHttpResult(GbkToUtf8(chapter.address), http, (limitMs + 999) / 1000);
    if (result.fetch.error == FetchError::Cancelled || Cancelled())
        return; // a stop: the chapter neither saved nor failed
    if (http.unknownContentCoding && !job.asSent) {
        // A coding nobody can decode: asked again at once, the page is taken
        // as it comes, as a browser shows it. That try is no failure's retry.
        job.asSent = true;
        --job.tries;
        job.notBefore = Clock::now();
        m_waiting.push_back(job);
        return;
    }

    if (!result.fetch.ok()) {
        const bool slowDown = AsksToSlowDown(result.fetch);
        int waitMs = -1;
        if (slowDown) {
            result.fetch.retryAfterSeconds = RetryAfterSeconds(http.rawHeaders);
            if (result.fetch.retryAfterSeconds >= 0)
                waitMs = std::min(result.fetch.retryAfterSeconds, m_tuning.maxRetryAfterSeconds) * 1000;
            // The whole host is asked to slow down, not only this request:
            // half the requests at once, a longer pause between them, and
            // nothing new before the wait is over.
            host.limit = std::max(1, host.limit / 2);
            host.delayMs = std::max({host.delayMs * 2, m_tuning.retryBaseMs, 1});
        }
        if (IsPassing(result.fetch) && job.tries <= m_settings.retries) {
            if (waitMs < 0) {
                const double jitter = std::uniform_real_distribution<double>(0.5, 1.5)(m_random);
                waitMs = static_cast<int>(m_tuning.retryBaseMs * std::ldexp(1.0, job.tries - 1) * jitter);
            }
            job.notBefore = Clock::now() + Ms(waitMs);
            if (slowDown)
                host.nextStart = std::max(host.nextStart, job.notBefore);
            m_waiting.push_back(job);
            return;
        }
        result.failure = ChapterFailure::Fetch;
        Finish(std::move(result));
        return;
    }

    auto page = std::make_shared<HttpResult>(std::move(transfer.result()));
    const std::filesystem::path file = m_folder / Utf8Path(result.fileName);
    m_writers->Post([page, file, expression = m_work.source.chapterContent, result = std::move(result)]() mutable {
        WriteChapter(*page, expression, file, result);
        return result;
    });
}

Ms DownloadRun::NextWake() const
{
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = now + kPollSlice;
    for (const Job &job : m_waiting)
        wake = std::min(wake, job.notBefore);
    for (const auto &[key, host] : m_hosts) {
        if (!host.ready.empty() && host.inFlight < host.limit)
            wake = std::min(wake, std::max(host.nextStart, host.ready.front().notBefore));
    }
    return std::max(Ms(0), std::chrono::duration_cast<Ms>(wake - now));
}

void DownloadRun::WriteManifest(DownloadSummary &summary, const std::vector<int> &chosen)
{
    (void)chosen;
    std::string note;
    const std::optional<WorkManifest> old = LoadWorkManifest(m_folder, &note);
    // Outcomes of earlier downloads of the same work stay for the chapters
    // this one did not touch.
    std::map<std::string, ManifestChapter> earlier;
    if (old && old->workAddress == m_work.address) {
        for (const ManifestChapter &chapter : old->chapters)
            earlier.emplace(chapter.address, chapter);
    } else if (old) {
        summary.manifestNote = "the manifest of another work was replaced";
    } else if (note.find("no work manifest") == std::string::npos) {
        summary.manifestNote = note;
    }
    std::map<int, const ChapterResult *> ended;
    for (const ChapterResult &result : m_results)
        ended[result.number] = &result;

    WorkManifest manifest;
    manifest.sourceName = m_work.source.name;
    manifest.workName = m_work.name;
    manifest.workAddress = m_work.address;
    manifest.workData = m_work.data;
    const std::optional<WorkManifest> sameWork = old && old->workAddress == m_work.address ? old : std::nullopt;
    manifest.coverFile = SaveCover(sameWork);
    manifest.coverAddress = m_work.coverAddress.empty() && sameWork ? sameWork->coverAddress : m_work.coverAddress;
    for (std::size_t i = 0; i < m_work.chapters.size(); ++i) {
        const DownloadChapter &chapter = m_work.chapters[i];
        ManifestChapter row;
        row.number = chapter.number;
        row.title = chapter.title;
        row.address = chapter.address;
        const auto result = ended.find(chapter.number);
        if (result != ended.end()) {
            const ChapterResult &r = *result->second;
            row.outcome = r.saved() ? ChapterOutcome::Saved : ChapterOutcome::Failed;
            // A failed chapter may still have a good file from before.
            if (r.saved() || NonEmptyFile(m_folder / Utf8Path(r.fileName)))
                row.fileName = Utf8ToGbk(r.fileName);
            if (!r.saved())
                row.reason = Utf8ToGbk(r.ReasonZh());
        } else if (const auto before = earlier.find(chapter.address); before != earlier.end()) {
            row.outcome = before->second.outcome;
            row.fileName = before->second.fileName;
            row.reason = before->second.reason;
        }
        manifest.chapters.push_back(std::move(row));
    }
    std::string error;
    if (!SaveWorkManifest(m_folder, manifest, &error))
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
    m_fileNames = ChapterFileNames(m_work.chapters, m_settings.numbered);
    const std::filesystem::path sourceFolder = SourceFolderPath(programFolder, m_work.source.name);
    m_folder = WorkFolderPath(programFolder, m_work.source.name, m_work.name);
    summary.folder = m_folder;
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    m_folderReady = FolderExists(m_folder);
    if (!m_folderReady)
        m_folderError = error ? error.message() : std::string("the folder could not be made");
    else
        RemoveStalePartFiles(m_folder);

    Prepare(chosen);
    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (!multi) {
        for (auto &[key, host] : m_hosts) {
            for (const Job &job : host.ready) {
                ChapterResult result = ResultFor(job);
                result.failure = ChapterFailure::Fetch;
                result.fetch.error = FetchError::CannotConnect;
                result.fetch.detail = "the transfer engine could not start";
                Finish(std::move(result));
            }
            host.ready.clear();
        }
    } else {
        const long perHost = std::clamp(m_settings.parallel, DownloadSettings::kMinParallel, DownloadSettings::kMaxParallel);
        curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, perHost);
        curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(perHost * std::max<std::size_t>(1, m_hosts.size()) + 4));
    }
    CURLM *wakeable = multi.get();
    m_writers = std::make_unique<ChapterWriters>(std::max(2, m_settings.parallel), [wakeable] {
        if (wakeable)
            curl_multi_wakeup(wakeable);
    });
    while (multi && !Cancelled()) {
        CollectWritten();
        StartDue(multi.get());
        if (m_running.empty() && m_waiting.empty() && m_writers->Pending() == 0 &&
            std::all_of(m_hosts.begin(), m_hosts.end(), [](const auto &h) { return h.second.ready.empty(); }))
            break;
        int active = 0;
        curl_multi_perform(multi.get(), &active);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL *easy = message->easy_handle;
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(multi.get(), easy);
            auto node = m_running.extract(easy);
            if (node.empty())
                continue;
            Running &running = node.mapped();
            --m_hosts[running.host].inFlight;
            running.transfer->Finish(code);
            Ended(running.host, running.job, *running.transfer);
        }
        if (Cancelled())
            break;
        StartDue(multi.get());
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(NextWake().count()), nullptr);
    }
    // A stop drops what is in flight; nothing of it was written. Pages that
    // arrived whole are still written whole.
    for (auto &[easy, running] : m_running)
        curl_multi_remove_handle(multi.get(), easy);
    m_running.clear();
    m_writers->WaitAll();
    CollectWritten();
    m_writers.reset();
    if (m_progress.saved > 0)
        SyncFolder(m_folder);
    summary.stopped = Cancelled() && m_progress.remaining() > 0;

    std::sort(m_results.begin(), m_results.end(),
              [](const ChapterResult &a, const ChapterResult &b) { return a.number < b.number; });
    if (m_folderReady)
        WriteManifest(summary, chosen);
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

DownloadEngine::DownloadEngine(DownloadSettings settings, DownloadTuning tuning)
    : m_settings(settings.Clamped()), m_tuning(tuning)
{
}

DownloadSummary DownloadEngine::Run(const std::filesystem::path &programFolder, const DownloadWork &work,
                                    const std::vector<int> &chosen, const Callbacks &callbacks, CancelFlag cancel) const
{
    DownloadRun run(m_settings, m_tuning, work, callbacks, cancel);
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

std::vector<std::string> ChapterFileNames(const std::vector<DownloadChapter> &chapters, bool numbered)
{
    std::vector<std::string> names;
    names.reserve(chapters.size());
    std::set<std::string> taken;
    int maxNumber = 0;
    for (const DownloadChapter &chapter : chapters)
        maxNumber = std::max(maxNumber, chapter.number);
    const int width = std::max<int>(2, static_cast<int>(std::to_string(maxNumber).size()));
    for (const DownloadChapter &chapter : chapters) {
        std::string stem = GbkToUtf8(CleanChapterTitle(chapter.title));
        if (stem.empty())
            stem = "第" + std::to_string(chapter.number) + "章";
        if (numbered)
            stem = DigitsOf(chapter.number, width) + "-" + stem;
        std::string name = stem + ".txt";
        for (int n = 2; taken.count(name); ++n)
            name = stem + " (" + std::to_string(n) + ").txt";
        taken.insert(name);
        names.push_back(std::move(name));
    }
    return names;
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
    case ChapterFailure::EmptyBody:
        return "章节正文为空";
    case ChapterFailure::WriteFailed:
        return "文件无法写入：" + writeError;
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
    case ChapterFailure::EmptyBody:
        return "the chapter body is empty";
    case ChapterFailure::WriteFailed:
        return "the file could not be written: " + writeError;
    }
    return {};
}

std::string ProgressStatusText(const DownloadProgress &progress)
{
    return Utf8ToGbk("你选中了" + std::to_string(progress.selected) + "  当前还剩下" +
                     std::to_string(progress.remaining()) + "  已经完成下载" + std::to_string(progress.done()));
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
