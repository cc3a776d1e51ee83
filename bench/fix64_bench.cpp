// Fix64 against double for the operations game code runs most: one pass over a fixed table of
// varied inputs per benchmark iteration, so nothing folds to a constant. Items processed is the
// number of operations, so the per-item time is the cost of one operation.
#include "fenwix/fixedpoint/Fix64.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The table length and also the number of operations per iteration, which Run relies on when it
// counts items.
constexpr std::size_t kCount = 1024;

// The Fix64 tables are made from the double ones, so both sides of a pair work on the same values,
// up to Fix64's rounding.
struct Inputs {
    std::vector<double> a, b, positive, angle;
    std::vector<Fix64> fa, fb, fpositive, fangle;

    Inputs() {
        // A fixed seed gives the same table in each run. The loop draws four numbers per row, so
        // one draw more or less changes all that follow.
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        auto next = [&] {  // uniform in [0, 1)
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // Dropping 11 of 64 bits leaves 53, as many as a double holds exactly. Dividing by
            // 2^53 keeps the result below 1.
            return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
        };
        for (std::size_t i = 0; i < kCount; ++i) {
            a.push_back((next() - 0.5) * 2000.0);
            double d = (next() - 0.5) * 200.0;
            // b is also the divisor: keeping it at least 0.01 from zero rules out division by zero
            // and bounds a / b by 1000 / 0.01 = 100,000.
            if (std::fabs(d) < 0.01) d = 0.5;
            b.push_back(d);
            positive.push_back(next() * 100000.0);  // spans the 8, 12 and 16 step ranges
            // From -4π to 4π, two full turns each way, so the sines also have to reduce angles
            // beyond one turn.
            angle.push_back((next() - 0.5) * 8.0 * 3.14159265358979);
        }
        for (std::size_t i = 0; i < kCount; ++i) {
            fa.emplace_back(a[i]);
            fb.emplace_back(b[i]);
            fpositive.emplace_back(positive[i]);
            fangle.emplace_back(angle[i]);
        }
    }
};

// Both sides of each pair go through this call for every operand, so its small cost is in both
// figures.
const Inputs& In() {
    static const Inputs inputs;
    return inputs;
}

template <typename Op>
void Run(benchmark::State& state, Op op) {
    for (auto _ : state) {
        // Each result is handed to DoNotOptimize, so no operation can be dropped as unused.
        for (std::size_t i = 0; i < kCount; ++i) benchmark::DoNotOptimize(op(i));
    }
    // 1000 iterations count as 1,024,000 items; the printed time per iteration covers all 1024
    // operations.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

void BM_Fix64_Multiply(benchmark::State& s) { Run(s, [&](std::size_t i) { return In().fa[i] * In().fb[i]; }); }
void BM_Double_Multiply(benchmark::State& s) { Run(s, [&](std::size_t i) { return In().a[i] * In().b[i]; }); }
void BM_Fix64_Divide(benchmark::State& s) { Run(s, [&](std::size_t i) { return In().fa[i] / In().fb[i]; }); }
void BM_Double_Divide(benchmark::State& s) { Run(s, [&](std::size_t i) { return In().a[i] / In().b[i]; }); }
void BM_Fix64_Sqrt(benchmark::State& s) { Run(s, [&](std::size_t i) { return Fix64::Sqrt(In().fpositive[i]); }); }
void BM_Double_Sqrt(benchmark::State& s) { Run(s, [&](std::size_t i) { return std::sqrt(In().positive[i]); }); }
void BM_Fix64_Sin(benchmark::State& s) { Run(s, [&](std::size_t i) { return Fix64::Sin(In().fangle[i]); }); }
void BM_Double_Sin(benchmark::State& s) { Run(s, [&](std::size_t i) { return std::sin(In().angle[i]); }); }
void BM_Fix64_Atan2(benchmark::State& s) {
    // a is passed as y and b as x; both take either sign, so all four quadrants occur.
    Run(s, [&](std::size_t i) { return Fix64::Atan2(In().fa[i], In().fb[i]); });
}
void BM_Double_Atan2(benchmark::State& s) {
    Run(s, [&](std::size_t i) { return std::atan2(In().a[i], In().b[i]); });
}

BENCHMARK(BM_Fix64_Multiply);
BENCHMARK(BM_Double_Multiply);
BENCHMARK(BM_Fix64_Divide);
BENCHMARK(BM_Double_Divide);
BENCHMARK(BM_Fix64_Sqrt);
BENCHMARK(BM_Double_Sqrt);
BENCHMARK(BM_Fix64_Sin);
BENCHMARK(BM_Double_Sin);
BENCHMARK(BM_Fix64_Atan2);
BENCHMARK(BM_Double_Atan2);

} // namespace

BENCHMARK_MAIN();
