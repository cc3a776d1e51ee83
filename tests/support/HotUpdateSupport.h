// Test support, not part of the library: VerifiedBytes for tests and benchmarks, which stand
// in for the content system's verified bundles, and the hot-update modules the tests build.
#pragma once

#include "fenwix/engine/hotupdate/HotUpdateRuntime.h"
#include "fenwix/engine/hotupdate/detail/VerifiedBytesFactory.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

inline Engine::HotUpdate::VerifiedBytes MakeVerifiedBytes(std::string name, const std::vector<std::uint8_t>& bytes) {
    std::string error;
    auto made = Engine::HotUpdate::Detail::VerifiedBytesFactory::Make(name, bytes, error);
    if (!made) throw std::runtime_error("cannot place " + name + ": " + error);
    return std::move(*made);
}

inline std::vector<std::uint8_t> ReadBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef FENWIX_HOT_MODULE_DIR
// A module of tests/engine/modules by target name ("hot_good"), as VerifiedBytes.
inline std::string HotModulePath(const std::string& target) { return std::string(FENWIX_HOT_MODULE_DIR) + "/" + target + ".so"; }
inline Engine::HotUpdate::VerifiedBytes HotModule(const std::string& target) {
    return MakeVerifiedBytes(target + ".so", ReadBinary(HotModulePath(target)));
}
#endif

// Unloads what a test loaded when it goes; declare it before the player, so it goes after.
struct HotUpdateReset {
    HotUpdateReset() { Engine::HotUpdate::HotUpdateRuntime::ResetForTests(); }
    ~HotUpdateReset() { Engine::HotUpdate::HotUpdateRuntime::ResetForTests(); }
};

} // namespace TestSupport
