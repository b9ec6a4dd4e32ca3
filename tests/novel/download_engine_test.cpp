// The download engine against sites that misbehave: one table of faults, each
// checked for the saved and failed chapters, the files left alone, and a
// second run that continues with only what is missing.

#include "novel/ChapterFilePlan.h"
#include "novel/DownloadEngine.h"
#include "novel/WorkManifest.h"
#include "platform/IsolatedCall.h"
#include "support/FileBytes.h"
#include "support/FixtureSite.h"
#include "support/LocalServer.h"
#include "support/RawServer.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string G(const std::string &utf8) { return Utf8ToGbk(utf8); }

constexpr int kChapters = 5;
const std::string kOldText = "an earlier good download";

std::string ChapterBody(int n) { return "第" + std::to_string(n) + "章的正文。<br>第二行"; }
std::string ChapterFile(int n) { return G("第" + std::to_string(n) + "章的正文。\r\n第二行"); }
std::string FileName(int n) { return "第" + std::to_string(n) + "章.txt"; }

enum class Answer {
    Page,        // the chapter, 200
    Status,      // `status`, with `headers`, no chapter
    NoBody,      // 200, a page without the body the expression looks for
    Reset,       // 200, the connection closes half-way through the body
    Drip,        // 200, one byte every 200 ms
    ManyHeaders, // the chapter, after 10,000 header lines
    Tangle,      // 200, a body whose markup is too complex to turn into text
    Knot,        // 200, a page on which kKnottedExpression gives up
};

// The fixture's body expression, with a second way that backtracks without
// end on a page of Answer::Knot (and is never tried on any other page).
constexpr const char *kKnottedExpression =
    "<div id=#引号content#引号>([\\s\\S]*?)</div>|<p id=#引号knot#引号>(?:a+)+(?:b|c)";

struct Behaviour {
    Answer answer = Answer::Page;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers = {};
};

// What chapter `n` answers on its `attempt`-th request (1-based).
using Script = std::function<Behaviour(int n, int attempt)>;

// A chapter site on 127.0.0.1 whose every answer a script decides.
class FaultSite {
public:
    explicit FaultSite(Script script) : m_script(std::move(script))
    {
        m_server.Route("GET", R"(/c/(\d+)\.html)", [this](const httplib::Request &req, httplib::Response &res) {
            const int n = std::stoi(req.matches[1]);
            int attempt = 0;
            {
                std::lock_guard lock(m_mutex);
                attempt = ++m_attempts[n];
                m_times[n].push_back(Clock::now());
            }
            Answer(m_script ? m_script(n, attempt) : Behaviour{}, n, res);
        });
    }

    bool Start() { return m_server.Start(); }
    std::string Url(int n) const { return m_server.Url("/c/" + std::to_string(n) + ".html"); }
    void SetScript(Script script)
    {
        std::lock_guard lock(m_mutex);
        m_script = std::move(script);
        m_attempts.clear();
        m_times.clear();
    }
    int Attempts(int n)
    {
        std::lock_guard lock(m_mutex);
        return m_attempts[n];
    }
    std::set<int> Asked()
    {
        std::lock_guard lock(m_mutex);
        std::set<int> asked;
        for (const auto &[n, count] : m_attempts)
            asked.insert(n);
        return asked;
    }
    std::vector<Clock::time_point> Times(int n)
    {
        std::lock_guard lock(m_mutex);
        return m_times[n];
    }

private:
    static void Answer(const Behaviour &b, int n, httplib::Response &res)
    {
        const std::string page = "<html><head><meta charset=\"utf-8\"></head><body><div id=\"content\">" +
                                 ChapterBody(n) + "</div></body></html>";
        for (const auto &[name, value] : b.headers)
            res.set_header(name, value);
        switch (b.answer) {
        case Answer::Page:
            res.set_content(page, "text/html; charset=utf-8");
            break;
        case Answer::Status:
            res.status = b.status;
            res.set_content("busy", "text/plain");
            break;
        case Answer::NoBody:
            res.set_content("<html><body><p>本章缺失</p></body></html>", "text/html; charset=utf-8");
            break;
        case Answer::Tangle: {
            // Every paragraph reopens the formatting of all before it.
            std::string tangle;
            for (int i = 0; i < 100000; ++i)
                tangle += "<p><b id=x>";
            res.set_content("<html><body><div id=\"content\">" + tangle + "</div></body></html>",
                            "text/html; charset=utf-8");
            break;
        }
        case Answer::Knot:
            res.set_content("<html><body><p id=\"knot\">" + std::string(4000, 'a') + "</p></body></html>",
                            "text/html; charset=utf-8");
            break;
        case Answer::Reset:
            res.set_chunked_content_provider("text/html", [page](size_t, httplib::DataSink &sink) {
                sink.write(page.data(), page.size() / 2);
                return false; // the connection goes down mid-body
            });
            break;
        case Answer::ManyHeaders:
            for (int i = 0; i < 10000; ++i)
                res.set_header("X-Filler-" + std::to_string(i), "a header line no page needs");
            res.set_content(page, "text/html; charset=utf-8");
            break;
        case Answer::Drip:
            res.set_chunked_content_provider("text/html", [page](size_t offset, httplib::DataSink &sink) {
                if (offset >= page.size() || !sink.write(page.data() + offset, 1))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return true;
            });
            break;
        }
    }

