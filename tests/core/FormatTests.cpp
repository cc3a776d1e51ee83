/*
 * Compares the text Format returns with expected strings, from plain items and alignment through
 * integers, floating point and custom patterns to input it must refuse. The larger tables are
 * built as pairs of actual and expected text, so the Format calls in a table have all finished
 * before the shared helper compares anything. An exception from one entry therefore ends that test
 * without any comparison. Refusals are checked apart, by exception type. The last test changes the
 * process-wide C locale and has to reset it for whatever runs next.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fenwix/core/Errors.h"
#include "fenwix/core/Format.h"

using Fenwix::Format;
using Fenwix::FormatArg;
using Fenwix::FormatException;

namespace {

struct Case {
    std::string actual;
    std::string expected;
};

// A mismatch does not stop the loop, so one run reports all wrong entries. The number printed is
// the zero-based position in the table.
void ExpectAll(const std::vector<Case>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
    }
}

} // namespace

// Doubled braces are consumed in pairs before an item is recognised, so {{{0}}} is a literal
// brace, the item and another literal brace. A width is a minimum: four characters in a width of
// two are not cut. A negative width aligns left. Blanks are accepted after the index and around
// the width, but not before the index, as the malformed cases show.
TEST(FormatTest, ItemsBracesAndAlignment) {
    ExpectAll({
        {Format("{0} + {1} = {2}", 1, 2, 3), "1 + 2 = 3"},
        {Format("{1}{0}{1}", "a", "b"), "bab"},
        {Format("no items"), "no items"},
        {Format(""), ""},
        {Format("{{0}}", 5), "{0}"},
        {Format("{{{0}}}", 5), "{5}"},
        {Format("a}}b{{c"), "a}b{c"},
        {Format("[{0,5}]", "ab"), "[   ab]"},
        {Format("[{0,-5}]", "ab"), "[ab   ]"},
        {Format("[{0,2}]", "abcd"), "[abcd]"},
        {Format("[{0 , -4 :D2}]", 7), "[07  ]"},
        {Format("[{0,6:F1}]", 3.14159), "[   3.1]"},
        {Format("[{0,3}]", "\xC3\xA9"), "[  \xC3\xA9]"}, // width counts characters, not bytes
        {Format("{0:X4}", "text"), "text"},             // strings ignore specifiers
        {Format("{0:F2}", true), "True"},
        {Format("[{0}]", nullptr), "[]"},
        {Format("[{0,3}]", nullptr), "[   ]"},
        {Format("{0}{1}", 'x', false), "xFalse"},
        {Format("{0}", std::string("has {braces}")), "has {braces}"},
    });
}

// Hexadecimal shows the two's complement at the argument's own width, so -1 gives two digits as
// int8_t, eight as int and sixteen as int64_t. The D precision counts digits without the sign,
// which is why -7 with D3 becomes -007. G3 turns 12345 scientific because five integer digits
// exceed the precision of three; its exponent has at least two digits where E writes three.
TEST(FormatTest, Integers) {
    ExpectAll({
        {Format("{0}", -42), "-42"},
        {Format("{0:D5}", 42), "00042"},
        {Format("{0:d3}", -7), "-007"},
        {Format("{0:X}", 255), "FF"},
        {Format("{0:x4}", 255u), "00ff"},
        {Format("{0:X}", -1), "FFFFFFFF"},
        {Format("{0:X}", std::int8_t{-1}), "FF"},
        {Format("{0:X}", std::int64_t{-1}), "FFFFFFFFFFFFFFFF"},
        {Format("{0}", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Format("{0}", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Format("{0:N}", 1234567), "1,234,567.00"},
        {Format("{0:N0}", -1234), "-1,234"},
        {Format("{0:N0}", 123), "123"},
        {Format("{0:F}", 5), "5.00"},
        {Format("{0:F1}", -5), "-5.0"},
        {Format("{0:E}", 12345), "1.234500E+004"},
        {Format("{0:e2}", 12345), "1.23e+004"},
        {Format("{0:G}", 12345), "12345"},
        {Format("{0:G3}", 12345), "1.23E+04"},
        {Format("{0:P}", 1), "100.00 %"},
        {Format("{0:P0}", 0), "0 %"},
        {Format("{0:R}", 17), "17"},
        {Format("{0}", static_cast<signed char>(-5)), "-5"}, // a small number, not a character
    });
}

// Without a specifier the output is the shortest text that reads back as the same value, and these
// cases pin where it turns scientific. A double does so at 1e15, while 1e14 is written out; a
// float already does at 1e7. At the small end 0.0001 stays fixed and 1.5e-5 does not. Negative
// zero keeps its sign.
TEST(FormatTest, FloatingPointShortestRoundTrip) {
    const double inf = std::numeric_limits<double>::infinity();
    ExpectAll({
        {Format("{0}", 0.1), "0.1"},
        {Format("{0}", 0.1 + 0.2), "0.30000000000000004"},
        {Format("{0}", 1e20), "1E+20"},
        {Format("{0}", 1e15), "1E+15"},
        {Format("{0}", 1e14), "100000000000000"},
        {Format("{0}", 1.5e-5), "1.5E-05"},
        {Format("{0}", 0.0001), "0.0001"},
        {Format("{0}", 123.456), "123.456"},
        {Format("{0}", 0.0), "0"},
        {Format("{0}", -0.0), "-0"},
        {Format("{0}", 1.0), "1"},
        {Format("{0}", -2.5), "-2.5"},
        {Format("{0}", std::numeric_limits<double>::max()), "1.7976931348623157E+308"},
        {Format("{0}", 5e-324), "5E-324"},
        {Format("{0}", std::nan("")), "NaN"},
        {Format("{0} {1}", inf, -inf), "Infinity -Infinity"},
        {Format("{0:F2}", inf), "Infinity"},
        {Format("{0}", 0.1f), "0.1"}, // shortest as a float, not as the double it widens to
        {Format("{0}", 1e7f), "1E+07"},
        {Format("{0}", 1234567.0f), "1234567"},
        {Format("{0:R}", 0.1), "0.1"},
        {Format("{0:G}", 2.5), "2.5"},
    });
}

TEST(FormatTest, FloatingPointStandardSpecifiers) {
    ExpectAll({
        {Format("{0:F2}", 3.14159), "3.14"},
        {Format("{0:F0}", 2.5), "3"},    // midpoints round away from zero
        {Format("{0:F2}", 0.125), "0.13"},
        {Format("{0:F2}", 2.675), "2.67"}, // 2.675 is stored just below the midpoint
        {Format("{0:F2}", 9.999), "10.00"},
        {Format("{0:F3}", 1e-10), "0.000"},
        {Format("{0:F20}", 0.1), "0.10000000000000000555"},
        {Format("{0:f1}", 1e21), "1000000000000000000000.0"},
        {Format("{0:N2}", 1234567.891), "1,234,567.89"},
        {Format("{0:N1}", -999.96), "-1,000.0"},
        {Format("{0:E}", 0.0), "0.000000E+000"},
        {Format("{0:E3}", 0.000123456), "1.235E-004"},
        {Format("{0:e0}", 9.5), "1e+001"},
        {Format("{0:G4}", 3.14159), "3.142"},
        {Format("{0:G2}", 0.00001234), "1.2E-05"},
        {Format("{0:g3}", 123456.0), "1.23e+05"},
        {Format("{0:G17}", 0.1), "0.10000000000000001"},
        {Format("{0:G5}", 100.0), "100"},
        {Format("{0:P1}", 0.1234), "12.3 %"},
        {Format("{0:P}", -0.5), "-50.00 %"},
        {Format("{0:N0}", 1234.5f), "1,235"},
    });
}

// Sections separated by semicolons serve positive, negative and zero values, and a negative
// section supplies its own sign. A comma after the last digit placeholder divides by 1000: 1234567
// becomes 1234.567 and prints as 1,235. In scientific patterns the integer placeholders set the
// scale, so 00.0E0 writes 12345 as 12.3E3. E+ always writes the exponent's sign, E- and a bare E
// only a minus.
TEST(FormatTest, CustomNumericPatterns) {
    ExpectAll({
        {Format("{0:0.00}", 3.14159), "3.14"},
        {Format("{0:0.00}", 2), "2.00"},
        {Format("{0:0.00}", 0.005), "0.01"},
        {Format("{0:#,##0}", 1234567), "1,234,567"},
        {Format("{0:#,##0}", 0), "0"},
        {Format("{0:#,##0.00}", -1234.5), "-1,234.50"},
        {Format("{0:000}", 7), "007"},
        {Format("{0:000}", 1234), "1234"},
        {Format("{0:#.##}", 0.5), ".5"},
        {Format("{0:0.##}", 1.0), "1"},
        {Format("{0:0.0#}", 1.234), "1.23"},
        {Format("{0:#}", 0), ""},
        {Format("{0:0%}", 0.25), "25%"},
        {Format("{0:#,##0,}", 1234567), "1,235"},
        {Format("{0:0.0;(0.0)}", -1.5), "(1.5)"},
        {Format("{0:0;-0;zero}", 0), "zero"},
        {Format("{0:0.00}", -0.001), "0.00"}, // no sign when nothing but zeros is shown
        {Format("{0:'#'0}", 5), "#5"},
        {Format("{0:\\#0}", 5), "#5"},
        {Format("{0:0 kg}", 12), "12 kg"},
        {Format("{0:(###) ###-####}", 8005551212), "(800) 555-1212"},
        {Format("{0:0-0}", 123), "12-3"}, // digits beyond the placeholders go to the first one
        {Format("{0:0.00E+00}", 1234.5678), "1.23E+03"},
        {Format("{0:0.0e-0}", 0.000123), "1.2e-4"},
        {Format("{0:00.0E0}", 12345), "12.3E3"},
        {Format("{0:0.0E+00}", 0), "0.0E+00"},
        {Format("{0:0E0}", -1500), "-2E3"},
        {Format("{0:0.0E+0}", 9.96), "1.0E+1"},
        {Format("{0:0 EUR}", 12), "12 EUR"}, // an E without digits after it is text
    });
}

TEST(FormatTest, ArgumentListAtRunTime) {
    const std::vector<std::string> names = {"alpha", "beta"};
    const std::vector<FormatArg> args(names.begin(), names.end());
    EXPECT_EQ(Format("{1}-{0}", args), "beta-alpha");
    EXPECT_EQ(Format("{0}", std::vector<FormatArg>{FormatArg(2.5)}), "2.5");
    EXPECT_THROW(Format("{2}", args), FormatException);
}

// With a single argument only index 0 exists, so {1} fails for its index and not for its syntax. D
// and X are good specifiers for integers and are refused here because the argument is a double.
TEST(FormatTest, MalformedFormatsThrow) {
    struct Bad {
        const char* format;
    };
    const Bad cases[] = {
        {"{"},         {"}"},          {"a } b"},      {"{0"},          {"{0,"},      {"{0:F2"},
        {"{a}"},       {"{}"},         {"{-1}"},       {"{ 0}"},        {"{0 1}"},    {"{0,}"},
        {"{0,x}"},     {"{0,-}"},      {"{0:{}}"},     {"{1}"},         {"{1000000}"}, {"{0,1000000}"},
        {"{0:D}"},     {"{0:X}"},      {"{0:Q}"},      {"{0:Z2}"},      {"{0:F1000}"}, {"{0:0 'kg}"},
    };
    for (const Bad& c : cases) {
        // One double argument: the specifier cases fail for it as well.
        EXPECT_THROW(Format(c.format, 1.5), FormatException) << c.format;
    }
    // Integer specifiers an integer does not have.
    EXPECT_THROW(Format("{0:Q}", 1), FormatException);
    // Caught by hand because the message matters too: it has to quote the item that has no
    // argument.
    try {
        Format("{3}", 1);
        FAIL() << "no exception";
    } catch (const FormatException& e) {
        EXPECT_NE(std::string(e.what()).find("{3}"), std::string::npos) << e.what();
    }
}

// Null is tried with and without arguments, since both forms must refuse it. Text held in a
// std::string or a string_view must still be accepted beside the pointer form.
TEST(FormatTest, NullFormatTextIsRefusedNotRead) {
    const char* none = nullptr;
    EXPECT_THROW(Format(none, 1), Fenwix::ArgumentNullException);
    EXPECT_THROW(Format(none), Fenwix::ArgumentNullException);
    const std::string text = "{0}!";
    EXPECT_EQ(Format(text, 1), "1!");
    EXPECT_EQ(Format(std::string_view(text), 2), "2!");
}

TEST(FormatTest, IgnoresTheProcessLocale) {
    // A locale with a decimal comma, when the machine has one; the output must not change.
    const char* names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"};
    // setlocale returns null and changes nothing when a locale is not installed, so the loop stops
    // at the first one that took effect.
    for (const char* name : names) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            break;
        }
    }
    EXPECT_EQ(Format("{0} {1:N2} {2:0.0}", 1.5, 1234.5, 2.25), "1.5 1,234.50 2.3");
    // The locale belongs to the whole process, so later tests would inherit it. "C" is the one a
    // program starts with.
    std::setlocale(LC_ALL, "C");
}
