/*
 * Implements the download subcommand: it checks the arguments and the chapter list before any
 * request, loads the work page and its table of contents, then hands the chosen chapter numbers to
 * the download engine with callbacks that redraw a progress line. Ctrl-C and SIGTERM only set a
 * shared atomic flag, which the engine is given to read, so a stop ends the run through its normal
 * return. Afterwards the summary is written as text or JSON, a work with a saved chapter is
 * followed on the shelf, and the exit status tells stopped, failed or whole.
 */
#include "CliArgs.h"
#include "Commands.h"
#include "Json.h"
#include "ChapterList.h"
#include "NovelCliChecks.h"
#include "NovelCliOptions.h"

#include "novel/SiteRequests.h"
#include "novel/DownloadEngine.h"
#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "novel/WorkFolder.h"
#include "shelf/ShelfFollow.h"
#include "text/CodePage.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <signal.h>
#include <cstdio>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <utility>

namespace {

constexpr const char *kUsage =
    "Usage: quillora-cli download [OPTIONS] WORK_URL\n\n"
    "Loads the work and writes each chosen chapter to a text file of its own\n"
    "(in the code page, named after the chapter) in the folder\n"
    "PROGRAM_FOLDER/SOURCE/WORK, several at once. A chapter that fails leaves\n"
    "every file as it was and is listed with its reason; the folder keeps a\n"
    "manifest (.quillora-work.json) of every chapter's outcome. Progress goes to\n"
    "standard error; Ctrl-C stops (no half-written file is left).\n\n"
    "Options (defaults from the settings file quillora-settings.json):\n"
    "  --chapters LIST          chapters by number, e.g. 1-3,7 (default: all)\n"
    "  --name NAME              the work's name, the folder's name (default: the\n"
    "                           name of the search result whose address is WORK_URL,\n"
    "                           else the work page's title). Another work's folder of\n"
    "                           that name is left alone: the work gets \"NAME (2)\".\n"
    "  --cover URL              the work's cover picture, saved beside the chapters\n"
    "                           for exports (default: the search result's cover,\n"
    "                           when the name comes from it)\n"
    "  --parallel K             requests at once to one host, 1-16 (default 4)\n"
    "  --delay MS               pause between two requests to one host (default 0)\n"
    "  --retries N              further tries after a passing failure, 0-10 (default 2)\n"
    "  --time-limit S           longest time for one chapter page, 1-3600 s (default 120)\n"
    "  --retry-wait MS          wait before the first further try (default 500;\n"
    "                           doubled for each next one)\n"
    "  --skip-existing          leave chapters whose file exists and is not empty (the\n"
    "                           file the manifest names for it, whatever the naming)\n"
    "  --numbered               put the chapter's number in front of its file name\n"
    "  --progress auto|always|never\n"
    "                           the progress line on standard error (default auto:\n"
    "                           only when it is a terminal)\n"
    "  --verbose                name every failed chapter (default: the first ten)\n";

// Ctrl-C and SIGTERM set this; the download checks it often.
std::atomic<bool> g_stopRequested{false};
// Storing to a shared object from a signal handler is defined only for lock-free atomics, so the
// build fails where this flag would not be one.
static_assert(std::atomic<bool>::is_always_lock_free);

// Does nothing but set the flag; the download reads it later, outside the handler.
extern "C" void OnStopSignal(int) { g_stopRequested.store(true); }

// Catches Ctrl-C and SIGTERM for as long as it lives, then puts back what
// was there before.
class StopSignals {
public:
    StopSignals()
    {
        // Cleared here so a stop from an earlier run in the same process does not end this one at
        // once.
        g_stopRequested = false;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_previousInt);
        sigaction(SIGTERM, &action, &m_previousTerm);
    }
    ~StopSignals()
    {
        sigaction(SIGINT, &m_previousInt, nullptr);
        sigaction(SIGTERM, &m_previousTerm, nullptr);
    }
    // Not copyable: a copy would put back the same saved handlers a second time when it is
    // destroyed.
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
};

constexpr int kExitStopped = 130; // as a shell reports a process ended by Ctrl-C

