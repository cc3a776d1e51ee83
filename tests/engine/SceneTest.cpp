// Scene and template files: format, references, errors, and when loads take effect.
#include "Recorder.h"

#include "support/ConsoleCapture.h"
#include "fenwix/engine/SceneManager.h"
#include "support/TestPlayer.h"
#include "fenwix/engine/TypeRegistry.h"

#include <gtest/gtest.h>

using namespace Engine;
using EngineTest::Journal;
using EngineTest::JournalText;
using EngineTest::Recorder;

namespace {

// Target for the file reader, with one member per kind of value: integers, float, string, bool,
// list, references to an object and to a component, and a custom reader. The two AtAwake members
// are not registered as fields; they record what Awake could already see.
class Settings : public MonoBehaviour {
    ENGINE_TYPE(Settings, MonoBehaviour, "Test.Settings")
    int count = 0;
    float speed = 0;
    std::string label;
    bool flag = false;
    // The narrow type gives the reader a range to check: 200 in the menu scene fits, 300 in the
    // faulty table is refused.
    unsigned char small = 0;
    std::vector<std::string> tags;
    Ref<GameObject> target;
    Ref<Recorder> buddy;
    std::string custom;
    // Seen in Awake: fields are set before any Awake of the file runs.
    int countAtAwake = -1;
    // True only if the reference to the other component was already resolved when Awake ran.
    bool buddyAtAwake = false;

protected:
    void Awake() override {
        countAtAwake = count;
        buddyAtAwake = static_cast<bool>(buddy);
    }
};

// The strings are the keys accepted under "fields" in a file. A key that is not registered here is
// reported as an unknown field.
ENGINE_REGISTER_TYPE(Settings, t) {
    t.Field("count", &Settings::count)
        .Field("speed", &Settings::speed)
        .Field("label", &Settings::label)
        .Field("flag", &Settings::flag)
        .Field("small", &Settings::small)
        .Field("tags", &Settings::tags)
        .Field("target", &Settings::target)
        .Field("buddy", &Settings::buddy)
        .Field("custom", [](Settings& s, const nlohmann::json& v, const FieldContext& ctx) {
            // dump() writes compact JSON, so {"k": 1} read from Menu.json becomes
            // {"k":1}@Menu.json. Only the file name is kept, since the folder depends on where the
            // player stores its files.
            s.custom = v.dump() + "@" + std::filesystem::path(ctx.File()).filename().string();
        });
}
ENGINE_REGISTER_TYPE(Recorder, t) { t.Field("tag", &Recorder::tag); }

// Object 1 refers to ids 4 and 5, which come later in the file, so references can only be resolved
// once everything has been created. Button is inactive and the Recorder on Second is disabled, to
// cover both flags. Second has no ids, which are needed only by things that are referred to.
const char* kMenu = R"({
  "objects": [
    {"id": 1, "name": "Menu", "components": [
       {"id": 2, "type": "Test.Settings", "fields": {
          "count": 3, "speed": 1.5, "label": "hi", "flag": true, "small": 200, "tags": ["a", "b"],
          "target": {"ref": 4}, "buddy": {"ref": 5}, "custom": {"k": 1}}}],
     "children": [
       {"id": 4, "name": "Button", "active": false, "components": [
          {"id": 5, "type": "Test.Recorder", "fields": {"tag": "btn"}}]}
     ]},
    {"name": "Second", "components": [{"type": "Test.Recorder", "enabled": false}]}
  ]
})";

const char* kLevel = R"({"objects": [{"name": "Level", "components": [{"type": "Test.Recorder"}]}]})";

// Common setup: a player with three scene files and a console capture. The journal is reached
// through a free function and so outlives a single test; it is emptied here to keep entries of
// earlier tests out.
struct Scenes {
    TestPlayer player;
    ConsoleCapture console;
    Scenes() {
        player.WriteFile("scenes/Menu.json", kMenu);
        player.WriteFile("scenes/Level.json", kLevel);
        player.WriteFile("scenes/levels/Deep.json", R"({"objects": [{"name": "Deep"}]})");
        Journal().clear();
    }
};

} // namespace

