/*
 * Gives cameras their shared screen size, lookup and coordinate conversion, and connects
 * scene-file fields to the setters of SpriteRenderer and Camera. The two conversions undo each
 * other because both work from the same screen size, orthographic size and transform.
 * RegisterRenderTypes is called from the type registry's static initialiser, and the field readers
 * it stores run later, when a field is read.
 */
#include "fenwix/engine/SpriteRenderer.h"

#include "fenwix/engine/Player.h"
#include "fenwix/engine/TypeRegistry.h"

#include <atomic>
#include <cmath>

namespace Engine {

SpriteRenderer::~SpriteRenderer() = default;
Camera::~Camera() = default;

namespace {
// Shared by all cameras. Both stay above zero because SetScreenSize ignores any other pair, and
// the conversions rely on that when they divide by the height.
std::atomic<int> g_screenWidth{1280};
std::atomic<int> g_screenHeight{720};
constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
} // namespace

void Camera::SetScreenSize(int width, int height) {
    if (width > 0 && height > 0) {
        g_screenWidth = width;
        g_screenHeight = height;
    }
}

int Camera::ScreenWidth() { return g_screenWidth; }
int Camera::ScreenHeight() { return g_screenHeight; }

Ref<Camera> Camera::main() {
    if (!Player::Current()) {
        return nullptr;
    }
    for (const Ref<Camera>& c : FindObjectsOfType<Camera>()) {
        if (c && c->IsActiveAndEnabled()) {
            return c;
        }
    }
    return nullptr;
}

// Measures from the screen centre, scales to units, rotates with the camera, then adds its
// position. At 1280 x 720 and size 5 a pixel is 10/720 units, so (1280, 360) is about 8.89 units
// right of an unrotated camera. The z of the input is ignored.
Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    float h = static_cast<float>(ScreenHeight());
    float w = static_cast<float>(ScreenWidth());
    float unitsPerPixel = 2 * orthographicSize_ / h;
    Vector3 offset{(screen.x - w / 2) * unitsPerPixel, (screen.y - h / 2) * unitsPerPixel, 0};
    float a = transform().rotation() * kDegreesToRadians;
    Vector3 rotated{offset.x * std::cos(a) - offset.y * std::sin(a), offset.x * std::sin(a) + offset.y * std::cos(a), 0};
    Vector3 p = transform().position();
    return {p.x + rotated.x, p.y + rotated.y, 0};
}

// Runs the steps of ScreenToWorldPoint backwards, so the position comes off before the rotation is
// undone. At 720 pixels high and size 5 a unit is 72 pixels: one unit right of an unrotated camera
// lands 72 pixels right of the centre.
Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    float h = static_cast<float>(ScreenHeight());
    float w = static_cast<float>(ScreenWidth());
    float pixelsPerUnit = h / (2 * orthographicSize_);
    Vector3 p = transform().position();
    Vector3 d{world.x - p.x, world.y - p.y, 0};
    float a = -transform().rotation() * kDegreesToRadians;
    Vector3 r{d.x * std::cos(a) - d.y * std::sin(a), d.x * std::sin(a) + d.y * std::cos(a), 0};
    return {w / 2 + r.x * pixelsPerUnit, h / 2 + r.y * pixelsPerUnit, 0};
}

namespace Detail {
void RegisterRenderTypes() {
    TypeRegistry::Register<SpriteRenderer>()
        .Field("color", [](SpriteRenderer& s, const nlohmann::json& v,
                           const FieldContext&) { s.SetColor(UI::Color::Read(v)); })
        .Field("sortingOrder", [](SpriteRenderer& s, const nlohmann::json& v,
                                  const FieldContext& ctx) { s.SetSortingOrder(ReadValue<int>(v, ctx)); })
        .Field("image", [](SpriteRenderer& s, const nlohmann::json& v, const FieldContext& ctx) {
            s.SetImagePath(ReadValue<std::string>(v, ctx));
        });
    TypeRegistry::Register<Camera>()
        .Field("orthographicSize",
               [](Camera& c, const nlohmann::json& v, const FieldContext& ctx) {
                   float size = ReadValue<float>(v, ctx);
                   // Negated so that NaN is refused as well. Without the throw a bad size would go
                   // unnoticed, since SetOrthographicSize silently keeps the old value.
                   if (!(size > 0)) throw std::runtime_error("must be above 0");
                   c.SetOrthographicSize(size);
               })
        .Field("backgroundColor",
               [](Camera& c, const nlohmann::json& v, const FieldContext&) { c.SetBackgroundColor(UI::Color::Read(v)); });
}
} // namespace Detail

} // namespace Engine
