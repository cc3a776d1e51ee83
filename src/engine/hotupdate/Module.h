// What a game module includes. A module is a shared library built against the installed
// headers; it defines its component types and registers them in its entry point:
//
//   #include "fenwix/engine/hotupdate/Module.h"
//
//   class Spinner : public Engine::MonoBehaviour {
//       ENGINE_TYPE(Spinner, Engine::MonoBehaviour, "Game.Spinner")
//   public:
//       double speed = 1;
//   };
//
//   FENWIX_HOTUPDATE_MODULE("Game", context) {
//       Engine::TypeRegistry::Register<Spinner>().Field("speed", &Spinner::speed);
//   }
//
// The macro defines the module's ABI record (the facts of the compiler building it) and opens
// the entry point. Register types there, not with ENGINE_REGISTER_TYPE: an error at load time
// cannot be caught, one in the entry point refuses the module and the shell goes on.
#pragma once

#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/hotupdate/Abi.h"

#include <cstdint>

namespace Engine::HotUpdate {

// Plain C data, so the loader can read it before trusting anything else of the module.
struct ModuleAbiRecord {
    std::uint32_t recordFormat;  // kModuleRecordFormat when the rest of the layout is this one
    const char* name;            // the module's display name, unique among loaded modules
    const char* compilerId;
    const char* compilerVersion;
    const char* standardLibrary;
    std::uint32_t engineAbi;
    std::uint32_t typeRegistry;
};
inline constexpr std::uint32_t kModuleRecordFormat = 1;

// What the entry point is given; valid only during the call.
struct ModuleContext {
    std::uint32_t engineAbi;
    std::uint32_t typeRegistry;
    const char* moduleName;
};

// The symbols the loader looks up, and the entry point's type. The entry point reports a
// failure by throwing.
inline constexpr const char* kModuleRecordSymbol = "FenwixModuleAbi";
inline constexpr const char* kModuleEntrySymbol = "FenwixModuleRegister";
using ModuleEntry = void (*)(const ModuleContext*);

} // namespace Engine::HotUpdate

#define FENWIX_HOTUPDATE_MODULE(Name, context)                                                     \
    extern "C" __attribute__((visibility("default"))) const ::Engine::HotUpdate::ModuleAbiRecord \
        FenwixModuleAbi;                                                                           \
    extern "C" __attribute__((visibility("default"))) const ::Engine::HotUpdate::ModuleAbiRecord \
        FenwixModuleAbi = {::Engine::HotUpdate::kModuleRecordFormat,                               \
                           Name,                                                                   \
                           FENWIX_ABI_COMPILER_ID,                                                 \
                           FENWIX_ABI_COMPILER_VERSION,                                            \
                           FENWIX_ABI_STANDARD_LIBRARY,                                            \
                           ::Engine::HotUpdate::kEngineAbiVersion,                                 \
                           ::Engine::HotUpdate::kTypeRegistryVersion};                             \
    extern "C" __attribute__((visibility("default"))) void FenwixModuleRegister(                  \
        const ::Engine::HotUpdate::ModuleContext* context)
