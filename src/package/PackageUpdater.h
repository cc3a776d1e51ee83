// Brings the package set in persistent storage up to the one published on the update servers.
//
//   PackageConfigBuilder::SetUpdateUrl(false);
//   co_await PackageUpdater::UpdatePackage([](bool ok) { ... });
//
// Fetches "Packages.manifest.hash" and, when it differs from the local manifest's MD5,
// "Packages.manifest"; compares every listed package with the local manifest and the file on
// disk; downloads the new, changed, missing and corrupted ones side by side, at most
// MaxConcurrentDownloads() at once (each attempt
// retried DownloadRetryCount times on every base of PackageConfig::UpdateUrl, in order) into
// name + ".tmp", each checked against the remote digest; and only when all of them arrived
// renames them over the live files, deletes the packages no longer listed and installs the
// manifest (written through a temporary file and a rename). A failed or interrupted update
// leaves the previous set usable. Progress, tips and corruption reports go through
// PackageNotify.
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

    // Time-out of each download attempt, in seconds (default 10). An attempt that receives
    // nothing for this long fails ("Request stalled: no data for N s"); a package that keeps
    // arriving, however slowly, is never cut off. The small hash and manifest requests are
    // also limited to this long in total ("Request timeout").
    static void SetRequestTimeout(int seconds) { requestTimeout_ = seconds > 0 ? seconds : kDefaultRequestTimeout; }
    static int RequestTimeout() { return requestTimeout_; }

    // At most this many package downloads run at once (default 8; at least 1); the others wait
    // for a free place, in manifest order.
    static constexpr int kDefaultMaxConcurrentDownloads = 8;
    static void SetMaxConcurrentDownloads(int count) { maxDownloads_ = count > 0 ? count : 1; }
    static int MaxConcurrentDownloads() { return maxDownloads_; }

private:
    // The steps (manifest download, package downloads, retries over the bases) are routines of
    // PackageUpdater.cpp.
    static inline int requestTimeout_ = kDefaultRequestTimeout;
    static inline int maxDownloads_ = kDefaultMaxConcurrentDownloads;
};

} // namespace Fenwix::Package
