// Writing: the compact, indented and PHP-array layouts, escapes and number texts.
#include "fenwix/sdk/MyJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Fenwix;

namespace {

// Compares the text written for JSON trees with exact literals, in the compact, indented and
// PHP-array layouts. Trees come from MyJson::Parse or are built with SetDictValue and
// AddArrayValue, and several cases parse the written text again to show that nothing was lost. The
// ConvertTo functions append to a string the caller owns, while ToString returns a new one. The
// two differ for a lone text node: ToString gives the bare text, ConvertToString the quoted and
// escaped form, so quoting of a lone node is checked through this helper.
std::string Compact(const IJsonNode& node) {
    std::string out;
    node.ConvertToString(out);
    return out;
}

// {"a":1,"b":[1,2]} built through the tree's own operations.
JsonNodePtr SmallTree() {
    // Each call builds a fresh tree, so a test may write it without touching another's. Entries
    // are written in the order they were set, which is why the expected texts can name "a" before
    // "b".
    auto root = JsonNode_Object::New();
    root->SetDictValue("a", 1);
    auto list = JsonNode_Array::New();
    list->AddArrayValue(1);
    list->AddArrayValue(2);
    root->SetDictValue("b", list);
    return root;
}

} // namespace

TEST(MyJsonWrite, CompactEscapesOnlyBackslashAndQuote) {
    // `written` includes the surrounding quotes. The two-character text \" becomes six characters:
    // a quote, two backslashes, a backslash with its quote, and the closing quote. Newline and tab
    // go out raw, so the output is not strict JSON for such texts.
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "\"C:\\\\dir\\\\\""},
        {"\\\"", "\"\\\\\\\"\""},
        {"line\nfeed\ttab", "\"line\nfeed\ttab\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto root = JsonNode_Object::New();
        root->SetDictValue("k", c.text);
        EXPECT_EQ(root->ToString(), std::string("{\"k\":") + c.written + "}");
        // ... and it reads back to the same text.
        EXPECT_EQ(MyJson::Parse(root->ToString())->GetDictItem("k")->AsString(), c.text);
    }
}

TEST(MyJsonWrite, CompactLayout) {
    EXPECT_EQ(MyJson::Parse("[ 1, 2, 3 ]")->ToString(), "[1,2,3]");
    EXPECT_EQ(SmallTree()->ToString(), "{\"a\":1,\"b\":[1,2]}");
    EXPECT_EQ(JsonNode_Object::New()->ToString(), "{}");
    EXPECT_EQ(JsonNode_Array::New()->ToString(), "[]");
    // Keys go out as they are.
    auto odd = JsonNode_Object::New();
    // The key is the three characters a, backslash, b. Unlike a text value, it is written with its
    // single backslash.
    odd->SetDictValue("a\\b", "x");
    EXPECT_EQ(odd->ToString(), "{\"a\\b\":\"x\"}");
    // Holds only if the reader also leaves backslashes in keys alone. Were the key unescaped as a
    // value is, it would come back as "ab" and the second text would differ.
    EXPECT_EQ(Compact(*MyJson::Parse(odd->ToString())), odd->ToString());
}

