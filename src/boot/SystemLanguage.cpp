/*
 * Converts between language numbers and names through one table, where a name's position is its
 * enum value. The device's language takes the same name lookup as scene data, so a device name
 * outside the table becomes Unknown.
 */
#include "fenwix/boot/SystemLanguage.h"

#include "fenwix/engine/Player.h"

#include <array>

namespace Fenwix {

namespace {

// Must stay in enum order: index 6 is "Chinese", 40 "ChineseSimplified". A name out of place would
// shift both conversions.
constexpr std::array<std::string_view, 43> kNames = {
    "Afrikaans", "Arabic", "Basque", "Belarusian", "Bulgarian", "Catalan", "Chinese", "Czech", "Danish", "Dutch",
    "English", "Estonian", "Faroese", "Finnish", "French", "German", "Greek", "Hebrew", "Hungarian", "Icelandic",
    "Indonesian", "Italian", "Japanese", "Korean", "Latvian", "Lithuanian", "Norwegian", "Polish", "Portuguese", "Romanian",
    "Russian", "SerboCroatian", "Slovak", "Slovenian", "Spanish", "Swedish", "Thai", "Turkish", "Ukrainian", "Vietnamese",
    "ChineseSimplified", "ChineseTraditional", "Unknown",
};

} // namespace

std::string SystemLanguageName(SystemLanguage language) {
    // Signed, so -1 is caught below like 43 is.
    const auto index = static_cast<int>(language);
    if (index < 0 || index >= static_cast<int>(kNames.size())) return "Unknown";
    return std::string(kNames[static_cast<size_t>(index)]);
}

SystemLanguage ParseSystemLanguage(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<SystemLanguage>(i);
    }
    return SystemLanguage::Unknown;
}

SystemLanguage DeviceSystemLanguage() { return ParseSystemLanguage(Engine::Application::SystemLanguage()); }

} // namespace Fenwix
