/*
 * Gathers the build facts of the running library, compares two sets of them and writes one set as
 * JSON. Matching is decided by whether the difference text is empty, so a fact added to that
 * comparison counts for both.
 */
#include "fenwix/engine/hotupdate/Abi.h"

#include <nlohmann/json.hpp>

namespace Engine::HotUpdate {

AbiDescriptor AbiDescriptor::RunningShell() {
    AbiDescriptor d;
    // The macros expand while this source file is compiled, so they record the library's compiler,
    // not a caller's; `name` keeps its default.
    d.compilerId = FENWIX_ABI_COMPILER_ID;
    d.compilerVersion = FENWIX_ABI_COMPILER_VERSION;
    d.standardLibrary = FENWIX_ABI_STANDARD_LIBRARY;
    d.engineAbi = kEngineAbiVersion;
    d.typeRegistry = kTypeRegistryVersion;
    return d;
}

bool AbiDescriptor::Matches(const AbiDescriptor& other) const { return Difference(other).empty(); }

std::string AbiDescriptor::Difference(const AbiDescriptor& shell) const {
    auto differs = [](const char* what, const std::string& mine, const std::string& theirs) {
        return what + std::string(" ") + mine + " (shell " + theirs + ")";
    };
    // The first mismatch returns: if compiler and engineAbi both differ, only the compiler is
    // reported. `name` is not compared here, though operator== does compare it.
    if (compilerId != shell.compilerId) return differs("compiler", compilerId, shell.compilerId);
    if (compilerVersion != shell.compilerVersion)
        return differs("compiler version", compilerVersion, shell.compilerVersion);
    if (standardLibrary != shell.standardLibrary)
        return differs("standard library", standardLibrary, shell.standardLibrary);
    if (engineAbi != shell.engineAbi)
        return differs("engineAbi", std::to_string(engineAbi), std::to_string(shell.engineAbi));
    if (typeRegistry != shell.typeRegistry)
        return differs("typeRegistry", std::to_string(typeRegistry), std::to_string(shell.typeRegistry));
    return {};
}

std::string AbiDescriptor::ToJson() const {
    // ordered_json keeps keys in insertion order; plain json would sort them.
    nlohmann::ordered_json j;
    j["format"] = kDescriptorFormat;
    j["kind"] = kDescriptorKind;
    j["name"] = name;
    j["compiler"] = {{"id", compilerId}, {"version", compilerVersion}};
    j["standardLibrary"] = standardLibrary;
    j["engineAbi"] = engineAbi;
    j["typeRegistry"] = typeRegistry;
    return j.dump(2) + "\n";
}

} // namespace Engine::HotUpdate
