// Scene objects, components, transforms and the engine-aware null.
#include "Recorder.h"

#include "support/ConsoleCapture.h"
#include "fenwix/engine/SceneManager.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

using namespace Engine;
using EngineTest::Journal;
using EngineTest::JournalText;
using EngineTest::Plain;
using EngineTest::Recorder;
using EngineTest::SpecialRecorder;

// Destroys one object and watches handles to it, to its component and to its transform. They stay
// usable until the frame ends and then all read null together, copies included.
TEST(Handles, ReadNullOnlyAfterTheEndOfTheFrameThatDestroyedThem) {
    TestPlayer player;
    Ref<GameObject> go = GameObject::Create("Box");
    Ref<Plain> comp = go->AddComponent<Plain>();
    Ref<Transform> tr = &go->transform();
    // A copy made before the destruction must turn null too, without being told.
    Ref<Plain> copy = comp;

    Destroy(go);
    // Deferred: still reachable for the rest of the frame, flagged as going.
    EXPECT_TRUE(go);
    EXPECT_TRUE(go->IsPendingDestroy());

    player.Frames(1);
    for (bool isNull : {go == nullptr, comp == nullptr, tr == nullptr, copy == nullptr, IsNull(go), IsNull(comp)}) {
        EXPECT_TRUE(isNull);
    }
    EXPECT_TRUE(go.IsDestroyed());
    EXPECT_FALSE(Ref<GameObject>().IsDestroyed());  // never set is null but not "destroyed"
    // Using a null handle throws the same error whether its object was destroyed or it was never
    // set.
    EXPECT_THROW(go->Name(), MissingReferenceError);
    EXPECT_THROW(Ref<GameObject>()->Name(), MissingReferenceError);
    EXPECT_EQ(go, Ref<GameObject>());  // all null handles compare equal
}

TEST(Handles, CheckedDowncastByRegisteredType) {
    TestPlayer player;
    auto go = GameObject::Create();
    // The handle's static type is only Component; As goes by the type of the object behind it, so
    // a SpecialRecorder also passes as a Recorder.
    Ref<Component> c = go->AddComponent<SpecialRecorder>();
    EXPECT_TRUE(c.As<Recorder>());
    EXPECT_TRUE(c.As<SpecialRecorder>());
    EXPECT_FALSE(c.As<Plain>());
    EXPECT_FALSE(c.As<Transform>());
}

TEST(Components, GetComponentMatchesTheTypeAndItsDerivedTypes) {
    TestPlayer player;
    auto go = GameObject::Create("Thing");
    auto plain = go->AddComponent<Plain>();
    auto special = go->AddComponent<SpecialRecorder>();
    auto rec = go->AddComponent<Recorder>();

    EXPECT_EQ(go->GetComponent<Plain>(), plain);
    EXPECT_EQ(go->GetComponent<Recorder>(), special);  // first in order that is a Recorder
    EXPECT_EQ(go->GetComponents<Recorder>().size(), 2u);
    // Plain, SpecialRecorder and Recorder make 3; the Transform that the object also has is not a
    // MonoBehaviour.
    EXPECT_EQ(go->GetComponents<MonoBehaviour>().size(), 3u);
    EXPECT_TRUE(go->GetComponent<Transform>());
    // Lookup by name follows inheritance as the typed one does: the SpecialRecorder is found under
    // its base's name because it was added first.
    EXPECT_EQ(go->GetComponent("Test.Recorder"), Ref<Component>(special));
    EXPECT_EQ(go->GetComponent("Engine.MonoBehaviour"), Ref<Component>(plain));
    EXPECT_EQ(go->GetComponent("No.Such"), nullptr);
    // Asking a component searches the object it sits on, not just the component itself.
    EXPECT_EQ(plain->GetComponent<Recorder>(), special);

    // Only this component is destroyed; its object and the other Recorder live on, which leaves 1
    // match after the frame.
    Destroy(special);
    EXPECT_EQ(go->GetComponent<Recorder>(), rec);  // a component on its way out is not found
    player.Frames(1);
    EXPECT_TRUE(special == nullptr);
    EXPECT_TRUE(go);
    EXPECT_EQ(go->GetComponents<Recorder>().size(), 1u);
}

TEST(Components, AddComponentByRegisteredName) {
    TestPlayer player;
    // AddComponent by name can only build types that the registry knows, so the type is registered
    // first.
    TypeRegistry::Register<Recorder>();
    ConsoleCapture console;
    auto go = GameObject::Create("Named");
    Journal().clear();
    auto c = go->AddComponent("Test.Recorder");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c.As<Recorder>());
    EXPECT_EQ(JournalText(), "Named.Awake Named.OnEnable");
    // An unknown name gives a null handle and one logged error instead of an exception.
    EXPECT_FALSE(go->AddComponent("Test.Unknown"));
    EXPECT_EQ(console.Count(LogType::Error, "Test.Unknown"), 1u);
}

