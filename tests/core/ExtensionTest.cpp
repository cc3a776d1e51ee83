// Engine-aware null tests, components required by type, and hierarchy paths.
#include "fenwix/core/Errors.h"
#include "fenwix/core/Extension.h"
#include "fenwix/engine/Console.h"
#include "support/TestPlayer.h"
#include "fenwix/engine/TypeRegistry.h"

#include <gtest/gtest.h>

using namespace Engine;

namespace ExtensionTesting {

// Counts its constructions, which lets a test tell a component that was found from one that was
// newly added.
class Tag final : public MonoBehaviour {
    ENGINE_TYPE(Tag, MonoBehaviour, "ExtensionTest.Tag")
    static inline int made = 0;
    Tag() { ++made; }
};
// Registration is what makes the type reachable by its name string. There is nothing to bind, so
// the cast only silences the unused parameter warning.
ENGINE_REGISTER_TYPE(Tag, b) { (void)b; }

// Deliberately left out of the registry: asking for it by name must fail, while asking by C++ type
// must work.
class Unregistered final : public MonoBehaviour {
    ENGINE_TYPE(Unregistered, MonoBehaviour, "ExtensionTest.Unregistered")
};

} // namespace ExtensionTesting

using ExtensionTesting::Tag;

TEST(Extension, IsNullKnowsDestroyedObjects) {
    TestPlayer player;
    Ref<GameObject> unset;
    auto live = GameObject::Create("Live");
    auto gone = GameObject::Create("Gone");
    // Taken while the object is alive, to show later that a reference to a component goes null
    // together with its object.
    Ref<Component> goneTransform = &gone->transform();
    Destroy(gone);
    EXPECT_FALSE(Extension::IsNull(gone));  // destruction waits for the end of the frame
    player.Frames(1);
    EXPECT_TRUE(Extension::IsNull(unset));
    EXPECT_TRUE(Extension::IsNull(nullptr));
    EXPECT_FALSE(Extension::IsNull(live));
    EXPECT_TRUE(Extension::IsNull(gone));
    EXPECT_TRUE(Extension::IsNull(goneTransform));
}

TEST(Extension, RequireComponentReturnsTheExistingOneOrAddsOne) {
    TestPlayer player;
    auto go = GameObject::Create("Holder");
    Ref<Component> viaComponent = &go->transform();
    // Each form, asked twice: the first adds, the second finds the same one.
    struct Form {
        const char* name;
        // All six forms are wrapped to return Ref<Component>, so the typed ones, which return a
        // more specific Ref, fit the same table.
        std::function<Ref<Component>()> require;
    };
    const std::vector<Form> forms = {
        {"object, name", [&] { return Extension::RequireComponent(go, "ExtensionTest.Tag"); }},
        {"object, type", [&] { return Extension::RequireComponent(go, Tag::StaticType()); }},
        {"object, typed", [&] { return Ref<Component>(Extension::RequireComponent<Tag>(go)); }},
        {"component, name", [&] { return Extension::RequireComponent(viaComponent, "ExtensionTest.Tag"); }},
        {"component, type", [&] { return Extension::RequireComponent(viaComponent, Tag::StaticType()); }},
        {"component, typed", [&] { return Ref<Component>(Extension::RequireComponent<Tag>(viaComponent)); }},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        // Each form has to start without a Tag. DestroyImmediate removes it at once, whereas
        // Destroy would leave it findable until the end of the frame and the next form would not
        // add its own.
        for (auto& c : go->GetComponents<Tag>()) DestroyImmediate(c);
        Tag::made = 0;
        Ref<Component> first = f.require();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->TypeName(), std::string("ExtensionTest.Tag"));
        EXPECT_EQ(&static_cast<Component*>(first.Get())->gameObject(), go.Get());
        // Awake has already run when RequireComponent returns, with no frame in between.
        EXPECT_TRUE(first->IsAwake());
        EXPECT_EQ(f.require(), first);
        // Both calls together constructed one Tag: the first made it and the second found it.
        EXPECT_EQ(Tag::made, 1);
        EXPECT_EQ(go->GetComponents<Tag>().size(), 1u);
    }
    // Built-in components are found too.
    EXPECT_EQ(Extension::RequireComponent(go, "Engine.Transform"), Ref<Component>(&go->transform()));
    // Every object already has a Transform, so this must return that one and not try to add
    // another.
    EXPECT_EQ(Extension::RequireComponent<Transform>(go), Ref<Transform>(&go->transform()));
}

