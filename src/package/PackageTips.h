// Where extraction and update get their tip texts. The locale tables live in a layer above the
// package system, so that layer (or whoever starts the game) installs the lookup:
//
//   PackageTips::SetLookup([](std::string_view key) { return Fenwix::Locale::Localization::Get(key); });
//
// Without one every key is "not found": the tips then have no text, and the ones with
// arguments fall back to an English text that keeps them.
#pragma once

#include "fenwix/Export.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Fenwix::Package {

class FENWIX_API PackageTips {
public:
    using Lookup = std::function<std::optional<std::string>(std::string_view key)>;

    // Replaces the lookup; an empty function removes it. Main thread.
    static void SetLookup(Lookup lookup);
    // The text for `key`, or none. A lookup that throws is logged and counts as not found.
    static std::optional<std::string> TryGet(std::string_view key);
};

} // namespace Fenwix::Package
