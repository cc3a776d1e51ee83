// Reading: the lenient rules, the failures, and the nesting bound.
#include "fenwix/sdk/MyJson.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <string>

using namespace Fenwix;

namespace {

// The cause nested in a parse error, as its message (empty when there is none).
std::string CauseOf(const std::exception& e) {
    // rethrow_if_nested throws only when the exception carries another one; otherwise it returns
    // and control falls through to the empty string. The message is copied into the result before
    // the inner exception goes away.
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        return inner.what();
    }
    return {};
}

} // namespace

TEST(MyJsonParse, ReadsLenientTextsToTheseTrees) {
    // Each input is parsed and written back, so the second column shows what was kept. In "[,,1,,
    // ,2,]" the empty slots vanish and leave two elements. Only the first value of a text is read,
    // which is why "12 34" gives 12. A number too small for a double becomes 0, while one too
    // large is among the failures further down.
    struct Case {
        const char* input;
        const char* compact;
    } cases[] = {
        {"{\"a\":TRUE}", "{\"a\":true}"},
        {"{\"a\":Null,\"b\":fAlSe}", "{\"a\":null,\"b\":false}"},
        {"{\"a\":1e3}", "{\"a\":1000}"},
        {"{'a':'b'}", "{}"},  // single quotes are ordinary characters
        {"[1,2,3]", "[1,2,3]"},
        {" \t\r\n[1] and then anything", "[1]"},
        {"12 34", "12"},
        {"[,,1,,  ,2,]", "[1,2]"},
        {"{a:1,\"b\":2}", "{\"b\":2}"},  // characters before a key are passed over
        {"{\"a\":}", "{}"},              // a key without value is dropped
        {"{\"a\" : , : 5}", "{\"a\":5}"},
        {"[1\n2]", "[12]"},              // line feeds inside a number are dropped
        {"{\"a\":1\r\n,\"b\":-2.5\r\n}", "{\"a\":1,\"b\":-2.5}"},
        {"[\n    \"x\",\n    {\"k\":\"v\"}\n]", "[\"x\",{\"k\":\"v\"}]"},
        {"{\"a}b\":1,\"c\":2}", "{\"a}b\":1,\"c\":2}"},  // a brace inside a key stays in it
        {"{\"a\\\":1}", "{\"a\\\":1}"},                  // no escapes in keys
        {"{\"o\":{\"p\":[{},[]]}}", "{\"o\":{\"p\":[{},[]]}}"},
        // Cut off by the end of the text: kept as far as read.
        {"[1,2", "[1,2]"},
        {"{\"a\":\"x", "{\"a\":\"x\"}"},
        {"{\"a\":1,", "{\"a\":1}"},
        {"{\"unfinished", "{}"},
        {"[[1,[2", "[[1,[2]]]"},
        // Numbers: one sign, "." as the point, whitespace around.
        {"[+5,-0.5,.5,5.,007,1E+2,2.5e-3]", "[5,-0.5,0.5,5,7,100,0.0025]"},
        {"[1e-400,-0]", "[0,-0]"},
        {"[NaN,-Infinity]", "[NaN,-Infinity]"},
        {"[1\t]", "[1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        JsonNodePtr node = MyJson::Parse(c.input);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->ToString(), c.compact);
    }
}

TEST(MyJsonParse, TextsTakeTheCharacterAfterABackslashLiterally) {
    struct Case {
        const char* input;
        const char* text;
    } cases[] = {
        {"\"a\\\"b\"", "a\"b"},
        {"\"back\\\\slash\"", "back\\slash"},
        {"\"\\n\\t\\u0041\"", "ntu0041"},
        {"\"raw\nline\"", "raw\nline"},
        {"\"open", "open"},
        {"\"ends with \\", "ends with "},
        {"\"\"", ""},
        {"\"\xe4\xb8\x8d\xe5\x90\x8c\"", "\xe4\xb8\x8d\xe5\x90\x8c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        JsonNodePtr node = MyJson::Parse(c.input);
        ASSERT_TRUE(node);
        ASSERT_EQ(node->type(), jsontype::Value_String);
        EXPECT_EQ(node->AsString(), c.text);
    }
}

TEST(MyJsonParse, LetterCaseWordsAreBooleansAndNull) {
    struct Case {
        const char* word;
        bool isBool;
        bool isNull;
        double value;
    } cases[] = {
        {"true", true, false, 1},  {"TRUE", true, false, 1},  {"True", true, false, 1},
        {"false", true, false, 0}, {"FALSE", true, false, 0}, {"null", false, true, 0},
        {"Null", false, true, 0},  {"NULL", false, true, 0},  {"42", false, false, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        auto node = MyJson::Parse(std::string("{\"v\":") + c.word + "}")->GetDictItem("v");
        // Booleans and nulls share the number node's type. This check must stop the test on
        // another type, because the static_cast below is valid only for a number node.
        ASSERT_EQ(node->type(), jsontype::Value_Number);
        const auto& number = static_cast<const JsonNode_ValueNumber&>(*node);
        // At most one flag is set in each row, and a plain number such as 42 has neither. A null
        // still has a defined value, 0.
        EXPECT_EQ(number.isBool, c.isBool);
        EXPECT_EQ(number.isNull, c.isNull);
        EXPECT_EQ(number.value, c.value);
    }
}

TEST(MyJsonParse, BlankTextsGiveNone) {
    for (const char* input : {"", " ", "\t\r\n ", "\n\n"}) {
        SCOPED_TRACE(input);
        // Blank input is answered with an empty handle and no exception, so callers must test the
        // result before using it; a stray "]" on its own raises instead.
        EXPECT_FALSE(MyJson::Parse(input));
    }
}

TEST(MyJsonParse, FailuresCarryTheWholeInputAndTheirCause) {
    // The outer message has a fixed form, so the reason must be looked for in the nested
    // exception. A line feed inside a number is dropped but a tab is not: "[1\n2]" reads as 12,
    // while "[1\t2]" fails here. Without its comma, the 1 in the last row runs on into the
    // following key and is no longer a number.
    struct Case {
        const char* input;
        const char* cause;  // a part of the nested error's message
    } cases[] = {
        {"{\"a\":1,\"a\":2}", "same key"},
        {"{\"x\":{\"a\":1,\"b\":2,\"a\":3}}", "Key: a"},
        {"{\"a\":true\r\n}", "not a number"},  // the carriage return stays in the word
        {"[false\r\n]", "not a number"},
        {"{\"a\":null\r\n,\"b\":1}", "not a number"},
        {"[abc]", "not a number"},
        {"{\"a\":tru}", "not a number"},
        {"]", "not a number"},
        {"[1\t2]", "not a number"},
        {"[--1]", "not a number"},
        {"[0x10]", "not a number"},
        {"[1e]", "not a number"},
        {"[inf]", "not a number"},
        {"[1e400]", "out of range"},
        {"{\"a\":1\"b\":2}", "not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            MyJson::Parse(c.input);
            ADD_FAILURE() << "parsed";
        } catch (const FormatException& e) {
            // The message quotes the entire input even when the fault lies deeper, as with the
            // repeated key inside "x".
            EXPECT_EQ(std::string(e.what()), std::string("parse err:") + c.input);
            EXPECT_NE(CauseOf(e).find(c.cause), std::string::npos) << CauseOf(e);
        }
    }
}

TEST(MyJsonParse, ManyMembersStillFindDuplicatesAndKeepTheirOrder) {
    std::string text = "{";
    // Keys count down while values count up, so k150 holds 199 - 150 = 49 and the order read
    // differs from sorted order. The text is left open after its last comma so that the final
    // check can add one more key.
    for (int i = 0; i < 200; ++i) text += "\"k" + std::to_string(199 - i) + "\":" + std::to_string(i) + ",";
    JsonNodePtr node = MyJson::Parse(text + "}");
    ASSERT_EQ(node->asDict().size(), 200u);
    EXPECT_EQ(node->asDict()[0].key, "k199");
    EXPECT_EQ(node->asDict()[199].key, "k0");
    EXPECT_EQ(node->GetDictItem("k150")->AsInt(), 49);
    // k77 was stored long before, with the value 122, and must still be recognised after 200
    // members.
    EXPECT_THROW(MyJson::Parse(text + "\"k77\":1}"), FormatException);
}

TEST(MyJsonParse, NestingIsBoundedInsteadOfExhaustingTheStack) {
    const int max = MyJson::MaxDepth;
    // Exactly MaxDepth levels are accepted, for arrays and for objects; the first and third texts
    // of the loop below add a single level and must fail.
    std::string arrays = std::string(max, '[') + "1" + std::string(max, ']');
    EXPECT_TRUE(MyJson::Parse(arrays));
    std::string objects;
    for (int i = 0; i < max; ++i) objects += "{\"a\":";
    EXPECT_TRUE(MyJson::Parse(objects + "1" + std::string(max, '}')));

    // The long runs would exhaust the stack if the reader followed them all the way down.
    // Characters before a key are passed over, so the braces of the last text need not nest at
    // all; the brackets behind its key supply the depth.
    for (const std::string& deep : {"[" + arrays + "]", std::string(1'000'000, '['), objects + "{\"a\":1}",
                                    std::string(1'000'000, '{') + "\"x\":" + std::string(100'000, '[')}) {
        try {
            MyJson::Parse(deep);
            // Reports the length alone, since the text can be over a million characters long.
            ADD_FAILURE() << "parsed " << deep.size() << " characters";
        } catch (const FormatException& e) {
            EXPECT_NE(CauseOf(e).find("nested deeper"), std::string::npos);
        }
    }
}

TEST(MyJsonParse, ScanReadsOneNodeAndMovesTheCursorPastIt) {
    // seed is the index where reading starts and after the index where it must stop. In
    // "xx[1,2]yy" the array fills indexes 2 to 6, so the cursor ends at 7. A number stops on the
    // comma that ends it, at 3 in "[12,3]", and leaves it for the enclosing array.
    struct Case {
        JsonNodePtr node;
        const char* text;
        int32_t seed;
        int32_t after;
        const char* compact;
    } cases[] = {
        {JsonNode_Array::New(), "xx[1,2]yy", 2, 7, "[1,2]"},
        {JsonNode_Object::New(), "{\"a\":1} tail", 0, 7, "{\"a\":1}"},
        {JsonNode_ValueString::New("old"), "..\"abc\",", 2, 7, "\"abc\""},
        {JsonNode_ValueNumber::New(), "[12,3]", 1, 3, "12"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScanObj scan{c.text, c.seed};
        c.node->Scan(scan);
        EXPECT_EQ(scan.seed, c.after);
        std::string out;
        c.node->ConvertToString(out);
        EXPECT_EQ(out, c.compact);
    }
    // The text has three characters, so a start at 4 lies beyond even its end position and is
    // refused before anything is read.
    ScanObj outside{"[1]", 4};
    EXPECT_THROW(JsonNode_Array::New()->Scan(outside), ArgumentOutOfRangeException);
}

TEST(MyJsonParse, DecimalsReadAsTheStandardLibraryReadsThem) {
    // Shapes the quick paths take (short integers, short decimals) and the ones they leave to
    // the general parse (long digit runs, exponents), compared digit for digit.
    uint64_t state = 12345;
    // The starting state is fixed, so each run tests the same texts. The multiplication wraps, as
    // unsigned arithmetic may, and the upper bits are used because the low bits of such a
    // generator repeat quickly.
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(state >> 33);
    };
    for (int n = 0; n < 20000; ++n) {
        std::string text = next() % 4 == 0 ? "-" : "";
        int digits = 1 + static_cast<int>(next() % 19);
        // The value runs from 0 to digits + 1, and the last two never match d. With 3 digits, 0
        // gives a form like ".123", 1 gives "1.23", and 3 or 4 give no point.
        int point = static_cast<int>(next() % (digits + 2));  // past the end: no point
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + next() % 10);
        }
        // About one text in eight gets an exponent from -20 to 19, which with at most 19 digits
        // stays well inside the range of a double.
        if (next() % 8 == 0) text += "e" + std::to_string(static_cast<int>(next() % 40) - 20);
        SCOPED_TRACE(text);
        double expected = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_EQ(ec, std::errc());
        // The reference itself is checked first: from_chars must have consumed the whole text, or
        // the comparison would be with a shorter number.
        ASSERT_EQ(end, text.data() + text.size());
        double got = MyJson::Parse("[" + text + "]")->GetArrayItem(0)->AsDouble();
        ASSERT_EQ(got, expected);
        // Negative and positive zero compare equal, so the sign of a text such as "-0" needs a
        // check of its own.
        ASSERT_EQ(std::signbit(got), std::signbit(expected));
    }
}
