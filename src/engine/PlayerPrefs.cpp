/*
 * Holds typed preferences in memory and turns them into JSON text and back. Load fills the map
 * from the file through Parse, the setters and deletes change only the map and the dirty flag, and
 * Save writes what Serialize makes of the map, so a change reaches the disk only through Save.
 * Serialize and Parse must stay in step: an entry shape that one writes and the other refuses
 * would make the whole file count as damaged at the next Load. The static functions at the end
 * look up the running player's store at each call and forward to it.
 */
#include "fenwix/engine/PlayerPrefs.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"

#include "fenwix/base/File.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

namespace Engine {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kFormat = "engine-prefs";

// JSON has no NaN or infinities (a dump writes null), so they are kept as these names.
std::optional<float> NonFinite(const std::string& name) {
    if (name == "NaN") {
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (name == "Infinity") {
        return std::numeric_limits<float>::infinity();
    }
    if (name == "-Infinity") {
        return -std::numeric_limits<float>::infinity();
    }
    // Any other text makes Parse refuse the entry. The result is an optional because NaN is itself
    // a valid value and could not mark a failure.
    return std::nullopt;
}

// A finite float widens to a double without loss and is written with enough digits to come back as
// the same float: 0.1f becomes 0.10000000149011612.
json FloatEntry(float f) {
    if (std::isnan(f)) {
        return "NaN";
    }
    if (std::isinf(f)) {
        return f > 0 ? "Infinity" : "-Infinity";
    }
    return f;
}

// Parses the store; throws std::runtime_error when the text is not one.
std::map<std::string, PreferenceStore::Value> Parse(const std::string& text) {
    // With exceptions turned off here, bad text gives a discarded value, which has to be tested
    // before the document is used.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        throw std::runtime_error("not valid JSON");
    }
    if (!doc.is_object() || doc.value("format", "") != kFormat || !doc.contains("values") ||
        !doc["values"].is_object()) {
        throw std::runtime_error("not a preferences file");
    }
    std::map<std::string, PreferenceStore::Value> out;
    for (auto it = doc["values"].begin(); it != doc["values"].end(); ++it) {
        const json& v = it.value();
        // An entry is an object with a single member whose name gives the type, such as {"int":
        // 5}. One bad entry fails the whole parse, so a store is never half loaded.
        if (!v.is_object() || v.size() != 1) {
            throw std::runtime_error("bad entry '" + it.key() + "'");
        }
        // Indexing a const json needs the key to be present, so contains comes first in these
        // tests.
        if (v.contains("string") && v["string"].is_string()) {
            out[it.key()] = v["string"].get<std::string>();
        } else if (v.contains("int") && v["int"].is_number_integer() && v["int"].get<long long>() >= INT32_MIN &&
                   v["int"].get<long long>() <= INT32_MAX) {
            // The range was tested on the wide value, so the cast keeps it: 2147483647 is taken,
            // while 2147483648 matches no branch and is refused.
            out[it.key()] = static_cast<std::int32_t>(v["int"].get<long long>());
        } else if (v.contains("float") && v["float"].is_number()) {
            // A whole number is accepted too: {"float": 2} reads as 2.0f.
            out[it.key()] = v["float"].get<float>();
        } else if (auto f = v.find("float"); f != v.end() && f->is_string() && NonFinite(f->get<std::string>())) {
            out[it.key()] = *NonFinite(f->get<std::string>());
        } else {
            throw std::runtime_error("bad entry '" + it.key() + "'");
        }
    }
    return out;
}

} // namespace

bool PreferenceStore::Load() {
    // Emptied before the file is looked at, so a later Load drops changes that were not saved.
    values_.clear();
    dirty_ = false;
    std::error_code ec;
    if (!fs::exists(file_, ec)) {
        return true;
    }
    std::string why;
    auto text = Base::ReadWholeText(file_.string(), &why);
    try {
        if (!text) {
            // A file that exists but cannot be read is handled like a damaged one, with the
            // reader's reason in the log.
            throw std::runtime_error(why);
        }
        values_ = Parse(*text);
        return true;
    } catch (const std::exception& e) {
        // Keep the bad file for whoever wants to look at it; never write over it.
        fs::path aside = file_;
        aside += ".corrupt";
        // Looks for a free name so that the rename does not replace a file kept earlier: with
        // ".corrupt" and ".corrupt-2" taken, it stops at ".corrupt-3".
        for (int n = 2; fs::exists(aside, ec); ++n) {
            aside = file_;
            aside += ".corrupt-" + std::to_string(n);
        }
        // From here ec holds the result of the rename, which chooses the wording of the message.
        fs::rename(file_, aside, ec);
        Console::LogError("Preferences file " + file_.string() + " is damaged (" + e.what() + "); " +
                          (ec ? "it could not be moved aside" : "kept as " + aside.string()) +
                          "; starting with empty preferences");
        values_.clear();
        return false;
    }
}