TEST(Extension, RequireComponentRefusesNullsAndUnknownTypes) {
    TestPlayer player;
    auto go = GameObject::Create("Holder");
    auto dead = GameObject::Create("Dead");
    Ref<Component> deadTransform = &dead->transform();
    // Both dead and deadTransform read as null from here on, without running a frame.
    DestroyImmediate(dead);
    const Ref<GameObject> noObject;
    const Ref<Component> noComponent;

    EXPECT_THROW(Extension::RequireComponent(noObject, "ExtensionTest.Tag"), Fenwix::NullReferenceException);
    // A destroyed object is refused in the same way as a Ref that was never set, whether the
    // request comes through the object or through one of its components.
    EXPECT_THROW(Extension::RequireComponent(dead, "ExtensionTest.Tag"), Fenwix::NullReferenceException);
    EXPECT_THROW(Extension::RequireComponent(noComponent, "ExtensionTest.Tag"), Fenwix::NullReferenceException);
    EXPECT_THROW(Extension::RequireComponent(deadTransform, Tag::StaticType()), Fenwix::NullReferenceException);
    EXPECT_THROW(Extension::RequireComponent<Tag>(noObject), Fenwix::NullReferenceException);
    EXPECT_THROW(Extension::RequireComponent<Tag>(deadTransform), Fenwix::NullReferenceException);

    // Counted first to show that a refused request leaves no component behind on the object.
    size_t before = go->GetAllComponents().size();
    EXPECT_THROW(Extension::RequireComponent(go, "ExtensionTest.Unregistered"), Fenwix::ArgumentException);
    // An empty name is treated like any unknown one. The object itself is valid, so the error is
    // about the argument and not a null reference.
    EXPECT_THROW(Extension::RequireComponent(go, ""), Fenwix::ArgumentException);
    EXPECT_EQ(go->GetAllComponents().size(), before);
    // The typed form needs no registration.
    EXPECT_TRUE(Extension::RequireComponent<ExtensionTesting::Unregistered>(go));
}

TEST(Extension, GetFullPathJoinsNamesFromTheRoot) {
    TestPlayer player;
    auto canvas = GameObject::Create("Canvas");
    auto panel = GameObject::Create("Panel");
    auto label = GameObject::Create("Label");
    auto unnamed = GameObject::Create("");
    panel->transform().SetParent(&canvas->transform());
    label->transform().SetParent(&panel->transform());
    // An empty name still takes its place in the path, so this object's path ends with a slash
    // after "Label".
    unnamed->transform().SetParent(&label->transform());
    struct Case {
        Ref<GameObject> object;
        const char* path;
    };
    for (const Case& c : {Case{canvas, "Canvas"}, Case{panel, "Canvas/Panel"}, Case{label, "Canvas/Panel/Label"},
                          Case{unnamed, "Canvas/Panel/Label/"}}) {
        SCOPED_TRACE(c.path);
        // The overload taking a Ref can be handed null and has to check for it; the one below
        // takes the transform itself. Both must give the same path.
        EXPECT_EQ(Extension::GetFullPath(Ref<Transform>(&c.object->transform())), c.path);
        EXPECT_EQ(Extension::GetFullPath(c.object->transform()), c.path);
    }
    // Moving an object changes its path.
    label->transform().SetParent(nullptr);
    // With no parent, the label is a root and its path is just its own name, without a leading
    // slash.
    EXPECT_EQ(Extension::GetFullPath(label->transform()), "Label");

    // The reference is taken before the panel is destroyed, so it once pointed to a live
    // transform. It has to throw just like the empty Ref below.
    Ref<Transform> gone = &panel->transform();
    DestroyImmediate(panel);
    EXPECT_THROW(Extension::GetFullPath(gone), Fenwix::NullReferenceException);
    EXPECT_THROW(Extension::GetFullPath(Ref<Transform>()), Fenwix::NullReferenceException);
}