TEST(MyJsonWrite, IndentedLayout) {
    std::string out;
    // The second argument is the indent of the outermost level. Each nested level adds four
    // spaces, and a closing bracket lines up with the entries it closes, not with the line that
    // opened it.
    SmallTree()->ConvertToStringWithFormat(out, 0);
    EXPECT_EQ(out, "{\n"
                   "\"a\":1,\n"
                   "\"b\":[\n"
                   "    1,\n"
                   "    2\n"
                   "    ]\n"
                   "}");

    // With spacesub 2, the opening bracket of [1,"x"] stays unindented while its entries and
    // closing bracket get two spaces. Nested empty objects still break the line: "p" sits at 4 and
    // its closing brace at 8. Lone texts and numbers ignore the indent.
    struct Case {
        const char* input;
        int spacesub;
        const char* written;
    } cases[] = {
        {"{}", 0, "{\n}"},
        {"[]", 2, "[\n  ]"},
        {"[1,\"x\"]", 2, "[\n  1,\n  \"x\"\n  ]"},
        {"{\"o\":{\"p\":{}}}", 0, "{\n\"o\":{\n    \"p\":{\n        }\n    }\n}"},
        {"\"text\"", 4, "\"text\""},
        {"7", 4, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string written;
        MyJson::Parse(c.input)->ConvertToStringWithFormat(written, c.spacesub);
        EXPECT_EQ(written, c.written);
        // Both sides are reduced to the compact form, so only content is compared and the added
        // white space drops out.
        EXPECT_EQ(MyJson::Parse(written)->ToString(), MyJson::Parse(c.input)->ToString());
    }
}

TEST(MyJsonWrite, PhpArrayLayouts) {
    std::string flat, indented;
    SmallTree()->ConvertToStringPhp(flat);
    // PHP has one container for both kinds, so object and list both become Array(...), with =>
    // only where there is a key.
    EXPECT_EQ(flat, "Array(\"a\"=>1,\"b\"=>Array(1,2))");
    SmallTree()->ConvertToStringPhpWithFormat(indented, 0);
    EXPECT_EQ(indented, "Array(\n"
                        "\"a\"=>1,\n"
                        "\"b\"=>Array(\n"
                        "    1,\n"
                        "    2\n"
                        "    )\n"
                        ")");
    std::string texts;
    // Covers what SmallTree lacks: a quote inside a text, an empty list, and the words true and
    // null.
    MyJson::Parse("{\"q\":\"a\\\"b\",\"e\":[],\"t\":true,\"n\":null}")->ConvertToStringPhp(texts);
    EXPECT_EQ(texts, "Array(\"q\"=>\"a\\\"b\",\"e\"=>Array(),\"t\"=>true,\"n\"=>null)");
}

TEST(MyJsonWrite, NumbersInGeneralNotationReadBackExactly) {
    const double inf = std::numeric_limits<double>::infinity();
    // Plain digits are used up to 15 whole digits, so 123456789012345 stays plain and 1e15 turns
    // into 1E+15. At the small end 0.0001 is plain and 0.00001 becomes 1E-05, with at least two
    // exponent digits. The literal 9007199254740993 has no double of its own and rounds to the
    // even neighbour, hence the written digits ending in 2.
    struct Case {
        double value;
        const char* written;
    } cases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {100000, "100000"},
        {-42, "-42"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.3333333333333333"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {1.5e-7, "1.5E-07"},
        {123456789012345, "123456789012345"},
        {1e15, "1E+15"},
        {1.2345e20, "1.2345E+20"},
        {123456789012.5, "123456789012.5"},
        {9007199254740993.0, "9.007199254740992E+15"},
        {5e-324, "5E-324"},
        {1.7976931348623157e308, "1.7976931348623157E+308"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        auto node = JsonNode_ValueNumber::New(c.value);
        EXPECT_EQ(node->ToString(), c.written);
        double back = MyJson::Parse(node->ToString())->AsDouble();
        EXPECT_EQ(back, c.value);
        // -0.0 == 0.0 holds, so the comparison above cannot tell whether the minus sign survived;
        // the sign bit can.
        EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
    // NaN stays out of the table because it is unequal to itself, and the EXPECT_EQ on the value
    // would fail even after a correct round trip.
    EXPECT_EQ(JsonNode_ValueNumber::New(std::nan(""))->ToString(), "NaN");
    EXPECT_TRUE(std::isnan(MyJson::Parse("NaN")->AsDouble()));
}

TEST(MyJsonWrite, ToStringPerKind) {
    auto flag = JsonNode_ValueNumber::New(true);
    flag->value = 2.7;  // a boolean is true when its value truncates to non-zero
    // 0.9 truncates to 0 and so reads "false", where a plain comparison with zero would give
    // "true". Assigning `value` leaves the node a boolean.
    auto low = JsonNode_ValueNumber::New(true);
    low->value = 0.9;
    struct Case {
        JsonNodePtr node;
        const char* text;
    } cases[] = {
        {JsonNode_ValueString::New("bare \"text\""), "bare \"text\""},
        {JsonNode_ValueNumber::New(false), "false"},
        {flag, "true"},
        {low, "false"},
        {JsonNode_ValueNumber::NewNull(), "null"},
        {JsonNode_ValueNumber::New(), "0"},
        {JsonNode_ValueNumber::New(2.5), "2.5"},
        {SmallTree(), "{\"a\":1,\"b\":[1,2]}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.node->ToString(), c.text);
}

TEST(MyJsonWrite, CompactOutputReadsBackToTheSameTree) {
    // Picks spellings that change on the way through: -3e2 comes back as -300, TRUE as true, and
    // the escape \n as the letter n, since the reader drops the backslash and keeps the character
    // after it. The brace in the key "a}b" must not end the object.
    const char* input = "{\"code\":100000,\"msg\":\"o\\\"k\\\\\",\"data\":{\"list\":[1,2.5,-3e2,TRUE,false,null,"
                        "\"x\",{},[]],\"a}b\":{\"c\":\"\\n\"}},\"neg\":-0.125}";
    std::string once = MyJson::Parse(input)->ToString();
    EXPECT_EQ(once, "{\"code\":100000,\"msg\":\"o\\\"k\\\\\",\"data\":{\"list\":[1,2.5,-300,true,false,null,"
                    "\"x\",{},[]],\"a}b\":{\"c\":\"n\"}},\"neg\":-0.125}");
    // After one pass the text is settled: reading and writing it again changes nothing.
    EXPECT_EQ(MyJson::Parse(once)->ToString(), once);
    std::string indented;
    MyJson::Parse(input)->ConvertToStringWithFormat(indented, 0);
    EXPECT_EQ(MyJson::Parse(indented)->ToString(), once);
}

TEST(MyJsonWrite, DeepTreesAreWrittenAndFreedWithoutRecursion) {
    // Far deeper than any stack could recurse; built top-down through the public operations.
    const int depth = 200'000;
    JsonNodePtr root = JsonNode_Array::New();
    JsonNodePtr at = root;
    for (int i = 0; i < depth; ++i) {
        // Even steps hang an object into an array, odd steps an array under "k" of an object, so
        // each pair adds {"k":[ to the text.
        auto next = i % 2 ? JsonNodePtr(JsonNode_Array::New()) : JsonNodePtr(JsonNode_Object::New());
        if (at->type() == jsontype::Array) at->AddArrayValue(next);
        else at->SetDictValue("k", next);
        at = next;
    }
    at->AddArrayValue("leaf");
    std::string out;
    root->ConvertToString(out);
    // Each of the 100,000 pairs opens with six characters and closes with two. The quoted leaf
    // takes 6 and the root's brackets 2, which makes 800,008.
    EXPECT_EQ(out.size(), 1 + depth / 2 * 6 + depth / 2 * 2 + 6 + 1);
    EXPECT_EQ(out.substr(0, 8), "[{\"k\":[{");
    std::string php;
    root->ConvertToStringPhp(php);
    // The tail is the seven characters of ("leaf" followed by one closing parenthesis per
    // container, the root included: depth + 1.
    EXPECT_EQ(php.substr(php.size() - 7 - (depth + 1)), "(\"leaf\"" + std::string(depth + 1, ')'));

    // A subtree still held elsewhere survives its tree, whole.
    JsonNodePtr middle = root->GetArrayItem(0)->GetDictItem("k");
    root.reset();
    // `at` holds the innermost array. With it and the root released, `middle` is the one handle
    // left on the remaining levels, which are freed in a single go when it leaves scope.
    at.reset();
    EXPECT_EQ(middle->GetListCount(), 1);
    EXPECT_TRUE(middle->Get("[0].k[0].k[0]"));
}

TEST(MyJsonWrite, DecimalsInATreeAreWrittenAsTheNumberAloneIs) {
    // A tree writes short decimals by its own route; the digits must be those of the node's
    // ToString, which goes through the general shortest-digits writer.
    std::vector<double> values = {0.001, 0.01, 0.1, 0.5, 1.5, 2.25, 0.125, 1234.5, 1234.56, 99.99, 0.30000000000000004,
                                  0.1 + 0.2, 1.0 / 3, 2.0 / 3, 1e-3, 9.999e-4, 99999999999.999, 1e11 - 0.5, 1e11 + 0.5,
                                  123456789.123, 0.007, 10.01, 100.001, 5e-324, 1e15 - 0.5, 4503599627370495.5};
    // For i = 8 this adds 0.8, 0.08, 0.008, 8.08 and 8000.024. Some quotients are whole, such as
    // 50 / 10, and products like i * 1.01 need not be the double nearest to the two-decimal
    // result, so they can need more digits.
    for (int i = 1; i < 3000; i += 7) {
        values.push_back(i / 10.0);
        values.push_back(i / 100.0);
        values.push_back(i / 1000.0);
        values.push_back(i * 1.01);
        values.push_back(i * 1000003.0 / 1000.0);
    }
    for (double v : values)
        for (double number : {v, -v}) {
            auto list = JsonNode_Array::New();
            list->AddArrayValue(number);
            ASSERT_EQ(Compact(*list), "[" + JsonNode_ValueNumber::New(number)->ToString() + "]");
        }
}

TEST(MyJsonWrite, EscapesAreFoundAtEveryPositionOfALongText) {
    // Texts are searched several characters at a time: a quote or backslash must be found
    // wherever it falls in such a group, in the reader and in the writer.
    for (char special : {'"', '\\'}) {
        // The special character visits each of the 24 leading positions. The tail added afterwards
        // keeps ordinary characters behind it even at position 23.
        for (size_t at = 0; at < 24; ++at) {
            std::string text(24, 'x');
            text[at] = special;
            text += "tail";
            // Only the special character gains a backslash: at position 2, a quote gives "xx\"xxx
            // and so on.
            std::string written = "\"" + text.substr(0, at) + "\\" + special + text.substr(at + 1) + "\"";
            auto node = JsonNode_ValueString::New(text);
            ASSERT_EQ(Compact(*node), written) << "at " << at;
            JsonNodePtr back = MyJson::Parse(written);
            ASSERT_EQ(back->AsString(), text) << "at " << at;
        }
    }
}

TEST(MyJsonWrite, WritersAppendToWhatTheBuilderHolds) {
    JsonNodePtr tree = MyJson::Parse(R"({"a":[1,2.5,"x"],"b":{"c":null}})");
    std::string out = "prefix:";
    tree->ConvertToString(out);
    // The second write goes straight behind the first, without a separator or a reset of the
    // string.
    tree->GetDictItem("b")->ConvertToString(out);
    EXPECT_EQ(out, R"(prefix:{"a":[1,2.5,"x"],"b":{"c":null}}{"c":null})");
    std::string php = "<";
    tree->ConvertToStringPhp(php);
    EXPECT_EQ(php, R"(<Array("a"=>Array(1,2.5,"x"),"b"=>Array("c"=>null)))");
}

TEST(MyJsonWrite, LongKeysAndManySmallTextsWriteInFull) {
    // Keys of every length around the short-copy limit, and an output far beyond the
    // builder's first guess.
    auto root = JsonNode_Object::New();
    std::string expected = "{";
    for (size_t length = 0; length < 40; ++length) {
        // The number at the end keeps keys apart when the letter comes round again: length 1 gives
        // "b1", length 27 gives 27 times b and then "27".
        std::string key(length, static_cast<char>('a' + length % 26));
        key += std::to_string(length);
        root->SetDictValue(key, "v");
        // A size above 1 means that something follows the opening brace, so the first entry gets
        // no comma.
        if (expected.size() > 1) expected += ',';
        expected += "\"" + key + "\":\"v\"";
    }
    expected += "}";
    EXPECT_EQ(Compact(*root), expected);
    JsonNodePtr parsed = MyJson::Parse(expected);
    EXPECT_EQ(Compact(*parsed), expected);
}
