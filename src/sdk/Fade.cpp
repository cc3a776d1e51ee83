/*
 * Start launches FadeControl, a coroutine that awaits one FadeImage per fade and yields timed
 * waits while a logo is visible. Both build branches drive the same cover image and meet at the
 * final scene load.
 */
#include "fenwix/sdk/Fade.h"

#include "fenwix/BuildSettings.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/TypeRegistry.h"

namespace Fenwix {

ENGINE_REGISTER_TYPE(Fade, builder) {
    builder.Field("img", &Fade::img).Field("objChannel", &Fade::objChannel).Field("objTav", &Fade::objTav);
}

namespace {

void SetAlpha(Engine::UI::Image& cover, float alpha) { cover.SetColor({0.0f, 0.0f, 0.0f, alpha}); }

} // namespace

void Fade::Start() { StartCoroutine(FadeControl(), "Fade.FadeControl"); }

bool Fade::IsChannelBuild() { return Engine::Application::Identifier() == BuildSettings::kChannelBuildIdentifier; }

Engine::Routine Fade::FadeImage(bool fadeAway) {
    float alpha = fadeAway ? 1.0f : 0.0f;
    SetAlpha(*img, alpha);
    // Leaves the starting alpha up for a frame before any delta time is applied.
    co_yield nullptr;
    for (;;) {
        const auto dt = static_cast<float>(Engine::Time::DeltaTime());
        alpha = fadeAway ? alpha - dt : alpha + dt;
        // Tested before writing, so an alpha out of range never reaches the image. With frames of
        // 0.4 s a fade away writes 1, 0.6 and 0.2, then ends; the next fade sets its own starting
        // alpha.
        if (fadeAway ? alpha < 0.0f : alpha > 1.0f) {
            co_return;
        }
        SetAlpha(*img, alpha);
        co_yield nullptr;
    }
}

Engine::Routine Fade::FadeControl() {
    if (IsChannelBuild()) {
        // Both objects are set explicitly, so the active flags saved in the scene don't matter.
        objChannel->SetActive(true);
        objTav->SetActive(false);
        co_await FadeImage(true);
        co_yield Engine::WaitForSeconds(2);
        co_await FadeImage(false);
        // Switched while the cover is (nearly) opaque.
        objChannel->SetActive(false);
        objTav->SetActive(true);
        co_await FadeImage(true);
        co_yield Engine::WaitForSeconds(1);
        co_await FadeImage(false);
    } else {
        objChannel->SetActive(false);
        objTav->SetActive(true);
        co_await FadeImage(true);
        co_yield Engine::WaitForSeconds(2);
        co_await FadeImage(false);
    }
    Engine::SceneManager::LoadScene("HotUpdateMain", Engine::LoadSceneMode::Single);
}

} // namespace Fenwix
