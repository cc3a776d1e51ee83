// Scene files come with downloaded content: whatever bytes they hold, loading one must log and
// carry on, never crash. Each input is loaded as a scene (single mode), then replaced.
#include "fenwix/engine/Console.h"
#include "fenwix/engine/SceneManager.h"
#include "support/TestPlayer.h"
#include "fenwix/engine/TypeRegistry.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>

namespace {

// A type with fields of every reader kind, so the fuzzer can reach them by name.
class Everything : public Engine::MonoBehaviour {
    ENGINE_TYPE(Everything, Engine::MonoBehaviour, "Fuzz.Everything")
    bool b = false;
    int i = 0;
    unsigned char u8 = 0;
    long long i64 = 0;
    double d = 0;
    std::string s;
    std::vector<int> list;
    Engine::Ref<Engine::GameObject> object;
    Engine::Ref<Everything> other;
};

struct Setup {
    std::unique_ptr<Engine::TestPlayer> player;
    Setup() {
        Engine::Console::SetSink([](Engine::LogType, std::string_view) {});
        Engine::TypeRegistry::Register<Everything>()
            .Field("b", &Everything::b)
            .Field("i", &Everything::i)
            .Field("u8", &Everything::u8)
            .Field("i64", &Everything::i64)
            .Field("d", &Everything::d)
            .Field("s", &Everything::s)
            .Field("list", &Everything::list)
            .Field("object", &Everything::object)
            .Field("other", &Everything::other);
        player = std::make_unique<Engine::TestPlayer>();
        player->WriteFile("scenes/Empty.json", "{\"objects\": []}");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    setup.player->WriteFile("scenes/Input.json", std::string(reinterpret_cast<const char*>(data), size));
    Engine::SceneManager::LoadScene("Input");
    setup.player->Frames(2);
    Engine::SceneManager::LoadScene("Empty");
    setup.player->Frames(1);
    return 0;
}
