// A matching ABI record but no registration entry point.
#include "fenwix/engine/hotupdate/Module.h"

extern "C" __attribute__((visibility("default"))) const Engine::HotUpdate::ModuleAbiRecord FenwixModuleAbi;
extern "C" __attribute__((visibility("default"))) const Engine::HotUpdate::ModuleAbiRecord FenwixModuleAbi = {
    Engine::HotUpdate::kModuleRecordFormat, "HotTest.NoEntry", FENWIX_ABI_COMPILER_ID,
    FENWIX_ABI_COMPILER_VERSION, FENWIX_ABI_STANDARD_LIBRARY, Engine::HotUpdate::kEngineAbiVersion,
    Engine::HotUpdate::kTypeRegistryVersion};

// Exported under a name other than FenwixModuleRegister, so the library has a visible symbol of
// its own while a lookup of the entry point finds nothing.
extern "C" __attribute__((visibility("default"))) int HotTestSomethingElse() { return 1; }
