// Time and peak memory of exporting a long work as an EPUB, against `zip -r`
// of the same work folder, measured in the same run (interleaved, the best of
// three each). Each measure runs in a process of its own, so the peak is that
// run's alone. Prints, per size: both times, their ratio, both peaks.
//
//   export_bench [CHAPTERS...]     (10000 and 30000 by default)

#include "novel/WorkExport.h"
#include "text/CodePage.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Measure {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// A work folder of `chapters` chapters of about 3 KB each, and its manifest.
WorkManifest MakeWork(const fs::path &folder, int chapters)
{
    fs::create_directories(folder);
    WorkManifest manifest;
    manifest.sourceName = Utf8ToGbk("演示书站");
    manifest.workName = Utf8ToGbk("长篇");
    manifest.workData = Utf8ToGbk("作者：某人");
    std::string text;
    while (text.size() < 3000)
        text += Utf8ToGbk("　　夜色渐深，山风吹过林间，他握紧了手中的剑。\r\n\r\n");
    for (int i = 1; i <= chapters; ++i) {
        const std::string name = std::to_string(i) + ".txt";
        std::ofstream(folder / name, std::ios::binary) << Utf8ToGbk("第" + std::to_string(i) + "章\r\n") << text;
        manifest.chapters.push_back({i, Utf8ToGbk("第" + std::to_string(i) + "章"), "http://h/" + std::to_string(i),
                                     name, ChapterOutcome::Saved, {}});
    }
    SaveWorkManifest(folder, manifest);
    return manifest;
}

// Runs `work` in a child and reads its time and its peak resident memory
// above the child's start.
Measure InChild(const std::function<bool()> &work)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const Measure measure{seconds, static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024, ok};
        (void)!write(ends[1], &measure, sizeof measure);
        _exit(0);
    }
    close(ends[1]);
    Measure measure;
    if (read(ends[0], &measure, sizeof measure) != static_cast<ssize_t>(sizeof measure))
        measure = {};
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return measure;
}

// `zip -q -r` of the folder, its own peak as the system counts it.
Measure Zip(const fs::path &folder, const fs::path &output)
{
    fs::remove(output);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execlp("zip", "zip", "-q", "-r", output.c_str(), folder.filename().c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 30000};
    const fs::path root = fs::temp_directory_path() / ("quillora-export-bench-" + std::to_string(getpid()));
    std::printf("%9s %10s %10s %8s %12s %12s\n", "chapters", "epub s", "zip -r s", "ratio", "epub peak MB",
                "zip peak MB");
    for (const int chapters : sizes) {
        const fs::path work = root / "work";
        fs::remove_all(root);
        const WorkManifest manifest = MakeWork(work, chapters);
        Measure ours{1e9, 0, true};
        Measure zip{1e9, 0, true};
        for (int round = 0; round < 3; ++round) {
            const Measure a = InChild([&] {
                return ExportWork(work, manifest, {ExportFormat::Epub}, root / "book.epub").ok();
            });
            // zip runs from the folder's parent, as one zips a folder by hand.
            const fs::path here = fs::current_path();
            fs::current_path(root);
            const Measure b = Zip(work, root / "work.zip");
            fs::current_path(here);
            ours = {std::min(ours.seconds, a.seconds), std::max(ours.peakMb, a.peakMb), ours.ok && a.ok};
            zip = {std::min(zip.seconds, b.seconds), std::max(zip.peakMb, b.peakMb), zip.ok && b.ok};
        }
        std::printf("%9d %10.2f %10.2f %7.2fx %12.1f %12.1f%s\n", chapters, ours.seconds, zip.seconds,
                    ours.seconds / zip.seconds, ours.peakMb, zip.peakMb,
                    ours.ok && zip.ok ? "" : "  (a run failed)");
    }
    fs::remove_all(root);
    return 0;
}