TEST(SceneFiles, ObjectsHierarchyFlagsFieldsAndReferencesAreRead) {
    Scenes s;
    auto op = SceneManager::LoadScene("Menu");
    // LoadScene only queues the request; the file is read and its objects appear while this frame
    // runs.
    s.player.Frames(1);
    ASSERT_TRUE(op->IsDone());
    ASSERT_TRUE(op->Succeeded()) << op->Error();
    EXPECT_EQ(s.console.Count(LogType::Error), 0u);

    auto menu = GameObject::Find("Menu");
    ASSERT_TRUE(menu);
    auto settings = menu->GetComponent<Settings>();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->count, 3);
    EXPECT_EQ(settings->speed, 1.5f);
    EXPECT_EQ(settings->label, "hi");
    EXPECT_TRUE(settings->flag);
    EXPECT_EQ(settings->small, 200);
    EXPECT_EQ(settings->tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(settings->custom, "{\"k\":1}@Menu.json");
    EXPECT_EQ(settings->countAtAwake, 3);
    EXPECT_TRUE(settings->buddyAtAwake);  // a reference forward in the file

    // The child is inactive: found through the hierarchy, not by Find.
    EXPECT_EQ(GameObject::Find("Button"), nullptr);
    auto button = menu->transform().Find("Button");
    ASSERT_TRUE(button);
    EXPECT_EQ(settings->target, Ref<GameObject>(&button->gameObject()));
    EXPECT_EQ(settings->buddy->tag, "btn");
    EXPECT_FALSE(settings->buddy->IsAwake());  // waits until its object is activated

    auto second = GameObject::Find("Second");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->GetComponent<Recorder>()->Enabled());
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Menu");
    // Only roots count: Menu and Second. Button is a child, yet it belongs to the same scene.
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 2u);
    EXPECT_EQ(menu->scene(), SceneManager::GetActiveScene());
    EXPECT_EQ(button->gameObject().scene(), SceneManager::GetActiveScene());
}