TEST(Transforms, HierarchyAndReparenting) {
    TestPlayer player;
    auto canvas = GameObject::Create("Canvas");
    auto panel = GameObject::Create("Panel");
    auto label = GameObject::Create("Label");
    panel->transform().SetParent(&canvas->transform());
    label->transform().SetParent(&panel->transform());

    EXPECT_EQ(canvas->transform().ChildCount(), 1u);
    EXPECT_EQ(canvas->transform().Find("Panel"), Ref<Transform>(&panel->transform()));
    EXPECT_EQ(label->transform().Root(), Ref<Transform>(&canvas->transform()));
    EXPECT_TRUE(label->transform().IsChildOf(canvas->transform()));
    // A parented object no longer counts as a root, so of the three objects only Canvas is left.
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 1u);

    // A cycle is refused and changes nothing.
    ConsoleCapture console;
    // Canvas is already above Panel and Panel above Label, so this would close a loop.
    canvas->transform().SetParent(&label->transform());
    EXPECT_EQ(console.Count(LogType::Error, "Cannot make"), 1u);
    EXPECT_EQ(canvas->transform().Parent(), nullptr);
    // Being one's own parent is the shortest cycle; it is refused as well, and Label stays under
    // Panel.
    label->transform().SetParent(&label->transform());
    EXPECT_EQ(label->transform().Parent(), Ref<Transform>(&panel->transform()));

    // A null parent makes Label a root again, next to Canvas: 2 roots.
    label->transform().SetParent(nullptr);
    EXPECT_EQ(panel->transform().ChildCount(), 0u);
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 2u);
}

TEST(Transforms, DestroyingAParentDestroysTheChildrenAndDetachesFromItsOwnParent) {
    TestPlayer player;
    auto root = GameObject::Create("Root");
    auto mid = GameObject::Create("Mid");
    auto leaf = GameObject::Create("Leaf");
    mid->transform().SetParent(&root->transform());
    leaf->transform().SetParent(&mid->transform());
    for (auto& o : {root, mid, leaf}) o->AddComponent<Recorder>();
    Journal().clear();

    Destroy(mid);
    player.Frames(1);
    EXPECT_TRUE(mid == nullptr);
    EXPECT_TRUE(leaf == nullptr);
    EXPECT_TRUE(root);
    EXPECT_EQ(root->transform().ChildCount(), 0u);
    // Root.Start shows that a normal frame ran, yet Mid and Leaf get no Start as they were already
    // going. The parent is torn down completely before its child.
    EXPECT_EQ(JournalText(), "Root.Start Mid.OnDisable Mid.OnDestroy Leaf.OnDisable Leaf.OnDestroy");
}

TEST(Objects, FindSeesOnlyActiveLiveObjects) {
    TestPlayer player;
    auto a = GameObject::Create("Target");
    EXPECT_EQ(GameObject::Find("Target"), a);
    a->SetActive(false);
    EXPECT_EQ(GameObject::Find("Target"), nullptr);
    // Shares its name with the inactive object, so Find has to pass over the first match and go on
    // looking.
    auto b = GameObject::Create("Target");
    EXPECT_EQ(GameObject::Find("Target"), b);
    Destroy(b);
    // Both objects named Target still exist here: one is inactive, the other is waiting for the
    // end of the frame.
    EXPECT_EQ(GameObject::Find("Target"), nullptr);
    EXPECT_EQ(GameObject::Find("Nobody"), nullptr);
}

TEST(Objects, FindObjectOfTypeSkipsInactiveAndDyingObjects) {
    TestPlayer player;
    auto hidden = GameObject::Create("Hidden");
    hidden->AddComponent<SpecialRecorder>();
    // Deactivated only after the component was added, so what hides it is the object's state and
    // not a missing Awake.
    hidden->SetActive(false);
    EXPECT_EQ(FindObjectOfType<Recorder>(), nullptr);

    auto dying = GameObject::Create("Dying");
    dying->AddComponent<Recorder>();
    Destroy(dying);
    EXPECT_EQ(FindObjectOfType<Recorder>(), nullptr);

    auto live = GameObject::Create("Live");
    auto r = live->AddComponent<SpecialRecorder>();
    EXPECT_EQ(FindObjectOfType<Recorder>(), r);
    hidden->SetActive(true);
    // Hidden and Live make 2. No frame has run, so Dying still exists and is still left out.
    EXPECT_EQ(FindObjectsOfType<Recorder>().size(), 2u);
}

TEST(Objects, DestroyImmediateFromOwnCallbackFallsBackToDeferred) {
    TestPlayer player;
    ConsoleCapture console;
    auto go = GameObject::Create("Self");
    auto r = go->AddComponent<Recorder>();
    // Runs inside the component's own Update, where freeing it at once would pull the memory from
    // under the running callback.
    r->onUpdate = [](Recorder& self) { DestroyImmediate(&self.gameObject()); };
    player.Frames(1);
    EXPECT_EQ(console.Count(LogType::Warning, "DestroyImmediate"), 1u);
    EXPECT_TRUE(go == nullptr);  // gone at the end of that frame

    auto other = GameObject::Create("Other");
    DestroyImmediate(other);  // outside any callback: at once
    EXPECT_TRUE(other == nullptr);
}

