#include "fenwix/locale/LocaleCode.h"

#include <array>
#include <string_view>

namespace Fenwix::Locale {

namespace {

// Indexed by the engine's system-language value; the codes are file names, capitals and all.
constexpr std::array<std::string_view, 42> kCodes = {
    "af", "ar", "eu", "be", "bg", "ca", "zh-CN", "cs", "da", "nl",
    "en", "et", "fo", "fi", "fr", "de", "el", "he", "hu", "is",
    "id", "it", "ja", "ko", "lv", "lt", "no", "pl", "pt", "ro",
    "ru", "hr", "sk", "sl", "es", "sv", "th", "tr", "uk", "vi",
    "zh-hans", "zh-hant",
};

} // namespace

std::string LocaleCode::GetCode(int language) {
    if (language < 0 || language >= static_cast<int>(kCodes.size())) {
        return {};
    }
    return std::string(kCodes[static_cast<size_t>(language)]);
}

} // namespace Fenwix::Locale
