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

#include "engine/Routine.h"
#include "engine/WebRequest.h"
#include "package/PackageManifest.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Fenwix::Package {

class PackageUpdater {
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

private:
    using ManifestReport = std::function<void(std::optional<PackageManifest>, std::optional<std::string>,
                                              std::optional<std::vector<std::string>>)>;
    using DownloadReport = std::function<void(const Engine::WebRequest&)>;

    static Engine::Routine UpdatePackage(PackageManifest localPackageManifest, ManifestReport reportManifest);
    static Engine::Routine DownloadPackageManifest(
        std::function<void(PackageManifest, std::optional<std::string>)> reportManifest);
    // The body goes to packageTemp; it counts only when its MD5 is expectedDigest.
    static Engine::Routine DownloadPackage(std::string packagePath, std::string packageTemp, std::string expectedDigest,
                                           std::function<void(bool)> reportSuccess);
    // With a non-empty downloadPath the body is written there instead of memory; with a
    // non-empty expectedDigest an attempt whose body has another MD5 has failed.
    static Engine::Routine DownloadFile(std::string filePath, std::string downloadPath, std::string expectedDigest,
                                        DownloadReport reportDownload);
    static Engine::Routine DownloadWithRetry(std::string url, std::string downloadPath, std::string expectedDigest,
                                             DownloadReport reportDownload);

    static inline int requestTimeout_ = kDefaultRequestTimeout;
};

} // namespace Fenwix::Package
