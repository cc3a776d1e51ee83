// What the package system asks of the platform: the application version, the two data paths
// and the "PreviewMode" preference. The player installs engine-backed functions at start-up;
// tools and tests install their own or live with the defaults, so nothing here needs the engine.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Fenwix::Package {

struct PackageHost {
    // The installed application's version text (not PackageConfig::Version). Default "0.0.0".
    std::function<std::string()> ApplicationVersion;
    // Writable per-install data folder. Default ".".
    std::function<std::string()> PersistentDataPath;
    // Read-only data shipped with the application. Default ".".
    std::function<std::string()> StreamingAssetsPath;
    // Integer preferences; the default is an in-memory store.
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
