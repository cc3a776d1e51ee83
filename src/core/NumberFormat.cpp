// Standard numeric format specifiers, and the choice between them and custom patterns (see
// core/Format.h).
#include "fenwix/core/Errors.h"
#include "fenwix/core/detail/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace Fenwix::Detail {

// Pads with zeros up to minDigits but never cuts: -5 with three digits gives "-005", while 120
// with two gives "+120" if plusSign is set. Without plusSign a positive exponent has no sign.
void AppendExponent(std::string& out, char e, int exponent, int minDigits, bool plusSign) {
    out.push_back(e);
    if (exponent < 0) {
        out.push_back('-');
        exponent = -exponent;
    } else if (plusSign) {
        out.push_back('+');
    }
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, exponent);
    for (int n = static_cast<int>(r.ptr - buf); n < minDigits; ++n) {
        out.push_back('0');
    }
    out.append(buf, r.ptr);
}

// to_chars writes lowercase without leading zeros, so padding and uppercase are added here: 255
// with precision 4 and upper gives "00FF". Zero still yields one digit.
void AppendHex(std::string& out, std::uint64_t bits, int precision, bool upper) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, bits, 16);
    for (int n = static_cast<int>(r.ptr - buf); n < precision; ++n) {
        out.push_back('0');
    }
    for (char* p = buf; p < r.ptr; ++p) {
        out.push_back(upper && *p >= 'a' ? static_cast<char>(*p - 'a' + 'A') : *p);
    }
}

