// The drawing layer of the desktop player: draws the loaded scenes of the running player into
// an SDL renderer — a window's, or an off-screen Canvas's — so the headless engine itself never
// needs a display. Only the tool, its tests and the benchmarks link it.
//
// A frame: the main camera's background (black without a camera); the enabled SpriteRenderers
// on active objects, ordered by sortingOrder (lower first) and then by z (farther first, higher
// z is farther), through Camera::main(); then the UI (ui/Layout.h) on top in screen pixels.
// A sprite's picture is one world unit per 100 of its pixels; without a picture it is a square of
// one unit. Colours tint pictures and their alpha blends.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace Engine {
struct Texture;
}

namespace Engine::Render {

class SceneRenderer {
public:
    static constexpr float kPixelsPerUnit = 100.0f;

    // `target` stays the caller's and must outlive this renderer, which keeps textures of it.
    explicit SceneRenderer(SDL_Renderer* target);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Draws one frame of the running player (nothing but black without one). Sets the cameras'
    // screen size to the target's output size first, so cameras and the UI layout agree with
    // the picture. Does not present.
    void Draw();

    // The TrueType font of UI texts (DejaVu Sans by default). A missing font is warned about
    // once; texts are then not drawn.
    static void SetFontPath(std::filesystem::path path);
    static const std::filesystem::path& FontPath();

private:
    struct TextEntry {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        bool used = false;
    };

    void DrawSprites();
    void DrawUi();
    SDL_Texture* TextureOfFile(const std::string& path);
    SDL_Texture* TextureOf(const std::shared_ptr<const Texture>& texture);
    const TextEntry* TextOf(const std::string& text, int size, int wrapWidth);
    void* FontOf(int size);

    SDL_Renderer* target_;
    SDL_Texture* white_ = nullptr;
    std::map<std::string, SDL_Texture*> files_;
    std::map<const Texture*, std::pair<std::weak_ptr<const Texture>, SDL_Texture*>> textures_;
    std::map<std::tuple<std::string, int, int>, TextEntry> texts_;
    std::map<int, void*> fonts_;
    bool fontMissingTold_ = false;
    bool ttfUp_ = false;
};

// An off-screen picture: SDL's software renderer drawing into an RGBA surface. Needs no display.
class Canvas {
public:
    // Raises std::runtime_error when SDL cannot make the surface.
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    SDL_Renderer* Renderer() const { return renderer_; }
    SDL_Surface* Surface() const { return surface_; }
    int Width() const;
    int Height() const;

    // Draws the running player's frame into the picture (a SceneRenderer kept across frames).
    void Draw();
    // Writes the picture as a PNG; false with `error` set when it cannot.
    bool SavePng(const std::filesystem::path& file, std::string& error) const;

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SceneRenderer> scene_;
};

// What a renderer shows now (a window's back buffer), written as a PNG.
bool SaveRendererPng(SDL_Renderer* renderer, const std::filesystem::path& file, std::string& error);

} // namespace Engine::Render
