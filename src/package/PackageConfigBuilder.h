// Fills PackageConfig for the build's channel. Its one-time set-up runs at the first call of
// either operation; the boot calls RefreshHashSalt() before anything opens a package.
#pragma once

#include "fenwix/Export.h"

#include <string>

namespace Fenwix::Package {

class FENWIX_API PackageConfigBuilder {
public:
    // Recomputes PackageConfig::HashSalt from the salt prefix build setting and the
    // application version.
    static void RefreshHashSalt();

    // Stores "PreviewMode" (1 or 0) and saves the preferences when it changed, and refills
    // PackageConfig::UpdateUrl for the channel. The package update downloads only from there.
    static void SetUpdateUrl(bool preview);

    // Forgets the one-time set-up (tests).
    static void ResetForTests();

private:
    static void EnsureInitialized();
    static std::string GetUrl(const std::string& url, bool preview);
};

} // namespace Fenwix::Package
