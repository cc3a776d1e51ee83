// An array node: a list of nodes, in order.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/sdk/IJsonNode.h"

namespace Fenwix {

// Elements are counted handles in one vector, so a node fetched from the array is the node the
// array holds; the base class's public Add and Set overloads build or take a node, then pass it to
// the protected overrides here.
class FENWIX_API JsonNode_Array final : public IJsonNode {
public:
    static JsonPtr<JsonNode_Array> New() { return Create<JsonNode_Array>(); }
    ~JsonNode_Array() override;

    void Scan(ScanObj& scan) override;

    JsonNodePtr GetArrayItem(int index) const override;
    const std::vector<JsonNodePtr>& AsList() const override { return items_; }
    // Narrowed to int, the type that GetArrayItem takes as its index.
    int GetListCount() const override { return static_cast<int>(items_.size()); }
    std::string ToString() const override;

protected:
    void DoAddArrayValue(JsonNodePtr node) override;
    void DoSetArrayValue(int index, JsonNodePtr node) override;
    void TakeChildren(std::vector<JsonNodePtr>& out) override;

private:
    friend class IJsonNode;
    friend class JsonParser;
    JsonNode_Array() : IJsonNode(jsontype::Array) {}

    std::vector<JsonNodePtr> items_;
};

} // namespace Fenwix
