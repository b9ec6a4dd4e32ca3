// Downloading chapters from the fixture novel site with latency added to every
// response, as a distant site has it: chapters per second for K requests at
// once, and the ratio to the ideal K / latency (1.0: nothing but the wait).
// Every run's files are compared with the one-at-a-time run's. The site
// serves pages uncompressed (compressing on the fly costs the site, not the
// download, and is measured apart) from a listen backlog no download fills,
// with workers enough for every connection: what is measured is the client.
//
// Peak memory of a download of 30,000 chapters against 3,000 (in a child
// process each, so one's peak is not the other's): flat, not rising with
// the length of the work.
//
// Also what a new connection per chapter costs on the fixture server: 500
// fetches each on a new connection against 500 on one kept connection.

#include "fetch/HttpClient.h"
#include "novel/DownloadEngine.h"
#include "platform/IsolatedCall.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstring>
#include <map>

namespace {

namespace fs = std::filesystem;

// The 200 ms case takes 100 s for 500 chapters one at a time: it runs 100.
constexpr int kChaptersAt20Ms = 500;
constexpr int kChaptersAt200Ms = 100;

FixtureSite &Site()
{
    static FixtureSite site([] {
        FixtureSiteOptions options;
        options.compress = false;
        return options;
    }());
    return site;
}

// `chapters` chapters; past the site's 2,000 the pages come round again
// under titles of their own.
DownloadWork Work(int chapters)
{
    DownloadWork work;
    work.source = Site().Source(false);
    work.name = Utf8ToGbk("星辰之海");
    const int pages = FixtureSite::ChapterCount(1);
    for (int n = 1; n <= chapters; ++n)
        work.chapters.push_back({n, Utf8ToGbk(FixtureSite::ChapterTitle(1, n)),
                                 Site().SiteUrl(false) + "/book/1/" + std::to_string((n - 1) % pages + 1) + ".html"});
    return work;
}

std::vector<int> Numbers(int count)
{
    std::vector<int> numbers;
    for (int n = 1; n <= count; ++n)
        numbers.push_back(n);
    return numbers;
}

using Files = std::map<std::string, std::string>;

Files ReadFiles(const fs::path &folder)
{
    Files files;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".txt")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// The files of the one-at-a-time run, per latency.
std::map<int, Files> &Reference()
{
    static std::map<int, Files> reference;
    return reference;
}

void BM_Download(benchmark::State &state)
{
    const int latencyMs = static_cast<int>(state.range(0));
    const int parallel = static_cast<int>(state.range(1));
    const bool compressed = state.range(2) != 0;
    const int chapters = latencyMs >= 200 ? kChaptersAt200Ms : kChaptersAt20Ms;
    if (!Site().ok()) {
        state.SkipWithError("the fixture site could not start");
        return;
    }
    const DownloadWork work = Work(chapters);
    DownloadSettings settings;
    settings.parallel = parallel;
    Site().SetLatency(latencyMs);
    Site().SetCompression(compressed);
    bool identical = true;
    int saved = 0;
    std::chrono::duration<double> elapsed{0};
    for (auto _ : state) {
        state.PauseTiming();
        TempFolder program;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const DownloadSummary summary = DownloadEngine(settings).Run(program.path(), work, Numbers(chapters));
        elapsed += std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        saved = summary.counts.saved;
        const Files files = ReadFiles(summary.folder);
        if (parallel == 1 && !Reference().count(latencyMs))
            Reference()[latencyMs] = files;
        identical = identical && Reference().count(latencyMs) && Reference()[latencyMs] == files;
        state.ResumeTiming();
    }
    Site().SetLatency(0);
    Site().SetCompression(false);
    const double ideal = parallel * 1000.0 / latencyMs;
    state.counters["chapters"] = chapters;
    state.counters["saved"] = saved;
    // Timed by hand: the benchmark's own clock would also count removing the
    // downloaded files between runs.
    const double perSecond = chapters * static_cast<double>(state.iterations()) / elapsed.count();
    state.counters["chapters_per_s"] = perSecond;
    state.counters["ideal_per_s"] = ideal;
    state.counters["ratio_to_ideal"] = perSecond / ideal;
    state.counters["files_as_K1"] = identical ? 1 : 0;
}

// ratio_to_ideal is chapters_per_s / ideal_per_s. K = 1 runs first so that
// the others have its files to compare with (files_as_K1 = 1: identical).
// The last row asks the site to compress as it goes, for comparison.
BENCHMARK(BM_Download)
    ->ArgNames({"latency_ms", "K", "compressed"})
    ->Args({20, 1, 0})->Args({20, 4, 0})->Args({20, 8, 0})
    ->Args({200, 1, 0})->Args({200, 4, 0})->Args({200, 8, 0})
    ->Args({20, 8, 1})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKilobytes(const char *key)
{
    std::FILE *file = std::fopen("/proc/self/status", "r");
    if (!file)
        return 0;
    char line[256];
    long value = 0;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, key, length) == 0 && line[length] == ':')
            value = std::atol(line + length + 1);
    }
    std::fclose(file);
    return value;
}