    LocalServer m_server;
    std::mutex m_mutex;
    Script m_script;
    std::map<int, int> m_attempts;
    std::map<int, std::vector<Clock::time_point>> m_times;
};

DownloadWork WorkOn(FaultSite &site, int deadFrom = kChapters + 1)
{
    DownloadWork work;
    work.source.name = G("故障站");
    work.source.chapterContent = G("<div id=#引号content#引号>([\\s\\S]*?)</div>");
    work.name = G("测试之书");
    work.address = "http://127.0.0.1/book/";
    static const int deadPort = RawServer::UnusedPort();
    for (int n = 1; n <= kChapters; ++n) {
        const std::string address = n >= deadFrom ? "http://127.0.0.1:" + std::to_string(deadPort) + "/c/" + std::to_string(n) + ".html"
                                                  : site.Url(n);
        work.chapters.push_back({n, G("第" + std::to_string(n) + "章"), address});
    }
    return work;
}

std::vector<int> All()
{
    std::vector<int> all;
    for (int n = 1; n <= kChapters; ++n)
        all.push_back(n);
    return all;
}

struct FaultCase {
    const char *name;
    Script script;
    std::map<int, FetchError> failedByFetch = {}; // chapter -> why
    std::map<int, ChapterFailure> failedOtherwise = {};
    std::map<int, int> tries = {}; // chapter -> requests expected (where it matters)
    int deadFrom = kChapters + 1;
    int retries = 2;
    std::function<void(const fs::path &workFolder)> before = {}; // e.g. block a file
    std::function<void(const fs::path &workFolder)> heal = {};   // undo it before the second run
    std::map<int, std::string> reasons = {}; // chapter -> the reason it gives (where it matters)
    const char *expression = nullptr;        // the body expression, when not the fixture's own
};

Script Only(int chapter, std::function<Behaviour(int attempt)> fault)
{
    return [chapter, fault](int n, int attempt) { return n == chapter ? fault(attempt) : Behaviour{}; };
}

Behaviour Status(int code, std::vector<std::pair<std::string, std::string>> headers = {})
{
    return {Answer::Status, code, std::move(headers)};
}

