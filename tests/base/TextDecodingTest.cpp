#include "fenwix/base/TextDecoding.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;
using Base::Encoding;

TEST(BaseTextDecoding, EachEncodingDecodesAndReplacesWhatIsBroken) {
    struct Case {
        Encoding encoding;
        std::string bytes;
        std::string text;
    } cases[] = {
        {Encoding::Utf8, "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {Encoding::Utf8, "a\xC3(b", "a\xEF\xBF\xBD(b"},                    // cut short: resume at '('
        {Encoding::Utf8, "\xC0\xAF", "\xEF\xBF\xBD"},                      // overlong '/'
        {Encoding::Utf8, "\xFF", "\xEF\xBF\xBD"},                          // never a lead byte
        {Encoding::Utf8, "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                // a mark stays
        {Encoding::Utf16LE, "h\0i\0"s, "hi"},
        {Encoding::Utf16LE, "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},      // a surrogate pair
        {Encoding::Utf16LE, "\x3D\xD8x\0"s, "\xEF\xBF\xBDx"},              // a lone high surrogate
        {Encoding::Utf16LE, "h\0i"s, "h\xEF\xBF\xBD"},                     // an odd last byte
        {Encoding::Utf16BE, "\0h\0i"s, "hi"},
        {Encoding::Utf32LE, "\x00\xF6\x01\x00"s, "\xF0\x9F\x98\x80"},
        {Encoding::Utf32BE, "\x00\x01\xF6\x00"s, "\xF0\x9F\x98\x80"},
        {Encoding::Utf32BE, "\x00\x11\x00\x00x"s, "\xEF\xBF\xBD\xEF\xBF\xBD"}, // past U+10FFFF, a stray byte
        {Encoding::Ascii, "ok\xE9", "ok?"},
        {Encoding::Latin1, "caf\xE9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base::DecodeToUtf8(c.bytes, c.encoding), c.text) << static_cast<int>(c.encoding) << " " << c.bytes;
    }
}

TEST(BaseTextDecoding, ByteOrderMarksAreFoundLongestFirst) {
    struct Case {
        std::string bytes;
        std::optional<Encoding> encoding;
        size_t length;
    } cases[] = {
        {"\xEF\xBB\xBFx", Encoding::Utf8, 3},
        {"\xFF\xFE\0\0"s, Encoding::Utf32LE, 4},
        {"\0\0\xFE\xFF"s, Encoding::Utf32BE, 4},
        {"\xFF\xFEh\0"s, Encoding::Utf16LE, 2},
        {"\xFE\xFF\0h"s, Encoding::Utf16BE, 2},
        {"\xEF\xBB", std::nullopt, 0},
        {"plain", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto mark = Base::FindByteOrderMark(c.bytes);
        ASSERT_EQ(mark.has_value(), c.encoding.has_value()) << c.bytes;
        if (mark) {
            EXPECT_EQ(mark->encoding, *c.encoding);
            EXPECT_EQ(mark->length, c.length);
        }
    }
}

TEST(BaseTextDecoding, CharsetComesFromTheContentTypeParameter) {
    struct Case {
        const char* contentType;
        const char* charset;
    } cases[] = {
        {"text/plain; charset=ISO-8859-1", "iso-8859-1"},
        {"text/plain;charset=\"UTF-8\"", "utf-8"},
        {"text/html; q=1 ; Charset = koi8-r ; x=y", "koi8-r"},
        {"text/plain; charsets=latin1", ""},
        {"text/plain", ""},
        {"charset=utf-16", ""}, // the media type is not a parameter
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base::CharsetOf(c.contentType), c.charset) << c.contentType;
    }
}

TEST(BaseTextDecoding, OnlyWebCharsetsAreConverted) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", "ab\xE9", "ab\xE9"},          // nothing named: taken as UTF-8, bytes as they are
        {"utf-8", "ab\xE9", "ab\xE9"},
        {"us-ascii", "ab\xE9", "ab\xE9"},
        {"l1", "ab\xE9", "ab\xC3\xA9"},
        {"koi8-r", "\xF0\xD2\xC9", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"utf-16be", "\0h\0i"s, "hi"},
        {"euc-kr", "\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ebcdic-us", "\xC1", "\xC1"},     // the system has it; a server does not get to pick it
        {"x-unknown", "ab\xE9", "ab\xE9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base::DecodeCharset(c.charset, c.bytes), c.text) << c.charset;
    }
}
