// What the routine tests share: a player with one host component, and the frames at which a
// routine went past each of its waits.
#pragma once

#include "Recorder.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Player.h"
#include "support/TestPlayer.h"

#include <vector>

namespace RoutineTesting {

// Frames (Time::FrameCount) at which a routine went past each of its waits.
inline std::vector<long long>& Marks() {
    static std::vector<long long> m;
    return m;
}
inline void Mark() { Marks().push_back(Engine::Time::FrameCount()); }

struct Fixture {
    Engine::TestPlayer player;
    Engine::Ref<Engine::GameObject> go = Engine::GameObject::Create("Host");
    Engine::Ref<EngineTest::Plain> host = go->AddComponent<EngineTest::Plain>();
    Fixture() { Marks().clear(); }
    // Runs frames until the player's frame count reaches `frame`.
    void RunTo(long long frame) {
        while (player->FrameCount() < frame) player.Frames(1);
    }
};

} // namespace RoutineTesting
