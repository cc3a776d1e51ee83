// The one channel through which extraction and update report to the update screen. Nothing
// in the shell subscribes; game code does. Raised on the main thread; subscribing is safe
// from any thread.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/Event.h"

#include <optional>
#include <string>

namespace Fenwix::Package {

class FENWIX_API PackageNotify {
public:
    static inline Event<std::string> OnVersionChanged;
    // The tip text (none when its locale key is missing) and whether it reports an error.
    static inline Event<std::optional<std::string>, bool> OnTipsChanged;
    static inline Event<float> OnProgressChanged;
    // Full path of the package file, the MD5 found in it.
    static inline Event<std::string, std::string> OnPackageCorrupted;

    // Logs "Package version <version>", then raises OnVersionChanged.
    static void ChangeVersion(const std::string& version);
    // Logs the tip (as an error when isError), then raises OnTipsChanged.
    static void ChangeTips(const std::optional<std::string>& tips, bool isError);

    // The whole pipeline's progress, 0 to 1.
    static float Progress();
    // Stores the value and raises OnProgressChanged, even when the value is unchanged.
    static void SetProgress(float value);

    // Raises OnPackageCorrupted; logs nothing (the caller has).
    static void CorruptedPackage(const std::string& filePath, const std::string& fileHash);

    // Progress back to 0 (tests).
    static void ResetForTests();

private:
    static inline float progress_ = 0.0f;
};

} // namespace Fenwix::Package
