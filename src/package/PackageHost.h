// What the package system asks of the platform: the application version, the two data paths
// and the "PreviewMode" preference. The defaults ask the engine (Engine::Application and
// Engine::PlayerPrefs), which answer without a running player too; tools and tests install
// their own, so the loader never needs a player.
#pragma once

#include "fenwix/Export.h"

#include <functional>
#include <string>
#include <string_view>

namespace Fenwix::Package {

struct FENWIX_API PackageHost {
    // The installed application's version text (not PackageConfig::Version).
    std::function<std::string()> ApplicationVersion;
    // Writable per-install data folder.
    std::function<std::string()> PersistentDataPath;
    // Read-only data shipped with the application.
    std::function<std::string()> StreamingAssetsPath;
    // Integer preferences.
    std::function<int(std::string_view key, int fallback)> GetInt;
    std::function<void(std::string_view key, int value)> SetInt;
    std::function<void()> SavePreferences;

    // Replaces the host; functions left empty keep the defaults.
    static void Install(PackageHost host);
    static const PackageHost& Current();
    // Back to the defaults (tests).
    static void ResetForTests();
};

} // namespace Fenwix::Package