// How far a download of N chapters (K = 8, no latency) raises the peak
// memory of a process of its own.
void BM_DownloadPeakMemory(benchmark::State &state)
{
    static std::map<int, double> peaks;
    const int chapters = static_cast<int>(state.range(0));
    if (!Site().ok()) {
        state.SkipWithError("the fixture site could not start");
        return;
    }
    const DownloadWork work = Work(chapters);
    const std::vector<int> chosen = Numbers(chapters);
    double grewMb = 0;
    int saved = 0;
    for (auto _ : state) {
        TempFolder program;
        const IsolatedResult child = RunIsolated(
            [&] {
                const long before = StatusKilobytes("VmRSS");
                DownloadSettings settings;
                settings.parallel = 8;
                const DownloadSummary summary = DownloadEngine(settings).Run(program.path(), work, chosen);
                return std::to_string(StatusKilobytes("VmHWM") - before) + " " + std::to_string(summary.counts.saved);
            },
            1800);
        if (!child.ok) {
            state.SkipWithError(("the download died: " + child.problem).c_str());
            return;
        }
        std::sscanf(child.output.c_str(), "%lf %d", &grewMb, &saved);
        grewMb /= 1024.0;
    }
    peaks[chapters] = grewMb;
    state.counters["saved"] = saved;
    state.counters["peak_growth_MB"] = grewMb;
    if (peaks.count(3000) && chapters != 3000 && peaks[3000] > 0)
        state.counters["ratio_to_3000"] = grewMb / peaks[3000];
}

// ratio_to_3000 near 1: memory does not grow with the work.
BENCHMARK(BM_DownloadPeakMemory)->ArgName("chapters")->Arg(3000)->Arg(30000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The fetches alone, without added latency: a new connection per chapter (as
// every fetch of the old one-at-a-time loop made) ...
void BM_FetchNewConnectionEach(benchmark::State &state)
{
    const DownloadWork work = Work(kChaptersAt20Ms);
    std::chrono::duration<double> elapsed{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const DownloadChapter &chapter : work.chapters) {
            HttpRequest request;
            request.url = chapter.address;
            benchmark::DoNotOptimize(HttpClient::Perform(request).body.size());
        }
        elapsed += std::chrono::steady_clock::now() - start;
    }
    state.counters["us_per_chapter"] = elapsed.count() * 1e6 / (kChaptersAt20Ms * static_cast<double>(state.iterations()));
}

// ... and one connection kept in a multi handle's cache, as the engine does.
void BM_FetchReusedConnection(benchmark::State &state)
{
    const DownloadWork work = Work(kChaptersAt20Ms);
    std::chrono::duration<double> elapsed{0};
    for (auto _ : state) {
        CURLM *multi = curl_multi_init();
        const auto start = std::chrono::steady_clock::now();
        for (const DownloadChapter &chapter : work.chapters) {
            HttpRequest request;
            request.url = chapter.address;
            HttpTransfer transfer(request);
            auto *easy = static_cast<CURL *>(transfer.EasyHandle());
            curl_multi_add_handle(multi, easy);
            int running = 1;
            while (running > 0) {
                curl_multi_perform(multi, &running);
                if (running > 0)
                    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
            }
            int left = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE)
                    transfer.Finish(message->data.result);
            }
            curl_multi_remove_handle(multi, easy);
            benchmark::DoNotOptimize(transfer.result().body.size());
        }
        elapsed += std::chrono::steady_clock::now() - start;
        curl_multi_cleanup(multi);
    }
    state.counters["us_per_chapter"] = elapsed.count() * 1e6 / (kChaptersAt20Ms * static_cast<double>(state.iterations()));
}

BENCHMARK(BM_FetchNewConnectionEach)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FetchReusedConnection)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
