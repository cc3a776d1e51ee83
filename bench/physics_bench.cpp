// A physics frame of 1,000 boxes: through the engine (components, transforms following bodies,
// the frame loop around it) against the same world stepped with Box2D itself. Each iteration
// builds the scene untimed and times the same 50 steps (one second) of 1,000 boxes dropping onto
// a ground and piling up, so both sides do the same work whatever the iteration counts.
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

float ColumnX(int c) { return (static_cast<float>(c) - kColumns / 2.0f) * kSpacing; }
float RowY(int r) { return 1.0f + static_cast<float>(r) * kSpacing; }

void BM_EngineFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto player = std::make_unique<Engine::TestPlayer>();
        auto ground = Engine::GameObject::Create("Ground");
        ground->transform().SetLocalScale({60, 1, 1});
        ground->AddComponent<Engine::BoxCollider2D>();
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                auto box = Engine::GameObject::Create("Box");
                box->transform().SetPosition({ColumnX(c), RowY(r), 0});
                box->transform().SetLocalScale({kBox, kBox, 1});
                box->AddComponent<Engine::BoxCollider2D>();
                box->AddComponent<Engine::Rigidbody2D>()->SetUseAutoMass(true);
            }
        }
        Engine::Physics2D::SyncTransforms();  // bodies made before the clock runs, as below
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) {
            (*player)->Step(kStep);
        }
        state.PauseTiming();
        if (Engine::Physics2D::StepCount() != kSteps) state.SkipWithError("the engine did not take one step a frame");
        player.reset();
        state.ResumeTiming();
    }
    state.counters["boxes"] = kColumns * kRows;
}
BENCHMARK(BM_EngineFrame)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Box2DDirect(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<b2World>(b2Vec2(0, -9.81f));
        {
            b2BodyDef def;
            b2Body* ground = world->CreateBody(&def);
            b2PolygonShape shape;
            shape.SetAsBox(30, 0.5f);
            b2FixtureDef fixture;
            fixture.shape = &shape;
            fixture.density = 1;
            fixture.friction = 0.4f;
            ground->CreateFixture(&fixture);
        }
        std::vector<b2Body*> bodies;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                b2BodyDef def;
                def.type = b2_dynamicBody;
                def.position.Set(ColumnX(c), RowY(r));
                def.angularDamping = 0.05f;
                b2Body* body = world->CreateBody(&def);
                b2PolygonShape shape;
                shape.SetAsBox(kBox / 2, kBox / 2);
                b2FixtureDef fixture;
                fixture.shape = &shape;
                fixture.density = 1;
                fixture.friction = 0.4f;
                body->CreateFixture(&fixture);
                bodies.push_back(body);
            }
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
BENCHMARK(BM_Box2DDirect)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    BenchReport::PrintRatio(reporter, "BM_EngineFrame", "BM_Box2DDirect", "(goal <= 1.15)");
    benchmark::Shutdown();
    return 0;
}
