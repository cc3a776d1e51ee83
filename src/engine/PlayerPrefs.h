// Preferences: string, integer and float values by key, kept in one JSON file in the persistent
// folder ("prefs.json"; format in docs/ENGINE.md). Save() replaces the file atomically, so a
// crash leaves either the previous store or the new one, never a mix.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <variant>

namespace Engine {

class FENWIX_API PreferenceStore {
public:
    using Value = std::variant<std::int32_t, float, std::string>;

    explicit PreferenceStore(std::filesystem::path file) : file_(std::move(file)) {}

    // Reads the file. A missing file is an empty store. A file that cannot be parsed is
    // reported, moved aside (to "<file>.corrupt", "<file>.corrupt-2", ...) and the store starts
    // empty, so the next Save does not write over it. Returns false for a corrupt file.
    bool Load();
    // Writes the store: temporary file in the same folder, write, flush and fsync, rename, fsync
    // of the folder. False (and reported) when any step fails; the old file then stays.
    bool Save();

    void SetString(const std::string& key, std::string value) { Set(key, Value(std::move(value))); }
    void SetInt(const std::string& key, std::int32_t value) { Set(key, Value(value)); }
    void SetFloat(const std::string& key, float value) { Set(key, Value(value)); }
    // A value stored under another type reads as the default.
    std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
    std::int32_t GetInt(const std::string& key, std::int32_t defaultValue = 0) const;
    float GetFloat(const std::string& key, float defaultValue = 0.0f) const;
    bool HasKey(const std::string& key) const { return values_.count(key) != 0; }
    void DeleteKey(const std::string& key);
    void DeleteAll();

    bool IsDirty() const { return dirty_; }
    size_t Count() const { return values_.size(); }
    const std::filesystem::path& File() const { return file_; }

    // The file text for the current values (what Save writes).
    std::string Serialize() const;

private:
    void Set(const std::string& key, Value value);
    std::filesystem::path file_;
    std::map<std::string, Value> values_;
    bool dirty_ = false;
};

// The preferences of the running player. Without a player, reads give the defaults and
// writes are dropped.
struct FENWIX_API PlayerPrefs {
    static void SetString(const std::string& key, const std::string& value);
    static void SetInt(const std::string& key, std::int32_t value);
    static void SetFloat(const std::string& key, float value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static std::int32_t GetInt(const std::string& key, std::int32_t defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    static bool Save();
};

} // namespace Engine
