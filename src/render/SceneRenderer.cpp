/*
 * Draws one frame of the current scene into an SDL renderer, and can do so off screen and save the
 * picture as PNG. Draw sets the screen size, clears to the camera's colour, paints the sprites and
 * then the UI over them. Both passes fetch pictures, fonts and rendered texts from caches that the
 * SceneRenderer owns and fills on first use. The cached textures belong to the SDL renderer, so
 * the SceneRenderer has to go before it; Canvas keeps that order for its own members.
 */
#include "fenwix/render/SceneRenderer.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/Sprite.h"
#include "fenwix/engine/SpriteRenderer.h"
#include "fenwix/engine/ui/AdvancedText.h"
#include "fenwix/engine/ui/Button.h"
#include "fenwix/engine/ui/Image.h"
#include "fenwix/engine/ui/Layout.h"
#include "fenwix/engine/ui/Slider.h"
#include "fenwix/engine/ui/Text.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace Engine::Render {

namespace {

// The path is shared by all renderers and read when a font size is first opened, so it has to be
// set before the first text is drawn.
std::filesystem::path& FontSetting() {
    static std::filesystem::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    return path;
}

Uint8 Channel(float v) {
    // Written as a negated comparison so that NaN, too, gives 0 and never reaches lround. Values
    // in between are rounded: 0.5 gives 127.5 and so 128.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<Uint8>(std::lround(v * 255.0f));
}

// The colour is state kept on the texture, and cached textures are shared, so it must be set
// before each copy or the previous user's colour would show.
void Tint(SDL_Texture* texture, const UI::Color& c) {
    SDL_SetTextureColorMod(texture, Channel(c.r), Channel(c.g), Channel(c.b));
    SDL_SetTextureAlphaMod(texture, Channel(c.a));
}

// Screen rectangles are kept with a bottom-left origin; SDL's rows run top down.
SDL_FRect ToSdl(const UI::ScreenRect& r, int screenHeight) {
    // With a height of 600, a rectangle at y 100 that is 50 high has its top at 150 from below and
    // so starts at row 450.
    return {r.x, static_cast<float>(screenHeight) - (r.y + r.height), r.width, r.height};
}

void FillRect(SDL_Renderer* target, const SDL_FRect& rect, const UI::Color& c) {
    SDL_SetRenderDrawColor(target, Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a));
    SDL_RenderFillRectF(target, &rect);
}

// Rich text shown as plain text: the markup is dropped, its content kept.
std::string WithoutMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            // Everything from a '<' to the next '>' is skipped, while a '<' with no '>' after it
            // is kept as text.
            auto end = text.find('>', i);
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

struct SpriteDraw {
    const SpriteRenderer* sprite;
    int order;
    float z;
};

} // namespace

SceneRenderer::SceneRenderer(SDL_Renderer* target) : target_(target) {
    // Counted by SDL_ttf: the last renderer to go takes the font library down with it.
    ttfUp_ = TTF_Init() == 0;
    if (!ttfUp_) {
        Console::LogWarning(std::string("Texts are not drawn: ") + TTF_GetError());
    }
    // A single white pixel, stretched and tinted, serves as a block of one by one unit for sprites
    // that have no picture or whose picture cannot be loaded.
    SDL_Surface* one = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_RGBA32);
    if (one) {
        SDL_FillRect(one, nullptr, SDL_MapRGBA(one->format, 255, 255, 255, 255));
        white_ = SDL_CreateTextureFromSurface(target_, one);
        SDL_FreeSurface(one);
    }
    if (white_) SDL_SetTextureBlendMode(white_, SDL_BLENDMODE_BLEND);
}

// Null entries stand for failed loads and are passed over. The fonts must be closed before
// TTF_Quit shuts down the library that frees them.
SceneRenderer::~SceneRenderer() {
    for (auto& [path, texture] : files_) {
        if (texture) SDL_DestroyTexture(texture);
    }
    for (auto& [key, entry] : textures_) {
        if (entry.second) SDL_DestroyTexture(entry.second);
    }
    for (auto& [key, entry] : texts_) {
        if (entry.texture) SDL_DestroyTexture(entry.texture);
    }
    for (auto& [size, font] : fonts_) {
        if (font) TTF_CloseFont(static_cast<TTF_Font*>(font));
    }
    if (white_) SDL_DestroyTexture(white_);
    if (ttfUp_) TTF_Quit();
}

void SceneRenderer::SetFontPath(std::filesystem::path path) { FontSetting() = std::move(path); }
const std::filesystem::path& SceneRenderer::FontPath() { return FontSetting(); }

