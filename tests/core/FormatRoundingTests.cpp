// Fixed-point output checked against every digit of the binary value, rounded by hand.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include "fenwix/core/Format.h"

namespace {

// `value` with `decimals` fraction digits, midpoints away from zero, from its exact digits.
std::string Reference(double value, int decimals) {
    // The buffer fits the longest double: 309 integer digits, the point and 1074 fraction digits.
    // The smallest step between doubles is 2^-1074, so 1074 fraction digits always give the exact
    // value.
    static char buf[1500];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, 1074);
    std::string exact(buf, r.ptr);
    const std::size_t point = exact.find('.');
    std::string digits = exact.substr(0, point) + exact.substr(point + 1);
    // Index of the first dropped digit once the point is removed. For 0.125 with two decimals the
    // digits start 0125 and keep is 3. The 5 found there turns 012 into 013, which is printed as
    // 0.13.
    const std::size_t keep = point + decimals;
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
        int i = static_cast<int>(keep) - 1;
        // Nines pass the carry to the left: 9.96 to one decimal keeps 99, which becomes 00 and
        // then gains a leading 1, giving 10.0.
        while (i >= 0 && digits[i] == '9') {
            digits[i--] = '0';
        }
        if (i < 0) {
            digits.insert(0, 1, '1');
        } else {
            ++digits[i];
        }
    }
    std::string out = std::signbit(value) ? "-" : "";
    // Taken from the new size, because a carry may have added an integer digit.
    const std::size_t intLen = digits.size() - decimals;
    out += digits.substr(0, intLen);
    if (decimals > 0) {
        out += "." + digits.substr(intLen);
    }
    return out;
}

} // namespace

TEST(FormatRoundingTest, FixedPointMatchesTheExactValue) {
    std::mt19937_64 random(20260501); // fixed seed: the same values on every run
    std::uniform_int_distribution<int> exponent(-30, 60);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> precision(0, 8);
    for (int i = 0; i < 4000; ++i) {
        // Integer division leaves whole powers from 10^-7 to 10^15, so values range from about
        // 1e-7 to just under 1e16.
        double value = mantissa(random) * std::pow(10.0, exponent(random) / 4);
        if (i % 3 == 0) {
            // Values on a binary grid hit exact midpoints.
            value = std::ldexp(std::round(std::ldexp(value, 6)), -6);
        }
        if (i % 2 == 0) {
            value = -value;
        }
        const int p = precision(random);
        const std::string specText = "{0:F" + std::to_string(p) + "}";
        ASSERT_EQ(Fenwix::Format(specText, value), Reference(value, p)) << specText << " of " << value;
    }
}

TEST(FormatRoundingTest, MidpointsOfShortDecimalsRoundAwayFromZero) {
    struct Case {
        double value;
        const char* specText;
        const char* expected;
    };
    const Case cases[] = {
        {0.5, "{0:F0}", "1"},     {1.5, "{0:F0}", "2"},      {-2.5, "{0:F0}", "-3"},
        {0.125, "{0:F2}", "0.13"}, {0.375, "{0:N2}", "0.38"}, {0.00125, "{0:P1}", "0.1 %"},
        {0.125, "{0:E1}", "1.3E-001"}, {2.5, "{0:G1}", "3"}, {0.125, "{0:0.00}", "0.13"},
        {1e16 + 2, "{0:F0}", "10000000000000002"}, {123456789012345678.0, "{0:N0}", "123,456,789,012,345,680"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fenwix::Format(c.specText, c.value), c.expected) << c.specText << " of " << c.value;
    }
}
