#include "fenwix/base/JsonString.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

struct EscapeCase {
    std::string text;
    const char* controlsOnly;
    const char* printableAscii;
};

std::string Quoted(const std::string& text, Base::JsonEscapes escapes) {
    std::string out = "x";  // appends, never replaces
    Base::AppendJsonString(out, text, escapes);
    return out.substr(1);
}

} // namespace

TEST(BaseJsonString, EscapesAsEachModeSays) {
    const std::vector<EscapeCase> cases = {
        {"plain", R"("plain")", R"("plain")"},
        {"", R"("")", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")", R"("nul\u0000x")"},
        {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")", R"("\u0001\u000b\u001f")"},
        {"/<>' ~", R"("/<>' ~")", R"("/<>' ~")"},
        // DEL and UTF-8 pass through unless the text must be printable ASCII.
        {"\x7f", "\"\x7f\"", R"("\u007f")"},
        {"Zoë", "\"Zoë\"", R"("Zo\u00eb")"},
        {"字符串", "\"字符串\"", R"("\u5b57\u7b26\u4e32")"},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\"", R"("\ud83d\ude00")"},
        // Broken UTF-8: as it is, or one U+FFFD a byte.
        {"\xC3", "\"\xC3\"", R"("\ufffd")"},
        {"\xC0\xAF", "\"\xC0\xAF\"", R"("\ufffd\ufffd")"},
        {"\xED\xA0\x80", "\"\xED\xA0\x80\"", R"("\ufffd\ufffd\ufffd")"},
        {"\xFF" "a", "\"\xFF" "a\"", R"("\ufffda")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printableAscii);
        EXPECT_EQ(Quoted(c.text, Base::JsonEscapes::ControlsOnly), c.controlsOnly);
        EXPECT_EQ(Quoted(c.text, Base::JsonEscapes::AllButPrintableAscii), c.printableAscii);
        EXPECT_TRUE(nlohmann::json::accept(c.printableAscii));
    }
}

TEST(BaseJsonString, EscapedTextHasNoQuotesAndReadsBack) {
    std::string out;
    Base::AppendJsonEscaped(out, "say \"hi\"\n");
    EXPECT_EQ(out, R"(say \"hi\"\n)");
    EXPECT_EQ(nlohmann::json::parse('"' + out + '"'), "say \"hi\"\n");
    // The default leaves UTF-8 as it is.
    out.clear();
    Base::AppendJsonEscaped(out, "é");
    EXPECT_EQ(out, "é");
}
