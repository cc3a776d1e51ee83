// A well-behaved module: one component with a field, which a scene then uses.
#include "fenwix/engine/Console.h"
#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/hotupdate/Module.h"

#include <string>

namespace {

class Counter : public Engine::MonoBehaviour {
    ENGINE_TYPE(Counter, Engine::MonoBehaviour, "HotTest.Counter")
public:
    int start = 0;
    int count = 0;

protected:
    // With start at 5, count is 5 after this and 6 after one Update.
    void Start() override {
        count = start;
        Engine::Console::Log("Counter started at " + std::to_string(start) + " (variant " +
                             std::to_string(HOT_VARIANT) + ")");
    }
    void Update() override { ++count; }
};

} // namespace

FENWIX_HOTUPDATE_MODULE("HotTest.Good", context) {
    // Checked before Register, so a refusal here leaves no type behind.
    if (context->engineAbi != Engine::HotUpdate::kEngineAbiVersion) throw std::runtime_error("unexpected shell");
    // start is registered as a field; count is not, and stays plain run-time state.
    Engine::TypeRegistry::Register<Counter>().Field("start", &Counter::start);
}
