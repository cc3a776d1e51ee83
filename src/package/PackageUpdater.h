// Brings the package set in persistent storage up to the one published on the update servers.
//
//   PackageConfigBuilder::SetUpdateUrl(false);
//   co_await PackageUpdater::UpdatePackage([](bool ok) { ... });
//
// Fetches "Packages.manifest.hash" and, when it differs from the local manifest's MD5,
// "Packages.manifest"; compares every listed package with the local manifest and the file on
// disk (new, changed and missing ones are downloaded at once; the others are checked on helper
// threads meanwhile, and a corrupted one joins the downloads); downloads side by side, at most
// MaxConcurrentDownloads() at once (each attempt
// retried DownloadRetryCount times on every base of PackageConfig::UpdateUrl, in order) into
// name + ".tmp", each checked against the remote digest; and only when all of them arrived
// renames them over the live files, deletes the packages no longer listed and installs the
// manifest (written through a temporary file and a rename), all under a journal
// ("Packages.swap") that the next start's extraction step completes when a kill cut the swap
// short. A failed or interrupted update leaves the previous set usable, or the new one whole.
// Progress, tips and corruption reports go through PackageNotify.
//
// A remote manifest that does not parse, names a package that is not 40 lowercase hex
// digits (names become file paths), gives a digest that is not 32 lowercase hex digits (every
// download is checked), lists no package at all or more than the format can name
// (PackageCodec::kMaxPackageFiles) is unusable: "GetPackageManifestFail", nothing written,
// updateSuccess(false). A fetched manifest whose MD5 differs from the fetched
// "Packages.manifest.hash" is a failed attempt, retried like a failed download.
//
// Every download has a size limit (the setters below); an answer over it is a failed attempt.
// An interrupted package download is continued by the next attempt, or the next start, with a
// Range request on the validator the server gave (If-Range), as long as the remote manifest
// gives the package the same digest; the final digest still covers the whole file.
//
// Main thread only. The downloads are routines on the shared routine runner.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Routine.h"

#include <cstdint>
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
    // Most bytes taken for "Packages.manifest.hash" (32 hex digits; default 4 KiB), for
    // "Packages.manifest" (default 8 MiB; one of 16 packages is under 2 KiB) and for one package file
    // (default 1 GiB). 0 puts the default back.
    static constexpr std::uint64_t kDefaultMaxHashBytes = 4ull << 10;
    static constexpr std::uint64_t kDefaultMaxManifestBytes = 8ull << 20;
    static constexpr std::uint64_t kDefaultMaxPackageBytes = 1ull << 30;
    static void SetMaxHashBytes(std::uint64_t bytes) { maxHashBytes_ = bytes ? bytes : kDefaultMaxHashBytes; }
    static void SetMaxManifestBytes(std::uint64_t bytes) {
        maxManifestBytes_ = bytes ? bytes : kDefaultMaxManifestBytes;
    }
    static void SetMaxPackageBytes(std::uint64_t bytes) { maxPackageBytes_ = bytes ? bytes : kDefaultMaxPackageBytes; }
    static std::uint64_t MaxHashBytes() { return maxHashBytes_; }
    static std::uint64_t MaxManifestBytes() { return maxManifestBytes_; }
    static std::uint64_t MaxPackageBytes() { return maxPackageBytes_; }

    // Unchanged packages (listed alike, file there) are checked on at most this many helper
    // threads at once (default 4; at least 1), beside the downloads, which start at once; one
    // that fails its check joins them.
    static constexpr int kDefaultVerifyThreads = 4;
    static void SetVerifyThreads(int count) { verifyThreads_ = count > 0 ? count : 1; }
    static int VerifyThreads() { return verifyThreads_; }
    // A file whose identity (size, modification and change times, inode, device) is the one it
    // had when last found intact is not read again; its digest is remembered in
    // "PackageDigests.cache" in the persistent folder. On (default off), every unchanged package
    // is hashed in full whatever the cache says: bytes changed with the identity restored are
    // found only so. `fenwix update --full-check` sets it.
    static void SetFullCheck(bool on) { fullCheck_ = on; }
    static bool FullCheck() { return fullCheck_; }
    // Bytes every package download leaves free on the disk of the persistent folder (default
    // 32 MiB; 0: only what fits). Once an answer says how large its file is, the space for it
    // is checked and reserved before its bytes are written; one that does not fit (or a body of
    // unknown length that grows past the margin) fails at once, without retries, with the
    // "DiskSpaceFail" tip, and nothing is swapped.
    static constexpr std::uint64_t kDefaultDiskSpaceMargin = 32ull << 20;
    static void SetDiskSpaceMargin(std::uint64_t bytes) { diskSpaceMargin_ = bytes; }
    static std::uint64_t DiskSpaceMargin() { return diskSpaceMargin_; }
    // For a process that ends right after its update (`fenwix update` sets it; default off):
    // the packages a swap replaces or deletes are not freed by this process but kept as names in
    // "Packages.trash/" of the persistent folder, which the next start's extraction step empties
    // on a helper thread. Off, they are freed on a helper thread after the swap, and a process
    // that ends meanwhile waits for that freeing.
    static void SetFreeReplacedAtNextStart(bool on) { freeAtNextStart_ = on; }
    static bool FreeReplacedAtNextStart() { return freeAtNextStart_; }

    // Test aid for crash tests: kills the process (SIGKILL) when the swap passes the named
    // point for the count-th time, "name" or "name:count" (docs/PACKAGES.md lists the points);
    // empty turns it off. `fenwix update --fault-point` sets it.
    static void SetFaultPoint(std::string_view point);

private:
    // The steps (manifest download, package downloads, retries over the bases) are routines of
    // PackageUpdater.cpp.
    static inline int requestTimeout_ = kDefaultRequestTimeout;
    static inline int maxDownloads_ = kDefaultMaxConcurrentDownloads;
    static inline std::uint64_t maxHashBytes_ = kDefaultMaxHashBytes;
    static inline std::uint64_t maxManifestBytes_ = kDefaultMaxManifestBytes;
    static inline std::uint64_t maxPackageBytes_ = kDefaultMaxPackageBytes;
    static inline int verifyThreads_ = kDefaultVerifyThreads;
    static inline bool fullCheck_ = false;
    static inline std::uint64_t diskSpaceMargin_ = kDefaultDiskSpaceMargin;
    static inline bool freeAtNextStart_ = false;
};

} // namespace Fenwix::Package
