// The locale code (the name of a locale file) for each system language the engine reports.
#pragma once

#include "fenwix/Export.h"

#include <string>

namespace Fenwix::Locale {

class FENWIX_API LocaleCode {
public:
    LocaleCode() = delete;

    // Values of the engine's system-language enumeration that the boot sequence names.
    static constexpr int kChinese = 6;
    static constexpr int kEnglish = 10;
    static constexpr int kChineseSimplified = 40;
    static constexpr int kChineseTraditional = 41;
    static constexpr int kUnknown = 42;

    // The code for `language` (0..41), or empty text for any other value.
    static std::string GetCode(int language);
};

} // namespace Fenwix::Locale
