// A drawn frame of 1,000 sprites into an off-screen picture through the engine (find the
// renderers, sort them, place them through the camera, tint, draw) beside 1,000 direct
// SDL_RenderCopy calls of the same texture at the same places, on the same software renderer.
#include "BenchReport.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/SpriteRenderer.h"
#include "fenwix/render/SceneRenderer.h"
#include "support/TestPlayer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kSprites = 1000;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A 16 x 16 picture, written into the game folder as the sprites' image.
void WriteSpriteImage(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    SDL_Surface* pic = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(pic, nullptr, SDL_MapRGBA(pic->format, 200, 150, 100, 255));
    IMG_SavePNG(pic, file.string().c_str());
    SDL_FreeSurface(pic);
}

// Sprites on a grid across the view (ten units high, about 17.8 wide).
Engine::Vector3 PlaceOf(int i) { return {-8.5f + 0.5f * static_cast<float>(i % 35), -4.5f + 0.3f * static_cast<float>(i / 35), 0}; }

void BM_EngineSprites(benchmark::State& state) {
    Engine::TestPlayer player;
    WriteSpriteImage(player.Folder() / "sprites/box.png");
    auto camera = Engine::GameObject::Create("Camera")->AddComponent<Engine::Camera>();
    for (int i = 0; i < kSprites; ++i) {
        auto object = Engine::GameObject::Create("Box");
        object->transform().SetPosition(PlaceOf(i));
        auto sprite = object->AddComponent<Engine::SpriteRenderer>();
        sprite->SetImagePath("sprites/box.png");
        sprite->SetColor({1.0f, 0.9f, 0.8f, 1.0f});
        sprite->SetSortingOrder(i % 3);
    }
    player.Frames(1);
    Engine::Render::Canvas canvas(kWidth, kHeight);
    canvas.Draw();  // the texture is loaded once, outside the timing
    for (auto _ : state) {
        canvas.Draw();
    }
    state.counters["sprites"] = kSprites;
}
BENCHMARK(BM_EngineSprites)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_DirectRenderCopy(benchmark::State& state) {
    Engine::TestPlayer player;
    WriteSpriteImage(player.Folder() / "sprites/box.png");
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    SDL_Texture* texture = IMG_LoadTexture(renderer, (player.Folder() / "sprites/box.png").string().c_str());
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // The same placement the engine computes (72 pixels a unit, the view centred on 0), in the
    // same order: by sorting order, then as made. The order changes what the copies cost.
    std::vector<SDL_FRect> places;
    std::vector<int> order;
    for (int layer = 0; layer < 3; ++layer) {
        for (int i = layer; i < kSprites; i += 3) order.push_back(i);
    }
    for (int i : order) {
        Engine::Vector3 p = PlaceOf(i);
        float size = 0.16f * 72.0f;
        places.push_back({kWidth / 2.0f + p.x * 72.0f - size / 2, kHeight / 2.0f - p.y * 72.0f - size / 2, size, size});
    }
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 48, 77, 120, 255);
        SDL_RenderClear(renderer);
        SDL_SetTextureColorMod(texture, 255, 230, 204);
        for (const auto& place : places) {
            SDL_RenderCopyF(renderer, texture, nullptr, &place);
        }
        SDL_RenderPresent(renderer);
    }
    state.counters["sprites"] = kSprites;
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_DirectRenderCopy)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    BenchReport::PrintRatio(reporter, "BM_EngineSprites", "BM_DirectRenderCopy");
    benchmark::Shutdown();
    return 0;
}
