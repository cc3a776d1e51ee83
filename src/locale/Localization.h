// The texts of one language: a table from keys to texts, read from "Locales/<code>.json" in the
// packages. Lookups before the first successful load simply find nothing.
//
//   Localization::SetLocaleCode("en");                 // loads Locales/en.json, raises OnLocalize
//   auto title = Localization::Get("CheckPackageUpdate"); // none when the key is missing
//   auto tip = Localization::Get("DownloadFileFail", url, error); // "{0}", "{1}" filled in
//
// Main thread only for loads and lookups; OnLocalize may be subscribed from any thread.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/Errors.h"
#include "fenwix/core/Event.h"
#include "fenwix/core/Format.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Fenwix::Locale {

class FENWIX_API Localization {
public:
    // Where locale files come from: the bytes of a logical path, or none when no package holds
    // it. The default reads through the package loader (as UTF-8 text).
    using TableSource = std::function<std::optional<std::string>(std::string_view logicalPath)>;

    Localization() = delete;

    // Raised after every successful load, handlers in subscription order.
    static inline Event<> OnLocalize;

    // True once a table has been loaded; it stays true.
    static bool Ready() { return localeDict_.has_value(); }

    // The code of the loaded table; none before the first successful load.
    static const std::optional<std::string>& LocaleCode() { return localeCode_; }

    // Loads the file of `code` unless it is the code already loaded (exact comparison; none
    // equals none). A missing file is logged and changes nothing; a malformed one throws
    // FormatException and changes nothing.
    static void SetLocaleCode(std::optional<std::string> code);

    // "Locales/" + code + ".json"; none counts as empty.
    static std::string LocaleFile(const std::optional<std::string>& localeCode);

    // Loads the current code's file again (and raises OnLocalize again on success).
    static void Reload();

    // The text of `key` in `value` and true; false and none when the key is missing or no
    // table is loaded. Keys match exactly.
    static bool TryGet(std::string_view key, std::optional<std::string>& value);

    // The text of `key`, or none.
    static std::optional<std::string> Get(std::string_view key);

    // The text of `key` with "{0}", "{1}", ... replaced by `args`. Throws ArgumentNullException
    // when the key is missing (there is no text to format) and FormatException when the text
    // does not fit the arguments.
    template <class First, class... Rest>
    static std::string Get(std::string_view key, const First& first, const Rest&... rest) {
        std::optional<std::string> text;
        if (!TryGet(key, text)) {
            throw ArgumentNullException("Localization: no text for key \"" + std::string(key) + "\" to format");
        }
        return Format(*text, first, rest...);
    }

    // Replaces where locale files are read from; an empty function restores the package loader.
    static void SetTableSource(TableSource source);

    // Test support: back to the state at start-up (no table, no code, the default source).
    static void ResetForTests();

private:
    static bool LoadLocaleFile(const std::optional<std::string>& localeCode);

    static inline std::optional<std::string> localeCode_;
    static inline std::optional<std::map<std::string, std::string, std::less<>>> localeDict_;
    static inline TableSource source_;
};

} // namespace Fenwix::Locale
