// Log front end and file sink speed. The file sink is compared with spdlog's basic_file_sink
// flushing every line, writing the same lines to the same directory in the same run; the
// ratios of the medians of seven repetitions (ours / spdlog's, lower is better) are printed
// at the end.
#include <benchmark/benchmark.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "fenwix/core/Log.h"
#include "fenwix/core/StaticFileLogger.h"

#include "BenchReport.h"

namespace fs = std::filesystem;
using Fenwix::Log;
using Fenwix::LogLevel;

namespace {

// Takes each message and adds up its length, so the front end's work is measured without any
// output.
class DropLogger : public Fenwix::Logger {
public:
    void WriteLog(LogLevel, std::string_view message) override { bytes += message.size(); }
    std::size_t bytes = 0;
};

fs::path BenchDir() {
    static const fs::path dir = fs::temp_directory_path() / ("fenwix-log-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Keeps Info lines off the console, whose output would otherwise be part of the time. Each
// benchmark that goes through Log calls this right after ResetForTesting().
void QuietConsole() { Log::DefaultConsoleLogger()->Level = LogLevel::Fatal; }

// A finished line with its stamp already in it, so the two sink benchmarks do no formatting of
// their own.
const std::string Line = "2026-05-01T08:09:10.123 Loaded 42 packages in 3.25 ms from base.pkg";

void BM_LogInfoToDroppingSink(benchmark::State& state) {
    // The function runs more than once and adds a sink each time, so Log is put back to its start
    // first.
    Log::ResetForTesting();
    QuietConsole();
    auto sink = std::make_shared<DropLogger>();
    Log::AddLogger(sink);
    for (auto _ : state) {
        Log::Info("Loaded", 42, "packages in", 3.25, "ms from", "base.pkg");
    }
    benchmark::DoNotOptimize(sink->bytes);
}
BENCHMARK(BM_LogInfoToDroppingSink);

void BM_LogInfofToDroppingSink(benchmark::State& state) {
    Log::ResetForTesting();
    QuietConsole();
    auto sink = std::make_shared<DropLogger>();
    Log::AddLogger(sink);
    for (auto _ : state) {
        // The same values as in BM_LogInfoToDroppingSink, so the gap between the two is the cost
        // of working through a format string. F2 writes 3.25 with two decimals.
        Log::Infof("Loaded {0} packages in {1:F2} ms from {2}", 42, 3.25, "base.pkg");
    }
    benchmark::DoNotOptimize(sink->bytes);
}
BENCHMARK(BM_LogInfofToDroppingSink);

// The sinks alone: one finished line per call, flushed to the file each time.
void BM_FileSink_Fenwix(benchmark::State& state) {
    const fs::path file = BenchDir() / "fenwix-sink.log";
    // Each run starts with a new file, so its size does not carry over from the run before.
    fs::remove(file);
    Fenwix::StaticFileLogger logger;
    logger.Open(file.string());
    for (auto _ : state) {
        logger.WriteLog(Line);
    }
    logger.Close();
    fs::remove(file);
}
BENCHMARK(BM_FileSink_Fenwix)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_FileSink_Spdlog(benchmark::State& state) {
    const fs::path file = BenchDir() / "spdlog-sink.log";
    fs::remove(file);
    // The _st sink is spdlog's single-threaded kind and takes no lock. It appends by default,
    // hence the removal above.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_st>(file.string());
    spdlog::logger logger("sink", sink);
    // Only the message is written; spdlog's default pattern would add a time, name and level to a
    // line that already has its stamp.
    logger.set_pattern("%v");
    // trace is the lowest level, so each line is flushed.
    logger.flush_on(spdlog::level::trace);
    for (auto _ : state) {
        logger.info(Line);
    }
    logger.flush();
    // The sink still has the file open: on POSIX the name goes at once, and the data when the sink
    // is closed on return.
    fs::remove(file);
}
BENCHMARK(BM_FileSink_Spdlog)->Repetitions(7)->ReportAggregatesOnly(true);

// Whole pipelines: stamp, text from values, file write and flush.
void BM_FileLog_Fenwix(benchmark::State& state) {
    const fs::path file = BenchDir() / "fenwix-log.log";
    fs::remove(file);
    Log::ResetForTesting();
    QuietConsole();
    auto logger = std::make_shared<Fenwix::StaticFileLogger>();
    logger->Open(file.string());
    Log::AddLogger(logger);
    for (auto _ : state) {
        Log::Info("Loaded", 42, "packages in", 3.25, "ms from", "base.pkg");
    }
    // The file is closed before it is removed, and the reset keeps the closed logger from carrying
    // over into later benchmarks.
    logger->Close();
    Log::ResetForTesting();
    fs::remove(file);
}
BENCHMARK(BM_FileLog_Fenwix)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_FileLog_Spdlog(benchmark::State& state) {
    const fs::path file = BenchDir() / "spdlog-log.log";
    fs::remove(file);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_st>(file.string());
    spdlog::logger logger("log", sink);
    // Gives lines of the same shape as Line: date, T, time with milliseconds, a space, then the
    // message.
    logger.set_pattern("%Y-%m-%dT%H:%M:%S.%e %v", spdlog::pattern_time_type::utc);
    logger.flush_on(spdlog::level::trace);
    for (auto _ : state) {
        logger.info("{} {} {} {} {} {}", "Loaded", 42, "packages in", 3.25, "ms from", "base.pkg");
    }
    logger.flush();
    fs::remove(file);
}
BENCHMARK(BM_FileLog_Spdlog)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Only benchmarks with repetitions have a median, so the two dropping-sink ones appear on the
    // console alone. The ratios use wall time, which includes waiting on the file.
    BenchReport::PrintRatio(reporter, "BM_FileSink_Fenwix", "BM_FileSink_Spdlog");
    BenchReport::PrintRatio(reporter, "BM_FileLog_Fenwix", "BM_FileLog_Spdlog");
    std::error_code ec;
    fs::remove_all(BenchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
