/*
 * Collects presses, releases and mouse positions reported from any thread and turns them, once a
 * frame, into the held, went-down and went-up sets that queries read. Reports wait under a mutex
 * until BeginFrame takes them over, so the sets stay fixed for the rest of the frame. The static
 * functions reach the state through the current player, and mouse buttons share the key path under
 * names such as "mouse:0".
 */
#include "fenwix/engine/Input.h"

#include "fenwix/engine/Player.h"
#include "fenwix/engine/detail/InputState.h"

#include <algorithm>
#include <cctype>

namespace Engine {

namespace Detail {

// The scan for an unseen press makes a quick tap visible: with press and release both reported
// between two frames, the key goes down in the next frame and up in the one after.
void InputState::Report(std::string key, bool down) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool deferred = false;
    if (!down) {
        // A release whose press has not been seen by a frame yet waits one frame more.
        for (const Event& e : pending_) {
            if (e.key == key && e.down) {
                deferred = true;
            }
        }
    }
    pending_.push_back({std::move(key), down, deferred});
}

// Only the latest position survives until the next frame; earlier ones are overwritten.
void InputState::ReportMouse(Vector2 screen) {
    std::lock_guard<std::mutex> lock(mutex_);
    pendingMouse_ = screen;
    mousePending_ = true;
}

void InputState::BeginFrame() {
    std::vector<Event> events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events.swap(pending_);
        if (mousePending_) {
            mouse_ = pendingMouse_;
            mousePending_ = false;
        }
        for (Event& e : events) {
            if (e.deferred) {
                e.deferred = false;
                pending_.push_back(std::move(e));
            }
        }
    }
    // Both sets describe a single frame, so they are emptied before the new events are applied.
    down_.clear();
    up_.clear();
    for (const Event& e : events) {
        if (e.deferred) {
            continue;
        }
        if (e.down) {
            // A repeated press of a key already held inserts nothing and so does not count as
            // going down again.
            if (held_.insert(e.key).second) {
                down_.insert(e.key);
            }
        } else if (held_.erase(e.key) != 0) {
            // Reached only if the key was held; a stray release reports nothing.
            up_.insert(e.key);
        }
    }
}

} // namespace Detail

namespace {
Detail::InputState* State() {
    Player* p = Player::Current();
    return p ? &p->Input() : nullptr;
}

// Reports and queries both pass through here, so "R" and "r" meet as one key. The unsigned char
// parameter matters because tolower is undefined for negative values.
std::string KeyName(std::string_view key) {
    std::string s(key);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string ButtonName(int button) { return "mouse:" + std::to_string(button); }
} // namespace

bool Input::GetKeyDown(std::string_view key) {
    auto* s = State();
    return s && s->Down(KeyName(key));
}

bool Input::GetKeyUp(std::string_view key) {
    auto* s = State();
    return s && s->Up(KeyName(key));
}

bool Input::GetKey(std::string_view key) {
    auto* s = State();
    return s && s->Held(KeyName(key));
}

bool Input::GetMouseButtonDown(int button) {
    auto* s = State();
    return s && s->Down(ButtonName(button));
}

bool Input::GetMouseButtonUp(int button) {
    auto* s = State();
    return s && s->Up(ButtonName(button));
}

bool Input::GetMouseButton(int button) {
    auto* s = State();
    return s && s->Held(ButtonName(button));
}

Vector3 Input::mousePosition() {
    auto* s = State();
    return s ? Vector3(s->Mouse()) : Vector3{};
}

void Input::PressKey(std::string_view key) {
    if (auto* s = State()) s->Report(KeyName(key), true);
}

void Input::ReleaseKey(std::string_view key) {
    if (auto* s = State()) s->Report(KeyName(key), false);
}

void Input::PressMouseButton(int button) {
    if (auto* s = State()) s->Report(ButtonName(button), true);
}

void Input::ReleaseMouseButton(int button) {
    if (auto* s = State()) s->Report(ButtonName(button), false);
}

void Input::SetMousePosition(Vector2 screen) {
    if (auto* s = State()) s->ReportMouse(screen);
}

void Input::TapKey(std::string_view key) {
    PressKey(key);
    ReleaseKey(key);
}

// The position is reported first, so the frame that sees the press already has the mouse there.
void Input::ClickMouseButton(int button, Vector2 screen) {
    SetMousePosition(screen);
    PressMouseButton(button);
    ReleaseMouseButton(button);
}

} // namespace Engine
