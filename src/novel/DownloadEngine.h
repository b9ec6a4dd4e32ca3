#pragma once

#include "fetch/FetchReport.h"
#include "fetch/FetchService.h"
#include "novel/DownloadSettings.h"
#include "novel/StageLog.h"
#include "sources/SourceRecord.h"
#include "text/HtmlToText.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The download of a work's chapters: many at once, politely, and honestly.
//
// Each chosen chapter ends saved, skipped (its file was already there) or
// failed with a reason a person can act on. A failed chapter never creates,
// empties or replaces a file; a saved one is written whole to a temporary
// file and given its name only once its batch (up to 100 chapters, or a
// second's) has been flushed to the disk together, so a stop, a kill or a
// power loss never leaves half a chapter, and the manifest names no file
// that is not on the disk.
//
// The requests go through a FetchService: up to `parallel` at once per host
// over reused connections, with `delayMs` between two requests to the same
// host; passing failures (cannot connect, reset, time-out, HTTP 5xx) are
// tried again after an exponential back-off with jitter, and a host that
// answers 429/503 is waited for (Retry-After) and slowed down, then sped up
// again step by step as it answers; the progress says when and why. Only a
// few chapters more than the connections can take are asked for at a time,
// and pages waiting for a writer are held to 32 MB, so memory stays flat
// whatever the length of the work. Files are the same bytes a one-at-a-time
// download writes. The work folder keeps a manifest
// (WorkManifest.h) of every chapter's outcome.
//
// The work and its source are passed in explicitly: a download files under
// the source and work that were active when the work was loaded, whatever has
// been activated since.
//
//   DownloadWork work = ...;                  // captured when the work loaded
//   DownloadEngine engine(DownloadSettings::Load(programFolder));
//   std::atomic<bool> stop{false};            // a stop button sets it
//   DownloadSummary summary = engine.Run(programFolder, work, {1, 2, 7}, {
//       .progress = [](const DownloadProgress &p) { /* label */ },
//       .chapterDone = [](const ChapterResult &r) { /* mark the row */ },
//       .slowed = [](const HostPace &pace) { /* say why it is slower */ },
//   }, &stop);
//   label = SummaryStatusText(summary);       // "下载结束：已保存 2 章，失败 1 章"
//
// Run blocks until every chapter has ended or `cancel` was set (then the
// transfers in flight are dropped, within ~0.1 s, and `stopped` is true). The
// callbacks run on the thread that called Run, one at a time, in the order
// the chapters end; the counts they see only rise. A window runs Run on a
// worker thread and moves each callback onto its own thread.

struct DownloadChapter {
    int number = 0;      // 1-based row of the table of contents
    std::string title;   // code page, as the chapter list shows it
    std::string address; // the resolved address ("" when the link could not be followed)
};

// A work as it was loaded: everything a download and its manifest need.
struct DownloadWork {
    ActiveSource source;     // the source it was loaded with (its name and chapter-body expression)
    std::string name;        // code page, the name the folder takes
    std::string address;     // the work page's address
    std::string data;        // the work data as shown
    std::string coverAddress;
    std::vector<DownloadChapter> chapters; // the whole table of contents, in order
};

// The chapter list of a loaded work as download chapters, numbered by row.
struct ChapterRow;
std::vector<DownloadChapter> DownloadChaptersOf(const std::vector<ChapterRow> &rows);

enum class ChapterState { Saved, Skipped, Failed };

// Why a chapter failed, besides a failed fetch.
enum class ChapterFailure {
    None,
    Fetch,       // see `fetch`
    NoMatch,     // the chapter-body expression matched nothing
    BadBody,     // the chapter-body expression could not run (it gave up on the page), see `expression`
    EmptyBody,   // it matched, but the body holds no text
    WriteFailed, // see `writeError`
    TooComplex,  // the body could not be turned into text within its bounds, see `conversion`
    Stopped,     // a stop came while the body was being turned into text: neither saved nor failed
};

struct ChapterResult {
    int number = 0;
    std::string title;   // code page
    std::string address; // code page
    ChapterState state = ChapterState::Failed;
    std::string fileName; // UTF-8 name inside the work folder (also of a failed chapter: where it would go)
    ChapterFailure failure = ChapterFailure::None;
    FetchReport fetch;      // the last try's fetch
    std::string writeError; // the system's reason
    ExpressionFailure expression; // why the body expression could not run
    HtmlToTextResult conversion; // a body too complex: which bound it met (its text is not kept)
    int tries = 0;          // requests made for it
    // When each of its requests was sent, by the engine's own clock: the
    // delay between two requests to one host holds between these.
    std::vector<std::chrono::steady_clock::time_point> sentAt;

