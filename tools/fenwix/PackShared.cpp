/*
 * Turns the shared salt options into the process-wide salt, builds paths under a package root,
 * opens one package to count what it holds, and formats progress and sizes. SaltOptions::Apply has
 * to run before LookInside, which deciphers with whatever PackageConfig::Salt() gives at that
 * moment. LookInside puts failures into its result instead of throwing, so a command can report
 * one bad package and go on to the next.
 */
#include "PackShared.h"

#include "fenwix/base/File.h"
#include "fenwix/core/Errors.h"
#include "fenwix/package/PackageArchive.h"
#include "fenwix/package/PackageCodec.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageManifest.h"

#include <fenwix/BuildSettings.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace FenwixTool::Pack {

using namespace Fenwix;
using namespace Fenwix::Package;

void SaltOptions::Add(CLI::App& command, bool appVersionRequired) {
    // Filled before the option is registered, because capture_default_str copies the value held at
    // that moment into the help text.
    saltPrefix = BuildSettings::kHashSaltPrefix;
    auto* option = command.add_option("--app-version", appVersion,
                                      "Application version the package set is for (part of the salt)");
    if (appVersionRequired) {
        option->required();
    } else {
        option->description("Application version the package set is for (default: the manifest's AppVersion)");
    }
    command.add_option("--salt-prefix", saltPrefix, "Salt prefix, 9 ASCII characters (default: the build's)")
        ->capture_default_str();
}

void SaltOptions::Apply(const std::string& root) const {
    if (saltPrefix.size() != 9) {
        throw ArgumentException("--salt-prefix must be 9 characters, got '" + saltPrefix + "'");
    }
    // '!' to '~' is 0x21 to 0x7E, so spaces, control characters and the bytes of multi-byte UTF-8
    // all fail, whether char is signed or not.
    for (char c : saltPrefix) {
        if (c < '!' || c > '~') {
            throw ArgumentException("--salt-prefix must be printable ASCII without spaces");
        }
    }
    std::string version = appVersion;
    if (version.empty()) {
        // The manifest is read only when no version was given, so an explicit --app-version does
        // not depend on it here.
        version = PackageManifest::Load(ManifestPath(root)).AppVersion;
        if (version.empty()) {
            throw ArgumentException("the manifest has no AppVersion; give --app-version");
        }
    }
    PackageConfig::HashSalt = PackageConfig::MakeHashSalt(saltPrefix, version);
}

std::string ManifestPath(const std::string& root) {
    return (std::filesystem::path(root) / PackageConfig::PackageManifest).string();
}

std::string PackageDir(const std::string& root) {
    return (std::filesystem::path(root) / PackageConfig::PackagePath).string();
}

PackageLook LookInside(const std::string& file, const std::string& packageName, bool readAll) {
    PackageLook look;
    try {
        auto bytes = Base::ReadWholeFilePageAligned(file);
        if (!bytes) {
            look.error = "cannot be read";
            return look;
        }
        auto archive = PackageCodec::DecodePackage(packageName, PackageConfig::Salt(), std::move(*bytes));
        // From here on an error means that an entry failed, not that the package did not open; the
        // catch block words its message by this flag.
        look.opened = true;
        for (const auto& entry : archive->Entries()) {
            if (entry.isFolder) continue;
            ++look.files;
            // Counted before the read, so the totals include an entry whose read then throws.
            look.unpacked += entry.size;
            if (readAll) {
                archive->Read(entry);
            }
        }
    } catch (const std::exception& e) {
        look.error = e.what();
        if (!look.opened) {
            look.error = "does not open as a package (wrong salt or damaged): " + look.error;
        }
    }
    return look;
}

ProgressLine::ProgressLine(std::string label) : label_(std::move(label)), terminal_(::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
    if (shown_) {
        std::fputc('\n', stderr);
    }
}

void ProgressLine::Update(size_t done, size_t total) {
    if (!terminal_) {
        return;
    }
    // Integer division rounds down: 1 of 3 shows 33%. A total of 0 shows 100% and avoids dividing
    // by zero.
    int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    // The carriage return rewrites the same line, and the escape sequence erases what a longer
    // earlier text left behind.
    std::fprintf(stderr, "\r%s %zu/%zu files (%d%%)\x1b[K", label_.c_str(), done, total, percent);
    std::fflush(stderr);
    shown_ = true;
}

std::string HumanSize(std::uint64_t bytes) {
    char text[32];
    // Each unit lasts until ten of the next: 10239 prints as "10239 B", 10240 as "10.0 KiB".
    if (bytes < 10 * 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < 10ull * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    }
    return text;
}

} // namespace FenwixTool::Pack
