// The record that describes one package set: "Packages.manifest".
#pragma once

#include "fenwix/Export.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Fenwix::Package {

// Package file name to the lowercase hex MD5 of that file as stored, in the order read
// (the updater walks packages in this order, so it is kept).
class FENWIX_API PackageHashMap {
public:
    using Entry = std::pair<std::string, std::string>;

    // The digest recorded for `packageName`, or null.
    const std::string* Find(std::string_view packageName) const;
    // Replaces the digest of a listed package, or appends a new one.
    void Set(std::string packageName, std::string digest);

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const PackageHashMap& other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry> entries_;
    // Name to position, so a manifest of many packages parses in linear time.
    std::unordered_map<std::string, size_t> index_;
};

struct FENWIX_API PackageManifest {
    std::string AppVersion;
    std::string Version;
    // None when the manifest has no "PackageHash" (or it is null).
    std::optional<PackageHashMap> PackageHash;

    // Reads the UTF-8 JSON text of a manifest. Keys match the field names exactly, or else
    // ignoring case (for each field an exact key wins, otherwise the first key that matches
    // ignoring case); other keys are ignored; a missing key leaves its field empty.
    // FormatException when the text is not JSON, not an object, or a field has the wrong type.
    static PackageManifest Parse(std::string_view jsonText);

    // Reads and parses a manifest file. IOException when it cannot be read.
    static PackageManifest Load(const std::string& filePath);

    // The JSON text, keys in field order and packages in map order, two-space indented.
    // Byte-identical for equal records, so a manifest written twice has one digest.
    std::string ToJson() const;

    bool operator==(const PackageManifest&) const = default;
};

} // namespace Fenwix::Package
