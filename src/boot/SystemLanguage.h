// The engine's system-language values, as the device reports its language (Application::
// SystemLanguage gives the name) and as scene data names languages. The numbers are the ones
// LocaleCode::GetCode takes.
#pragma once

#include "fenwix/Export.h"

#include <string>
#include <string_view>

namespace Fenwix {

enum class SystemLanguage : int {
    Afrikaans = 0, Arabic, Basque, Belarusian, Bulgarian, Catalan, Chinese, Czech, Danish, Dutch,
    English = 10, Estonian, Faroese, Finnish, French, German, Greek, Hebrew, Hungarian, Icelandic,
    Indonesian = 20, Italian, Japanese, Korean, Latvian, Lithuanian, Norwegian, Polish, Portuguese, Romanian,
    Russian = 30, SerboCroatian, Slovak, Slovenian, Spanish, Swedish, Thai, Turkish, Ukrainian, Vietnamese,
    ChineseSimplified = 40, ChineseTraditional = 41, Unknown = 42,
};

// The enumerator's name ("English"); "Unknown" for a value outside the enumeration.
FENWIX_API std::string SystemLanguageName(SystemLanguage language);
// The value of a name as SystemLanguageName writes it (exact); Unknown for any other text.
FENWIX_API SystemLanguage ParseSystemLanguage(std::string_view name);
// The running device's language (Engine::Application::SystemLanguage, read by name).
FENWIX_API SystemLanguage DeviceSystemLanguage();

} // namespace Fenwix