namespace {

constexpr int MaxPrecision = 999;

void AppendIntegerDigits(std::string& out, const Decimal& d, bool groups) {
    // scale counts the digits before the decimal point, so zero or less means the integer part is
    // a single 0.
    if (d.scale <= 0) {
        out.push_back('0');
        return;
    }
    for (int i = 0; i < d.scale; ++i) {
        out.push_back(d.At(i));
        // Counting the digits still to come places separators from the right: with scale 7 they
        // follow the first and fourth digits, as in 1,234,567.
        int left = d.scale - 1 - i;
        if (groups && left > 0 && left % 3 == 0) {
            out.push_back(',');
        }
    }
}

void AppendFixed(std::string& out, const Decimal& d, int decimals, bool groups) {
    AppendIntegerDigits(out, d, groups);
    if (decimals > 0) {
        out.push_back('.');
        for (int i = 0; i < decimals; ++i) {
            // The index can lie before the first digit or past the last, and this relies on At
            // giving '0' there. For 0.05 (digit 5, scale -1) it reads At(-1), then At(0). No
            // rounding happens here, so callers round first.
            out.push_back(d.At(d.scale + i));
        }
    }
}

// Scientific with `decimals` digits after the point; the digits are already rounded.
void AppendScientific(std::string& out, const Decimal& d, int decimals, char e, int minExponentDigits) {
    out.push_back(d.At(0));
    if (decimals > 0) {
        out.push_back('.');
        for (int i = 1; i <= decimals; ++i) {
            out.push_back(d.At(i));
        }
    }
    // The point moves behind the first digit, hence scale - 1: 1234 has scale 4 and exponent 3.
    // Zero has no leading digit to count from, so its exponent is fixed at 0.
    AppendExponent(out, e, d.IsZero() ? 0 : d.scale - 1, minExponentDigits, true);
}

// General form: the digits as they are, scientific past `maxDigits` or below 1E-04.
void AppendGeneral(std::string& out, const Decimal& d, int maxDigits, char e) {
    // The sign is written here, whereas AppendFixed and AppendScientific leave it to their
    // callers.
    if (d.negative) {
        out.push_back('-');
    }
    // 0.0001 has scale -3 and stays in fixed form; 0.00001 has scale -4 and becomes 1E-05.
    if (!d.IsZero() && (d.scale > maxDigits || d.scale < -3)) {
        AppendScientific(out, d, d.count - 1, e, 2);
        return;
    }
    AppendIntegerDigits(out, d, false);
    if (d.count > d.scale) {
        out.push_back('.');
        for (int i = d.scale; i < d.count; ++i) {
            out.push_back(d.At(i));
        }
    }
}

struct Standard {
    char letter = 0;
    int precision = -1; // -1: none given
};

// A standard specifier is one letter and up to three digits; anything else is a custom pattern.
bool ParseStandard(std::string_view specText, Standard& s) {
    // An empty specifier succeeds with letter 0, which both callers treat as the default form.
    if (specText.empty()) {
        return true;
    }
    char c = specText[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
        return false;
    }
    if (specText.size() == 1) {
        s.letter = c;
        return true;
    }
    int precision = 0;
    for (std::size_t i = 1; i < specText.size(); ++i) {
        if (specText[i] < '0' || specText[i] > '9') {
            // s is written only on success, so a pattern such as "F2x" leaves it at its defaults.
            return false;
        }
        precision = precision * 10 + (specText[i] - '0');
        // Testing after each digit also keeps the int from overflowing on a long run of digits.
        if (precision > MaxPrecision) {
            throw FormatException("Precision of the format specifier \"" + std::string(specText) + "\" is above " +
                                  std::to_string(MaxPrecision) + ".");
        }
    }
    s.letter = c;
    s.precision = precision;
    return true;
}

[[noreturn]] void UnknownSpecifier(std::string_view specText, const char* kind) {
    throw FormatException("Format specifier \"" + std::string(specText) + "\" is not valid for " + kind + ".");
}

// F, N, E, P and G with a precision: the same for every kind of number once the exact
// digits are known.
bool AppendCommon(std::string& out, Decimal d, const Standard& s) {
    switch (s.letter) {
    case 'F':
    case 'f':
    case 'N':
    case 'n': {
        int decimals = s.precision < 0 ? 2 : s.precision;
        // RoundTo counts digits from the first one, so the integer digits are added: 1234.567 with
        // two decimals keeps six. d is a copy, and a carry may raise its scale, so AppendFixed
        // must read it afterwards.
        d.RoundTo(d.scale + decimals);
        if (d.negative) {
            out.push_back('-');
        }
        AppendFixed(out, d, decimals, s.letter == 'N' || s.letter == 'n');
        return true;
    }
    case 'E':
    case 'e': {
        int decimals = s.precision < 0 ? 6 : s.precision;
        // One digit stands before the point, so six decimals need seven digits.
        d.RoundTo(decimals + 1);
        if (d.negative) {
            out.push_back('-');
        }
        AppendScientific(out, d, decimals, s.letter, 3);
        return true;
    }
    case 'P':
    case 'p': {
        int decimals = s.precision < 0 ? 2 : s.precision;
        // Shifting before rounding makes the precision count decimals of the percentage: 0.1234
        // with P1 becomes 12.34 and then "12.3 %".
        d.Shift(2);
        d.RoundTo(d.scale + decimals);
        if (d.negative) {
            out.push_back('-');
        }
        AppendFixed(out, d, decimals, true);
        out.append(" %");
        return true;
    }
    case 'G':
    case 'g': {
        // Both callers handle G without a positive precision themselves. With G2, 1234 rounds to
        // 1200, whose scale 4 exceeds 2, giving 1.2E+03.
        int digits = s.precision <= 0 ? 0 : s.precision;
        d.RoundTo(digits);
        AppendGeneral(out, d, digits, s.letter == 'G' ? 'E' : 'e');
        return true;
    }
    default:
        // Nothing has been appended yet, so the caller can throw its own error with out unchanged.
        return false;
    }
}

template <class F>
void AppendFloating(std::string& out, F value, std::string_view specText) {
    Standard s;
    const bool standard = ParseStandard(specText, s);
    // Infinities and NaN have no digits, so they are written as words, even under a custom
    // pattern. Letters that floating-point numbers do not support, such as D or X, still throw, as
    // they do for finite values.
    if (!std::isfinite(value)) {
        if (!standard || s.letter == 0 || std::strchr("FfNnEePpGgRr", s.letter) != nullptr) {
            out.append(std::isnan(value) ? "NaN" : value < 0 ? "-Infinity" : "Infinity");
            return;
        }
        UnknownSpecifier(specText, "a floating-point number");
    }
    if (!standard) {
        const double v = static_cast<double>(value);
        // The digit request grows with the pattern, since each "0" may need one more decimal and
        // each "%" two. For "0.00" it is 14 above the scale estimate.
        AppendPattern(out, FromDouble(v, ScaleEstimate(v) + 3 * static_cast<int>(specText.size()) + 2), specText);
        return;
    }
    // This limit only chooses the notation and drops no digits: as a double, 1e14 has scale 15 and
    // is written in full, while 1e15 becomes 1E+15.
    const int shortestDigits = std::is_same_v<F, float> ? 7 : 15;
    switch (s.letter) {
    case 0:
    case 'R':
    case 'r':
        AppendGeneral(out, FromShortest(value), shortestDigits, 'E');
        return;
    case 'G':
    case 'g':
        if (s.precision <= 0) {
            AppendGeneral(out, FromShortest(value), shortestDigits, s.letter == 'G' ? 'E' : 'e');
            return;
        }
        break;
    default:
        break;
    }
    const double v = static_cast<double>(value);
    // These defaults must match those in AppendCommon, which works out the precision again from s.
    const int precision = s.precision < 0 ? (s.letter == 'E' || s.letter == 'e' ? 6 : 2) : s.precision;
    // Clearing bit 0x20 turns an ASCII lowercase letter into uppercase, so one test covers both
    // cases.
    const char upper = static_cast<char>(s.letter & ~0x20);
    if ((upper == 'F' || upper == 'N' || upper == 'P') && std::fabs(v) < 1e17 && precision <= 40) {
        // AppendCommon later shifts a percentage by two places, so P1 needs three decimals of the
        // original value.
        const int decimals = precision + (upper == 'P' ? 2 : 0);
        AppendCommon(out, FromFixed(v, decimals), s);
        return;
    }
    if (!AppendCommon(out, FromDouble(v, ScaleEstimate(v) + precision + 3), s)) {
        UnknownSpecifier(specText, "a floating-point number");
    }
}

} // namespace

