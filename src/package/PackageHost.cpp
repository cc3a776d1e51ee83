/*
 * Keeps one set of platform callbacks for the whole process, built from engine-backed defaults on
 * first use; Install and ResetForTests replace it whole, and Current hands it out by reference.
 */
#include "fenwix/package/PackageHost.h"

#include "fenwix/engine/Player.h"
#include "fenwix/engine/PlayerPrefs.h"

namespace Fenwix::Package {

namespace {

PackageHost Defaults() {
    PackageHost host;
    host.ApplicationVersion = [] { return Engine::Application::Version(); };
    host.PersistentDataPath = [] { return Engine::Application::PersistentDataPath(); };
    host.StreamingAssetsPath = [] { return Engine::Application::StreamingAssetsPath(); };
    host.GetInt = [](std::string_view key, int fallback) {
        return Engine::PlayerPrefs::GetInt(std::string(key), fallback);
    };
    host.SetInt = [](std::string_view key, int value) { Engine::PlayerPrefs::SetInt(std::string(key), value); };
    host.SavePreferences = [] { Engine::PlayerPrefs::Save(); };
    return host;
}

// A function-local static is built on the first call, so a caller running during static
// initialization still finds a filled host.
PackageHost& Slot() {
    static PackageHost host = Defaults();
    return host;
}

} // namespace

void PackageHost::Install(PackageHost host) {
    // Merging starts from the defaults, not from the host in place: installing only GetInt after
    // installing only SetInt puts SetInt back to the engine's.
    PackageHost merged = Defaults();
    if (host.ApplicationVersion) merged.ApplicationVersion = std::move(host.ApplicationVersion);
    if (host.PersistentDataPath) merged.PersistentDataPath = std::move(host.PersistentDataPath);
    if (host.StreamingAssetsPath) merged.StreamingAssetsPath = std::move(host.StreamingAssetsPath);
    if (host.GetInt) merged.GetInt = std::move(host.GetInt);
    if (host.SetInt) merged.SetInt = std::move(host.SetInt);
    if (host.SavePreferences) merged.SavePreferences = std::move(host.SavePreferences);
    Slot() = std::move(merged);
}

// The reference follows later Install calls, since they assign into the same object.
const PackageHost& PackageHost::Current() {
    return Slot();
}

void PackageHost::ResetForTests() {
    Slot() = Defaults();
}

} // namespace Fenwix::Package