TEST(DownloadEngine, FaultsEndAsHonestOutcomesAndASecondRunContinues)
{
    const FaultCase cases[] = {
        {"the site stops answering after chapter 3", {}, {{4, FetchError::CannotConnect}, {5, FetchError::CannotConnect}},
         {}, {}, 4},
        {"429 with Retry-After: 1, then the page",
         Only(2, [](int attempt) { return attempt == 1 ? Status(429, {{"Retry-After", "1"}}) : Behaviour{}; }), {}, {},
         {{2, 2}}},
        {"503 then 200", Only(3, [](int attempt) { return attempt == 1 ? Status(503) : Behaviour{}; }), {}, {}, {{3, 2}}},
        {"503 every time", Only(3, [](int) { return Status(503); }), {{3, FetchError::HttpStatus}}, {}, {{3, 3}}},
        {"404 is not tried again", Only(2, [](int) { return Status(404); }), {{2, FetchError::HttpStatus}}, {}, {{2, 1}}},
        {"a reset connection, then the page",
         Only(4, [](int attempt) { return attempt == 1 ? Behaviour{Answer::Reset} : Behaviour{}; }), {}, {}, {{4, 2}}},
        {"a connection reset every time", Only(4, [](int) { return Behaviour{Answer::Reset}; }),
         {{4, FetchError::Broken}}, {}, {{4, 3}}},
        {"a body that drips past the page's time limit", Only(5, [](int) { return Behaviour{Answer::Drip}; }),
         {{5, FetchError::TimedOut}}, {}, {{5, 1}}, kChapters + 1, 0, {}, {},
         {{5, "timed out: the page took longer than its limit of 1 s"}}},
        // Faults no second try mends: named, and asked once (a loop is
        // followed ten times, then given up).
        {"a redirect loop", Only(2, [](int) { return Status(302, {{"Location", "/c/2.html"}}); }),
         {{2, FetchError::TooManyRedirects}}, {}, {{2, 11}}, kChapters + 1, 2, {}, {}, {{2, "too many redirects"}}},
        {"a redirect to file:", Only(3, [](int) { return Status(302, {{"Location", "file:///etc/passwd"}}); }),
         {{3, FetchError::RefusedRedirect}}, {}, {{3, 1}}},
        {"an answer with 10,000 header lines", Only(4, [](int) { return Behaviour{Answer::ManyHeaders}; }),
         {{4, FetchError::HeaderTooLarge}}, {}, {{4, 1}}, kChapters + 1, 2, {}, {}, {{4, "header too large"}}},
        {"a chapter whose body does not match", Only(3, [](int) { return Behaviour{Answer::NoBody}; }), {},
         {{3, ChapterFailure::NoMatch}}, {{3, 1}}},
        {"a body expression that gives up on the page is not one that matched nothing",
         Only(4, [](int) { return Behaviour{Answer::Knot}; }), {}, {{4, ChapterFailure::BadBody}}, {{4, 1}},
         kChapters + 1, 2, {}, {},
         {{4, "the chapter-body expression cannot run: the expression gave up (it backtracks without end on this page)"}},
         kKnottedExpression},
        {"a chapter body too complex to turn into text", Only(2, [](int) { return Behaviour{Answer::Tangle}; }), {},
         {{2, ChapterFailure::TooComplex}}, {{2, 1}}},
        {"a file that cannot be written", {}, {}, {{2, ChapterFailure::WriteFailed}}, {}, kChapters + 1, 2,
         [](const fs::path &folder) { fs::create_directories(folder / FileName(2)); },
         [](const fs::path &folder) { fs::remove(folder / FileName(2)); }},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        FaultSite site(c.script);
        ASSERT_TRUE(site.Start());
        TempFolder program;
        const fs::path folder = program.path() / "故障站" / "测试之书";
        fs::create_directories(folder);
        std::set<int> failing;
        for (const auto &[n, why] : c.failedByFetch)
            failing.insert(n);
        for (const auto &[n, why] : c.failedOtherwise)
            failing.insert(n);
        // Failing chapters had a good file from an earlier download: it must
        // survive (except where the case puts something else in its place).
        for (int n : failing)
            if (!c.failedOtherwise.count(n) || c.failedOtherwise.at(n) != ChapterFailure::WriteFailed)
                std::ofstream(folder / FileName(n), std::ios::binary) << kOldText;
        if (c.before)
            c.before(folder);

        DownloadSettings settings;
        settings.retries = c.retries;
        settings.pageTimeLimitSeconds = 1;
        DownloadTuning tuning;
        tuning.retryBaseMs = 20;
        const DownloadEngine engine(settings, tuning);
        std::vector<int> finished;
        DownloadWork work = WorkOn(site, c.deadFrom);
        if (c.expression != nullptr)
            work.source.chapterContent = G(c.expression);
        const DownloadSummary summary =
            engine.Run(program.path(), work, All(),
                       {.progress = {}, .chapterDone = [&](const ChapterResult &r) { finished.push_back(r.number); }, .slowed = {}});

        EXPECT_EQ(summary.folder, folder);
        EXPECT_FALSE(summary.stopped);
        EXPECT_EQ(summary.counts.selected, kChapters);
        EXPECT_EQ(summary.counts.failed, static_cast<int>(failing.size()));
        EXPECT_EQ(summary.counts.saved, kChapters - static_cast<int>(failing.size()));
        EXPECT_EQ(finished.size(), static_cast<size_t>(kChapters));
        ASSERT_EQ(summary.chapters.size(), static_cast<size_t>(kChapters));
        for (const ChapterResult &r : summary.chapters) {
            SCOPED_TRACE("chapter " + std::to_string(r.number));
            if (!failing.count(r.number)) {
                EXPECT_EQ(r.state, ChapterState::Saved) << r.ReasonEn();
                EXPECT_EQ(ReadFileBytes(folder / FileName(r.number)), ChapterFile(r.number));
                continue;
            }
            EXPECT_EQ(r.state, ChapterState::Failed);
            EXPECT_FALSE(r.ReasonEn().empty());
            if (c.failedByFetch.count(r.number)) {
                EXPECT_EQ(r.failure, ChapterFailure::Fetch);
                EXPECT_EQ(r.fetch.error, c.failedByFetch.at(r.number)) << r.ReasonEn() << " / " << r.fetch.detail;
            } else {
                EXPECT_EQ(r.failure, c.failedOtherwise.at(r.number)) << r.ReasonEn();
            }
            if (r.failure != ChapterFailure::WriteFailed) {
                EXPECT_EQ(ReadFileBytes(folder / FileName(r.number)), kOldText);
            }
        }
        for (const auto &[n, expected] : c.tries)
            EXPECT_EQ(site.Attempts(n), expected) << "requests for chapter " << n;
        for (const auto &[n, reason] : c.reasons)
            EXPECT_EQ(summary.chapters.at(static_cast<size_t>(n - 1)).ReasonEn(), reason);

        // The manifest says the same.
        const auto manifest = LoadWorkManifest(folder);
        ASSERT_TRUE(manifest);
        ASSERT_EQ(manifest->chapters.size(), static_cast<size_t>(kChapters));
        for (const ManifestChapter &row : manifest->chapters)
            EXPECT_EQ(row.outcome, failing.count(row.number) ? ChapterOutcome::Failed : ChapterOutcome::Saved);

        // The site is well again: a run that skips existing files fetches
        // exactly what failed (the earlier good files count as there, so
        // clear them first, as a user retrying would).
        for (int n : failing)
            fs::remove(folder / FileName(n));
        if (c.heal)
            c.heal(folder);
        site.SetScript({});
        settings.skipExisting = true;
        const DownloadSummary again = DownloadEngine(settings, tuning).Run(program.path(), WorkOn(site), All());
        EXPECT_EQ(site.Asked(), failing);
        EXPECT_EQ(again.counts.failed, 0);
        EXPECT_EQ(again.counts.saved, static_cast<int>(failing.size()));
        EXPECT_EQ(again.counts.skipped, kChapters - static_cast<int>(failing.size()));
        for (int n = 1; n <= kChapters; ++n)
            EXPECT_EQ(ReadFileBytes(folder / FileName(n)), ChapterFile(n)) << n;
        EXPECT_TRUE(LoadWorkManifest(folder));
    }
}

