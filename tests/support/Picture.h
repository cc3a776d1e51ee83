// Test support: a PNG read back pixel by pixel (SDL2_image), for the screenshot tests. Rows are
// counted from the bottom, as the engine's screen positions are.
//
//   TestSupport::Picture shot(dir.path() / "shot.png");
//   EXPECT_NEAR(shot.At(320, 240).r, 255, 2);
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace TestSupport {

struct Rgba {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 0;
};

inline std::string ToString(const Rgba& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}

class Picture {
public:
    explicit Picture(const std::filesystem::path& png) {
        SDL_Surface* loaded = IMG_Load(png.string().c_str());
        if (!loaded) throw std::runtime_error(png.string() + ": " + IMG_GetError());
        surface_ = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(loaded);
        if (!surface_) throw std::runtime_error(png.string() + ": " + SDL_GetError());
    }
    // A picture drawn in memory (an off-screen canvas's surface), copied.
    explicit Picture(SDL_Surface* surface) {
        surface_ = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
        if (!surface_) throw std::runtime_error(SDL_GetError());
    }
    ~Picture() { SDL_FreeSurface(surface_); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    int Width() const { return surface_->w; }
    int Height() const { return surface_->h; }

    // The pixel in column x and row y counted from the bottom.
    Rgba At(int x, int y) const {
        if (x < 0 || y < 0 || x >= Width() || y >= Height()) throw std::out_of_range("pixel outside the picture");
        const auto* row = static_cast<const Uint8*>(surface_->pixels) + (Height() - 1 - y) * surface_->pitch;
        const Uint8* p = row + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }

private:
    SDL_Surface* surface_ = nullptr;
};

} // namespace TestSupport
