// A physics frame of 1,000 boxes: through the engine (components, transforms following bodies,
// the frame loop around it) against the same world stepped with Box2D itself. Each iteration
// builds the scene untimed and times the same 50 steps (one second), so both sides do the same
// work whatever the iteration counts. Argument 0: a grid of boxes dropping onto a ground and
// piling up (Box2D busy); 1: a row of boxes resting on the ground, asleep after an untimed second
// (Box2D nearly idle, so the engine's own share shows).
#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/physics/Physics2D.h"

#include "BenchReport.h"
#include "support/TestPlayer.h"

#include <box2d/box2d.h>

#include <memory>
#include <vector>

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 25;  // 1,000 boxes
constexpr int kSteps = 50;
constexpr float kStep = 1.0f / 50;
constexpr float kBox = 0.5f;
constexpr float kSpacing = 0.6f;

constexpr int kSettleSteps = 50;

// Where box (row, column) starts: in the grid, or in one row on the ground (top at y = 0.5).
Engine::Vector2 Start(int r, int c, bool resting) {
    if (resting) {
        return {(static_cast<float>(r * kColumns + c) - kColumns * kRows / 2.0f) * kSpacing, 0.5f + kBox / 2};
    }
    return {(static_cast<float>(c) - kColumns / 2.0f) * kSpacing, 1.0f + static_cast<float>(r) * kSpacing};
}
constexpr float kGroundHalfWidth = kColumns * kRows * kSpacing;

void BM_EngineFrame(benchmark::State& state) {
    const bool resting = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto player = std::make_unique<Engine::TestPlayer>();
        auto ground = Engine::GameObject::Create("Ground");
        ground->transform().SetLocalScale({2 * kGroundHalfWidth, 1, 1});
        ground->AddComponent<Engine::BoxCollider2D>();
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                auto box = Engine::GameObject::Create("Box");
                box->transform().SetPosition(Start(r, c, resting));
                box->transform().SetLocalScale({kBox, kBox, 1});
                box->AddComponent<Engine::BoxCollider2D>();
                box->AddComponent<Engine::Rigidbody2D>()->SetUseAutoMass(true);
            }
        }
        Engine::Physics2D::SyncTransforms();  // bodies made before the clock runs, as below
        int settle = resting ? kSettleSteps : 0;
        for (int i = 0; i < settle; ++i) {
            (*player)->Step(kStep);
        }
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) {
            (*player)->Step(kStep);
        }
        state.PauseTiming();
        if (Engine::Physics2D::StepCount() != kSteps + settle) state.SkipWithError("the engine did not take one step a frame");
        player.reset();
        state.ResumeTiming();
    }
    state.counters["boxes"] = kColumns * kRows;
}
BENCHMARK(BM_EngineFrame)->Arg(0)->Arg(1)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Box2DDirect(benchmark::State& state) {
    const bool resting = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<b2World>(b2Vec2(0, -9.81f));
        // Built in the order the engine builds it (bodies, then the ground, then the boxes'
        // shapes): the order of Box2D's lists changes how a pile falls, and so the work.
        std::vector<b2Body*> bodies;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                b2BodyDef def;
                def.type = b2_dynamicBody;
                Engine::Vector2 at = Start(r, c, resting);
                def.position.Set(at.x, at.y);
                def.angularDamping = 0.05f;
                bodies.push_back(world->CreateBody(&def));
            }
        }
        b2FixtureDef fixture;
        fixture.density = 1;
        fixture.friction = 0.4f;
        b2PolygonShape groundShape;
        groundShape.SetAsBox(kGroundHalfWidth, 0.5f);
        fixture.shape = &groundShape;
        b2BodyDef groundDef;
        world->CreateBody(&groundDef)->CreateFixture(&fixture);
        b2PolygonShape boxShape;
        boxShape.SetAsBox(kBox / 2, kBox / 2);
        fixture.shape = &boxShape;
        for (b2Body* body : bodies) {
            body->CreateFixture(&fixture);
        }
        for (int i = 0; resting && i < kSettleSteps; ++i) {
            world->Step(kStep, 8, 3);
        }
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) {
            world->Step(kStep, 8, 3);
        }
        benchmark::DoNotOptimize(bodies.front()->GetPosition());
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["boxes"] = kColumns * kRows;
}
BENCHMARK(BM_Box2DDirect)->Arg(0)->Arg(1)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    BenchReport::PrintRatio(reporter, "BM_EngineFrame/0", "BM_Box2DDirect/0", "(goal <= 1.15)");
    BenchReport::PrintRatio(reporter, "BM_EngineFrame/1", "BM_Box2DDirect/1");
    benchmark::Shutdown();
    return 0;
}
