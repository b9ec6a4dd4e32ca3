// 检查更新 over a whole shelf: 500 works spread over 20 hosts of the fixture
// site, each answering after 200 ms, checked with the download's default
// per-host limit K = 4. The ideal is the wait alone: works per host ×
// latency ÷ K (25 × 0.2 s ÷ 4 = 1.25 s); the run prints its wall time as a
// multiple of that ideal ("ratio_to_ideal"), and how far the resident set
// grew during the check ("peak_growth_MB"), for 100 and 500 works: flat
// means the 500 do not need more than the 100.
//
// Also the comparison of a 5,000-chapter table of contents with its
// manifest, against the least any comparison does (one pass copying every
// listed address) as the reference.

#include "BenchRatio.h"

#include "novel/WorkDetails.h"
#include "novel/WorkManifest.h"
#include "shelf/ContentsCompare.h"
#include "shelf/ShelfCheck.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kHosts = 20;
constexpr int kLatencyMs = 200;
constexpr int kParallel = 4;

std::vector<std::unique_ptr<FixtureSite>> &Sites()
{
    static std::vector<std::unique_ptr<FixtureSite>> sites = [] {
        std::vector<std::unique_ptr<FixtureSite>> made;
        for (int i = 0; i < kHosts; ++i)
            made.push_back(std::make_unique<FixtureSite>(FixtureSiteOptions{.port = 0, .latencyMs = kLatencyMs}));
        return made;
    }();
    return sites;
}

// Kilobytes of the resident set now ("VmRSS:") or at its largest ("VmHWM:").
long StatusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    }
    return 0;
}

// Starts the largest resident set afresh at the present one (Linux).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// `count` works, each a folder with a manifest of the fixture's work 3 on
// host i % 20, its contents address known from an earlier check.
std::vector<CheckWork> Shelf(const fs::path &program, int count)
{
    std::vector<CheckWork> works;
    for (int i = 0; i < count; ++i) {
        FixtureSite &site = *Sites()[static_cast<std::size_t>(i % kHosts)];
        const std::string base = site.SiteUrl(true) + "/book/3/";
        WorkManifest manifest;
        manifest.sourceName = "bench";
        manifest.workName = "w" + std::to_string(i);
        manifest.workAddress = base;
        for (int n = 1; n <= FixtureSite::ChapterCount(3); ++n)
            manifest.chapters.push_back({n, CleanTitle(Utf8ToGbk(FixtureSite::ChapterTitle(3, n))),
                                         base + std::to_string(n) + ".html", "", ChapterOutcome::Saved, ""});
        const fs::path folder = program / "bench" / manifest.workName;
        fs::create_directories(folder);
        SaveWorkManifest(folder, manifest);
        CheckWork work;
        work.id = i + 1;
        work.folder = folder;
        work.source = site.Source(true);
        work.workAddress = base;
        work.contentsAddress = base + "toc.html";
        works.push_back(std::move(work));
    }
    return works;
}

void BM_CheckShelf(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    TempFolder program;
    const std::vector<CheckWork> works = Shelf(program.path(), count);
    CheckOptions options;
    options.hostLimits = {kParallel, 0};
    const double ideal = static_cast<double>(count) / kHosts * kLatencyMs / 1000.0 / kParallel;
    double seconds = 0;
    long grownKb = 0;
    int upToDate = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = StatusKb("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        ShelfChecker(options).Run(works, [&](CheckResult r) { upToDate += r.state == CheckState::UpToDate; });
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        grownKb = std::max(grownKb, StatusKb("VmHWM:") - before);
    }
    if (upToDate != count * static_cast<int>(state.iterations()))
        state.SkipWithError("a check did not come back up to date");
    state.counters["works"] = count;
    state.counters["ideal_s"] = ideal;
    state.counters["ratio_to_ideal"] = seconds / ideal;
    state.counters["peak_growth_MB"] = grownKb / 1024.0;
}
BENCHMARK(BM_CheckShelf)->Arg(100)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 5,000-chapter work whose contents list ten chapters more than it knows.
struct LongWork {
    WorkManifest manifest;
    std::vector<ChapterRow> rows;
};

const LongWork &Long()
{
    static const LongWork work = [] {
        LongWork made;
        const std::string base = "http://127.0.0.1:1/book/1/";
        for (int n = 1; n <= 5010; ++n) {
            const std::string title = Utf8ToGbk("第" + std::to_string(n) + "章 星海" + std::to_string(n));
            const std::string address = base + std::to_string(n) + ".html";
            if (n <= 5000)
                made.manifest.chapters.push_back({n, title, address, "", ChapterOutcome::Saved, ""});
            ChapterRow row;
            row.title = title;
            row.address = address;
            made.rows.push_back(std::move(row));
        }
        return made;
    }();
    return work;
}

void BM_CompareContents5000(benchmark::State &state)
{
    const LongWork &work = Long();
    for (auto _ : state) {
        const ContentsComparison comparison = CompareContents(work.manifest, work.rows);
        if (comparison.newRows.size() != 10)
            state.SkipWithError("wrong comparison");
        benchmark::DoNotOptimize(comparison);
    }
}
BENCHMARK(BM_CompareContents5000)->Unit(benchmark::kMicrosecond);

// The reference: every listed address copied once.
void BM_CopyAddresses5000(benchmark::State &state)
{
    const LongWork &work = Long();
    for (auto _ : state) {
        std::vector<std::string> addresses;
        addresses.reserve(work.rows.size());
        for (const ChapterRow &row : work.rows)
            addresses.push_back(row.address);
        benchmark::DoNotOptimize(addresses);
    }
}
BENCHMARK(BM_CopyAddresses5000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWithRatios(argc, argv, {{"BM_CompareContents5000", "BM_CopyAddresses5000"}});
}
