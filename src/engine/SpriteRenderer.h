// Draws a sprite at its object's placement, tinted by its colour; without a sprite it draws a
// square of one world unit in its colour (boxes, markers, placeholders). A headless player only
// keeps what a drawing player reads. Scene files give "color" ([r, g, b(, a)] or "#RRGGBB(AA)"),
// "sortingOrder" (higher is drawn later, over lower) and "image" (a PNG below the game folder,
// loaded by a player that draws); code may set a content sprite instead.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Sprite.h"
#include "fenwix/engine/ui/Color.h"

#include <memory>
#include <string>

namespace Engine {

class FENWIX_API SpriteRenderer : public MonoBehaviour {
    ENGINE_TYPE(SpriteRenderer, MonoBehaviour, "Engine.SpriteRenderer")

    ~SpriteRenderer() override;

    const UI::Color& color() const { return color_; }
    void SetColor(const UI::Color& color) { color_ = color; }
    int SortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order) { sortingOrder_ = order; }
    const std::shared_ptr<const Sprite>& sprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<const Sprite> sprite) { sprite_ = std::move(sprite); }
    const std::string& ImagePath() const { return imagePath_; }
    void SetImagePath(std::string path) { imagePath_ = std::move(path); }

private:
    UI::Color color_;
    int sortingOrder_ = 0;
    std::shared_ptr<const Sprite> sprite_;
    std::string imagePath_;
};

// An orthographic 2D camera: it looks down the z axis from its object's position, rotated with
// it; `orthographicSize` is half the view's height in world units, the width follows the
// screen's aspect. `main()` is the first enabled camera on an active object.
class FENWIX_API Camera : public MonoBehaviour {
    ENGINE_TYPE(Camera, MonoBehaviour, "Engine.Camera")

    ~Camera() override;

    static Ref<Camera> main();
    // The size of what the player draws into, in pixels (a window, an off-screen picture);
    // a headless player keeps the default 1280 x 720.
    static void SetScreenSize(int width, int height);
    static int ScreenWidth();
    static int ScreenHeight();

    float OrthographicSize() const { return orthographicSize_; }
    void SetOrthographicSize(float size) { orthographicSize_ = size > 0 ? size : orthographicSize_; }
    const UI::Color& BackgroundColor() const { return background_; }
    void SetBackgroundColor(const UI::Color& color) { background_ = color; }

    // Screen pixels (origin bottom left) to world and back; z of the world point is 0.
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 WorldToScreenPoint(Vector3 world) const;

private:
    float orthographicSize_ = 5;
    UI::Color background_{0.19f, 0.3f, 0.47f, 1.0f};
};

} // namespace Engine
