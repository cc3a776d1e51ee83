/*
 * Reports version, tip, progress and corruption changes to static events, logging versions and
 * tips before raising theirs. Every report goes through RaiseGuarded, which turns a subscriber's
 * exception into a log line, so the reporting routine carries on.
 */
#include "fenwix/package/PackageNotify.h"

#include "fenwix/base/Guard.h"
#include "fenwix/core/Log.h"

namespace Fenwix::Package {

namespace {

// Subscribers are game code; one that throws must not end the extraction or update routine
// that raised the event.
template <class EventT, class... Args>
void RaiseGuarded(const char* name, EventT& event, const Args&... args) {
    Base::CallGuarded([&] { event.Raise(args...); }, [name](const std::string& why) {
        Log::Error(std::string("PackageNotify ") + name + " subscriber failed: " + why);
    });
}

} // namespace

void PackageNotify::ChangeVersion(const std::string& version) {
    Log::Info("Package version " + version);
    RaiseGuarded("OnVersionChanged", OnVersionChanged, version);
}

void PackageNotify::ChangeTips(const std::optional<std::string>& tips, bool isError) {
    // Only the log sees a missing tip as empty text; subscribers get the nullopt itself and can
    // tell the two apart.
    const std::string text = tips.value_or(std::string());
    if (isError) {
        Log::Error(text);
    } else {
        Log::Info(text);
    }
    RaiseGuarded("OnTipsChanged", OnTipsChanged, tips, isError);
}

float PackageNotify::Progress() {
    return progress_;
}

void PackageNotify::SetProgress(float value) {
    // Stored before the event, so a subscriber that calls Progress() already reads the new value.
    progress_ = value;
    RaiseGuarded("OnProgressChanged", OnProgressChanged, value);
}

void PackageNotify::CorruptedPackage(const std::string& filePath, const std::string& fileHash) {
    RaiseGuarded("OnPackageCorrupted", OnPackageCorrupted, filePath, fileHash);
}

void PackageNotify::ResetForTests() {
    progress_ = 0.0f;
}

} // namespace Fenwix::Package
