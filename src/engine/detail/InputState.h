// The input a player keeps: reports queue under a lock, each frame takes what arrived.
#pragma once

#include "fenwix/engine/Vector.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Engine::Detail {

class InputState {
public:
    // A key is a name; a mouse button is "mouse:<n>".
    void Report(std::string key, bool down);
    void ReportMouse(Vector2 screen);
    // Start of a frame: the reports since the last frame become this frame's downs and ups.
    void BeginFrame();

    bool Down(const std::string& key) const { return down_.count(key) != 0; }
    bool Up(const std::string& key) const { return up_.count(key) != 0; }
    bool Held(const std::string& key) const { return held_.count(key) != 0; }
    Vector2 Mouse() const { return mouse_; }

private:
    struct Event {
        std::string key;
        bool down;
        // A release reported right after its press (a tap) waits for the next frame, so the press
        // is seen as held for one frame.
        bool deferred;
    };
    std::mutex mutex_;
    std::vector<Event> pending_;
    bool mousePending_ = false;
    Vector2 pendingMouse_{};

    std::set<std::string, std::less<>> down_;
    std::set<std::string, std::less<>> up_;
    std::set<std::string, std::less<>> held_;
    Vector2 mouse_{};
};

} // namespace Engine::Detail
