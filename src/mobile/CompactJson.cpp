/*
 * Builds JSON text by appending to one string, with Quote escaping the keys and values before
 * Array and Object join them with commas.
 */
#include "fenwix/mobile/CompactJson.h"

#include "fenwix/base/JsonString.h"

namespace Fenwix {

std::string CompactJson::Quote(std::string_view text) {
    std::string out;
    // The two extra bytes are for the quotes; text with escapes grows past this.
    out.reserve(text.size() + 2);
    Base::AppendJsonString(out, text, Base::JsonEscapes::AllButPrintableAscii);
    return out;
}

std::string CompactJson::Array(const std::optional<std::vector<std::string>>& items) {
    // An empty vector is not a missing one: it gives [] here.
    if (!items) return "null";
    std::string out = "[";
    for (size_t i = 0; i < items->size(); ++i) {
        if (i) out += ',';
        out += Quote((*items)[i]);
    }
    return out + "]";
}

std::string CompactJson::Object(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i) out += ',';
        out += Quote(members[i].first);
        out += ':';
        out += Quote(members[i].second);
    }
    return out + "}";
}

} // namespace Fenwix