std::string PreferenceStore::Serialize() const {
    json values = json::object();
    // The map iterates in key order, so equal contents give equal text.
    for (const auto& [key, value] : values_) {
        if (auto* i = std::get_if<std::int32_t>(&value)) {
            values[key] = {{"int", *i}};
        } else if (auto* f = std::get_if<float>(&value)) {
            values[key] = {{"float", FloatEntry(*f)}};
        } else {
            values[key] = {{"string", std::get<std::string>(value)}};
        }
    }
    json doc = {{"format", kFormat}, {"version", 1}, {"values", values}};
    // Bytes that are not UTF-8 become U+FFFD rather than failing the whole save.
    return doc.dump(1, ' ', false, json::error_handler_t::replace);
}

bool PreferenceStore::Save() {
    std::string text = Serialize();
    std::error_code ec;
    fs::path folder = file_.parent_path();
    // A bare file name has no parent path, and then there is no folder to create.
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
    }
    // Synced: a preference saved is meant to survive a power cut, and saves are rare.
    if (std::string why = Base::WriteFileAtomically(file_.string(), text, {.fsync = true}); !why.empty()) {
        Console::LogError("Preferences could not be saved to " + file_.string() + " (" + why + ")");
        return false;
    }
    // Cleared only after a successful write, so after a failure IsDirty still reports unsaved
    // changes.
    dirty_ = false;
    return true;
}

void PreferenceStore::Set(const std::string& key, Value value) {
    // Replaces an earlier value together with its type, and marks the store dirty even when the
    // value is the same.
    values_[key] = std::move(value);
    dirty_ = true;
}

std::string PreferenceStore::GetString(const std::string& key, const std::string& defaultValue) const {
    auto it = values_.find(key);
    if (it != values_.end()) {
        // Nothing is converted: after SetInt("level", 5), GetString("level", "x") gives "x".
        if (auto* s = std::get_if<std::string>(&it->second)) {
            return *s;
        }
    }
    return defaultValue;
}

std::int32_t PreferenceStore::GetInt(const std::string& key, std::int32_t defaultValue) const {
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (auto* i = std::get_if<std::int32_t>(&it->second)) {
            return *i;
        }
    }
    return defaultValue;
}

float PreferenceStore::GetFloat(const std::string& key, float defaultValue) const {
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (auto* f = std::get_if<float>(&it->second)) {
            return *f;
        }
    }
    return defaultValue;
}

void PreferenceStore::DeleteKey(const std::string& key) {
    if (values_.erase(key)) {
        dirty_ = true;
    }
}

void PreferenceStore::DeleteAll() {
    // Tested before the clear, since afterwards the map is empty in either case.
    if (!values_.empty()) {
        dirty_ = true;
    }
    values_.clear();
}

namespace {
// Null when no player runs, so each caller tests the result before using it.
PreferenceStore* Store() {
    Player* p = Player::Current();
    return p ? &p->Preferences() : nullptr;
}
} // namespace

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
    if (auto* s = Store()) s->SetString(key, value);
}
void PlayerPrefs::SetInt(const std::string& key, std::int32_t value) {
    if (auto* s = Store()) s->SetInt(key, value);
}
void PlayerPrefs::SetFloat(const std::string& key, float value) {
    if (auto* s = Store()) s->SetFloat(key, value);
}
std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    auto* s = Store();
    return s ? s->GetString(key, defaultValue) : defaultValue;
}
std::int32_t PlayerPrefs::GetInt(const std::string& key, std::int32_t defaultValue) {
    auto* s = Store();
    return s ? s->GetInt(key, defaultValue) : defaultValue;
}
float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
    auto* s = Store();
    return s ? s->GetFloat(key, defaultValue) : defaultValue;
}
// True for a value of any type, so GetInt can still give its default for a key that exists.
bool PlayerPrefs::HasKey(const std::string& key) {
    auto* s = Store();
    return s && s->HasKey(key);
}
void PlayerPrefs::DeleteKey(const std::string& key) {
    if (auto* s = Store()) s->DeleteKey(key);
}
void PlayerPrefs::DeleteAll() {
    if (auto* s = Store()) s->DeleteAll();
}
bool PlayerPrefs::Save() {
    auto* s = Store();
    // False also when no player runs, not only when the write failed.
    return s && s->Save();
}

} // namespace Engine
