// Test components that write their life cycle into one shared journal.
#pragma once

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/TypeRegistry.h"

#include <functional>
#include <string>
#include <vector>

namespace EngineTest {

// The function-local static in an inline function gives every test file that includes this header
// the same vector. Nothing here empties it, so a test that compares the whole text clears it
// first.
inline std::vector<std::string>& Journal() {
    static std::vector<std::string> j;
    return j;
}

// The separator goes in only once there is text, so entries "a" and "b" give "a b" and an empty
// journal gives an empty string.
inline std::string JournalText() {
    std::string out;
    for (const auto& e : Journal()) {
        if (!out.empty()) out += " ";
        out += e;
    }
    return out;
}

// Records "<tag>.<Hook>" for every hook; `tag` defaults to the object's name.
class Recorder : public Engine::MonoBehaviour {
    ENGINE_TYPE(Recorder, Engine::MonoBehaviour, "Test.Recorder")

    std::string tag;
    std::function<void(Recorder&)> onAwake, onStart, onUpdate, onDestroy;
    int updates = 0;

    // The tag is read at each call, so changing it affects later entries only.
    void Note(const char* hook) { Journal().push_back((tag.empty() ? Name() : tag) + "." + hook); }

protected:
    void Awake() override {
        Note("Awake");
        if (onAwake) onAwake(*this);
    }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override {
        Note("Start");
        if (onStart) onStart(*this);
    }
    // Adds no journal entry of its own. The count rises before the callback, so onUpdate sees 1 on
    // the first call.
    void Update() override {
        ++updates;
        if (onUpdate) onUpdate(*this);
    }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override {
        Note("OnDestroy");
        if (onDestroy) onDestroy(*this);
    }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
    void OnApplicationQuit() override { Note("Quit"); }
};

// Overrides no hook, so it can host routines without adding to the journal.
class Plain : public Engine::MonoBehaviour {
    ENGINE_TYPE(Plain, Engine::MonoBehaviour, "Test.Plain")
};

// Derives from Recorder, to check lookups by base type.
class SpecialRecorder : public Recorder {
    ENGINE_TYPE(SpecialRecorder, Recorder, "Test.SpecialRecorder")
};

} // namespace EngineTest
