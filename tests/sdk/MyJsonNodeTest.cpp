// Reading and changing a tree: the operations per kind, their errors, and path lookups.
#include "fenwix/sdk/MyJson.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>

using namespace Fenwix;

namespace {

// The odd keys serve the path lookups: "a.b" and "x]y" contain path punctuation, "" is a valid
// key, and "0" looks like an array index. Changing a member here alters the expected texts and
// counts in several tests below.
const char kFixture[] = R"({"data":{"list":[{"name":"a"},{"name":"b"},{"name":"c"}],"a.b":1,"x]y":2,"":3},
 "n":5,"t":"text","arr":[[10,11],[12]],"0":"zero"})";

} // namespace

// Runs each operation against one node of each kind. The operation's name, looked up in the kind's
// set, decides whether it must be supported or must raise NotImplementedException.
TEST(MyJsonNode, OperationsOutsideTheirKindAreNotImplemented) {
    using Op = std::function<void(IJsonNode&)>;
    // Overloads that behave alike share one name, so a single entry in a kind's set covers them:
    // "AddArrayValue" stands for four rows. SetValue needs three distinct names because number and
    // string nodes accept different argument types.
    struct Named {
        const char* name;
        Op op;
    } ops[] = {
        {"AsDouble", [](IJsonNode& n) { n.AsDouble(); }},
        {"AsInt", [](IJsonNode& n) { n.AsInt(); }},
        {"AsBool", [](IJsonNode& n) { n.AsBool(); }},
        {"IsNull", [](IJsonNode& n) { n.IsNull(); }},
        {"SetValue(number)", [](IJsonNode& n) { n.SetValue(1.5); }},
        {"SetValue(boolean)", [](IJsonNode& n) { n.SetValue(true); }},
        {"AsString", [](IJsonNode& n) { n.AsString(); }},
        {"SetValue(text)", [](IJsonNode& n) { n.SetValue("t"); }},
        {"AsList", [](IJsonNode& n) { n.AsList(); }},
        {"GetListCount", [](IJsonNode& n) { n.GetListCount(); }},
        {"GetArrayItem", [](IJsonNode& n) { n.GetArrayItem(0); }},
        {"AddArrayValue", [](IJsonNode& n) { n.AddArrayValue(JsonNode_ValueNumber::New()); }},
        {"AddArrayValue", [](IJsonNode& n) { n.AddArrayValue(2); }},
        {"AddArrayValue", [](IJsonNode& n) { n.AddArrayValue(false); }},
        {"AddArrayValue", [](IJsonNode& n) { n.AddArrayValue("x"); }},
        {"SetArrayValue", [](IJsonNode& n) { n.SetArrayValue(0, JsonNode_ValueNumber::New()); }},
        {"SetArrayValue", [](IJsonNode& n) { n.SetArrayValue(0, 2); }},
        {"SetArrayValue", [](IJsonNode& n) { n.SetArrayValue(0, false); }},
        {"SetArrayValue", [](IJsonNode& n) { n.SetArrayValue(0, "x"); }},
        {"asDict", [](IJsonNode& n) { n.asDict(); }},
        {"HaveDictItem", [](IJsonNode& n) { n.HaveDictItem("k"); }},
        {"GetDictItem", [](IJsonNode& n) { n.GetDictItem("k"); }},
        {"SetDictValue", [](IJsonNode& n) { n.SetDictValue("k", JsonNode_ValueNumber::New()); }},
        {"SetDictValue", [](IJsonNode& n) { n.SetDictValue("k", 2); }},
        {"SetDictValue", [](IJsonNode& n) { n.SetDictValue("k", false); }},
        {"SetDictValue", [](IJsonNode& n) { n.SetDictValue("k", "x"); }},
    };
    // A node is reused for the whole row of operations, so changes made by one are seen by the
    // next. The array and the object start with an element 0 and a member "k" because the reads at
    // that index and key come before the writes.
    struct Kind {
        JsonNodePtr node;
        std::set<std::string> defined;
    } kinds[] = {
        {JsonNode_ValueNumber::New(1.0),
         {"AsDouble", "AsInt", "AsBool", "IsNull", "SetValue(number)", "SetValue(boolean)"}},
        {JsonNode_ValueString::New("s"), {"AsString", "SetValue(text)"}},
        {MyJson::Parse("[0]"), {"AsList", "GetListCount", "GetArrayItem", "AddArrayValue", "SetArrayValue"}},
        {MyJson::Parse("{\"k\":0}"), {"asDict", "HaveDictItem", "GetDictItem", "SetDictValue"}},
    };
    for (auto& kind : kinds) {
        for (const auto& op : ops) {
            SCOPED_TRACE(std::string(ToString(kind.node->type())) + " " + op.name);
            if (kind.defined.count(op.name)) {
                // Defined: may fail for its own reasons (AsBool on a plain number), never this way.
                try {
                    // Handlers are tried from top to bottom, so the one for
                    // NotImplementedException has to stay ahead of the wider one for Exception,
                    // which accepts the other refusals silently.
                    op.op(*kind.node);
                } catch (const NotImplementedException&) {
                    ADD_FAILURE() << "not implemented";
                } catch (const Exception&) {
                }
            } else {
                EXPECT_THROW(op.op(*kind.node), NotImplementedException);
            }
        }
    }
}

