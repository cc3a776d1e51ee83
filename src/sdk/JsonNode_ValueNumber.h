// A number node; it also stands for true, false and null.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/sdk/IJsonNode.h"

namespace Fenwix {

class FENWIX_API JsonNode_ValueNumber final : public IJsonNode {
public:
    // 0 with neither flag.
    static JsonPtr<JsonNode_ValueNumber> New() { return Create<JsonNode_ValueNumber>(); }
    // The number, flags clear.
    static JsonPtr<JsonNode_ValueNumber> New(double number) { return Create<JsonNode_ValueNumber>(number); }
    // 1 or 0 with isBool set.
    static JsonPtr<JsonNode_ValueNumber> New(bool boolean) { return Create<JsonNode_ValueNumber>(boolean); }
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    static JsonPtr<JsonNode_ValueNumber> New(I number) { return New(static_cast<double>(number)); }
    // 0 with isNull set.
    static JsonPtr<JsonNode_ValueNumber> NewNull();

    void Scan(ScanObj& scan) override;

    double AsDouble() const override;
    int AsInt() const override;
    bool AsBool() const override;
    bool IsNull() const override { return isNull; }
    std::string ToString() const override;

    // Conversions read `value` whatever the flags say.
    operator double() const { return value; }
    operator float() const { return static_cast<float>(value); }
    // Truncated toward zero; beyond the range, its nearest end (NaN gives 0).
    operator int32_t() const;
    operator uint32_t() const;
    // True when the value truncated to an integer is not 0.
    operator bool() const;

    double value = 0;
    bool isBool = false;
    bool isNull = false;

protected:
    void DoSetNumber(double number) override;
    void DoSetBool(bool boolean) override;

private:
    friend class IJsonNode;
    friend class JsonParser;
    JsonNode_ValueNumber() : IJsonNode(jsontype::Value_Number) {}
    explicit JsonNode_ValueNumber(double number) : IJsonNode(jsontype::Value_Number), value(number) {}
    explicit JsonNode_ValueNumber(bool boolean)
        : IJsonNode(jsontype::Value_Number), value(boolean ? 1 : 0), isBool(true) {}
};

} // namespace Fenwix
