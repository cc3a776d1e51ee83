#include "fenwix/locale/Localization.h"

#include "fenwix/core/Log.h"
#include "fenwix/package/PackageLoader.h"

#include <nlohmann/json.hpp>

namespace Fenwix::Locale {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// A locale file is one JSON object of texts. Numbers and booleans are taken as their JSON text
// and null as a missing key, so one odd value does not cost the whole language; nested objects
// or arrays mean the file is not a locale table.
Table ParseTable(const std::string& text, const std::string& path) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw FormatException("locale file " + path + " is not valid JSON: " + e.what());
    }
    if (!json.is_object()) {
        throw FormatException("locale file " + path + " is not a JSON object");
    }
    Table table;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const auto& value = it.value();
        if (value.is_string()) {
            table[it.key()] = value.get<std::string>();
        } else if (value.is_number() || value.is_boolean()) {
            table[it.key()] = value.dump();
        } else if (!value.is_null()) {
            throw FormatException("locale file " + path + ": the value of \"" + it.key() + "\" is not a text");
        }
    }
    return table;
}

} // namespace

void Localization::SetLocaleCode(std::optional<std::string> code) {
    if (code == localeCode_) {
        return;
    }
    LoadLocaleFile(code);
}

std::string Localization::LocaleFile(const std::optional<std::string>& localeCode) {
    return "Locales/" + localeCode.value_or(std::string()) + ".json";
}

void Localization::Reload() { LoadLocaleFile(localeCode_); }

bool Localization::TryGet(std::string_view key, std::optional<std::string>& value) {
    value.reset();
    if (!localeDict_) {
        return false;
    }
    auto it = localeDict_->find(key);
    if (it == localeDict_->end()) {
        return false;
    }
    value = it->second;
    return true;
}

std::optional<std::string> Localization::Get(std::string_view key) {
    std::optional<std::string> value;
    TryGet(key, value);
    return value;
}

void Localization::SetTableSource(TableSource source) { source_ = std::move(source); }

void Localization::ResetForTests() {
    localeCode_.reset();
    localeDict_.reset();
    source_ = nullptr;
}

bool Localization::LoadLocaleFile(const std::optional<std::string>& localeCode) {
    std::string path = LocaleFile(localeCode);
    std::optional<std::string> text = source_ ? source_(path) : Package::PackageLoader::ReadAllText(path);
    if (!text) {
        Log::Error("Load locale file " + path + " failed");
        return false;
    }
    Table table = ParseTable(*text, path);
    // Copy the code first: it may be a reference to localeCode_ itself.
    std::optional<std::string> code = localeCode;
    localeDict_ = std::move(table);
    localeCode_ = std::move(code);
    OnLocalize.Raise();
    return true;
}

} // namespace Fenwix::Locale