// Booleans and nulls are number nodes with a flag set, so these reads are defined for the kind and
// fail on the flag instead: InvalidOperationException, not NotImplementedException.
TEST(MyJsonNode, ValueOfTheWrongKindIsRefused) {
    auto root = MyJson::Parse("{\"b\":true,\"z\":null,\"n\":2.5}");
    struct Case {
        const char* key;
        std::function<void(const IJsonNode&)> read;
    } cases[] = {
        {"b", [](const IJsonNode& n) { n.AsDouble(); }},
        {"b", [](const IJsonNode& n) { n.AsInt(); }},
        {"z", [](const IJsonNode& n) { n.AsDouble(); }},
        {"z", [](const IJsonNode& n) { n.AsInt(); }},
        {"z", [](const IJsonNode& n) { n.AsBool(); }},
        {"n", [](const IJsonNode& n) { n.AsBool(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        try {
            c.read(*root->GetDictItem(c.key));
            ADD_FAILURE() << "read";
        } catch (const InvalidOperationException& e) {
            // The message is compared byte for byte, including its non-ASCII part, so this file's
            // encoding must match that of the code which raises it.
            EXPECT_STREQ(e.what(), "Value type 不同");
        }
    }
    EXPECT_TRUE(root->GetDictItem("b")->AsBool());
    EXPECT_TRUE(root->GetDictItem("z")->IsNull());
    // IsNull answers on a plain number too, where AsBool raises; it can be asked first without
    // catching anything.
    EXPECT_FALSE(root->GetDictItem("n")->IsNull());
}

// Values beyond the target type stop at its nearest limit, and NaN becomes 0. So 4e9 gives INT_MAX
// as int but fits unsigned, while -2.9 gives -2 as int and 0 as unsigned. In these rows the
// boolean is true exactly when the int is not 0, which makes 0.9 false.
TEST(MyJsonNode, NumbersConvertTruncatingTowardZero) {
    struct Case {
        double value;
        int asInt;
        uint32_t asUnsigned;
        bool asBool;
    } cases[] = {
        {2.9, 2, 2, true},
        {-2.9, -2, 0, true},
        {0.9, 0, 0, false},
        {-0.5, 0, 0, false},
        {1e20, INT_MAX, UINT32_MAX, true},
        {-1e20, INT_MIN, 0, true},
        {4e9, INT_MAX, 4000000000u, true},
        {std::nan(""), 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto node = JsonNode_ValueNumber::New(c.value);
        EXPECT_EQ(node->AsInt(), c.asInt);
        EXPECT_EQ(static_cast<int32_t>(*node), c.asInt);
        EXPECT_EQ(static_cast<uint32_t>(*node), c.asUnsigned);
        // The cast differs from AsBool(), which refuses a plain number; here it answers from the
        // numeric value.
        EXPECT_EQ(static_cast<bool>(*node), c.asBool);
    }
    auto number = JsonNode_ValueNumber::New(1.5);
    double d = *number;
    float f = *number;
    EXPECT_EQ(d, 1.5);
    // 1.5 has an exact form in both float and double, so plain equality holds after the narrowing.
    EXPECT_EQ(f, 1.5f);
    auto node = JsonNode_ValueString::New("abc");
    const std::string& text = *node;
    EXPECT_EQ(text, "abc");
}

TEST(MyJsonNode, SetValueChangesFlags) {
    auto node = JsonNode_ValueNumber::NewNull();
    // Storing a boolean on a null must clear isNull as well as set isBool, or the node would claim
    // to be both. The boolean itself is kept in value as 1 or 0.
    node->SetValue(true);
    EXPECT_TRUE(node->isBool);
    EXPECT_FALSE(node->isNull);
    EXPECT_EQ(node->value, 1);
    node->SetValue(false);
    EXPECT_EQ(node->value, 0);
    EXPECT_FALSE(node->AsBool());
    // Storing a number clears the boolean flag again; if it stayed set, AsDouble would refuse the
    // value, as it does for a boolean read from text.
    node->SetValue(-7.25);
    EXPECT_FALSE(node->isBool);
    EXPECT_FALSE(node->isNull);
    EXPECT_EQ(node->AsDouble(), -7.25);
    node->SetValue(3);  // an integer is a number, not a boolean
    EXPECT_EQ(node->ToString(), "3");

    auto text = JsonNode_ValueString::New();
    text->SetValue("new");
    EXPECT_EQ(text->AsString(), "new");
    text->SetValue(std::string("other"));
    // ToString on a text node gives the bare characters. Inside a container the same node is
    // written with quotes, as is the output of ConvertToString in PathLookups.
    EXPECT_EQ(text->ToString(), "other");
}

TEST(MyJsonNode, ArraysAndObjectsChangeInPlace) {
    auto root = MyJson::Parse(kFixture);
    // This handle refers to the node inside the tree, not to a copy: the changes made through it
    // are checked below by walking from the root again.
    auto data = root->GetDictItem("data");
    data->SetDictValue("a.b", "replaced");  // keeps its place
    data->SetDictValue("new", 1);           // goes last
    // Element 1 is replaced, so {"name":"b"} becomes null and its neighbours stay put; the append
    // after it brings the count from 3 to 4.
    data->GetDictItem("list")->SetArrayValue(1, JsonNode_ValueNumber::NewNull());
    data->GetDictItem("list")->AddArrayValue("tail");
    EXPECT_EQ(root->GetDictItem("data")->ToString(),
              "{\"list\":[{\"name\":\"a\"},null,{\"name\":\"c\"},\"tail\"],\"a.b\":\"replaced\",\"x]y\":2,\"\":3,"
              "\"new\":1}");
    EXPECT_TRUE(data->HaveDictItem(""));
    EXPECT_FALSE(data->HaveDictItem("missing"));
    EXPECT_EQ(data->GetDictItem("list")->GetListCount(), 4);

    // Value forms make the node kind their argument names, whatever its C++ type.
    auto list = JsonNode_Array::New();
    // In C++ a string literal converts to bool more readily than to std::string, so without an
    // overload of its own this call could store true. The expected "text" in the output guards
    // against that.
    list->AddArrayValue("text");
    list->AddArrayValue(std::string("string"));
    list->AddArrayValue(7);
    list->AddArrayValue(7u);
    list->AddArrayValue(2.5f);
    list->AddArrayValue(true);
    list->AddArrayValue(JsonNode_Object::New());
    EXPECT_EQ(list->ToString(), "[\"text\",\"string\",7,7,2.5,true,{}]");
}

TEST(MyJsonNode, MissingMembersAndIndexesRaise) {
    auto root = MyJson::Parse(kFixture);
    auto list = root->Get("data.list");
    // GetDictItem raises for a missing key, whereas a path lookup with Get answers an empty
    // handle; callers choose between them by whether absence is an error.
    EXPECT_THROW(root->GetDictItem("missing"), KeyNotFoundException);
    // With three elements the valid indexes are 0 to 2, so these are the values just below and
    // just above the range, and the largest int.
    for (int index : {-1, 3, INT_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(list->GetArrayItem(index), ArgumentOutOfRangeException);
        EXPECT_THROW(list->SetArrayValue(index, 1), ArgumentOutOfRangeException);
    }
    // A refused SetArrayValue must not append either: storing at index 3 leaves the count at 3.
    EXPECT_EQ(list->GetListCount(), 3);
}

// A node stored below itself would make writing the tree recurse without end, so a store has to
// look at what the new node contains, at any depth, before it changes anything.
TEST(MyJsonNode, TheTreeStaysATree) {
    auto outer = JsonNode_Array::New();
    auto inner = JsonNode_Object::New();
    outer->AddArrayValue(inner);
    auto deeper = JsonNode_Array::New();
    inner->SetDictValue("d", deeper);
    // The chain is outer, inner, deeper, and the first four cases each try to close it into a
    // loop. The null text case casts nullptr so that the const char* overload is the one called.
    struct Case {
        const char* what;
        std::function<void()> store;
    } cycles[] = {
        {"itself", [&] { outer->AddArrayValue(outer); }},
        {"its parent", [&] { inner->SetDictValue("up", outer); }},
        {"its grandparent", [&] { deeper->AddArrayValue(outer); }},
        {"replacing with an ancestor", [&] { outer->SetArrayValue(0, outer); }},
        {"null node", [&] { outer->AddArrayValue(JsonNodePtr()); }},
        {"null member", [&] { inner->SetDictValue("x", JsonNodePtr()); }},
        {"null text", [&] { inner->SetDictValue("x", static_cast<const char*>(nullptr)); }},
    };
    for (const auto& c : cycles) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.store(), ArgumentException);
    }
    // The refused stores left nothing behind: there is no half-added element, and the member "x"
    // was not created.
    EXPECT_EQ(outer->ToString(), "[{\"d\":[]}]");
    // Sharing a node in two places is fine; it is written twice.
    auto shared = JsonNode_ValueString::New("s");
    outer->AddArrayValue(shared);
    deeper->AddArrayValue(shared);
    EXPECT_EQ(outer->ToString(), "[{\"d\":[\"s\"]},\"s\"]");
}

TEST(MyJsonNode, PathLookups) {
    auto root = MyJson::Parse(kFixture);
    // A dot or a bracket leads one level down, and quotes protect a key that contains either.
    // "data.list[2].name" goes through data, list and the third element to "c". Unquoted,
    // "data[x]y]" ends its key at the first "]", looks for "x" and finds none. Absent members,
    // indexes out of range, an unclosed bracket and steps below a number or text give an empty
    // handle.
    struct Case {
        const char* path;
        const char* found;  // compact text of the node found, null for none
    } cases[] = {
        {"data.list[2].name", "\"c\""},
        {"data.list[0]", "{\"name\":\"a\"}"},
        {"data.list[ 1 ].name", "\"b\""},
        {"data.list[+1].name", "\"b\""},
        {"\"data\".list[1].name", "\"b\""},
        {"[\"data\"][\"list\"][0].name", "\"a\""},
        {"[data].n", nullptr},
        {"n", "5"},
        {"..  n", "5"},
        {"data[\"a.b\"]", "1"},
        {"data.\"a.b\"", "1"},
        {"data[\"x]y\"]", "2"},
        {"data[x]y]", nullptr},
        {"data.", "3"},  // the empty key
        {"arr[1][0]", "12"},
        {"arr[0][1]", "11"},
        {"arr.anything[0][1]", "11"},  // an array skips up to its "["
        {"[0]", "\"zero\""},          // an object reads [0] as the key 0
        {"data.list[3].name", nullptr},
        {"data.list[-1]", nullptr},
        {"data.list", "[{\"name\":\"a\"},{\"name\":\"b\"},{\"name\":\"c\"}]"},
        {"data.list.name", nullptr},
        {"data.list[1", nullptr},
        {"n.x", nullptr},
        {"t[0]", nullptr},
        {"missing.x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        JsonNodePtr node = root->Get(c.path);
        if (!c.found) {
            EXPECT_FALSE(node);
            continue;
        }
        // The node is dereferenced next, so an empty handle has to end the test here.
        ASSERT_TRUE(node);
        std::string out;
        // ConvertToString quotes texts, which lets the table tell the text "zero" from a number or
        // a word; ToString would drop the quotes.
        node->ConvertToString(out);
        EXPECT_EQ(out, c.found);
    }
    // The empty path answers the node itself, whatever its kind.
    EXPECT_EQ(root->Get(""), root);
    auto text = root->GetDictItem("t");
    EXPECT_EQ(text->Get(""), text);
    EXPECT_FALSE(text->Get("x"));
    // What the lookup answers is the tree's own node.
    root->Get("data.list[2]")->SetDictValue("name", "changed");
    EXPECT_EQ(root->Get("data.list[2].name")->AsString(), "changed");

    // An index that is no integer is an error in the path, unlike -1 or 3, which are well formed
    // and merely find nothing. A leading "+" is allowed once, with digits after it. 99999999999
    // has the right form but exceeds an int, hence the different exception.
    EXPECT_THROW(root->Get("data.list[x]"), FormatException);
    EXPECT_THROW(root->Get("data.list[]"), FormatException);
    EXPECT_THROW(root->Get("data.list[1.5]"), FormatException);
    EXPECT_THROW(root->Get("data.list[+-1]"), FormatException);
    EXPECT_THROW(root->Get("data.list[+]"), FormatException);
    EXPECT_THROW(root->Get("data.list[99999999999]"), OverflowException);
}

TEST(MyJsonNode, HandlesOutliveTheExpressionThatParsed) {
    // The root dies at the end of the statement; the member's handle keeps the member.
    JsonNodePtr data = MyJson::Parse(kFixture)->GetDictItem("data");
    EXPECT_EQ(data->Get("list[1].name")->AsString(), "b");
    JsonNodePtr copy = data;
    data.reset();
    // The four members are "list", "a.b", "x]y" and the empty key; they remain readable through
    // the second handle after the first was reset.
    EXPECT_EQ(copy->asDict().size(), 4u);
}

TEST(MyJsonNode, TreesMayBeMadeOnOneThreadAndFreedOnAnother) {
    // Node memory is recycled per thread; a tree crossing threads (an SDK answer parsed on a
    // Java thread, read on the main loop) must still be freed cleanly on either side.
    std::string text = "[";
    // Each of the 2000 records ends with a comma, and the closing {} makes the count 2001.
    for (int i = 0; i < 2000; ++i) text += "{\"id\":" + std::to_string(i) + ",\"name\":\"n\"},";
    text += "{}]";
    JsonNodePtr made;
    // The join comes before any use of made, so the write on the helper thread is complete and
    // visible when this thread reads the handle.
    std::thread([&] { made = MyJson::Parse(text); }).join();
    EXPECT_EQ(made->GetListCount(), 2001);
    made.reset();

    JsonNodePtr here = MyJson::Parse(text);
    // Moving the handle into the closure puts the release on the helper thread; mutable is needed
    // because reset changes the captured handle.
    std::thread([moved = std::move(here)]() mutable { moved.reset(); }).join();
    // Parsing again after the cross-thread releases makes this thread allocate once more. Index
    // 1999 is the last record with an id, as 2000 is the empty object.
    for (int round = 0; round < 3; ++round) EXPECT_EQ(MyJson::Parse(text)->Get("[1999].id")->AsInt(), 1999);
}
