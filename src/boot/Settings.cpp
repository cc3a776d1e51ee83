/*
 * Builds the two build-output folder paths from the running player's data path on first use and
 * keeps them, behind one mutex, for both path getters. The descriptor list is a fixed static that
 * needs no player.
 */
#include "fenwix/boot/Settings.h"

#include "fenwix/engine/Player.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace Fenwix {

namespace {

struct Paths {
    std::string metadata;
    std::string modules;
};

std::mutex mutex;
std::optional<Paths> paths;

// The returned reference outlives the lock: once filled, the paths are not assigned again until a
// reset.
const Paths& Filled() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!paths) {
        const std::filesystem::path data = Engine::Application::DataPath();
        paths = Paths{(data / "RelinkData/AOTMetadataAssembly").string(), (data / "RelinkData/HotUpdateDlls").string()};
    }
    return *paths;
}

} // namespace

const std::vector<std::string>& Settings::AOTMetadataAssemblyList() {
    static const std::vector<std::string> list = {
        "libc.abi.json",
        "libstdc++.abi.json",
        "libstdc++fs.abi.json",
        "Fenwix-firstpass.abi.json",
    };
    return list;
}

const std::string& Settings::AOTMetadataAssemblyPath() { return Filled().metadata; }
const std::string& Settings::HotUpdateDllsPath() { return Filled().modules; }

// References handed out earlier end here, so callers must ask again.
void Settings::ResetForTests() {
    std::lock_guard<std::mutex> lock(mutex);
    paths.reset();
}

} // namespace Fenwix
