// MyJson: the publisher layer's lenient JSON reader and writer.
//
//   JsonNodePtr root = MyJson::Parse(answer);          // null for an empty text
//   int code = root->GetDictItem("code")->AsInt();
//   JsonNodePtr name = root->Get("data.list[2].name"); // null when absent
//   std::string body = root->ToString();               // compact JSON
//
// The reader is lenient the way the game server's answers need: true, false and null in any
// letter case, text after the first value ignored, a value cut off by the end of the text kept
// as far as it was read. A backslash in a text takes the next character literally (no \n or
// \u decoding); the writers escape only backslash and double quote.
//
// The nodes of one parse share that parse's memory, freed with the last of them: a member
// kept after its document is dropped keeps the document's memory too. To keep a small object
// or array of a large answer for long, copy it: MyJson::Parse(member->ToString()).
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/Errors.h"
#include "fenwix/sdk/IJsonNode.h"
#include "fenwix/sdk/JsonNode_Array.h"
#include "fenwix/sdk/JsonNode_Object.h"
#include "fenwix/sdk/JsonNode_ValueNumber.h"
#include "fenwix/sdk/JsonNode_ValueString.h"

namespace Fenwix {

class FENWIX_API MyJson {
public:
    MyJson() = delete;

    // Arrays and objects nested deeper than this fail the parse, so hostile input cannot
    // exhaust the stack.
    static constexpr int32_t MaxDepth = 512;

    // The first value of the text, or null for a text of blanks, tabs and line ends only.
    // Raises FormatException "parse err:" + the whole text, with the cause nested in it
    // (std::rethrow_if_nested reaches it).
    static JsonNodePtr Parse(std::string_view json);
};

} // namespace Fenwix