void SceneRenderer::Draw() {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(target_, &w, &h);
    // Set before anything is drawn, since both passes take the screen's size from Camera and not
    // from SDL.
    Camera::SetScreenSize(w, h);
    SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_NONE);
    auto camera = Player::Current() ? Camera::main() : nullptr;
    UI::Color background = camera ? camera->BackgroundColor() : UI::Color::Black();
    SDL_SetRenderDrawColor(target_, Channel(background.r), Channel(background.g), Channel(background.b), 255);
    SDL_RenderClear(target_);
    if (!Player::Current()) return;
    // This blend mode covers only filled rectangles; textures carry their own, which is set when
    // each one is made.
    SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_BLEND);
    if (camera) DrawSprites();
    DrawUi();
}

void SceneRenderer::DrawSprites() {
    auto camera = Camera::main();
    std::vector<SpriteDraw> draws;
    for (const auto& s : FindObjectsOfType<SpriteRenderer>()) {
        if (!s->Enabled()) continue;
        draws.push_back({s.Get(), s->SortingOrder(), s->transform().position().z});
    }
    // Lower orders are painted first, and within one order the larger z, so the smaller z ends on
    // top. Full ties keep the order they were found in, which an unstable sort would not promise.
    std::stable_sort(draws.begin(), draws.end(), [](const SpriteDraw& a, const SpriteDraw& b) {
        return a.order != b.order ? a.order < b.order : a.z > b.z;
    });
    // The orthographic size is half the visible height in units: 600 pixels at size 5 give 600 /
    // 10 = 60 pixels a unit.
    const float pixelsPerUnit = static_cast<float>(Camera::ScreenHeight()) / (2 * camera->OrthographicSize());
    const float cameraAngle = camera->transform().rotation();
    const int screenHeight = Camera::ScreenHeight();
    // The camera's placement once a frame, not once a sprite (as Camera::WorldToScreenPoint).
    const Vector3 eye = camera->transform().position();
    // The world turns against the camera. With the camera at 90 degrees, a point one unit above it
    // meets cosine 0 and sine -1 and comes out one unit to the right of the screen's centre.
    const float turn = -cameraAngle * 3.14159265358979f / 180.0f;
    const float cosTurn = std::cos(turn);
    const float sinTurn = std::sin(turn);
    const float halfWidth = static_cast<float>(Camera::ScreenWidth()) / 2;
    const float halfHeight = static_cast<float>(screenHeight) / 2;
    for (const auto& d : draws) {
        const SpriteRenderer& s = *d.sprite;
        SDL_Texture* texture = white_;
        SDL_Rect source{0, 0, 1, 1};
        float unitsW = 1;
        float unitsH = 1;
        if (const auto& sprite = s.sprite(); sprite && sprite->texture) {
            if (SDL_Texture* t = TextureOf(sprite->texture)) {
                texture = t;
                source = {sprite->x, sprite->y, sprite->width, sprite->height};
                if (source.w <= 0 || source.h <= 0) SDL_QueryTexture(t, nullptr, nullptr, &source.w, &source.h);
                unitsW = source.w / kPixelsPerUnit;
                unitsH = source.h / kPixelsPerUnit;
            }
        } else if (!s.ImagePath().empty()) {
            if (SDL_Texture* t = TextureOfFile(s.ImagePath())) {
                texture = t;
                SDL_QueryTexture(t, nullptr, nullptr, &source.w, &source.h);
                unitsW = source.w / kPixelsPerUnit;
                unitsH = source.h / kPixelsPerUnit;
            }
        }
        if (!texture) continue;
        const Transform& t = s.transform();
        Vector3 scale = t.lossyScale();
        const Vector3 at = t.position();
        const float dx = at.x - eye.x;
        const float dy = at.y - eye.y;
        // On an 800 by 600 screen with 60 pixels a unit and an unturned camera at the origin, a
        // sprite at (2, 1) gets the centre (520, 360), still counted from below.
        const Vector3 centre{halfWidth + (dx * cosTurn - dy * sinTurn) * pixelsPerUnit,
                             halfHeight + (dx * sinTurn + dy * cosTurn) * pixelsPerUnit, 0};
        float pw = unitsW * std::fabs(scale.x) * pixelsPerUnit;
        float ph = unitsH * std::fabs(scale.y) * pixelsPerUnit;
        // SDL wants the top left corner: for the centre (520, 360) and a 60 by 60 sprite on that
        // screen, x is 490 and y is 600 - 360 - 30 = 210.
        SDL_FRect dest{centre.x - pw / 2, static_cast<float>(screenHeight) - centre.y - ph / 2, pw, ph};
        int flip = (scale.x < 0 ? SDL_FLIP_HORIZONTAL : 0) | (scale.y < 0 ? SDL_FLIP_VERTICAL : 0);
        Tint(texture, s.color());
        // Counter-clockwise in the world is clockwise on SDL's top-down rows.
        double angle = -static_cast<double>(t.rotation() - cameraAngle);
        if (angle == 0 && flip == 0) {
            // The plain copy skips the software renderer's rotation path.
            SDL_RenderCopyF(target_, texture, &source, &dest);
        } else {
            SDL_RenderCopyExF(target_, texture, &source, &dest, angle, nullptr, static_cast<SDL_RendererFlip>(flip));
        }
    }
}

