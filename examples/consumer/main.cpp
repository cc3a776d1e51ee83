// A game linking the installed library. Given the path of a game-code module (the spinner
// module next to it), it also loads that into a running player and plays a scene that names
// the module's component:
//   consumer [MODULE.so]
// Exits non-zero, saying why, when anything the game relies on does not hold.
#include <fenwix/core/CoroutineRunner.h>
#include <fenwix/core/Log.h>
#include <fenwix/engine/Console.h>
#include <fenwix/engine/GameObject.h>
#include <fenwix/engine/Player.h>
#include <fenwix/engine/TypeRegistry.h>
#include <fenwix/fixedpoint/Fix64.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

int failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "consumer: FAILED: %s\n", what.c_str());
        ++failures;
    }
}

struct Entry {
    Engine::LogType type;
    std::string text;
};

std::mutex entriesMutex;
std::vector<Entry> entries;

bool Logged(Engine::LogType type, std::string_view needle) {
    std::lock_guard<std::mutex> lock(entriesMutex);
    for (const auto& e : entries) {
        if (e.type == type && e.text.find(needle) != std::string::npos) return true;
    }
    return false;
}

int PlayModule(const char* modulePath) {
    // The module registers its types as it loads; it stays loaded for the rest of the process.
    void* module = ::dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "consumer: cannot load %s: %s\n", modulePath, ::dlerror());
        return 1;
    }
    auto type = Engine::TypeRegistry::Find("Consumer.Spinner");
    Check(type && type->create, "the module registered Consumer.Spinner");

    char folderTemplate[] = "/tmp/fenwix-consumer-XXXXXX";
    if (!::mkdtemp(folderTemplate)) return 1;
    const fs::path folder = folderTemplate;
    fs::create_directories(folder / "scenes");
    std::ofstream(folder / "scenes" / "Boot.json") << R"({"objects": [{"name": "Wheel", "components": [
        {"type": "Consumer.Spinner", "fields": {"turnsPerFrame": 2, "failAt": 3}}]}]})";

    Engine::Console::SetSink([](Engine::LogType type, std::string_view text) {
        Engine::Console::WriteToTerminal(type, text);
        std::lock_guard<std::mutex> lock(entriesMutex);
        entries.push_back({type, std::string(text)});
    });
    {
        Engine::PlayerConfig config;
        config.dataPath = folder;
        config.persistentDataPath = folder / "persistent";
        config.clock = Engine::ClockMode::Manual;
        config.bootScene = "Boot";
        Engine::Player player(config);
        player.Start();
        player.Step(0.25);
        player.Step(0.25);
        player.Step(0.25);
        player.SendMessage("Wheel", "Report", "");
        player.Step(0.25);

        // From the scene: a component made by the module, seen through the library's types.
        auto wheel = Engine::GameObject::Find("Wheel");
        Check(bool(wheel), "the scene made the object Wheel");
        if (wheel) {
            Engine::Ref<Engine::Component> spinner = wheel->GetComponent("Consumer.Spinner");
            Check(bool(spinner), "Wheel has its Consumer.Spinner");
            Check(dynamic_cast<Engine::MonoBehaviour*>(spinner.Get()) != nullptr,
                  "dynamic_cast of the module's component to Engine::MonoBehaviour");
            Check(wheel->GetComponent<Engine::MonoBehaviour>() == spinner, "GetComponent<MonoBehaviour> finds it");
        }
        // By type name, as a scene loader or a tool would.
        auto made = Engine::GameObject::Create("Made")->AddComponent("Consumer.Spinner");
        Check(made && made->GetType().IsA(Engine::MonoBehaviour::StaticType()), "AddComponent by type name");
        if (type && type->create) {
            auto loose = type->create();
            Check(dynamic_cast<Engine::MonoBehaviour*>(loose.get()) != nullptr, "the registered factory's component");
        }

        auto runner = Fenwix::CoroutineRunner::Instance();
        Check(runner && Logged(Engine::LogType::Log, "Spinner uses runner " + std::to_string(runner->GetInstanceID())),
              "the module and the game share one routine runner");
        Check(Logged(Engine::LogType::Log, "Spinner caught a FormatException from the library"),
              "the module catches the library's exception by its type");
        Check(Logged(Engine::LogType::Error, "spinner stopped on purpose"),
              "the module's exception is caught and logged by the engine");
        // The report arrives before the fourth frame's updates: three Updates of two turns (the
        // third failed after turning), and the routine's first step plus one in each later frame.
        Check(Logged(Engine::LogType::Log, "Spinner on Wheel: 6 turns, 3 ticks"), "the component ran every frame");
    }
    Engine::Console::SetSink(nullptr);
    fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Fenwix::Log::Infof("one and a half is {0}", (Fenwix::Fix64(3) / Fenwix::Fix64(2)).ToString());
    if (argc > 1) {
        return PlayModule(argv[1]);
    }
    return 0;
}
