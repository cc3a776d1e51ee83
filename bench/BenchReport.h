// The benchmarks' console output plus what their closing ratios are computed from, kept from this
// one run so every ratio compares figures measured side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace BenchReport {

// Prints as usual and keeps, by benchmark, the median of its repetitions (busy machines make
// single runs noisy) and each error-free single run with its bytes per second.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Result {
        double time;
        benchmark::TimeUnit unit;
        double bytesPerSecond;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                const auto& name = run.run_name;
                medians[name.function_name + (name.args.empty() ? "" : "/" + name.args)] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                auto bytes = run.counters.find("bytes_per_second");
                results[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.time_unit,
                                                 bytes == run.counters.end() ? 0.0 : double(bytes->second)};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Median time per iteration, by function name and arguments ("BM_Track/full:1").
    std::map<std::string, double> medians;
    // Single runs, by the benchmark's full name.
    std::map<std::string, Result> results;
};

// "ratio ours / floor = 1.234", with the goal after it when there is one; nothing when either
// benchmark did not run (a --benchmark_filter left it out).
inline void PrintRatio(const RatioReporter& r, const std::string& ours, const std::string& floor,
                       const char* goal = nullptr) {
    auto a = r.medians.find(ours);
    auto b = r.medians.find(floor);
    if (a != r.medians.end() && b != r.medians.end() && b->second > 0) {
        std::printf("ratio %s / %s = %.3f%s%s\n", ours.c_str(), floor.c_str(), a->second / b->second,
                    goal ? " " : "", goal ? goal : "");
    }
}

} // namespace BenchReport