void SceneRenderer::DrawUi() {
    const int screenHeight = Camera::ScreenHeight();
    // Start of a mark and sweep: TextOf marks the entries this frame draws, and the loop at the
    // end drops the others.
    for (auto& [key, entry] : texts_) entry.used = false;
    for (const auto& component : UI::Layout::DrawOrder()) {
        if (!component) continue;
        const TypeInfo& type = component->GetType();
        const UI::ScreenRect rect = UI::Layout::RectOf(*component);
        const SDL_FRect dest = ToSdl(rect, screenHeight);
        if (type.IsA(UI::Image::StaticType())) {
            const auto& image = static_cast<const UI::Image&>(*component);
            const auto& sprite = image.sprite();
            SDL_Texture* texture = sprite && sprite->texture ? TextureOf(sprite->texture) : nullptr;
            if (texture) {
                SDL_Rect source{sprite->x, sprite->y, sprite->width, sprite->height};
                Tint(texture, image.color());
                SDL_RenderCopyF(target_, texture, source.w > 0 && source.h > 0 ? &source : nullptr, &dest);
            } else {
                FillRect(target_, dest, image.color());
            }
        } else if (type.IsA(UI::Text::StaticType()) || type.IsA(UI::AdvancedText::StaticType())) {
            std::string text;
            int size = 0;
            UI::Color color;
            if (type.IsA(UI::Text::StaticType())) {
                const auto& t = static_cast<const UI::Text&>(*component);
                text = t.text();
                size = t.FontSize();
                color = t.color();
            } else {
                const auto& t = static_cast<const UI::AdvancedText&>(*component);
                text = t.RichText() ? WithoutMarkup(t.text()) : t.text();
                size = static_cast<int>(std::lround(t.FontSize()));
                color = t.color();
            }
            if (text.empty() || size <= 0) continue;
            // The width is part of the cache key because it decides where the lines break.
            const TextEntry* entry = TextOf(text, size, static_cast<int>(rect.width));
            if (!entry) continue;
            // Centred in its rectangle.
            SDL_FRect at{dest.x + (dest.w - entry->width) / 2, dest.y + (dest.h - entry->height) / 2,
                         static_cast<float>(entry->width), static_cast<float>(entry->height)};
            Tint(entry->texture, color);
            SDL_RenderCopyF(target_, entry->texture, nullptr, &at);
        } else if (type.IsA(UI::Slider::StaticType())) {
            const auto& slider = static_cast<const UI::Slider&>(*component);
            FillRect(target_, dest, {0.25f, 0.25f, 0.25f, 1.0f});
            SDL_FRect fill = dest;
            fill.w = dest.w * slider.Value();
            FillRect(target_, fill, {0.3f, 0.75f, 0.35f, 1.0f});
        } else if (type.IsA(UI::Button::StaticType())) {
            // A button's look is the graphic on its object; a bare one with a size of its own is a
            // plain plate, a bare one without is an invisible "tap anywhere".
            const auto& button = static_cast<const UI::Button&>(*component);
            Vector2 own = button.Size();
            if (own.x > 0 && own.y > 0 && !button.GetComponent<UI::Graphic>()) {
                float v = button.Interactable() ? 0.85f : 0.5f;
                FillRect(target_, dest, {v, v, v, 1.0f});
            }
        }
    }
    // Without this sweep, a text that keeps changing, such as a counter, would leave a texture
    // behind for each value. erase returns the next iterator, as the erased one cannot be
    // advanced.
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (it->second.used) {
            ++it;
        } else {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = texts_.erase(it);
        }
    }
}

// Failed loads are cached as null, so a missing file is tried and reported once per renderer, not
// in every frame.
SDL_Texture* SceneRenderer::TextureOfFile(const std::string& path) {
    auto found = files_.find(path);
    if (found != files_.end()) return found->second;
    std::filesystem::path file = std::filesystem::path(Application::DataPath()) / path;
    SDL_Texture* texture = IMG_LoadTexture(target_, file.string().c_str());
    if (!texture) {
        Console::LogWarning("The sprite image " + file.string() + " cannot be read: " + IMG_GetError());
    } else {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    }
    files_[path] = texture;
    return texture;
}

