// Claims an engine ABI one newer than the shell's: built for another shell.
#include "fenwix/engine/hotupdate/Module.h"

extern "C" __attribute__((visibility("default"))) const Engine::HotUpdate::ModuleAbiRecord FenwixModuleAbi;
extern "C" __attribute__((visibility("default"))) const Engine::HotUpdate::ModuleAbiRecord FenwixModuleAbi = {
    Engine::HotUpdate::kModuleRecordFormat, "HotTest.WrongAbi", FENWIX_ABI_COMPILER_ID,
    FENWIX_ABI_COMPILER_VERSION, FENWIX_ABI_STANDARD_LIBRARY, Engine::HotUpdate::kEngineAbiVersion + 1,
    Engine::HotUpdate::kTypeRegistryVersion};

// The entry point is present, so a refusal has to come from the version in the record above and
// not from a missing symbol. The throw makes a call show up instead of passing quietly.
extern "C" __attribute__((visibility("default"))) void FenwixModuleRegister(const Engine::HotUpdate::ModuleContext*) {
    throw std::logic_error("must never run");
}