// Retry-After is honoured for the whole host, not only the one request.
TEST(DownloadEngine, RetryAfterHoldsTheHostBack)
{
    FaultSite site(Only(1, [](int attempt) { return attempt == 1 ? Status(429, {{"Retry-After", "1"}}) : Behaviour{}; }));
    ASSERT_TRUE(site.Start());
    TempFolder program;
    DownloadSettings settings;
    settings.parallel = 1;
    DownloadTuning tuning;
    tuning.retryBaseMs = 10;
    const DownloadSummary summary = DownloadEngine(settings, tuning).Run(program.path(), WorkOn(site), All());
    EXPECT_EQ(summary.counts.saved, kChapters);
    const auto first = site.Times(1);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_GE(first[1] - first[0], std::chrono::milliseconds(950));
    // Chapter 2 waited for the pause as well.
    ASSERT_EQ(site.Times(2).size(), 1u);
    EXPECT_GE(site.Times(2)[0] - first[0], std::chrono::milliseconds(950));
}

// The delay between two requests to one host holds even with room for more.
// Measured on the engine's own send times: when the requests arrive is up to
// the network and the server, not the engine.
TEST(DownloadEngine, RequestsToOneHostKeepTheirDelay)
{
    FaultSite site({});
    ASSERT_TRUE(site.Start());
    TempFolder program;
    DownloadSettings settings;
    settings.parallel = 4;
    settings.delayMs = 150;
    const DownloadSummary summary = DownloadEngine(settings).Run(program.path(), WorkOn(site), All());
    EXPECT_EQ(summary.counts.saved, kChapters);
    std::vector<Clock::time_point> starts;
    for (const ChapterResult &r : summary.chapters) {
        ASSERT_EQ(r.sentAt.size(), 1u) << r.number;
        starts.push_back(r.sentAt[0]);
    }
    std::sort(starts.begin(), starts.end());
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], std::chrono::milliseconds(150)) << i;
    for (int n = 1; n <= kChapters; ++n)
        EXPECT_EQ(site.Times(n).size(), 1u) << n;
}