// Each row is a file with one fault; the error names the file and the object, and everything
// else in the file is still loaded.
TEST(SceneFiles, BadEntitiesAreReportedAndSkipped) {
    struct Case {
        const char* name;
        const char* objectJson;  // the faulty object, loaded next to a sound one
        const char* logged;
    };
    // Good takes id 1, which is what makes the duplicate row clash. In the wrong type row, id 7 is
    // the Bad object itself, so the reference resolves but to a GameObject where a Recorder is
    // needed.
    const std::vector<Case> cases = {
        {"unknown type", R"({"name": "Bad", "components": [{"type": "No.Such"}]})",
         "object 'Bad': unknown component type 'No.Such'"},
        {"unknown field", R"({"name": "Bad", "components": [{"type": "Test.Settings", "fields": {"nope": 1}}]})",
         "object 'Bad', component 'Test.Settings': unknown field 'nope'"},
        {"wrong field type", R"({"name": "Bad", "components": [{"type": "Test.Settings", "fields": {"count": "x"}}]})",
         "field 'count': expected an integer"},
        {"out of range", R"({"name": "Bad", "components": [{"type": "Test.Settings", "fields": {"small": 300}}]})",
         "field 'small': integer out of range"},
        {"dangling reference",
         R"({"name": "Bad", "components": [{"type": "Test.Settings", "fields": {"target": {"ref": 99}}}]})",
         "field 'target': no object or component has local id 99"},
        {"reference of the wrong type",
         R"({"id": 7, "name": "Bad", "components": [{"type": "Test.Settings", "fields": {"buddy": {"ref": 7}}}]})",
         "local id 7 is a Engine.GameObject, not a Test.Recorder"},
        {"component without type", R"({"name": "Bad", "components": [{"fields": {}}]})", "needs a \"type\" string"},
        {"duplicate id", R"({"id": 1, "name": "Bad"})", "local id 1 is used twice"},
        {"bad active flag", R"({"name": "Bad", "active": "yes"})", "\"active\" must be true or false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenes s;
        // The sound object stands first and the faulty one is appended, then the array and the
        // file are closed.
        std::string text = std::string(R"({"objects": [{"id": 1, "name": "Good", "components": [{"type": "Test.Settings", "fields": {"count": 5}}]}, )") +
                           c.objectJson + "]}";
        auto file = s.player.WriteFile("scenes/Faulty.json", text);
        auto op = SceneManager::LoadScene("Faulty");
        s.player.Frames(1);
        // A fault inside an entity does not fail the load; it is visible only in the console.
        EXPECT_TRUE(op->Succeeded());
        auto errors = s.console.Entries();
        // There is exactly one error in total, so the two counts of 1 below must both match that
        // same message: it holds the file path and the expected text.
        ASSERT_EQ(s.console.Count(LogType::Error), 1u);
        EXPECT_EQ(s.console.Count(LogType::Error, file.string()), 1u);
        EXPECT_EQ(s.console.Count(LogType::Error, c.logged), 1u) << errors.front().text;
        auto good = GameObject::Find("Good");
        ASSERT_TRUE(good);
        EXPECT_EQ(good->GetComponent<Settings>()->count, 5);
        // Both roots exist, so the Bad object itself is kept in every row and only the faulty
        // component, field, id or flag is dropped.
        EXPECT_TRUE(SceneManager::GetActiveScene().RootCount() == 2u);
    }
}

// Scene files come with downloaded content: nesting deep enough to exhaust the stack of a
// recursive reader must be cut off with an error, not end the process.
TEST(SceneFiles, HierarchyNestedTooDeeplyIsCutOffWithAnError) {
    Scenes s;
    const int levels = 100000;
    // The text is assembled by hand, without recursion. With two levels it would be {"objects":
    // [{"name": "L", "children": [{"name": "L", "children": [{}]}]}]}.
    std::string text = R"({"objects": [)";
    for (int i = 0; i < levels; ++i) {
        text += R"({"name": "L", "children": [)";
    }
    text += "{}";
    for (int i = 0; i < levels; ++i) {
        text += "]}";
    }
    text += "]}";
    s.player.WriteFile("scenes/Deep.json", text);
    auto op = SceneManager::LoadScene("Deep");
    s.player.Frames(1);
    ASSERT_TRUE(op->Succeeded());
    // The whole part below the cut gives a single error, not one for each of the 99,750 named
    // levels left out.
    EXPECT_EQ(s.console.Count(LogType::Error), 1u);
    EXPECT_EQ(s.console.Count(LogType::Error, "nested more than 250 levels deep"), 1u);
    // The levels above the cut are there.
    auto roots = SceneManager::GetActiveScene().GetRootGameObjects();
    ASSERT_EQ(roots.size(), 1u);
    // The root counts as level 1, so following first children down to a childless object gives 250
    // when exactly 250 levels were kept.
    int depth = 1;
    for (Ref<Transform> t = &roots.front()->transform(); t->ChildCount() > 0; t = t->GetChild(0)) {
        ++depth;
    }
    EXPECT_EQ(depth, 250);
}

TEST(SceneFiles, FailedLoadKeepsTheOldScenes) {
    struct Case {
        const char* name;
        const char* scene;
        const char* text;  // nullptr: no file
        const char* logged;
    };
    // The rows fail at different stages: the file cannot be read, it does not parse, it parses but
    // has the wrong shape, or the name itself is refused. The last two expect the message about
    // the name, not the one about reading.
    const std::vector<Case> cases = {
        {"missing file", "Nowhere", nullptr, "cannot be read"},
        {"bad JSON", "Broken", "{\"objects\": [", "not valid JSON"},
        {"not a scene", "Array", "[1, 2]", "expected an object with an \"objects\" array"},
        {"leaves the folder", "../persistent/x", nullptr, "not a scene name inside the scenes folder"},
        {"absolute path", "/etc/passwd", nullptr, "not a scene name inside the scenes folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenes s;
        // This is the old scene that has to survive both failed attempts.
        SceneManager::LoadScene("Level");
        s.player.Frames(1);
        if (c.text) s.player.WriteFile(std::string("scenes/") + c.scene + ".json", c.text);
        // Emptied after the setup, so the count of 2 below covers just the two attempts of the
        // loop.
        s.console.Clear();
        // Both ways of loading must fail alike. Two frames are run because an async load needs one
        // to read and one to go live.
        for (bool async : {false, true}) {
            auto op = async ? SceneManager::LoadSceneAsync(c.scene) : SceneManager::LoadScene(c.scene);
            s.player.Frames(2);
            EXPECT_TRUE(op->IsDone());
            EXPECT_FALSE(op->Succeeded());
            EXPECT_NE(op->Error().find(c.logged), std::string::npos) << op->Error();
        }
        EXPECT_EQ(s.console.Count(LogType::Error, c.logged), 2u);
        EXPECT_TRUE(GameObject::Find("Level"));
        EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Level");
    }
}

TEST(SceneLoading, SingleReplacesAllButKeptObjectsAdditiveAdds) {
    Scenes s;
    std::vector<std::string> events;
    SceneManager::SceneLoaded().Subscribe([&](Scene scene, LoadSceneMode mode) {
        // Each event becomes one string, so a single comparison at the end checks names, modes and
        // order together.
        events.push_back(scene.Name() + (mode == LoadSceneMode::Single ? ":single" : ":additive"));
    });
    SceneManager::SceneUnloaded().Subscribe([&](Scene scene) { events.push_back("unloaded " + scene.Name()); });

    auto early = GameObject::Create("Early");  // made before any load: untitled scene
    auto kept = GameObject::Create("Kept");
    auto keptChild = GameObject::Create("KeptChild");
    keptChild->transform().SetParent(&kept->transform());
    DontDestroyOnLoad(keptChild);  // applies to the root, with a warning
    EXPECT_EQ(s.console.Count(LogType::Warning, "root"), 1u);

    SceneManager::LoadScene("Level");
    s.player.Frames(1);
    // A reference to a destroyed object compares equal to nullptr, although the variable still
    // exists.
    EXPECT_TRUE(early == nullptr);
    EXPECT_TRUE(kept && keptChild);
    // Kept objects move to a scene of their own. It is not included in SceneCount, which is 2
    // further down for Level and Deep.
    EXPECT_EQ(kept->scene().Name(), "DontDestroyOnLoad");

    // The folder is part of the requested name but not of the scene's name, which is just Deep.
    SceneManager::LoadScene("levels/Deep", LoadSceneMode::Additive);
    s.player.Frames(1);
    EXPECT_TRUE(GameObject::Find("Level"));
    EXPECT_TRUE(GameObject::Find("Deep"));
    EXPECT_EQ(SceneManager::SceneCount(), 2u);
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Level");  // additive does not take over
    EXPECT_EQ(SceneManager::GetSceneAt(1).Name(), "Deep");

    SceneManager::LoadScene("Menu");
    s.player.Frames(1);
    EXPECT_FALSE(GameObject::Find("Level"));
    EXPECT_FALSE(GameObject::Find("Deep"));
    EXPECT_TRUE(kept);
    EXPECT_EQ(SceneManager::SceneCount(), 1u);
    // The first entry ends in an empty name because the untitled starting scene has none. A single
    // load reports the scenes it removes, in the order they were loaded, before it reports the new
    // one; an additive load removes nothing.
    EXPECT_EQ(events, (std::vector<std::string>{"unloaded ", "Level:single", "Deep:additive", "unloaded Level",
                                                "unloaded Deep", "Menu:single"}));
    EXPECT_EQ(JournalText().find("Level.OnDestroy") != std::string::npos, true);
}

TEST(SceneLoading, SyncIsLiveNextFrameAsyncOneFrameLaterOrWhenAllowed) {
    Scenes s;
    // Moves the frame count away from its start, so the frame numbers noted below begin at 5.
    s.player.Frames(4);
    auto sync = SceneManager::LoadScene("Level");
    EXPECT_FALSE(sync->IsDone());
    EXPECT_FALSE(GameObject::Find("Level"));
    s.player.Frames(1);  // frame 5: read and made live in its scene phase
    EXPECT_TRUE(sync->IsDone());
    EXPECT_TRUE(GameObject::Find("Level"));

    auto async = SceneManager::LoadSceneAsync("Menu", LoadSceneMode::Additive);
    // Must be set before the load goes live. Reading still goes ahead, but progress then stays at
    // 0.9 and the operation is not done, however many frames pass.
    async->SetAllowSceneActivation(false);
    s.player.Frames(1);  // frame 6: read
    EXPECT_FALSE(async->IsDone());
    EXPECT_FLOAT_EQ(async->Progress(), 0.9f);
    s.player.Frames(3);
    EXPECT_FALSE(async->IsDone());
    EXPECT_FALSE(GameObject::Find("Menu"));
    // The file has already been read, so one more frame is enough to make the scene live.
    async->SetAllowSceneActivation(true);
    s.player.Frames(1);
    EXPECT_TRUE(async->IsDone());
    EXPECT_TRUE(async->Succeeded());
    EXPECT_EQ(async->GetScene().Name(), "Menu");
    EXPECT_TRUE(GameObject::Find("Menu"));

    auto plain = SceneManager::LoadSceneAsync("levels/Deep", LoadSceneMode::Additive);
    // Ten frames have run by now (4 + 1 + 1 + 3 + 1), so asked is 10 and the callback has to run
    // in frame 12. The three frames below go one further, and a later completion would show as a
    // wrong number.
    long long asked = Time::FrameCount();
    long long doneIn = 0;
    plain->OnCompleted([&](AsyncOperation&) { doneIn = Time::FrameCount(); });
    s.player.Frames(3);
    EXPECT_EQ(doneIn, asked + 2);  // read in the next frame, live in the one after
}

TEST(SceneLoading, HigherPriorityAsyncLoadsGoFirst) {
    Scenes s;
    SceneManager::LoadScene("Level");
    s.player.Frames(1);
    std::vector<std::string> order;
    // Subscribed after Level is live, so only the two additive loads are recorded.
    SceneManager::SceneLoaded().Subscribe([&](Scene scene, LoadSceneMode) { order.push_back(scene.Name()); });
    auto low = SceneManager::LoadSceneAsync("Menu", LoadSceneMode::Additive);
    auto high = SceneManager::LoadSceneAsync("levels/Deep", LoadSceneMode::Additive);
    // The priority is set after both requests were made but before a frame runs, and still decides
    // the order: Deep overtakes Menu, which was asked for first.
    high->SetPriority(100);
    s.player.Frames(3);
    EXPECT_EQ(order, (std::vector<std::string>{"Deep", "Menu"}));
}

TEST(SceneLoading, RoutineWaitingForALoadResumesTheFrameAfterItIsLive) {
    Scenes s;
    auto host = GameObject::Create("Host");
    // Loading Level replaces the current scene. Without this the host would be destroyed with it,
    // and its routine would never resume.
    DontDestroyOnLoad(host);
    auto r = host->AddComponent<Recorder>();
    long long resumed = 0;
    bool sawScene = false;
    // The pointers are passed as parameters, not captured. A coroutine copies its parameters into
    // its own frame, but captures stay in the lambda object, a temporary that is gone when this
    // statement ends, before the routine resumes.
    r->StartCoroutine([](long long* resumed, bool* saw) -> Routine {
        auto op = SceneManager::LoadSceneAsync("Level");
        co_yield op;
        *resumed = Time::FrameCount();
        *saw = op->Succeeded() && GameObject::Find("Level");
    }(&resumed, &sawScene));
    s.player.Frames(5);
    // asked before frame 1: read in frame 1, live in frame 2, routine goes on in frame 3
    EXPECT_EQ(resumed, 3);
    EXPECT_TRUE(sawScene);
    EXPECT_TRUE(host);
}

TEST(SceneLoading, UnloadRemovesTheSceneButNeverTheLastOne) {
    Scenes s;
    // Both requests are carried out in the same frame and in this order; the single load of Level
    // comes first and so does not remove Menu.
    SceneManager::LoadScene("Level");
    SceneManager::LoadScene("Menu", LoadSceneMode::Additive);
    s.player.Frames(1);
    ASSERT_EQ(SceneManager::SceneCount(), 2u);
    // Menu is made active so that the unload below removes the active scene and Level has to take
    // over that role.
    EXPECT_TRUE(SceneManager::SetActiveScene(SceneManager::GetSceneByName("Menu")));
    Scene menu = SceneManager::GetActiveScene();

    auto op = SceneManager::UnloadSceneAsync("Menu");
    s.player.Frames(1);
    EXPECT_TRUE(op->Succeeded());
    // The handle was taken while the scene was loaded; it can still be asked afterwards and
    // reports that the scene is gone.
    EXPECT_FALSE(menu.IsValid());
    EXPECT_FALSE(GameObject::Find("Menu"));
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Level");

    // Two different refusals: Level is the only scene left, and Menu is no longer loaded.
    auto last = SceneManager::UnloadSceneAsync("Level");
    auto missing = SceneManager::UnloadSceneAsync("Menu");
    s.player.Frames(1);
    EXPECT_FALSE(last->Succeeded());
    EXPECT_FALSE(missing->Succeeded());
    EXPECT_TRUE(GameObject::Find("Level"));
}

TEST(SceneLoading, BootSceneLoadsWhenThePlayerStarts) {
    PlayerConfig config;
    config.bootScene = "Level";
    TestPlayer player(config);
    // Written after the player is constructed but before Start, which is when the boot scene is
    // read.
    player.WriteFile("scenes/Level.json", kLevel);
    // This test does not use the Scenes setup, so it has to empty the journal itself.
    Journal().clear();
    player->Start();
    EXPECT_TRUE(GameObject::Find("Level"));
    // No frame has run, so the boot scene goes live inside Start. The whole journal is compared:
    // Awake comes first, then OnEnable, and nothing else is written.
    EXPECT_EQ(JournalText(), "Level.Awake Level.OnEnable");
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Level");
}

TEST(Templates, InstantiateMakesAFreshCopyEachTime) {
    Scenes s;
    s.player.WriteFile("templates/Box.json", R"({"objects": [{"id": 1, "name": "Box",
        "components": [{"type": "Test.Settings", "fields": {"target": {"ref": 2}}}],
        "children": [{"id": 2, "name": "Lid"}]}]})");
    // No frame is needed: the copy is returned by the call. The .json ending may be given or left
    // out, and both forms lead to the same file.
    auto a = Instantiate("templates/Box");
    auto b = Instantiate("templates/Box.json");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // References point inside each copy.
    EXPECT_EQ(a->GetComponent<Settings>()->target, Ref<GameObject>(&a->transform().GetChild(0)->gameObject()));
    EXPECT_EQ(b->GetComponent<Settings>()->target, Ref<GameObject>(&b->transform().GetChild(0)->gameObject()));

    auto parent = GameObject::Create("Shelf");
    // The second argument becomes the parent of the copy's root.
    auto c = Instantiate("templates/Box", &parent->transform());
    EXPECT_EQ(c->transform().Parent(), Ref<Transform>(&parent->transform()));

    s.player.WriteFile("templates/Two.json", R"({"objects": [{"name": "A"}, {"name": "B"}]})");
    // A template must have exactly one root, so Two fails although its file can be read; the
    // others are missing or lie outside. Each gives a null result and one error that repeats the
    // path as it was asked for.
    for (const char* bad : {"templates/Two", "templates/None", "../outside", "/tmp/x"}) {
        SCOPED_TRACE(bad);
        s.console.Clear();
        EXPECT_FALSE(Instantiate(bad));
        EXPECT_EQ(s.console.Count(LogType::Error, bad), 1u);
    }
}