void AppendIntegerNumber(std::string& out, const FormatArg& arg, std::string_view specText) {
    const bool isSigned = arg.GetKind() == FormatArg::Kind::Signed;
    const std::int64_t sv = arg.AsSigned();
    const std::uint64_t uv = arg.AsUnsigned();
    const bool negative = isSigned && sv < 0;
    // Subtracting in unsigned arithmetic wraps instead of overflowing, so even the lowest 64-bit
    // value gets its magnitude, 2^63.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(sv) : uv;
    Standard s;
    if (!ParseStandard(specText, s)) {
        AppendPattern(out, isSigned ? FromSigned(sv) : FromUnsigned(uv, false), specText);
        return;
    }
    switch (s.letter) {
    case 0:
    case 'D':
    case 'd':
    case 'R':
    case 'r': {
        if (negative) {
            out.push_back('-');
        }
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
        // The sign is not counted in the width: -7 with D3 gives "-007". A precision of -1 adds no
        // zeros.
        for (int n = static_cast<int>(r.ptr - buf); n < s.precision; ++n) {
            out.push_back('0');
        }
        out.append(buf, r.ptr);
        return;
    }
    case 'X':
    case 'x': {
        std::uint64_t bits = uv;
        if (isSigned && arg.IntegerBytes() < 8) {
            // Keeps only the bits of the argument's own type, so a one-byte -1 prints as FF rather
            // than sixteen digits. Eight-byte values skip this because shifting by 64 is
            // undefined.
            bits &= (std::uint64_t{1} << (8 * arg.IntegerBytes())) - 1;
        }
        AppendHex(out, bits, s.precision, s.letter == 'X');
        return;
    }
    case 'G':
    case 'g':
        if (s.precision <= 0) {
            // The empty specifier selects the plain decimal case above, so this recursion goes one
            // level deep.
            AppendIntegerNumber(out, arg, {});
            return;
        }
        break;
    default:
        break;
    }
    // Sign and magnitude are passed separately, so the digits are built from an unsigned value.
    if (!AppendCommon(out, FromUnsigned(magnitude, negative), s)) {
        UnknownSpecifier(specText, "an integer");
    }
}

void AppendFloatingNumber(std::string& out, float value, std::string_view specText) {
    AppendFloating(out, value, specText);
}

void AppendFloatingNumber(std::string& out, double value, std::string_view specText) {
    AppendFloating(out, value, specText);
}

} // namespace Fenwix::Detail
