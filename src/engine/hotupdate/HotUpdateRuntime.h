// The hot-update runtime: checks the ABI descriptors a game ships against the running shell,
// and loads the game's native modules from verified bundle bytes so their component types
// reach the type registry. Main thread only.
//
//   auto code = HotUpdateRuntime::LoadMetadataForAOTAssembly(descriptorBytes, MetadataMode::SuperSet);
//   Engine::Console::Log("LoadMetadataForAOTAssembly Shell.json " + std::string(ToString(code)));
//   auto loaded = HotUpdateRuntime::LoadModule(verifiedBytes);   // from the content system
//   if (loaded.Ok()) Engine::Console::Log("Assembly.Load " + loaded.name + " success");
//
// Nothing here throws for bad input: every refusal is a result, and the module loader also
// writes it to the console as an error. The shell keeps running whatever a module does,
// short of crashing inside its own code.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/hotupdate/Abi.h"
#include "fenwix/engine/hotupdate/VerifiedBytes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Engine::HotUpdate {

// How a descriptor is matched. Only SuperSet is served: the shell's ABI must equal the one the
// game was built against, and the shell may hold more than the game uses.
enum class MetadataMode : int { Exact = 0, SuperSet = 1 };

// The metadata load's answer; the numbers are part of the interface.
enum class MetadataLoadResult : int {
    OK = 0,                                    // the descriptor matches the running shell; recorded
    BAD_IMAGE = 1,                             // not a descriptor: not JSON, or a field missing or of the wrong type
    NOT_IMPLEMENT = 2,                         // a descriptor format newer than this shell reads
    AOT_ASSEMBLY_NOT_FIND = 3,                 // well formed, but the shell it describes is not this one
    HOMOLOGOUS_ONLY_SUPPORT_AOT_ASSEMBLY = 4,  // describes something other than a shell (its "kind")
    HOMOLOGOUS_ASSEMBLY_HAS_LOADED = 5,        // a descriptor of that name was already accepted
    INVALID_HOMOLOGOUS_MODE = 6,               // a mode other than SuperSet
};
// The enumerator's name, "OK" ... "INVALID_HOMOLOGOUS_MODE"; "UNKNOWN" for other values.
FENWIX_API const char* ToString(MetadataLoadResult code);

enum class ModuleLoadStatus {
    Loaded,              // entry point ran; its types are registered
    BadImage,            // the bytes are not a loadable shared library (the loader's error in `error`)
    NoAbiRecord,         // no ABI record: not built with FENWIX_HOTUPDATE_MODULE
    AbiMismatch,         // built for another shell (the first differing fact in `error`)
    NoEntryPoint,        // no registration entry point
    RegistrationFailed,  // the entry point threw; what it registered is taken out again
    AlreadyLoaded,       // a module of that name, or these very bytes, is loaded
};
FENWIX_API const char* ToString(ModuleLoadStatus status);

struct ModuleLoadResult {
    ModuleLoadStatus status = ModuleLoadStatus::BadImage;
    // The module's display name from its ABI record; the asset name when it has none.
    std::string name;
    std::string error;  // empty when loaded
    // The component types the module added (names), in registration order of their names.
    std::vector<std::string> types;

    bool Ok() const { return status == ModuleLoadStatus::Loaded; }
};

class FENWIX_API HotUpdateRuntime {
public:
    HotUpdateRuntime() = delete;

    // Checks one descriptor (the JSON of docs/ENGINE.md) against RunningShell(); an accepted
    // one is remembered by name.
    static MetadataLoadResult LoadMetadataForAOTAssembly(std::span<const std::uint8_t> bytes,
                                                         MetadataMode mode);
    // Names of the accepted descriptors, in acceptance order.
    static std::vector<std::string> LoadedMetadata();

    // Loads a module from its sealed memory file (nothing goes to disk, nothing is copied; the
    // file stays open while the module is loaded), checks its ABI record, runs its entry point. A refusal is logged as a console error
    // "Hot-update module <name> refused: <status>: <reason>"; a refused module is unloaded
    // again, except one whose entry point threw: its types are taken out but its code stays
    // mapped, since tables it changed before throwing may point into it.
    // A loaded module stays loaded for the life of the process.
    static ModuleLoadResult LoadModule(const VerifiedBytes& module);
    // Display names of the loaded modules, in load order.
    static std::vector<std::string> LoadedModules();

    // Test support: forgets the accepted descriptors and unloads every module, taking its
    // types out of the registry first. Only when no object of a module's type is alive.
    static void ResetForTests();
};

} // namespace Engine::HotUpdate
