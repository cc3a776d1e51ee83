// The ABI of a shell build, as plain facts: the compiler and standard library it was built with
// and the versions of the engine interfaces game modules compile against. The shell's own facts
// come from the build of the library; a module's come from the build of the module, through the
// same macros (fenwix/engine/hotupdate/Module.h). Two sets of facts that differ in any field
// mean code built for one must not run in the other.
//
// The descriptor a game packs under "AOTMetadataAssembly" is these facts as JSON
// (docs/ENGINE.md, "Hot-update modules"); `fenwix abi` writes the running shell's.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#define FENWIX_ABI_STR2(x) #x
#define FENWIX_ABI_STR(x) FENWIX_ABI_STR2(x)

#if defined(__clang__)
#define FENWIX_ABI_COMPILER_ID "clang"
#define FENWIX_ABI_COMPILER_VERSION FENWIX_ABI_STR(__clang_major__) "." FENWIX_ABI_STR(__clang_minor__)
#elif defined(__GNUC__)
#define FENWIX_ABI_COMPILER_ID "gcc"
#define FENWIX_ABI_COMPILER_VERSION FENWIX_ABI_STR(__GNUC__) "." FENWIX_ABI_STR(__GNUC_MINOR__)
#else
#define FENWIX_ABI_COMPILER_ID "unknown"
#define FENWIX_ABI_COMPILER_VERSION "0"
#endif

#if defined(_LIBCPP_VERSION)
#define FENWIX_ABI_STANDARD_LIBRARY "libc++ " FENWIX_ABI_STR(_LIBCPP_VERSION)
#elif defined(_GLIBCXX_RELEASE)
#define FENWIX_ABI_STANDARD_LIBRARY "libstdc++ " FENWIX_ABI_STR(_GLIBCXX_RELEASE)
#else
#define FENWIX_ABI_STANDARD_LIBRARY "unknown"
#endif

namespace Engine::HotUpdate {

// Raised whenever a class or function that modules compile against changes shape (objects,
// components, routines, the UI components): a module built before no longer fits.
inline constexpr std::uint32_t kEngineAbiVersion = 1;
// Raised whenever TypeRegistry's builder or its tables change shape.
inline constexpr std::uint32_t kTypeRegistryVersion = 1;
// The JSON descriptor's own layout; a descriptor with a higher one is not understood.
inline constexpr int kDescriptorFormat = 1;
// The "kind" of a shell descriptor; anything else describes something the shell is not.
inline constexpr std::string_view kDescriptorKind = "fenwix-shell-abi";

struct FENWIX_API AbiDescriptor {
    std::string name = "Fenwix";
    std::string compilerId;
    std::string compilerVersion;
    std::string standardLibrary;
    std::uint32_t engineAbi = 0;
    std::uint32_t typeRegistry = 0;

    // The shell this code runs in, from the library's own build.
    static AbiDescriptor RunningShell();

    // True when code built against one runs in the other: every fact but the name agrees.
    bool Matches(const AbiDescriptor& other) const;
    // The first fact that differs, "engineAbi 2 (shell 1)"; empty when they match.
    std::string Difference(const AbiDescriptor& shell) const;

    // The descriptor file: one JSON object, indented.
    std::string ToJson() const;

    friend bool operator==(const AbiDescriptor&, const AbiDescriptor&) = default;
};

} // namespace Engine::HotUpdate