TEST(Objects, DestroyingATransformIsRefused) {
    TestPlayer player;
    ConsoleCapture console;
    auto go = GameObject::Create("Keep");
    // The object cannot go on without its transform, so the request is logged as an error and the
    // object survives the frame.
    Destroy(Ref<Transform>(&go->transform()));
    player.Frames(1);
    EXPECT_TRUE(go);
    EXPECT_EQ(console.Count(LogType::Error, "Transform"), 1u);
}

TEST(Objects, DestructionCallbacksMayDestroyAndCreateMore) {
    TestPlayer player;
    auto a = GameObject::Create("A");
    auto b = GameObject::Create("B");
    auto ra = a->AddComponent<Recorder>();
    b->AddComponent<Recorder>();
    Ref<GameObject> late;
    // Runs while a is being torn down, so both the destruction and the creation below happen in
    // the middle of the destroy phase.
    ra->onDestroy = [&](Recorder& self) {
        Destroy(b);  // applied in the same destroy phase
        late = GameObject::Create("Late");
        late->transform().SetParent(&self.transform());  // a child of the dying object
    };
    // Gets both Start callbacks out of the way, so the journal below holds teardown alone.
    player.Frames(1);
    Journal().clear();
    Destroy(a);
    player.Frames(1);
    EXPECT_TRUE(a == nullptr);
    EXPECT_TRUE(b == nullptr);
    EXPECT_TRUE(late == nullptr);  // went down with its new parent
    // B follows A in the same frame although it was marked only during A's OnDestroy. Late has no
    // Recorder and so leaves no entry.
    EXPECT_EQ(JournalText(), "A.OnDisable A.OnDestroy B.OnDisable B.OnDestroy");
}

TEST(Objects, ManyObjectsDestroyedInOneFrame) {
    TestPlayer player;
    std::vector<Ref<GameObject>> all;
    for (int i = 0; i < 2000; ++i) {
        auto o = GameObject::Create("N" + std::to_string(i));
        // Odd objects become children of the even one made just before them, giving 1000 roots
        // with one child each. Index 0 is even, so all.back() is not called on an empty vector.
        if (i % 2) o->transform().SetParent(&all.back()->transform());
        o->AddComponent<Plain>();
        all.push_back(o);
    }
    // Indices 0, 4, 8 and so on are all even, hence roots: 500 of them go with their 500 children,
    // leaving 1000 objects and 500 roots.
    for (size_t i = 0; i < all.size(); i += 4) Destroy(all[i]);
    player.Frames(1);
    size_t alive = 0;
    for (auto& o : all) alive += o ? 1 : 0;
    EXPECT_EQ(alive, 1000u);  // every destroyed root took its child along
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 500u);
}

TEST(Objects, RoutineMayDestroyItsOwnObjectAtOnce) {
    TestPlayer player;
    auto go = GameObject::Create("Doomed");
    auto r = go->AddComponent<Recorder>();
    r->tag = "doomed";
    bool after = false;
    // The lambda captures nothing and takes what it needs as parameters. A coroutine copies its
    // parameters into its frame, while captures would stay in this temporary lambda, which is gone
    // before the routine resumes.
    r->StartCoroutine([](Recorder* self, bool* after) -> Routine {
        // Puts the destruction in a later step, so it comes from a resumed routine and not from
        // the one that starts it.
        co_yield nullptr;
        DestroyImmediate(&self->gameObject());
        *after = !self->tag.empty();  // the component's memory is still there for this step
        co_yield nullptr;
        *after = false;  // never reached: the routine ended with its owner
    }(r.Get(), &after));
    player.Frames(3);
    // Three frames leave time for another step, which would have set this back to false; true
    // therefore also shows that the routine did not resume.
    EXPECT_TRUE(after);
    EXPECT_TRUE(go == nullptr);
    // The routine has been dropped, not left suspended with an owner that no longer exists.
    EXPECT_EQ(player->Routines().RunningCount(), 0u);
}

// A component is freed at once by DestroyImmediate; from inside one of its own routines that
// would free the memory the routine's step is still running on.
TEST(Objects, RoutineDestroyingItsOwnComponentIsDeferredToTheFrameEnd) {
    TestPlayer player;
    ConsoleCapture console;
    auto go = GameObject::Create("Keeps");
    auto r = go->AddComponent<Recorder>();
    // A known text to read back after the destroy call, as a check that the component's memory is
    // still intact.
    r->tag = "doomed";
    bool after = false;
    r->StartCoroutine([](Recorder* self, bool* after) -> Routine {
        co_yield nullptr;
        // Names the component, not its object, so go must outlive it. The call is turned into a
        // deferred one, with the single warning counted below.
        DestroyImmediate(self);
        *after = self->tag == "doomed";
        co_yield nullptr;
        *after = false;  // never reached: the routine ended with its owner
    }(r.Get(), &after));
    player.Frames(3);
    EXPECT_TRUE(after);
    EXPECT_EQ(console.Count(LogType::Warning, "DestroyImmediate"), 1u);
    EXPECT_TRUE(r == nullptr);
    EXPECT_TRUE(go);
    // Deferring the removal must still end the routine along with its component.
    EXPECT_EQ(player->Routines().RunningCount(), 0u);
}
