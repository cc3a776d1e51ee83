// Text forms of Fix64: the exact decimal text both ways, the rounded float text, and their
// independence from the process locale.
#include "fenwix/fixedpoint/Fix64.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <string>

// glibc keeps the LOCPATH search list that setlocale builds for a locale outside the system
// folder; that is the C library's own allocation, not one of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

Fix64 R(std::int64_t raw) { return Fix64::FromRaw(raw); }

const struct { std::int64_t raw; const char* text; } kExactTexts[] = {
    {0, "0"},
    {6144, "1.5"},
    {-6144, "-1.5"},
    {4096, "1"},
    {-4096, "-1"},
    {2048, "0.5"},
    {1, "0.000244140625"},
    {-1, "-0.000244140625"},
    {4095, "0.999755859375"},
    {12868, "3.1416015625"},
    {409600 + 409, "100.099853515625"},
    {kMax, "2251799813685247.999755859375"},
    {kMin, "-2251799813685248"},
};

TEST(Fix64Text, ToStringIsTheExactDecimalValue) {
    for (const auto& c : kExactTexts) {
        EXPECT_EQ(R(c.raw).ToString(), c.text) << c.raw;
        EXPECT_EQ(R(c.raw).ToDecimalString(), c.text) << c.raw;
        std::ostringstream out;
        out << R(c.raw);
        EXPECT_EQ(out.str(), c.text);
    }
    EXPECT_EQ(R(1).ToString(), Fix64::Precision);
}

