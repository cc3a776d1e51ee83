#include "package/PackageHost.h"

#include <map>
#include <memory>

namespace Fenwix::Package {

namespace {

PackageHost Defaults() {
    auto prefs = std::make_shared<std::map<std::string, int, std::less<>>>();
    PackageHost host;
    host.ApplicationVersion = [] { return std::string("0.0.0"); };
    host.PersistentDataPath = [] { return std::string("."); };
    host.StreamingAssetsPath = [] { return std::string("."); };
    host.GetInt = [prefs](std::string_view key, int fallback) {
        auto it = prefs->find(key);
        return it == prefs->end() ? fallback : it->second;
    };
    host.SetInt = [prefs](std::string_view key, int value) { (*prefs)[std::string(key)] = value; };
    host.SavePreferences = [] {};
    return host;
}

PackageHost& Slot() {
    static PackageHost host = Defaults();
    return host;
}

} // namespace

void PackageHost::Install(PackageHost host) {
    PackageHost merged = Defaults();
    if (host.ApplicationVersion) merged.ApplicationVersion = std::move(host.ApplicationVersion);
    if (host.PersistentDataPath) merged.PersistentDataPath = std::move(host.PersistentDataPath);
    if (host.StreamingAssetsPath) merged.StreamingAssetsPath = std::move(host.StreamingAssetsPath);
    if (host.GetInt) merged.GetInt = std::move(host.GetInt);
    if (host.SetInt) merged.SetInt = std::move(host.SetInt);
    if (host.SavePreferences) merged.SavePreferences = std::move(host.SavePreferences);
    Slot() = std::move(merged);
}

const PackageHost& PackageHost::Current() {
    return Slot();
}

void PackageHost::ResetForTests() {
    Slot() = Defaults();
}

} // namespace Fenwix::Package