// A host that asks to be spared (429, 503) is slowed for a while and then
// comes back to full speed, so a refusal or two cost a few chapters' worth
// of speed, not the rest of the download. Judged by the engine's own record
// of its pace and its send times, not by the clock on the wall.
TEST(DownloadEngine, AHostThatAsksToBeSparedRecovers)
{
    struct Case {
        const char *name;
        int chapters;
        int parallel;
        Script script;
        int slowDowns; // times the host is slowed, each followed by full speed again; -1: any, and
                       // every new chapter asks for a wait, so it never is
    };
    const Case cases[] = {
        {"one 503 and one 429 in 60 chapters at K = 4", 60, 4,
         [](int n, int attempt) {
             if (attempt == 1 && n == 15)
                 return Status(503);
             if (attempt == 1 && n == 40)
                 return Status(429);
             return Behaviour{};
         },
         2},
        {"40 chapters that each answer 429 once, 16 at once", 40, 16,
         [](int, int attempt) { return attempt == 1 ? Status(429) : Behaviour{}; }, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaultSite site(c.script);
        ASSERT_TRUE(site.Start());
        TempFolder program;
        DownloadWork work = WorkOn(site);
        work.chapters.clear();
        std::vector<int> chosen;
        for (int n = 1; n <= c.chapters; ++n) {
            work.chapters.push_back({n, G("第" + std::to_string(n) + "章"), site.Url(n)});
            chosen.push_back(n);
        }
        DownloadSettings settings;
        settings.parallel = c.parallel;
        DownloadTuning tuning;
        tuning.retryBaseMs = 20;
        std::vector<HostPace> told;
        const DownloadSummary summary = DownloadEngine(settings, tuning).Run(
            program.path(), work, chosen,
            {.progress = {}, .chapterDone = {}, .slowed = [&told](const HostPace &pace) { told.push_back(pace); }});

        EXPECT_EQ(summary.counts.saved, c.chapters);
        EXPECT_EQ(summary.counts.failed, 0);
        for (const ChapterResult &r : summary.chapters) {
            const int refusals = c.script(r.number, 1).answer == Answer::Status ? 1 : 0;
            EXPECT_EQ(r.tries, 1 + refusals) << r.number;
        }
        ASSERT_FALSE(summary.paces.empty());
        int slowDowns = 0;
        for (std::size_t i = 0; i < summary.paces.size(); ++i) {
            const HostPace &pace = summary.paces[i];
            EXPECT_EQ(pace.fullLimit, c.parallel);
            if (!pace.slowed() || (i > 0 && summary.paces[i - 1].slowed()))
                continue;
            ++slowDowns;
            EXPECT_LT(pace.limit, c.parallel);
            if (c.slowDowns < 0)
                continue;
            // Whole again a few answers later: the requests sent while it
            // was slowed are a few rounds' worth, not the rest of the work.
            const auto whole = std::find_if(summary.paces.begin() + static_cast<std::ptrdiff_t>(i), summary.paces.end(),
                                            [](const HostPace &p) { return !p.slowed(); });
            ASSERT_NE(whole, summary.paces.end()) << "never whole again after pace " << i;
            EXPECT_EQ(whole->limit, c.parallel);
            int sentWhileSlowed = 0;
            for (const ChapterResult &r : summary.chapters)
                for (const Clock::time_point sent : r.sentAt)
                    sentWhileSlowed += sent >= pace.at && sent < whole->at;
            EXPECT_LE(sentWhileSlowed, 3 * c.parallel);
        }
        if (c.slowDowns >= 0) {
            EXPECT_EQ(slowDowns, c.slowDowns);
            EXPECT_FALSE(summary.paces.back().slowed());
        } else {
            EXPECT_GE(slowDowns, 1);
        }
        // The window and the command line heard of it, and heard it end.
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(told.front().slowed());
        EXPECT_EQ(told.back().slowed(), summary.paces.back().slowed());
        EXPECT_NE(GbkToUtf8(ProgressStatusText(summary.counts, told.front())).find("要求放慢（HTTP "), std::string::npos);
    }
}

// Under a file-size limit (ulimit -f) a write that passes it fails with its
// reason; the process is not ended by the signal that limit sends. Run in a
// child process, whose limit is its own.
TEST(DownloadEngine, AFileSizeLimitFailsTheChapterNotTheProcess)
{
    FaultSite site({});
    ASSERT_TRUE(site.Start());
    TempFolder program;
    const IsolatedResult child = RunIsolated(
        [&] {
            const rlimit limit{8, 8}; // bytes: less than any chapter file
            setrlimit(RLIMIT_FSIZE, &limit);
            const DownloadSummary summary = DownloadEngine().Run(program.path(), WorkOn(site), All());
            std::string outcome = std::to_string(summary.counts.saved) + " saved, " +
                                  std::to_string(summary.counts.failed) + " failed";
            for (const ChapterResult &r : summary.chapters)
                outcome += "\n" + r.ReasonEn();
            return outcome;
        },
        60);
    ASSERT_TRUE(child.ok) << child.problem;
    const std::string why = "the file could not be written: " + std::string(std::strerror(EFBIG));
    std::string expected = "0 saved, " + std::to_string(kChapters) + " failed";
    for (int n = 1; n <= kChapters; ++n)
        expected += "\n" + why;
    EXPECT_EQ(child.output, expected);
    for (int n = 1; n <= kChapters; ++n)
        EXPECT_FALSE(fs::exists(program.path() / "故障站" / "测试之书" / FileName(n))) << n;
}

// Many at once and one at a time write the same bytes; counts only rise.
TEST(DownloadEngine, ParallelDownloadsWriteTheSameFilesAsOneAtATime)
{
    FixtureSite site;
    ASSERT_TRUE(site.ok());
    DownloadWork work;
    work.source = site.Source(true);
    work.name = G("星辰之海");
    for (int n = 1; n <= 40; ++n)
        work.chapters.push_back({n, G(FixtureSite::ChapterTitle(1, n)), site.SiteUrl(true) + "/book/1/" + std::to_string(n) + ".html"});
    std::vector<int> chosen;
    for (int n = 1; n <= 40; ++n)
        chosen.push_back(n);

    std::map<std::string, std::string> files[2];
    int k = 0;
    for (const int parallel : {1, 8}) {
        TempFolder program;
        DownloadSettings settings;
        settings.parallel = parallel;
        int lastDone = -1;
        bool rising = true;
        const DownloadSummary summary = DownloadEngine(settings).Run(
            program.path(), work, chosen, {.progress = [&](const DownloadProgress &p) {
                rising = rising && p.done() >= lastDone && p.remaining() >= 0;
                lastDone = p.done();
            }, .chapterDone = {}, .slowed = {}});
        EXPECT_TRUE(rising);
        EXPECT_EQ(summary.counts.saved, 40);
        for (const auto &entry : fs::directory_iterator(summary.folder))
            if (entry.path().extension() == ".txt")
                files[k][entry.path().filename().string()] = ReadFileBytes(entry.path());
        ++k;
    }
    EXPECT_EQ(files[0].size(), 40u);
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(files[0]["第7章星海7.txt"], FixtureSite::ChapterFileText(1, 7));
}

TEST(DownloadEngine, AStopLeavesWholeFilesOnlyAndSaysSo)
{
    FixtureSite site;
    ASSERT_TRUE(site.ok());
    site.SetLatency(30);
    DownloadWork work;
    work.source = site.Source(false);
    work.name = G("星辰之海");
    std::vector<int> chosen;
    for (int n = 1; n <= 200; ++n) {
        work.chapters.push_back({n, G(FixtureSite::ChapterTitle(1, n)), site.SiteUrl(false) + "/book/1/" + std::to_string(n) + ".html"});
        chosen.push_back(n);
    }
    TempFolder program;
    std::atomic<bool> stop{false};
    DownloadSettings settings;
    settings.parallel = 2;
    const DownloadSummary summary = DownloadEngine(settings).Run(
        program.path(), work, chosen, {.progress = [&](const DownloadProgress &p) { stop = p.saved >= 5; }, .chapterDone = {}, .slowed = {}}, &stop);
    EXPECT_TRUE(summary.stopped);
    EXPECT_GE(summary.counts.saved, 5);
    EXPECT_LT(summary.counts.saved, 200);
    EXPECT_EQ(summary.counts.failed, 0);
    int files = 0;
    for (const auto &entry : fs::directory_iterator(summary.folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        if (entry.path().extension() == ".txt") {
            ++files;
            EXPECT_GT(fs::file_size(entry.path()), 0u) << name;
        }
    }
    EXPECT_EQ(files, summary.counts.saved);
    EXPECT_EQ(GbkToUtf8(SummaryStatusText(summary)).rfind("下载已停止：已保存 ", 0), 0u);
}

// A work saved with two chapters titled "番外"; the site then inserts a third
// one of that title before them. However the next download is run, every
// chapter the folder held keeps its file and its text, and the new one gets
// a file of its own.
TEST(DownloadEngine, AChapterInsertedBeforeOneOfTheSameTitleNeverTakesItsFile)
{
    struct Case {
        const char *name;
        bool numbered;
        bool skipExisting;
        std::vector<int> chosen; // rows of the grown table of contents
    };
    const Case cases[] = {
        {"only the new chapter", false, false, {1}},
        {"every chapter again", false, false, {1, 2, 3}},
        {"every chapter, skipping saved ones", false, true, {1, 2, 3}},
        {"only the new chapter, numbered names", true, false, {1}},
        {"every chapter again, numbered names", true, false, {1, 2, 3}},
    };
    FaultSite site({});
    ASSERT_TRUE(site.Start());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder program;
        DownloadWork work = WorkOn(site);
        work.chapters = {{1, G("番外"), site.Url(1)}, {2, G("番外"), site.Url(2)}};
        DownloadSettings settings;
        settings.numbered = c.numbered;
        const DownloadSummary first = DownloadEngine(settings).Run(program.path(), work, {1, 2});
        ASSERT_EQ(first.counts.saved, 2);

        work.chapters = {{1, G("番外"), site.Url(3)}, {2, G("番外"), site.Url(1)}, {3, G("番外"), site.Url(2)}};
        settings.skipExisting = c.skipExisting;
        const DownloadSummary second = DownloadEngine(settings).Run(program.path(), work, c.chosen);
        EXPECT_EQ(second.counts.failed, 0);

        const std::optional<WorkManifest> manifest = LoadWorkManifest(second.folder);
        ASSERT_TRUE(manifest);
        std::set<std::string> names;
        for (const int n : {1, 2, 3}) {
            const auto chapter = std::find_if(manifest->chapters.begin(), manifest->chapters.end(),
                                              [&](const ManifestChapter &m) { return m.address == site.Url(n); });
            ASSERT_NE(chapter, manifest->chapters.end()) << n;
            ASSERT_FALSE(chapter->fileName.empty()) << n;
            names.insert(chapter->fileName);
            EXPECT_EQ(ReadFileBytes(second.folder / fs::u8path(GbkToUtf8(chapter->fileName))), ChapterFile(n)) << n;
        }
        EXPECT_EQ(names.size(), 3u);
        EXPECT_EQ(first.folder, second.folder);
        // The chapters saved the first time kept their names.
        for (const ChapterResult &saved : first.chapters) {
            EXPECT_EQ(ReadFileBytes(second.folder / fs::u8path(saved.fileName)), ChapterFile(saved.number))
                << saved.fileName;
        }
    }
}

TEST(ChapterFileNames, EmptyTitlesCollisionsAndNumbers)
{
    const std::vector<DownloadChapter> chapters = {
        {1, G("第一章 启程"), ""}, {2, G(" ,?* "), ""}, {3, G("第一章启程"), ""},
        {4, G("第一章 启程?"), ""}, {5, G("第2章"), ""}, {12, G("终章"), ""},
    };
    EXPECT_EQ(ChapterFileNames(chapters, false),
              (std::vector<std::string>{"第一章启程.txt", "第2章.txt", "第一章启程 (2).txt", "第一章启程 (3).txt",
                                        "第2章 (2).txt", "终章.txt"}));
    EXPECT_EQ(ChapterFileNames(chapters, true),
              (std::vector<std::string>{"01-第一章启程.txt", "02-第2章.txt", "03-第一章启程.txt", "04-第一章启程.txt",
                                        "05-第2章.txt", "12-终章.txt"}));
}

// Names planned against a folder that holds part of the work already.
TEST(ChapterFileNames, PlannedAgainstTheManifestASavedChapterKeepsItsFile)
{
    WorkManifest known;
    const auto saved = [](int number, const char *title, const char *address, const char *file) {
        return ManifestChapter{number, G(title), address, G(file), ChapterOutcome::Saved, ""};
    };
    known.chapters = {
        saved(1, "番外", "/a", "番外.txt"),
        saved(2, "番外", "/b", "番外 (2).txt"),
        saved(3, "终章", "/c", "终章.txt"),
        saved(4, "旧章", "/gone", "旧章.txt"),     // no longer listed where it was
        saved(5, "坏名", "/bad", "../坏名.txt"), // a hand-edited manifest
        {6, G("未存"), "/never", "", ChapterOutcome::Failed, ""},
    };
    const std::vector<DownloadChapter> listed = {
        {1, G("番外"), "/new"},    // inserted before two of its title
        {2, G("番外"), "/a"},
        {3, G("番外"), "/b"},
        {4, G("旧章"), "/moved"},  // the site renumbered it
        {5, G("终章"), "/c"},
        {6, G("终章"), "/c"},      // the same address listed twice
        {7, G("坏名"), "/bad"},
        {8, G("未存"), "/never"},
    };
    EXPECT_EQ(PlanChapterFileNames(listed, false, &known),
              (std::vector<std::string>{"番外 (3).txt", "番外.txt", "番外 (2).txt", "旧章.txt", "终章.txt",
                                        "终章 (2).txt", "坏名.txt", "未存.txt"}));
    // Numbered names now: the saved chapters keep the names they have.
    EXPECT_EQ(PlanChapterFileNames(listed, true, &known),
              (std::vector<std::string>{"01-番外.txt", "番外.txt", "番外 (2).txt", "旧章.txt", "终章.txt",
                                        "06-终章.txt", "07-坏名.txt", "08-未存.txt"}));
    EXPECT_EQ(PlanChapterFileNames(listed, false, nullptr), ChapterFileNames(listed, false));
}

TEST(DownloadStatus, LabelAndSummaryTexts)
{
    DownloadSummary summary;
    summary.counts = {10, 6, 1, 2};
    EXPECT_EQ(GbkToUtf8(ProgressStatusText(summary.counts)), "你选中了10  当前还剩下1  已经完成下载7");
    EXPECT_EQ(GbkToUtf8(SummaryStatusText(summary)), "下载结束：已保存 6 章，失败 2 章，跳过已有的 1 章");
    summary.stopped = true;
    summary.counts.skipped = 0;
    EXPECT_EQ(GbkToUtf8(SummaryStatusText(summary)), "下载已停止：已保存 6 章，失败 2 章，未下载 2 章");
    summary.folder = "/p/s/w";
    EXPECT_EQ(SummaryLineEn(summary), "stopped: 6 saved, 2 failed, 2 not downloaded (of 10 chapters) in /p/s/w");
}

} // namespace