namespace {
// Fails in two places on demand: in the constructor while failNext is set, and in its field reader
// every time.
class Fragile : public MonoBehaviour {
    ENGINE_TYPE(Fragile, MonoBehaviour, "Test.Fragile")
    Fragile() {
        if (failNext) throw std::runtime_error("constructor refused");
    }
    // Static because it is read during construction, before there is an object to set it on. It is
    // shared by all instances, so a test that sets it must reset it.
    static inline bool failNext = false;
    int value = 0;
};
ENGINE_REGISTER_TYPE(Fragile, t) {
    // Throws an int, which a handler for std::exception would not catch. The loader has to contain
    // this too, and with no text to quote it reports just that the reader failed.
    t.Field("value", [](Fragile&, const nlohmann::json&, const FieldContext&) { throw 17; });
}
} // namespace

TEST(SceneFiles, FailingFactoriesAndReadersLoseOnlyTheirPart) {
    Scenes s;
    s.player.WriteFile("scenes/F.json", R"({"objects": [
        {"name": "One", "components": [{"type": "Test.Fragile", "fields": {"value": 1}}]},
        {"name": "Two", "components": [{"type": "Test.Recorder"}]}]})");
    auto op = SceneManager::LoadScene("F");
    s.player.Frames(1);
    EXPECT_TRUE(op->Succeeded());
    EXPECT_EQ(s.console.Count(LogType::Error, "field 'value': the reader failed"), 1u);
    // A failed reader costs only the field; the component stays on its object.
    EXPECT_TRUE(GameObject::Find("One")->GetComponent<Fragile>());

    // From here the component cannot be constructed at all, so the second load of the same file
    // fails one step earlier and the field reader is not reached.
    Fragile::failNext = true;
    s.console.Clear();
    SceneManager::LoadScene("F");
    s.player.Frames(1);
    // Reset as soon as the load has run, so nothing created later is affected by it.
    Fragile::failNext = false;
    EXPECT_EQ(s.console.Count(LogType::Error, "could not be made: constructor refused"), 1u);
    // The object is still made, just without the component. The first load's One was removed by
    // this single load, so Find cannot return it.
    EXPECT_FALSE(GameObject::Find("One")->GetComponent<Fragile>());
    EXPECT_TRUE(GameObject::Find("Two"));
}

TEST(SceneLoading, WithoutAPlayerLoadsAndUnloadsFailAtOnce) {
    // Only a console is set up here. With no player there are no frames in which a queued request
    // could be carried out.
    ConsoleCapture console;
    auto load = SceneManager::LoadSceneAsync("Boot");
    auto unload = SceneManager::UnloadSceneAsync("Boot");
    // Done at once: a routine waiting on either must not wait for ever.
    EXPECT_TRUE(load->IsDone());
    EXPECT_FALSE(load->Succeeded());
    EXPECT_TRUE(unload->IsDone());
    EXPECT_FALSE(unload->Succeeded());
    EXPECT_EQ(unload->Error(), "no player is running");
    EXPECT_EQ(console.Count(LogType::Error, "no player is running"), 2u);
}