// "1:05", "1:02:03": a time left, to the second.
std::string Clock(double seconds)
{
    // Rounded to whole seconds first: 3725.4 gives "1:02:05", 64.6 gives "1:05".
    const long total = std::lround(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// The progress line on standard error: a bar, the chapters ended, saved,
// skipped (already there) and failed apart, the pace and the time left. It
// is redrawn in place with "\r", so it is drawn only where that means
// something: a terminal, unless asked otherwise (--progress).
class ProgressBar {
public:
    // The clock for the pace starts here, so the bar is made just before the run.
    ProgressBar(std::ostream &err, bool shown)
        : m_err(err), m_shown(shown), m_start(std::chrono::steady_clock::now())
    {
    }

    bool shown() const { return m_shown; }

    // A host that asked to be spared is named on the line until it is whole again.
    void Slowed(const HostPace &pace)
    {
        m_slowed = pace;
        // Redraws the last progress seen, so the host note appears at once rather than with the
        // next chapter.
        Draw(m_last);
    }

    void Draw(const DownloadProgress &p)
    {
        // Kept even when the bar is hidden, so Slowed has the latest counts to redraw.
        m_last = p;
        if (!m_shown)
            return;
        constexpr int kWidth = 30;
        const int ended = p.selected - p.remaining();
        // Example: 10 of 40 ended gives 10 * 30 / 40 = 7 marks; no chapter selected draws a full
        // bar instead of dividing by zero.
        const int filled = p.selected ? ended * kWidth / p.selected : kWidth;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        // Skipped chapters cost nothing: the pace and the time left count
        // only the chapters fetched.
        const int fetched = p.saved + p.failed;
        // Under 0.05 s the pace counts as zero, so the first redraw shows "--:--" rather than a
        // wild rate.
        const double pace = seconds > 0.05 ? fetched / seconds : 0.0;
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f", pace);
        // Remaining chapters over the pace: 30 left at 1.5/s gives 20 s, shown as "0:20".
        const std::string left = p.remaining() == 0 ? "0:00" : pace > 0 ? Clock(p.remaining() / pace) : "--:--";
        m_err << "\r[" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(kWidth - filled), '.') << "] " << ended << '/' << p.selected
              << "  saved " << p.saved << "  failed " << p.failed
              << (p.skipped > 0 ? "  skipped " + std::to_string(p.skipped) : std::string()) << "  " << rate
              << "/s  ETA " << left;
        // A host that asked to be spared says so; the blanks wipe a longer line drawn before.
        const std::string slowed = m_slowed.slowed() ? "  " + SlowedHostTextEn(m_slowed) : std::string();
        // Example: a 40-character host note drawn before and none now writes 40 blanks, covering
        // the old text.
        m_err << slowed << std::string(m_lastSlowed > slowed.size() ? m_lastSlowed - slowed.size() : 0, ' ')
              << std::flush;
        m_lastSlowed = slowed.size();
    }

private:
    std::ostream &m_err;
    bool m_shown;
    std::chrono::steady_clock::time_point m_start;
    std::size_t m_lastSlowed = 0;
    DownloadProgress m_last;
    HostPace m_slowed;
};

// A whole number in [low, high] for option `name`; false (and the message)
// for anything else.
bool NumberOption(const CliArgs &parsed, const char *name, int low, int high, int &value, std::string &message)
{
    return parsed.Number(name, low, high, value, message);
}

// Failed chapters named on standard output before the rest is counted.
constexpr int kFailuresListed = 10;

// Wraps the code-page-to-UTF-8 conversion for titles and addresses on output.
std::string Utf8(const std::string &gbk) { return GbkToUtf8(gbk); }

void PrintJson(std::ostream &out, const DownloadSummary &summary)
{
    using Json = nlohmann::ordered_json; // keys in the documented order
    Json saved = Json::array();
    Json skipped = Json::array();
    Json failed = Json::array();
    // Each chapter goes to one of three arrays; a failed one keeps its address and reason, the
    // others their file name.
    for (const ChapterResult &r : summary.chapters) {
        if (r.state == ChapterState::Failed)
            failed.push_back({{"number", r.number}, {"title", Utf8(r.title)}, {"address", Utf8(r.address)},
                              {"reason", r.ReasonEn()}});
        else
            (r.state == ChapterState::Saved ? saved : skipped)
                .push_back({{"number", r.number}, {"title", Utf8(r.title)}, {"file", r.fileName}});
    }
    // Taken as UTF-8 bytes so the JSON holds the folder path in UTF-8 whatever the platform's path
    // encoding.
    const std::u8string folder = summary.folder.u8string();
    const Json root = {{"folder", std::string(folder.begin(), folder.end())},
                       {"saved", std::move(saved)},
                       {"failed", std::move(failed)},
                       {"skipped", std::move(skipped)},
                       {"stopped", summary.stopped},
                       {"version", kJsonVersion}};
    // One compact line; with the replace handler, bytes that are not valid UTF-8 become U+FFFD
    // instead of making dump throw.
    out << root.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

// The help adds the shared novel options' text and the exit statuses to the usage.
const std::string kHelp = std::string(kUsage) + kNovelCliOptionsUsage +
                          "\nExit status: 0 every chosen chapter saved, 1 a chapter failed, or the work page or\n"
                          "its table of contents failed (nothing is changed then), 2 wrong arguments, 130\n"
                          "stopped by Ctrl-C or SIGTERM.\n";

} // namespace

int RunDownload(const std::vector<std::string> &args, CliIo &io)
{
    // The shared novel flags plus this command's three; the option names pass through
    // NovelCliOptionNames likewise.
    const CliArgs parsed(args, [] {
        auto flags = NovelCliFlags();
        flags.insert({"skip-existing", "numbered", "verbose"});
        return flags;
    }(), NovelCliOptionNames({"chapters", "name", "cover", "parallel", "delay", "retries", "time-limit", "retry-wait",
                              "progress"}));
    NovelCliOptions options;
    // A value here is an exit code to return at once; otherwise the command goes on with
    // `options`.
    if (const std::optional<int> done = PrepareNovelCommand("download", "WORK_URL", kHelp, parsed, io, options))
        return *done;

    const std::string link = parsed.positional().front();
    // The address is checked against the source before any request, so a bad one is a usage error.
    if (const std::string problem = WebAddressProblem(link, options.source); !problem.empty())
        return NovelUsageError(io, "download", problem);
    // Checked before the work page is fetched, so a malformed list is a
    // usage error whatever the site answers.
    std::optional<std::vector<std::pair<int, int>>> ranges;
    if (const auto list = parsed.value("chapters")) {
        ranges = ParseChapterList(*list);
        if (!ranges)
            return NovelUsageError(io, "download", "--chapters takes chapter numbers, e.g. 1-3,7");
    }
    std::string note;
    // Settings come from the settings file under options.folder; a note about it is printed but
    // does not stop the download.
    DownloadSettings settings = DownloadSettings::Load(options.folder, &note);
    if (!note.empty())
        io.err << "quillora-cli download: " << note << '\n';
    DownloadTuning tuning;
    std::string message;
    // Stops at the first bad option, whose message is the only one shown; an absent option leaves
    // the value from the settings file (or the tuning default) as it was.
    if (!NumberOption(parsed, "parallel", DownloadSettings::kMinParallel, DownloadSettings::kMaxParallel,
                      settings.parallel, message) ||
        !NumberOption(parsed, "delay", 0, DownloadSettings::kMaxDelayMs, settings.delayMs, message) ||
        !NumberOption(parsed, "retries", 0, DownloadSettings::kMaxRetries, settings.retries, message) ||
        !NumberOption(parsed, "time-limit", DownloadSettings::kMinPageTimeLimitSeconds,
                      DownloadSettings::kMaxPageTimeLimitSeconds, settings.pageTimeLimitSeconds, message) ||
        !NumberOption(parsed, "retry-wait", 0, 60000, tuning.retryBaseMs, message))
        return NovelUsageError(io, "download", message);
    const std::string progress = parsed.value("progress", "auto");
    if (progress != "auto" && progress != "always" && progress != "never")
        return NovelUsageError(io, "download", "--progress must be auto, always or never");
    // These flags can only turn a setting on; a setting already on in the file stays on.
    if (parsed.has("skip-existing"))
        settings.skipExisting = true;
    if (parsed.has("numbered"))
        settings.numbered = true;

    NovelFetcher fetcher;
    PrepareFetcher(fetcher, options.source, options.folder);
    // The address goes to the core in the code page, as the core takes all its text.
    const WorkOutcome work = LoadWork(fetcher, options.source, Utf8ToGbk(link), options.choices);
    // A work page or contents page that failed changes nothing on disk:
    // its empty chapter list is no news about the work.
    if (const std::string problem = WorkLoadProblem(work, true); !problem.empty()) {
        io.err << "quillora-cli download: " << problem << "; nothing was downloaded\n";
        return ExitFailure;
    }
    const int count = static_cast<int>(work.chapters.size());
    std::set<int> chosen;
    if (ranges) {
        // A range beyond the work is refused only now, once the count is known: "--chapters 5-9"
        // on a 6-chapter work is a usage error.
        if (!ChooseChapters(*ranges, count, chosen))
            return NovelUsageError(io, "download",
                                   "--chapters must list chapters 1-" + std::to_string(count) + ", e.g. 1-3,7");
    } else {
        // Without --chapters every chapter 1..count is chosen; a work with no chapters leaves the
        // set empty.
        for (int n = 1; n <= count; ++n)
            chosen.insert(n);
    }

    DownloadWork job;
    job.source = options.source;
    std::string searchCover;
    // With --name the search is not consulted, so searchCover stays empty and the work gets a
    // cover only from --cover.
    const std::string name = parsed.value("name") ? Utf8ToGbk(*parsed.value("name"))
                                                  : WorkNameFromSearch(fetcher, options, work.address, &searchCover);
    // A work the search does not list, or whose name cleans to nothing,
    // takes a name from its own page, never one every such work shares.
    job.name = UsableWorkName(name, work.pageText, work.data, work.address);
    job.coverAddress = parsed.value("cover") ? Utf8ToGbk(*parsed.value("cover")) : searchCover;
    job.address = work.address;
    job.data = work.data;
    job.chapters = DownloadChaptersOf(work.chapters);

    // Drawn with "always", or with "auto" when standard error is a terminal; "never" hides it.
    ProgressBar bar(io.err, progress == "always" || (progress == "auto" && io.errIsTerminal));
    // The handlers stay installed until RunDownload returns, not only while Run works.
    StopSignals signals;
    // The set hands the engine each chosen number once, in ascending order.
    const DownloadSummary summary =
        DownloadEngine(settings, tuning)
            .Run(options.folder, job, std::vector<int>(chosen.begin(), chosen.end()),
                 {.progress = [&bar](const DownloadProgress &p) { bar.Draw(p); },
                  .chapterDone = {},
                  .slowed = [&bar](const HostPace &pace) { bar.Slowed(pace); }},
                 &g_stopRequested);
    // A shown bar ends without a newline, so one is written before any further line on standard
    // error.
    const char *afterBar = bar.shown() ? "\n" : "";
    // A refused job prints only the refusal: no summary, no JSON and no shelf entry.
    if (!summary.refusal.empty()) {
        io.err << afterBar << "quillora-cli download: " << summary.refusal << '\n';
        return ExitFailure;
    }
    io.err << afterBar << GbkToUtf8(SummaryStatusText(summary)) << '\n';
    if (!summary.manifestNote.empty())
        io.err << "quillora-cli download: " << summary.manifestNote << '\n';
    // --json replaces the failure lines and the summary line on standard output; the status line
    // on standard error is written either way.
    if (options.json) {
        PrintJson(io.out, summary);
    } else {
        int listed = 0;
        for (const ChapterResult &r : summary.chapters) {
            if (r.state != ChapterState::Failed)
                continue;
            // listed counts every failure; with 14 failures and no --verbose, 10 are named and the
            // next line says "... and 4 more failed".
            if (listed++ < kFailuresListed || parsed.has("verbose"))
                io.out << "failed " << r.number << ' ' << Utf8(r.title) << ": " << r.ReasonEn() << '\n';
        }
        if (listed > kFailuresListed && !parsed.has("verbose"))
            io.out << "... and " << listed - kFailuresListed << " more failed (--verbose names them all)\n";
        io.out << SummaryLineEn(summary) << '\n';
    }
    // The first saved chapter puts the work on the shelf (unless turned off).
    if (summary.counts.saved > 0)
        FollowSavedWork(options.folder, summary.folder);
    // A stop wins over failures: a stopped run with failed chapters still exits 130.
    if (summary.stopped)
        return kExitStopped;
    return summary.counts.failed > 0 ? ExitFailure : ExitOk;
}
