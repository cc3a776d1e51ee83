// MyJson reading and compact writing next to nlohmann::json and RapidJSON, on game-server
// answers of 10 KB and 1 MB generated here (same bytes every run). Prints the throughput
// ratios of the run at the end; on a busy machine run it as
//   myjson_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "fenwix/sdk/MyJson.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

// Small deterministic generator, so every run and every library sees the same document.
struct Lcg {
    // A fixed seed: each default-constructed Lcg replays the same sequence, and GameServerAnswer
    // makes a new one for every document.
    uint64_t state = 0x2545F4914F6CDD1DULL;
    uint32_t Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the top 31 bits, because the low bits of a generator with a power-of-two modulus
        // repeat after short periods. The result lies in 0..2^31-1.
        return static_cast<uint32_t>(state >> 33);
    }
    // Gives 0..n-1; n must not be 0. Each call advances the state, so adding, dropping or
    // reordering calls in the generator changes the values drawn after it.
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// 24 characters hold the longest int64_t, which takes 20 with its sign. to_chars writes no
// terminating zero, so the returned end pointer bounds the append.
void AppendInt(std::string& out, int64_t v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Writes two decimals, so 5 becomes 5.00 and stays a floating-point number for the parsers. The
// largest value passed here, 999999.90, takes 9 of the 32 characters.
void AppendFloat(std::string& out, double v) {
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2).ptr);
}

// Adds the quotes itself and escapes nothing, so prefix and words must hold no quotes, backslashes
// or control characters.
void AppendName(std::string& out, Lcg& rng, const char* prefix) {
    static const char* const kWords[] = {"dragon", "knight", "moon", "sword", "shield", "fire", "jade", "storm",
                                         "lotus", "tiger", "phoenix", "cloud"};
    out += '"';
    out += prefix;
    // 12 must match the number of words in kWords. With the prefix item_, word 0 and number 42 the
    // name is item_dragon_42.
    out += kWords[rng.Below(12)];
    out += '_';
    AppendInt(out, rng.Below(10000));
    out += '"';
}

// {"code":100000,"msg":"ok","server_time":...,"data":{"orders":[{order},...],"page":{...}}}
std::string GameServerAnswer(size_t targetBytes) {
    Lcg rng;
    std::string out = R"({"code":100000,"msg":"ok","server_time":1703300000,"data":{"orders":[)";
    // The size is tested between orders, so the document is always complete and runs past
    // targetBytes by up to one order plus the closing page block.
    for (int order = 0; out.size() < targetBytes; ++order) {
        if (order) out += ',';
        out += R"({"order_id":"ORD)";
        AppendInt(out, 10000000 + order);
        out += R"(","role":{"role_id":)";
        AppendInt(out, 100000 + rng.Below(900000));
        out += R"(,"name":)";
        AppendName(out, rng, "");
        out += R"(,"server":)";
        AppendInt(out, 1 + rng.Below(40));
        out += R"(,"level":)";
        AppendInt(out, 1 + rng.Below(120));
        out += R"(,"vip":)";
        out += rng.Below(2) ? "true" : "false";
        out += R"(,"power":)";
        AppendFloat(out, rng.Below(10000000) / 10.0);
        out += R"(},"items":[)";
        // One to five items; n is drawn once, in the loop's initialiser, so the bound stays put
        // while the body draws more numbers.
        for (uint32_t i = 0, n = 1 + rng.Below(5); i < n; ++i) {
            if (i) out += ',';
            out += R"({"item_id":)";
            AppendInt(out, 1000 + rng.Below(9000));
            out += R"(,"name":)";
            AppendName(out, rng, "item_");
            out += R"(,"count":)";
            AppendInt(out, 1 + rng.Below(99));
            out += R"(,"price":)";
            AppendFloat(out, rng.Below(100000) / 100.0);
            out += R"(,"bound":)";
            out += rng.Below(2) ? "true" : "false";
            out += R"(,"tags":["gem","event"]})";
        }
        out += R"(],"amount":)";
        AppendFloat(out, rng.Below(64800) / 10.0);
        out += R"(,"currency":"CNY","paid":)";
        out += rng.Below(4) ? "true" : "false";
        out += R"(,"note":null,"created":)";
        AppendInt(out, 1703000000 + rng.Below(300000));
        out += '}';
    }
    out += R"(],"page":{"index":1,"size":50,"more":false}}})";
    return out;
}

