// Copies the package set shipped in the read-only (streaming) data into persistent storage,
// where the loader and the updater work on it.
//
//   co_await PackageExtractor::ExtractPackage();   // first start, or a new application version
//   PackageConfigBuilder::SetUpdateUrl(false);
//   co_await PackageUpdater::UpdatePackage([](bool ok) { ... });
//
// "Packages.lock" (its text: the application version) is written before anything is deleted
// and removed after the last package is in place, so an extraction cut short, or ended by a copy
// that failed, is redone in full at the next start. Each file is copied under a temporary name
// and renamed, so a live package name never holds half a file. Before anything else it finishes
// an update's swap that a kill cut short (docs/PACKAGES.md, "The swap journal"). Progress and
// tips go through PackageNotify.
//
// Main thread only; each routine waits for the one before it.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Routine.h"

#include <functional>
#include <string>

namespace Fenwix::Package {

class FENWIX_API PackageExtractor {
public:
    // How a file leaves the read-only data. Android keeps it inside the application archive,
    // where only a web request reads it; elsewhere it is a plain file.
    enum class CopyMethod {
        Auto,       // web request on Android or when the streaming path is a URL, else direct
        Direct,     // a file copy
        WebRequest, // a GET of the file (a file:// URL for a local streaming path)
    };

    // Copies the whole set unless persistent storage already holds a complete one for this
    // application version; then sets PackageLoader::PackageManifest.
    static Engine::Routine ExtractPackage();
    // The same, then reports whether the set is whole and its manifest installed (false: a file
    // could not be copied or the manifest not read; the run ended there, an "ExtractPackageFail"
    // tip said so, PackageLoader::PackageManifest is not set, and the lock stays so the next
    // start extracts again).
    static Engine::Routine ExtractPackage(std::function<void(bool)> reportSuccess);

    // Copies one file, relative to both data folders ("Packages.manifest", or "Packages/" and a
    // package file name). A failed copy is a "CopyFileFail" tip; the destination keeps what it
    // had.
    static Engine::Routine ExtractFile(std::string filePath);

    // Finishes an update's swap that a kill cut short (docs/PACKAGES.md, "The swap journal").
    // ExtractPackage does this first; code that reads packages before it (a locale's package
    // at boot) calls it before that. False (logged) when the journal could not be finished:
    // ExtractPackage then extracts the set again.
    static bool FinishInterruptedSwap();

    static void SetCopyMethod(CopyMethod method) { copyMethod_ = method; }
    static CopyMethod GetCopyMethod() { return copyMethod_; }
    // Whether the copies of this process go through web requests.
    static bool UsesWebRequest();

private:
    static Engine::Routine CopyFile(std::string srcFile, std::string destFile);
    static inline CopyMethod copyMethod_ = CopyMethod::Auto;
};

} // namespace Fenwix::Package
