// What the package commands share: the salt options, the package root's layout, and a look
// inside one package file.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace FenwixTool::Pack {

// --app-version and --salt-prefix, as the package format derives the salt from them.
struct SaltOptions {
    std::string appVersion;
    std::string saltPrefix;
    void Add(CLI::App& command, bool appVersionRequired);
    // Sets PackageConfig::HashSalt. Without --app-version the manifest's AppVersion is used.
    // Throws ArgumentException for a bad prefix or when no version can be found.
    void Apply(const std::string& root) const;
};

std::string ManifestPath(const std::string& root);
std::string PackageDir(const std::string& root);

struct PackageLook {
    bool opened = false;
    std::string error;        // why it could not be opened or read
    size_t files = 0;         // entries that are not folders
    std::uint64_t unpacked = 0;
};
// Deciphers and opens one package file with the current salt; with readAll, reads every
// entry too (checking each CRC).
PackageLook LookInside(const std::string& file, const std::string& packageName, bool readAll);

// A one-line progress display on a terminal; nothing otherwise.
class ProgressLine {
public:
    explicit ProgressLine(std::string label);
    ~ProgressLine();
    void Update(size_t done, size_t total);

private:
    std::string label_;
    bool terminal_;
    bool shown_ = false;
};

std::string HumanSize(std::uint64_t bytes);

} // namespace FenwixTool::Pack
