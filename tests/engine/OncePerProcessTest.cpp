// A once-per-process component built only from the public engine API, as the framework builds
// its own: created on first use, kept under one persistent parent, a second copy removes
// itself from Awake. Guards that the engine offers what such a base needs.
#include "Recorder.h"

#include "support/ConsoleCapture.h"
#include "fenwix/engine/SceneManager.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

using namespace Engine;

namespace {

Ref<Transform>& SharedParent() {
    static Ref<Transform> parent;
    return parent;
}

template <class T>
class OncePer : public MonoBehaviour {
public:
    static Ref<T> Instance() {
        if (!instance_) {
            instance_ = FindObjectOfType<T>();
            if (!instance_) {
                GameObject::Create()->AddComponent<T>();  // Awake below stores it
            }
        }
        return instance_;
    }

protected:
    void Awake() override {
        if (instance_ && instance_ != Ref<T>(static_cast<T*>(this))) {
            Console::LogWarning(std::string(T::StaticType().name) + " already exists");
            Destroy(&gameObject());
            return;
        }
        instance_ = static_cast<T*>(this);
        gameObject().SetName(std::string(T::StaticType().name) + " (Once)");
        if (!SharedParent()) {
            auto holder = GameObject::Create("OncePer");
            DontDestroyOnLoad(holder);
            SharedParent() = &holder->transform();
        }
        transform().SetParent(SharedParent());
    }
    void OnDestroy() override {
        if (instance_ == Ref<T>(static_cast<T*>(this))) {
            instance_ = nullptr;
            ++destroyed;
        }
    }

public:
    static inline int destroyed = 0;

private:
    static inline Ref<T> instance_;
};

class Runner : public OncePer<Runner> {
    ENGINE_TYPE(Runner, OncePer<Runner>, "Test.Runner")
};
ENGINE_REGISTER_TYPE(Runner, t) { (void)t; }

} // namespace

TEST(OncePerProcess, CreatedOnFirstUseKeptAcrossLoadsAndDuplicatesRemoveThemselves) {
    Runner::destroyed = 0;  // counts for the whole process
    TestPlayer player;
    ConsoleCapture console;
    player.WriteFile("scenes/WithCopy.json", R"({"objects": [{"name": "Copy", "components": [{"type": "Test.Runner"}]}]})");

    Ref<Runner> first = Runner::Instance();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Name(), "Test.Runner (Once)");
    EXPECT_EQ(first->transform().Parent()->Name(), "OncePer");
    EXPECT_EQ(Runner::Instance(), first);

    long long resumed = 0;
    first->StartCoroutine([](long long* r) -> Routine {
        co_yield WaitForSeconds(1);
        *r = Time::FrameCount();
    }(&resumed));

    SceneManager::LoadScene("WithCopy");
    player.Frames(1);
    EXPECT_EQ(console.Count(LogType::Warning, "Test.Runner already exists"), 1u);
    EXPECT_EQ(GameObject::Find("Copy"), nullptr);  // removed at the end of the load's frame
    EXPECT_EQ(Runner::Instance(), first);
    player.Frames(4);
    EXPECT_EQ(resumed, 4);  // its routine lived through the scene load
    EXPECT_EQ(FindObjectsOfType<Runner>().size(), 1u);

    player.End();
    EXPECT_EQ(Runner::destroyed, 1);  // shutdown ran its OnDestroy
}
