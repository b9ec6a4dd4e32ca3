#pragma once

// A main for benchmarks that compare each task with its reference in the same
// run: after the usual report, one line per pair gives the task's time as a
// multiple of the reference's (CPU time per iteration).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // CPU time, which a busy machine disturbs less, except for
            // benchmarks that measure wall-clock time on purpose (their work
            // runs on other threads).
            const std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_seconds[name] = name.ends_with("/real_time") ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        }
    }

    // Prints "task / reference" for each pair whose two sides both ran.
    void PrintRatios(const std::vector<std::pair<std::string, std::string>> &pairs) const
    {
        std::printf("\n%-44s %-36s %s\n", "task", "reference", "ratio");
        for (const auto &[task, reference] : pairs) {
            const auto t = m_seconds.find(task);
            const auto r = m_seconds.find(reference);
            if (t != m_seconds.end() && r != m_seconds.end() && r->second > 0)
                std::printf("%-44s %-36s %.2fx\n", task.c_str(), reference.c_str(), t->second / r->second);
        }
    }

private:
    std::map<std::string, double> m_seconds;
};

inline int RunWithRatios(int argc, char **argv, const std::vector<std::pair<std::string, std::string>> &pairs)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(pairs);
    benchmark::Shutdown();
    return 0;
}
