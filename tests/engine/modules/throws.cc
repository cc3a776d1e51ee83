// Registers one type, then fails: the loader must take the type out again.
#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/hotupdate/Module.h"

#include <stdexcept>

namespace {

class Half : public Engine::MonoBehaviour {
    ENGINE_TYPE(Half, Engine::MonoBehaviour, "HotTest.Half")
};

} // namespace

FENWIX_HOTUPDATE_MODULE("HotTest.Throws", context) {
    (void)context;
    Engine::TypeRegistry::Register<Half>();
    throw std::runtime_error("out of coffee");
}