TEST(Fix64Text, FromDecimalStringTruncatesTowardZero) {
    const struct { const char* text; std::int64_t raw; } cases[] = {
        {"1.5", 6144},
        {"-1.5", -6144},
        {"+2", 8192},
        {"0.000244140625", 1},
        {"0.000244140624", 0},            // just below one step
        {"-0.000244140624999999999999", 0},
        {"-0.00048828125", -2},
        {"0.99999999999999999999999999999999", 4095},  // more digits than any binary float holds
        {".5", 2048},
        {"5.", 20480},
        {"007.250", 29696},
        {"-0", 0},
        {"0e999999999999", 0},
        {"1e3", 4096000},
        {"12.5E-1", 5120},
        {"1E+2", 409600},
        {"25e-5", 1},                     // 0.00025 * 4096 = 1.024
        {"1e-400", 0},
        {"2251799813685247.999755859375", kMax},
        {"2251799813685247.9999999", kMax},
        {"-2251799813685248", kMin},
        {"-2251799813685248.000", kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(Fix64::FromDecimalString(c.text).RawValue(), c.raw) << c.text;

    EXPECT_EQ(Fix64::FromDecimalString(Fix64::Precision).RawValue(), 1);
    for (const auto& c : kExactTexts) EXPECT_EQ(Fix64::FromDecimalString(c.text).RawValue(), c.raw) << c.text;
}

TEST(Fix64Text, FromDecimalStringRejectsMalformedAndOutOfRangeText) {
    const char* malformed[] = {"", "+", "-", ".", "1.2.3", "1e", "1e+", "e5", "abc", " 1", "1 ", "1,5", "0x10", "--1", "1e5.0", "∞"};
    for (const char* text : malformed) {
        EXPECT_THROW(Fix64::FromDecimalString(text), Fenwix::FormatException) << '"' << text << '"';
    }
    const char* tooLarge[] = {"2251799813685248", "-2251799813685248.000244140625", "1e16", "99999999999999999999", "1e999999999999"};
    for (const char* text : tooLarge) {
        EXPECT_THROW(Fix64::FromDecimalString(text), Fenwix::OverflowException) << text;
    }
}

TEST(Fix64Text, DecimalTextRoundTripsEveryRawValueSampled) {
    std::uint64_t state = 12345;
    for (int i = 0; i < 2000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto raw = static_cast<std::int64_t>(state);
        ASSERT_EQ(Fix64::FromDecimalString(R(raw).ToString()).RawValue(), raw) << raw;
    }
}

TEST(Fix64Text, ToStringRoundUsesFloatRoundedToEven) {
    const struct { std::int64_t raw; std::int32_t round; const char* text; } cases[] = {
        {6144, 0, "2"},
        {10240, 0, "2"},             // 2.5: ties go to the even neighbour
        {14336, 0, "4"},             // 3.5
        {-6144, 0, "-2"},
        {1024, 1, "0.2"},            // 0.25
        {3072, 1, "0.8"},            // 0.75
        {5140, 2, "1.25"},           // 1.2548828125
        {1365, 3, "0.333"},
        {4097, 3, "1"},
        {1, 4, "0.0002"},
        {1, 15, "0.00024414062"},    // the shortest text that reads back as the float 2^-12
        {1, 0, "0"},
        {-1, 2, "-0"},               // rounds to negative zero, whose round-trip text keeps the sign
        {4096LL * 1234567, 0, "1234567"},
        {4096LL * 12345678, 0, "12345678"},
        {4096LL * 16777217, 0, "16777216"},  // no float for 16777217
        {4096LL * 10000000, 0, "1E+07"},
        {kMax, 2, "2.2517998E+15"},
        {kMin, 0, "-2.2517998E+15"},
    };
    for (const auto& c : cases) EXPECT_EQ(R(c.raw).ToStringRound(c.round), c.text) << c.raw << " to " << c.round;

    for (std::int32_t bad : {-1, 16, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_THROW(R(6144).ToStringRound(bad), Fenwix::ArgumentOutOfRangeException) << bad;
    }
}

// A locale whose decimal separator is ','; built from the system's locale sources into a private
// folder (removed again with this object) when none is installed. No locale when the machine has
// neither.
struct CommaLocale {
    std::optional<std::locale> locale;
    std::string builtIn;
    std::optional<std::string> savedLocPath;

    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            try {
                locale = std::locale(name);
                return;
            } catch (const std::runtime_error&) {
            }
        }
        std::string dir = std::string(FENWIX_BINARY_DIR) + "/fixedpoint-locale-XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) return;
        builtIn = dir;
        const std::string command = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        if (const char* before = std::getenv("LOCPATH")) savedLocPath = before;
        setenv("LOCPATH", dir.c_str(), 1);
        try {
            locale = std::locale("de_DE.UTF-8");
        } catch (const std::runtime_error&) {
        }
    }
    ~CommaLocale() {
        if (!builtIn.empty()) {
            // The search path goes back too, so later tests see the process's own locales.
            if (savedLocPath) {
                setenv("LOCPATH", savedLocPath->c_str(), 1);
            } else {
                unsetenv("LOCPATH");
            }
            std::error_code ignored;
            std::filesystem::remove_all(builtIn, ignored);
        }
    }
};

TEST(Fix64Text, TextUsesPointWhateverTheProcessLocale) {
    const CommaLocale source;
    if (!source.locale) GTEST_SKIP() << "no locale with ',' decimals on this machine";
    const std::locale& comma = *source.locale;
    // The process locale goes back to what it was however the test ends.
    struct RestoreGlobal {
        std::locale saved = std::locale();
        ~RestoreGlobal() { std::locale::global(saved); }
    } restore;
    std::locale::global(comma);  // sets the C locale too, since the locale has a name
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    ASSERT_STREQ(printed, "1,5") << "the locale did not take effect";

    EXPECT_EQ(R(6144).ToString(), "1.5");
    EXPECT_EQ(R(5140).ToStringRound(2), "1.25");
    EXPECT_EQ(Fix64::FromDecimalString("1.5").RawValue(), 6144);
    EXPECT_THROW(Fix64::FromDecimalString("1,5"), Fenwix::FormatException);
    try {
        Fix64::Asin(R(4097));
        ADD_FAILURE() << "no error";
    } catch (const Fenwix::ArithmeticException& e) {
        EXPECT_STREQ(e.what(), "Bad Asin Input:1.000244140625");
    }
    std::ostringstream out;
    out.imbue(comma);
    out << R(6144);
    EXPECT_EQ(out.str(), "1.5");
}

} // namespace
