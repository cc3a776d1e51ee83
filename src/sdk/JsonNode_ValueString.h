// A text node.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/sdk/IJsonNode.h"

namespace Fenwix {

// Holds one text, which the base class's SetValue overloads replace through DoSetText; operations
// not overridden here, such as list or number reads, fall through to the base and raise
// NotImplementedException.
class FENWIX_API JsonNode_ValueString final : public IJsonNode {
public:
    static JsonPtr<JsonNode_ValueString> New() { return Create<JsonNode_ValueString>(); }
    static JsonPtr<JsonNode_ValueString> New(std::string text) { return Create<JsonNode_ValueString>(std::move(text)); }

    void Scan(ScanObj& scan) override;

    // A reference to the public member itself, so a later SetValue or direct write shows through
    // it.
    const std::string& AsString() const override { return value; }
    // The bare text, without quotes.
    std::string ToString() const override { return value; }

    operator const std::string&() const { return value; }

    std::string value;

protected:
    void DoSetText(std::string_view text) override { value.assign(text); }

private:
    friend class IJsonNode;
    friend class JsonParser;
    JsonNode_ValueString() : IJsonNode(jsontype::Value_String) {}
    explicit JsonNode_ValueString(std::string text)
        : IJsonNode(jsontype::Value_String), value(std::move(text)) {}
};

} // namespace Fenwix
