// Download throughput of web requests driven by a frame loop, against a local server: 16
// packages of 10 MB fetched side by side, as the updater does. The question is whether the
// frame rate caps the transfer; compare the MB/s of the frame-driven runs with the tight loop.
#include "fenwix/engine/WebRequest.h"
#include "support/HttpTestServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

FenwixTest::HttpTestServer& Server();

constexpr int kFiles = 16;
constexpr size_t kFileBytes = 10 * 1024 * 1024;

// The base URL of the files: FENWIX_WEB_BENCH_BASE when set (bench/compare_web.sh points it at
// nginx, with /Packages/0 ... /Packages/15 of 10 MB each), else our own test server.
std::string BaseUrl() {
    if (const char* base = std::getenv("FENWIX_WEB_BENCH_BASE"); base && *base) {
        return base;
    }
    return Server().BaseUrl();
}

FenwixTest::HttpTestServer& Server() {
    static FenwixTest::HttpTestServer* server = [] {
        auto* s = new FenwixTest::HttpTestServer();
        s->SetKeepAlive(true);
        for (int i = 0; i < kFiles; ++i) {
            std::string content(kFileBytes, '\0');
            for (size_t j = 0; j < content.size(); j += 4096) {
                content[j] = static_cast<char>(i + j);
            }
            s->SetFile("/Packages/" + std::to_string(i), std::move(content));
        }
        s->Start();
        return s;
    }();
    return *server;
}

enum class Loop {
    FramePoll,       // 30 fps, Poll() with its default budget (4 ms), then sleep
    FramePollWait,   // 30 fps, Poll(), then Wait() for the rest of the frame instead of sleeping
    Tight,           // Poll() as fast as the loop can spin
};

// One frame of the loop: poll, then spend the rest of the frame as `loop` says.
void RunFrame(Loop loop, std::chrono::steady_clock::time_point& next) {
    const auto frame = std::chrono::microseconds(1000000 / 30);
    next += frame;
    Engine::WebRequestManager::Poll();
    switch (loop) {
    case Loop::FramePoll:
        std::this_thread::sleep_until(next);
        break;
    case Loop::FramePollWait: {
        auto left = next - std::chrono::steady_clock::now();
        if (left > std::chrono::steady_clock::duration::zero()) {
            Engine::WebRequestManager::Wait(std::chrono::duration_cast<std::chrono::microseconds>(left));
        }
        break;
    }
    case Loop::Tight:
        break;
    }
}


// The files one after another, each sent in the frame after the previous one completed (how a
// routine that waits for each download behaves).
void DownloadOneByOne(benchmark::State& state, Loop loop) {
    const std::string base = BaseUrl();
    int64_t frames = 0;
    for (auto _ : state) {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kFiles; ++i) {
            auto r = Engine::WebRequest::Get(base + "/Packages/" + std::to_string(i));
            r->Send();
            while (!r->IsDone()) {
                ++frames;
                RunFrame(loop, next);
            }
            if (!r->Error().empty()) {
                state.SkipWithError(("download failed: " + r->Error()).c_str());
                return;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * kFiles * static_cast<int64_t>(kFileBytes));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

void Download(benchmark::State& state, Loop loop, bool toFile) {
    const std::string base = BaseUrl();
    auto dir = std::filesystem::temp_directory_path() / "fenwix-web-bench";
    std::filesystem::create_directories(dir);
    int64_t frames = 0;
    for (auto _ : state) {
        std::vector<Engine::WebRequestHandle> requests;
        for (int i = 0; i < kFiles; ++i) {
            auto r = Engine::WebRequest::Get(base + "/Packages/" + std::to_string(i));
            if (toFile) {
                r->SetDownloadPath((dir / (std::to_string(i) + ".tmp")).string());
            }
            r->Send();
            requests.push_back(r);
        }
        auto next = std::chrono::steady_clock::now();
        while (Engine::WebRequestManager::ActiveCount() > 0) {
            ++frames;
            RunFrame(loop, next);
        }
        for (auto& r : requests) {
            if (!r->Error().empty() || (!toFile && r->Data().size() != kFileBytes)) {
                state.SkipWithError(("download failed: " + r->Error()).c_str());
                return;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * kFiles * static_cast<int64_t>(kFileBytes));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK_CAPTURE(Download, memory_30fps_poll, Loop::FramePoll, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Download, memory_30fps_poll_wait, Loop::FramePollWait, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Download, memory_tight, Loop::Tight, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Download, file_30fps_poll_wait, Loop::FramePollWait, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Download, file_tight, Loop::Tight, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_CAPTURE(DownloadOneByOne, 30fps_poll, Loop::FramePoll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(DownloadOneByOne, 30fps_poll_wait, Loop::FramePollWait)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(DownloadOneByOne, tight, Loop::Tight)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
