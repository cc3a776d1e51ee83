// Text decoding of a response body; the decoders themselves are the base layer's.
#include "fenwix/engine/WebRequest.h"

#include "fenwix/base/TextDecoding.h"

namespace Engine {

std::string WebRequest::Text() const {
    auto type = GetResponseHeader("Content-Type");
    return DecodeText(type ? *type : std::string(), body_);
}

std::string DecodeText(std::string_view contentType, std::string_view body) {
    return Base::DecodeCharset(Base::CharsetOf(contentType), body);
}

} // namespace Engine
