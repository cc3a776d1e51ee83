/*
 * Fills the static PackageConfig fields from build settings, the application version and the
 * stored preferences. Both public operations run the one-time set-up first, then overwrite the one
 * field they own: the salt or the update URLs. The store name written during set-up steers the
 * choice of base URLs, so it has to be in place before any URL is built.
 */
#include "fenwix/package/PackageConfigBuilder.h"

#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageHost.h"

#include <fenwix/BuildSettings.h>

namespace Fenwix::Package {

namespace {

bool initialized = false;

bool IsOneOf(const std::string& value, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (value == name) return true;
    }
    return false;
}

// The platform path join as applied to URLs: one slash between the parts.
std::string Join(const std::string& base, const std::string& part) {
    // An empty base gives the part alone, without a leading slash; "a" and "a/" joined with "b"
    // both give "a/b".
    if (base.empty()) return part;
    if (base.back() == '/') return base + part;
    return base + "/" + part;
}

// Makes a std::string so that + can append a literal; text must not be null.
std::string Str(const char* text) {
    return std::string(text);
}

} // namespace

void PackageConfigBuilder::EnsureInitialized() {
    if (initialized) {
        return;
    }
    initialized = true;
    using namespace BuildSettings;
    const PackageHost& host = PackageHost::Current();
    const std::string appVersion = host.ApplicationVersion();

    PackageConfig::EnablePackageMode = true;
    PackageConfig::AppStore = "Tav";
    // Version "1.2" becomes "1.2.1" here, while the salt and the update URLs use the bare "1.2".
    PackageConfig::Version = appVersion + ".1";

    const std::string& store = *PackageConfig::AppStore;
    if (store == "Wechat") {
        PackageConfig::ApiUrl = Str(kApiBase1) + "/vesk/api";
    } else if (IsOneOf(store, {"Tav", "TavAppStore", "TavSorvik"})) {
        PackageConfig::ApiUrl = Str(kApiBase2) + "/vesk/api";
    } else if (store == "KuaiShou") {
        PackageConfig::ApiUrl = Str(kApiBase1) + "/vesk/api";
    } else {
        PackageConfig::ApiUrl = Str(kApiBase3) + "/vesk/api";
    }

    // Present but empty until SetUpdateUrl() fills it.
    PackageConfig::UpdateUrl = std::vector<std::string>{};
    PackageConfig::DownloadRetryCount = 3;
    PackageConfig::HashSalt = PackageConfig::MakeHashSalt(kHashSaltPrefix, appVersion);
    PackageConfig::SearchPathList = std::vector<std::string>{"Scripts", "Scripts/Shared"};

    if (IsOneOf(store, {"Tav", "Wechat", "TavAppStore", "TavSorvik"})) {
        PackageConfig::RemoteLoadPath = Str(kUpdateBaseP) + "/Update";
    } else {
        PackageConfig::RemoteLoadPath = Str(kUpdateBaseM1) + "/Vesk/Update";
    }
    // A preference that was never stored reads as 0, so preview is off by default.
    if (host.GetInt("PreviewMode", 0) == 1) {
        PackageConfig::RemoteLoadPath = Join(*PackageConfig::RemoteLoadPath, "Preview");
    }
}

void PackageConfigBuilder::RefreshHashSalt() {
    EnsureInitialized();
    // The first call computes the salt twice, once in set-up; later calls do it only here, with
    // the version the host reports then.
    PackageConfig::HashSalt =
        PackageConfig::MakeHashSalt(BuildSettings::kHashSaltPrefix, PackageHost::Current().ApplicationVersion());
}

void PackageConfigBuilder::SetUpdateUrl(bool preview) {
    EnsureInitialized();
    const PackageHost& host = PackageHost::Current();
    // Saved (synced) only when it changes: every update would otherwise sync the preferences
    // file again, a flush that waits behind whatever the disk is busy with at that moment.
    const int mode = preview ? 1 : 0;
    // The default -1 equals neither mode, so the first call stores the preference even when the
    // mode is 0.
    if (host.GetInt("PreviewMode", -1) != mode) {
        host.SetInt("PreviewMode", mode);
        host.SavePreferences();
    }
    std::vector<std::string> urls;
    const std::string store = PackageConfig::AppStore.value_or("");
    using namespace BuildSettings;
    if (IsOneOf(store, {"Tav", "Wechat", "TavAppStore", "TavSorvik", "KuaiShou"})) {
        urls.push_back(GetUrl(Str(kUpdateBaseP) + "/Update", preview));
    } else {
        urls.push_back(GetUrl(Str(kUpdateBaseM1) + "/Vesk/Update", preview));
        urls.push_back(GetUrl(Str(kUpdateBaseM2) + "/Vesk/Update", preview));
    }
    // Replaces the whole list, so repeated calls do not pile up URLs.
    PackageConfig::UpdateUrl = std::move(urls);
}

// For "u/Update" with preview on, store "Tav" and version "1.2", the result is
// "u/Update/Preview/Tav/1.2".
std::string PackageConfigBuilder::GetUrl(const std::string& url, bool preview) {
    std::string base = preview ? Join(url, "Preview") : url;
    return base + "/" + PackageConfig::AppStore.value_or("") + "/" + PackageHost::Current().ApplicationVersion();
}

void PackageConfigBuilder::ResetForTests() {
    // Values already in PackageConfig stay as they are; the next operation runs the set-up again.
    initialized = false;
}

} // namespace Fenwix::Package
