#include "fenwix/base/Url.h"

namespace Base {

std::string MaskUrlCredentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", from)) {
        const size_t start = scheme + 3;
        // The authority ends where the path, query or fragment starts, or where the text moves on.
        size_t end = start;
        while (end < text.size() && std::string_view("/?#\\ \t\r\n\"'<>").find(text[end]) == std::string_view::npos) {
            ++end;
        }
        const size_t at = text.substr(start, end - start).rfind('@');
        out.append(text.substr(from, start - from));
        if (at != std::string_view::npos) {
            const std::string_view user = text.substr(start, at);
            const size_t colon = user.find(':');
            out.append(colon == std::string_view::npos ? "***" : std::string(user.substr(0, colon)) + ":***");
            out.append(text.substr(start + at, end - start - at));
        } else {
            out.append(text.substr(start, end - start));
        }
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

} // namespace Base