    bool saved() const { return state != ChapterState::Failed; }
    // The reason of a failure, UTF-8: Chinese for the window, English for the
    // command line ("HTTP 404", "the chapter-body expression matched nothing",
    // "the file could not be written: No space left on device" ...).
    std::string ReasonZh() const;
    std::string ReasonEn() const;
};

struct DownloadProgress {
    int selected = 0;
    int saved = 0;
    int skipped = 0;
    int failed = 0;

    int done() const { return saved + skipped; }
    int remaining() const { return selected - saved - skipped - failed; }
};

struct DownloadSummary {
    std::filesystem::path folder; // the work folder
    DownloadProgress counts;
    bool stopped = false;
    std::vector<ChapterResult> chapters; // the chapters that ended, in table-of-contents order
    std::string manifestNote;            // English; why an old manifest was passed over or the new one not written
    std::vector<HostPace> paces; // every change of a host's pace, in order
    // Why nothing was downloaded (the table of contents lists far fewer
    // chapters than the folder's manifest knows): English and code page.
    // Empty when the download ran.
    std::string refusal;
    std::string refusalZh;
};

// Knobs of the engine that are no user setting.
struct DownloadTuning {
    int retryBaseMs = 500;        // first back-off; doubled for each further try
    int maxRetryAfterSeconds = 60; // a longer Retry-After is cut to this
    int stallTimeoutMs = 30000;    // longest wait for the next bytes of a page
};

class DownloadEngine {
public:
    struct Callbacks {
        // Once before the first chapter and after each chapter that ends.
        std::function<void(const DownloadProgress &)> progress;
        std::function<void(const ChapterResult &)> chapterDone;
        // Whenever the host slowed down most changes (its limit, why, how
        // long nothing starts there); a pace that is not slowed() says that
        // no host is slowed any more.
        std::function<void(const HostPace &)> slowed;
    };

    explicit DownloadEngine(DownloadSettings settings = {}, DownloadTuning tuning = {});

    // Downloads the chapters of `work` whose numbers are in `chosen` (others
    // and unknown numbers are passed over) into the work's own folder under
    // programFolder / source name (WorkFolder.h: "NAME", or "NAME (2)" when
    // another work has that name). The folder's manifest is merged, never
    // replaced: chapters it knew before keep their outcome.
    DownloadSummary Run(const std::filesystem::path &programFolder, const DownloadWork &work,
                        const std::vector<int> &chosen, const Callbacks &callbacks = {},
                        CancelFlag cancel = nullptr) const;

private:
    DownloadSettings m_settings;
    DownloadTuning m_tuning;
};

// The chapter page's text in the code page, decoded the same way as every
// other page of the program.
struct HttpResult;
std::string ChapterPageText(const HttpResult &result);

// The request a chapter page (or a table of contents) is fetched with: the
// request engine's default header lines, redirects followed, no cookies,
// and the download's time limits.
HttpRequest ChapterPageRequest(const std::string &address, const DownloadSettings &settings,
                               const DownloadTuning &tuning);

// The label's texts, code page: "你选中了N  当前还剩下R  已经完成下载D" while
// it runs (D the chapters whose file is there), and the closing line
// "下载结束：已保存 N 章，失败 M 章" (with skipped and, after a stop, left
// chapters when there are any).
// While a host is slowed, the line ends with why ("（站点 HOST 要求放慢（HTTP
// 429）：同时 2 个请求（原为 4 个），等待 5 秒）").
std::string ProgressStatusText(const DownloadProgress &progress, const HostPace &slowed = {});
// Why and how a host is slowed, UTF-8: "站点 HOST 要求放慢（HTTP 429）：同时 2
// 个请求（原为 4 个），等待 5 秒" and "HOST asked to slow down (HTTP 429): 2
// requests at once instead of 4, waiting 5 s".
std::string SlowedHostTextZh(const HostPace &pace);
std::string SlowedHostTextEn(const HostPace &pace);
std::string SummaryStatusText(const DownloadSummary &summary);
// The closing line in English for the command line.
std::string SummaryLineEn(const DownloadSummary &summary);
