/*
 * Runs a player frame by frame while drawing its scenes into an SDL window or an off-screen
 * canvas, and can save one frame as a PNG. RunDrawn makes the drawing target, tells the engine its
 * size and starts the player. Each round then checks the limits, passes window events to
 * Engine::Input, steps the game, draws, takes the screenshot and presents. Window owns the SDL
 * objects, and its other methods need a successful Open first. The exit code is 2 when no target
 * can be made, otherwise the game's own code if nonzero, else 1 for a failed screenshot.
 */
#include "PlayWindow.h"

#include "fenwix/core/Log.h"
#include "fenwix/engine/Input.h"
#include "fenwix/engine/SpriteRenderer.h"
#include "fenwix/engine/WebRequest.h"
#include "fenwix/render/SceneRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>

namespace FenwixTool {

namespace {

// Our key names are SDL's in lower case ("Return" -> "return", "A" -> "a", "F1" -> "f1").
std::string KeyName(SDL_Keycode key) {
    std::string name = SDL_GetKeyName(key);
    // Takes an unsigned char because tolower is undefined for negative values, which bytes of
    // non-ASCII key names would be where char is signed.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

// Extra buttons give no value, and Pump then drops their events whole, position included.
std::optional<int> MouseButton(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return Engine::Input::kPrimaryButton;
    case SDL_BUTTON_RIGHT: return Engine::Input::kSecondaryButton;
    case SDL_BUTTON_MIDDLE: return Engine::Input::kMiddleButton;
    default: return std::nullopt;
    }
}

class Window {
public:
    // Takes things down in reverse order: the scene renderer draws through the SDL renderer, which
    // belongs to the window. Each step tests what exists, so an Open that failed halfway is
    // cleaned up as well.
    ~Window() {
        scene_.reset();
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // On false, whatever was already made stays for the destructor, and SDL_GetError still tells
    // the caller the reason.
    bool Open(const std::string& title, int width, int height) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        // SDL counts subsystem starts, so only a start that succeeded may be matched by a quit.
        videoUp_ = true;
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN);
        if (!window_) return false;
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        // A display without acceleration (Xvfb) still has SDL's own.
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return false;
        scene_ = std::make_unique<Engine::Render::SceneRenderer>(renderer_);
        return true;
    }

    // Hands the window's events to the player's input; true once the window was closed.
    bool Pump() {
        bool closed = false;
        int w = 0;
        int h = 0;
        // Asked for on every pump because the flip needs the height: in a window 720 high, SDL's
        // row 0 becomes 719 and row 719 becomes 0.
        SDL_GetWindowSize(window_, &w, &h);
        // Our mouse position counts rows from the bottom.
        auto at = [h](int x, int y) { return Engine::Vector2{static_cast<float>(x), static_cast<float>(h - 1 - y)}; };
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT: closed = true; break;
            case SDL_KEYDOWN:
                // SDL sends further key-down events while a key is held; skipping them makes a
                // held key one press.
                if (!e.key.repeat) Engine::Input::PressKey(KeyName(e.key.keysym.sym));
                break;
            case SDL_KEYUP: Engine::Input::ReleaseKey(KeyName(e.key.keysym.sym)); break;
            case SDL_MOUSEMOTION: Engine::Input::SetMousePosition(at(e.motion.x, e.motion.y)); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (auto button = MouseButton(e.button.button)) {
                    // The position goes first, so the press lands where the button went down even
                    // if no motion event came before it.
                    Engine::Input::SetMousePosition(at(e.button.x, e.button.y));
                    if (e.type == SDL_MOUSEBUTTONDOWN) {
                        Engine::Input::PressMouseButton(*button);
                    } else {
                        Engine::Input::ReleaseMouseButton(*button);
                    }
                }
                break;
            default: break;
            }
        }
        return closed;
    }

    void Draw() { scene_->Draw(); }
    void Present() { SDL_RenderPresent(renderer_); }
    SDL_Renderer* Renderer() const { return renderer_; }

private:
    bool videoUp_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<Engine::Render::SceneRenderer> scene_;
};

} // namespace