const std::string& Document(int64_t kilobytes) {
    static std::map<int64_t, std::string> documents;
    // operator[] adds an empty string on first use, and the empty test below then triggers the
    // generation, once per size. Map nodes stay in place when others are added, so returned
    // references remain valid.
    auto& doc = documents[kilobytes];
    if (doc.empty()) doc = GameServerAnswer(static_cast<size_t>(kilobytes) * 1024);
    return doc;
}

void MyJsonParse(benchmark::State& state) {
    const std::string& doc = Document(state.range(0));
    for (auto _ : state) {
        // tree goes out of scope at the end of each pass, so releasing it is part of the timed
        // work, as in the two parsers below.
        auto tree = Fenwix::MyJson::Parse(doc);
        benchmark::DoNotOptimize(tree.get());
    }
    // Produces the bytes_per_second counter that RatioReporter collects; a benchmark without it
    // would not reach the ratios.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void NlohmannParse(benchmark::State& state) {
    const std::string& doc = Document(state.range(0));
    for (auto _ : state) {
        auto tree = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void RapidJsonParse(benchmark::State& state) {
    const std::string& doc = Document(state.range(0));
    for (auto _ : state) {
        rapidjson::Document tree;
        tree.Parse(doc.data(), doc.size());
        if (tree.HasParseError()) state.SkipWithError("RapidJSON refused the document");
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

// Writers are measured in bytes of the source document, so the three figures compare.
void MyJsonWrite(benchmark::State& state) {
    const std::string& doc = Document(state.range(0));
    auto tree = Fenwix::MyJson::Parse(doc);
    for (auto _ : state) {
        // A new string each pass makes the growth of the output part of the cost; the other two
        // writers also start with a new buffer.
        std::string out;
        tree->ConvertToString(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void NlohmannWrite(benchmark::State& state) {
    const std::string& doc = Document(state.range(0));
    auto tree = nlohmann::json::parse(doc);
    for (auto _ : state) {
        std::string out = tree.dump();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void RapidJsonWrite(benchmark::State& state) {
    const std::string& doc = Document(state.range(0));
    rapidjson::Document tree;
    tree.Parse(doc.data(), doc.size());
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        tree.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

// The argument is the size in kilobytes and becomes part of the run name, as in MyJsonParse/1024.
// Finalize rebuilds these names from its own lists, so a new size or function must be added there
// too.
BENCHMARK(MyJsonParse)->Arg(10)->Arg(1024);
BENCHMARK(NlohmannParse)->Arg(10)->Arg(1024);
BENCHMARK(RapidJsonParse)->Arg(10)->Arg(1024);
BENCHMARK(MyJsonWrite)->Arg(10)->Arg(1024);
BENCHMARK(NlohmannWrite)->Arg(10)->Arg(1024);
BENCHMARK(RapidJsonWrite)->Arg(10)->Arg(1024);

// Console output as usual, plus the ratios of this run's throughputs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const auto& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            // run_name leaves out the aggregate suffix, so the median row of MyJsonParse/10 falls
            // under the same key as its single repetitions.
            std::string name = run.run_name.str();
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median) medians_.insert(name);
            // Plain runs overwrite each other until a median for that name arrives and replaces
            // them. Once a name is in medians_, plain runs no longer touch its rate, whatever
            // order the rows come in.
            if (median || (run.run_type == Run::RT_Iteration && !medians_.count(name))) rates_[name] = it->second;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nThroughput in MB/s and ratios (MyJson / other):\n");
        for (const char* what : {"Parse", "Write"}) {
            for (const char* size : {"10", "1024"}) {
                // A benchmark left out by a filter gives 0 here, and the ratios below then print 0
                // instead of dividing by zero.
                double mine = Rate("MyJson", what, size), nl = Rate("Nlohmann", what, size),
                       rj = Rate("RapidJson", what, size);
                std::printf("  %s %5s KB: MyJson %7.1f  nlohmann %7.1f  RapidJSON %7.1f   "
                            "MyJson/nlohmann %.2fx  MyJson/RapidJSON %.2fx\n",
                            what, size, mine / 1e6, nl / 1e6, rj / 1e6, nl > 0 ? mine / nl : 0, rj > 0 ? mine / rj : 0);
            }
        }
    }

private:
    double Rate(const std::string& lib, const std::string& what, const std::string& size) {
        auto it = rates_.find(lib + what + "/" + size);
        return it == rates_.end() ? 0 : it->second;
    }
    std::map<std::string, double> rates_;
    std::set<std::string> medians_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
