// Brings the package set in persistent storage up to the one published on the update servers.
//
//   PackageConfigBuilder::SetUpdateUrl(false);
//   co_await PackageUpdater::UpdatePackage([](bool ok) { ... });
//
// Fetches "Packages.manifest.hash" and, when it differs from the local manifest's MD5,
// "Packages.manifest"; compares every listed package with the local manifest and the file on
// disk; downloads the new, changed, missing and corrupted ones side by side (each attempt
// retried DownloadRetryCount times on every base of PackageConfig::UpdateUrl, in order) into
// name + ".tmp", each checked against the remote digest; and only when all of them arrived
// renames them over the live files, deletes the packages no longer listed and installs the
// manifest (written through a temporary file and a rename), all under a journal
// ("Packages.swap") that the next start's extraction step completes when a kill cut the swap
// short. A failed or interrupted update leaves the previous set usable, or the new one whole.
// Progress, tips and corruption reports go through PackageNotify.
//
// A remote manifest that does not parse, or names a package that is not 40 lowercase hex
// digits (names become file paths), is unusable: "GetPackageManifestFail", nothing written,
// updateSuccess(false).
//
// Main thread only. The downloads are routines on the shared routine runner.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Routine.h"

#include <functional>
#include <string_view>

namespace Fenwix::Package {

class FENWIX_API PackageUpdater {
public:
    static constexpr const char* kTempExtension = ".tmp";
    static constexpr int kDefaultRequestTimeout = 10;

    // Runs one update and reports true when the local set now matches the server's (or the
    // server's is not for this application version or is older), false otherwise. The
    // extraction must have set PackageLoader::PackageManifest first; without it this reports
    // false.
    static Engine::Routine UpdatePackage(std::function<void(bool)> updateSuccess);

    // Whole-request limit of each download attempt, in seconds (default 10).
    static void SetRequestTimeout(int seconds) { requestTimeout_ = seconds > 0 ? seconds : kDefaultRequestTimeout; }
    static int RequestTimeout() { return requestTimeout_; }

    // Test aid for crash tests: kills the process (SIGKILL) when the swap passes the named
    // point for the count-th time, "name" or "name:count" (docs/PACKAGES.md lists the points);
    // empty turns it off. `fenwix update --fault-point` sets it.
    static void SetFaultPoint(std::string_view spec);

private:
    // The steps (manifest download, package downloads, retries over the bases) are routines of
    // PackageUpdater.cpp.
    static inline int requestTimeout_ = kDefaultRequestTimeout;
};

} // namespace Fenwix::Package