int RunDrawn(Engine::Player& player, const Engine::RunLimit& limit, const DrawOptions& options) {
    std::unique_ptr<Window> window;
    std::unique_ptr<Engine::Render::Canvas> canvas;
    try {
        if (options.window) {
            window = std::make_unique<Window>();
            if (!window->Open(player.Config().productName, options.width, options.height)) {
                Fenwix::Log::Error("No window can be opened:", SDL_GetError());
                return 2;
            }
        } else {
            canvas = std::make_unique<Engine::Render::Canvas>(options.width, options.height);
        }
    } catch (const std::exception& e) {
        Fenwix::Log::Error("No picture can be drawn:", e.what());
        return 2;
    }
    // Scripts of the first frame already see the screen they are drawn on.
    Engine::Camera::SetScreenSize(options.width, options.height);

    const bool shooting = !options.screenshot.empty();
    // A window stays open for its viewer; a run that draws only its picture is done with it.
    const bool stopAfterShot = shooting && !window && !limit.frames && !limit.seconds;
    bool shotTaken = false;
    bool shotFailed = false;
    // In a window the loop has already drawn the frame. The canvas is drawn only here, so an
    // off-screen run spends no drawing on other frames.
    auto takeShot = [&] {
        std::string error;
        bool ok = false;
        if (window) {
            ok = Engine::Render::SaveRendererPng(window->Renderer(), options.screenshot, error);
        } else {
            canvas->Draw();
            ok = canvas->SavePng(options.screenshot, error);
        }
        // Set on failure too, so a file that cannot be written is tried once and not reported
        // again as a missing screenshot.
        shotTaken = true;
        shotFailed = !ok;
        if (ok) {
            Fenwix::Log::Info("Screenshot of frame", player.FrameCount(), "written to", options.screenshot);
        } else {
            Fenwix::Log::Error("The screenshot", options.screenshot, "cannot be written:", error);
        }
    };

    player.Start();
    using clock = std::chrono::steady_clock;
    // The starting points are taken after Start, so time and frames spent there do not count
    // against the limits.
    const auto wallStart = clock::now();
    const double gameStart = player.UnscaledTime();
    const long long frameStart = player.FrameCount();
    const bool manual = player.Config().clock == Engine::ClockMode::Manual;
    const int fps = player.Config().targetFrameRate;
    // 60 frames per second gives about 0.0167 s; 0 means no target, and the loop then never waits.
    const double target = fps > 0 ? 1.0 / fps : 0.0;
    auto last = clock::now();
    bool first = true;
    while (!player.HasEnded()) {
        if (limit.frames && player.FrameCount() - frameStart >= *limit.frames) break;
        auto now = clock::now();
        if (limit.seconds) {
            // A manual clock can run far faster than real time, so its limit is measured in game
            // time; otherwise wall time counts.
            double spent = manual ? player.UnscaledTime() - gameStart : std::chrono::duration<double>(now - wallStart).count();
            if (spent >= *limit.seconds) break;
        }
        if (window && window->Pump()) {
            // Closing the window is the game's quit: OnApplicationQuit, then the loop ends.
            player.RequestQuit(0);
        }
        // The manual clock uses this fixed step in every frame, whatever the real time between
        // them.
        double dt = player.Config().fixedDeltaTime;
        if (!manual) {
            // The first frame has no earlier one to measure from and takes the target length
            // instead.
            dt = first ? target : std::chrono::duration<double>(now - last).count();
            // Caps the step, so a long stall does not reach the game as one huge jump in time.
            dt = std::min(dt, player.Config().maximumDeltaTime);
        }
        first = false;
        last = now;
        player.Step(dt);
        if (window) window->Draw();
        // Comes after drawing and before Present, because SDL does not promise the back buffer's
        // contents once it has been presented.
        if (shooting && !shotTaken && player.FrameCount() == options.atFrame) takeShot();
        if (window) window->Present();
        if (stopAfterShot && shotTaken) break;
        if (!manual && target > 0) {
            // As the headless loop: the idle part of the frame serves transfers.
            auto wake = now + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(target));
            // Counted from the start of the round, so the work done is subtracted: at 50 frames
            // per second, 5 ms of work leaves a wait of 15 ms. A late frame does not wait.
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(wake - clock::now());
            if (left.count() > 0) Engine::WebRequestManager::Wait(left);
        }
    }
    // For example, --at-frame 100 with --frames 50: the run itself may have gone well, but the
    // picture asked for is missing, so it counts as failed.
    if (shooting && !shotTaken) {
        Fenwix::Log::Error("No screenshot: the run ended before frame", options.atFrame);
        shotFailed = true;
    }
    const int code = player.IsQuitRequested() ? player.ExitCode() : 0;
    return code != 0 ? code : (shotFailed ? 1 : 0);
}

} // namespace FenwixTool

// The module's entry point, looked up by name (PlayWindowModule.cpp).
extern "C" __attribute__((visibility("default"))) int FenwixToolRunDrawn(Engine::Player& player,
                                                                        const Engine::RunLimit& limit,
                                                                        const FenwixTool::DrawOptions& options) {
    // C linkage keeps the name unmangled, so it can be found as plain text. The parameters are
    // still C++ types, so caller and module must agree on their layout.
    return FenwixTool::RunDrawn(player, limit, options);
}