// Keyed by address, but with only a weak pointer inside, so the cache does not keep a Texture
// alive. An entry whose owner is gone fails the lock() test and is replaced.
SDL_Texture* SceneRenderer::TextureOf(const std::shared_ptr<const Texture>& texture) {
    auto found = textures_.find(texture.get());
    if (found != textures_.end()) {
        // The same address may be a new texture once the old one is gone.
        if (found->second.first.lock() == texture) return found->second.second;
        if (found->second.second) SDL_DestroyTexture(found->second.second);
        textures_.erase(found);
    }
    SDL_RWops* rw = SDL_RWFromConstMem(texture->encoded.data(), static_cast<int>(texture->encoded.size()));
    // The 1 makes SDL_image close rw, also on failure. The bytes are not copied, so they have to
    // last until this call has decoded them.
    SDL_Texture* made = rw ? IMG_LoadTexture_RW(target_, rw, 1) : nullptr;
    if (!made) {
        Console::LogWarning(std::string("A sprite's picture cannot be decoded: ") + IMG_GetError());
    } else {
        SDL_SetTextureBlendMode(made, SDL_BLENDMODE_BLEND);
    }
    textures_[texture.get()] = {texture, made};
    return made;
}

void* SceneRenderer::FontOf(int size) {
    auto found = fonts_.find(size);
    if (found != fonts_.end()) return found->second;
    TTF_Font* font = ttfUp_ ? TTF_OpenFont(FontPath().string().c_str(), size) : nullptr;
    // One warning covers all sizes, as they share one path. The null is still cached for each
    // size, so the file is not tried again every frame.
    if (!font && !fontMissingTold_) {
        fontMissingTold_ = true;
        Console::LogWarning("Texts are not drawn: the font " + FontPath().string() + " cannot be opened: " + TTF_GetError());
    }
    fonts_[size] = font;
    return font;
}

const SceneRenderer::TextEntry* SceneRenderer::TextOf(const std::string& text, int size, int wrapWidth) {
    auto key = std::make_tuple(text, size, wrapWidth);
    auto found = texts_.find(key);
    if (found != texts_.end()) {
        found->second.used = true;
        return found->second.texture ? &found->second : nullptr;
    }
    auto* font = static_cast<TTF_Font*>(FontOf(size));
    if (!font) return nullptr;
    // White glyphs, tinted by the text's colour when drawn.
    SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), SDL_Color{255, 255, 255, 255},
                                                          static_cast<Uint32>(std::max(wrapWidth, 1)));
    TextEntry entry;
    entry.used = true;
    if (surface) {
        entry.texture = SDL_CreateTextureFromSurface(target_, surface);
        entry.width = surface->w;
        entry.height = surface->h;
        SDL_FreeSurface(surface);
        if (entry.texture) SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    }
    // Stored even without a texture, so a text that failed to render is not tried again while it
    // stays in use.
    auto& stored = texts_[key] = entry;
    return stored.texture ? &stored : nullptr;
}

// ---- off-screen ------------------------------------------------------------------------------

Canvas::Canvas(int width, int height) {
    if (width <= 0 || height <= 0) throw std::runtime_error("a picture needs a width and a height above 0");
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (surface_) renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (!renderer_) {
        // A constructor that throws gets no destructor call, so the surface is freed by hand. The
        // error text is copied first, as later SDL calls may replace it.
        std::string error = SDL_GetError();
        if (surface_) SDL_FreeSurface(surface_);
        throw std::runtime_error("cannot make an off-screen picture: " + error);
    }
}

// The scene goes first because its textures belong to renderer_, and the surface last because
// renderer_ draws into it.
Canvas::~Canvas() {
    scene_.reset();
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(surface_);
}

int Canvas::Width() const { return surface_->w; }
int Canvas::Height() const { return surface_->h; }

void Canvas::Draw() {
    if (!scene_) scene_ = std::make_unique<SceneRenderer>(renderer_);
    scene_->Draw();
    // SDL may hold drawing commands back; presenting carries them out, so surface_ is complete
    // when SavePng reads it.
    SDL_RenderPresent(renderer_);
}

bool Canvas::SavePng(const std::filesystem::path& file, std::string& error) const {
    if (IMG_SavePNG(surface_, file.string().c_str()) != 0) {
        error = IMG_GetError();
        return false;
    }
    return true;
}

// Call it after drawing and before SDL_RenderPresent, which leaves the content to be read
// undefined. A failure returns false with error filled in; on success error is left as it was.
bool SaveRendererPng(SDL_Renderer* renderer, const std::filesystem::path& file, std::string& error) {
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!shot) {
        error = SDL_GetError();
        return false;
    }
    bool ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, shot->pixels, shot->pitch) == 0;
    if (!ok) error = SDL_GetError();
    if (ok && IMG_SavePNG(shot, file.string().c_str()) != 0) {
        error = IMG_GetError();
        ok = false;
    }
    SDL_FreeSurface(shot);
    return ok;
}

} // namespace Engine::Render
