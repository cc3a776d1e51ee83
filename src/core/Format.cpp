#include "fenwix/core/Format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Fenwix {

namespace {

constexpr int MaxIndex = 1'000'000;     // exclusive
constexpr int MaxAlignment = 1'000'000; // exclusive
constexpr int MaxPrecision = 999;

[[noreturn]] void Fail(std::string_view format, std::size_t pos, const char* what) {
    throw FormatException("Input string was not in a correct format: " + std::string(what) + " at position " +
                          std::to_string(pos) + " of \"" + std::string(format) + "\".");
}

// A decimal number 0.d1d2...dn x 10^scale; no trailing zeros in the digits, zero has none.
struct Decimal;
Decimal FromExact(double value);

struct Decimal {
    std::array<char, 800> digits;
    int count = 0;
    int scale = 0;
    bool negative = false;
    // When non-zero, only this many significant digits were asked of the binary value (the
    // last one rounded); RoundTo fetches every digit when that is not enough to decide.
    int fetched = 0;
    double source = 0;
    int shift = 0; // powers of ten applied since fetching (percent, thousands scaling)

    void Shift(int powers) {
        if (count > 0) {
            scale += powers;
        }
        shift += powers;
    }

    bool IsZero() const { return count == 0; }
    char At(int i) const { return i >= 0 && i < count ? digits[i] : '0'; }

    void Trim() {
        while (count > 0 && digits[count - 1] == '0') {
            --count;
        }
        if (count == 0) {
            scale = 0;
        }
    }

    // Keeps the first `keep` digits, rounding the midpoint away from zero.
    void RoundTo(int keep) {
        // With fewer digits than exist, a digit string ending in exactly 5 at the cut may be
        // a rounding of the true value on either side of the midpoint.
        if (fetched > 0 && (keep >= fetched || (count == keep + 1 && keep >= 0 && digits[keep] == '5'))) {
            const int powers = shift;
            *this = FromExact(source);
            Shift(powers);
        }
        if (keep >= count) {
            return;
        }
        if (keep < 0) {
            count = 0;
            scale = 0;
            return;
        }
        bool up = digits[keep] >= '5';
        count = keep;
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9') {
                --i;
            }
            if (i < 0) {
                digits[0] = '1';
                count = 1;
                ++scale;
            } else {
                ++digits[i];
                count = i + 1;
            }
        }
        Trim();
    }
};

void ParseScientific(Decimal& d, const char* first, const char* last) {
    // "d.dddde+XX" as written by to_chars.
    d.count = 0;
    const char* p = first;
    int exponent = 0;
    for (; p < last && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') {
            d.digits[d.count++] = *p;
        }
    }
    if (p < last) {
        std::from_chars(p + 1 + (p[1] == '+'), last, exponent);
    }
    d.scale = exponent + 1;
    // Leading zero only for the value zero.
    if (d.count > 0 && d.digits[0] == '0') {
        d.count = 0;
    }
    d.Trim();
}

Decimal FromUnsigned(std::uint64_t value, bool negative) {
    Decimal d;
    d.negative = negative;
    if (value != 0) {
        auto r = std::to_chars(d.digits.data(), d.digits.data() + d.digits.size(), value);
        d.count = static_cast<int>(r.ptr - d.digits.data());
        d.scale = d.count;
        d.Trim();
        if (d.count == 0) {
            d.scale = 0;
        }
    }
    return d;
}

Decimal FromSigned(std::int64_t value) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return FromUnsigned(magnitude, value < 0);
}

template <class F>
Decimal FromShortest(F value) {
    Decimal d;
    d.negative = std::signbit(value);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    ParseScientific(d, buf, r.ptr);
    return d;
}

// Every digit of the binary value (at most 767 significant digits for a double).
Decimal FromExact(double value) {
    Decimal d;
    d.negative = std::signbit(value);
    char buf[800];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 770);
    ParseScientific(d, buf, r.ptr);
    return d;
}

// The first `digits` significant digits plus a margin; exact enough for most roundings, and
// RoundTo falls back to every digit when it cannot decide.
Decimal FromDouble(double value, int digits) {
    const int wanted = digits + 20;
    if (wanted >= 767 || value == 0) {
        return FromExact(value);
    }
    Decimal d;
    d.negative = std::signbit(value);
    char buf[800];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, wanted - 1);
    ParseScientific(d, buf, r.ptr);
    d.fetched = wanted;
    d.source = value;
    return d;
}

// `value` rounded to `decimals` fraction digits, midpoints away from zero. A midpoint needs
// a binary fraction of at most decimals+1 bits, which then prints exactly with one more
// digit; any other value is already rounded right by to_chars (ties are the only case where
// its round-half-even differs).
Decimal FromFixed(double value, int decimals) {
    Decimal d;
    d.negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    const double shifted = std::ldexp(magnitude, decimals + 1);
    const bool maybeMidpoint = shifted == std::floor(shifted);
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed,
                           maybeMidpoint ? decimals + 1 : decimals);
    int intDigits = -1;
    for (const char* p = buf; p < r.ptr; ++p) {
        if (*p == '.') {
            intDigits = d.count;
        } else if (d.count == 0 && *p == '0') {
            if (intDigits >= 0) {
                --d.scale; // leading zero after the point
            }
        } else {
            d.digits[d.count++] = *p;
        }
    }
    // Leading zeros before the point were skipped without counting; digits counted after
    // the first significant one give the scale.
    if (intDigits < 0) {
        intDigits = d.count;
    }
    d.scale += intDigits;
    d.Trim();
    if (maybeMidpoint) {
        d.RoundTo(d.scale + decimals);
    }
    return d;
}

// An upper bound of the decimal scale of `value` (digits before the point).
int ScaleEstimate(double value) {
    int e2 = 0;
    std::frexp(value, &e2);
    return std::max(0, static_cast<int>(std::ceil(e2 * 0.30103)) + 1);
}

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

void AppendInteger(std::string& out, const Decimal& d, bool groups) {
    if (d.scale <= 0) {
        out.push_back('0');
        return;
    }
    for (int i = 0; i < d.scale; ++i) {
        out.push_back(d.At(i));
        int left = d.scale - 1 - i;
        if (groups && left > 0 && left % 3 == 0) {
            out.push_back(',');
        }
    }
}

void AppendFixed(std::string& out, const Decimal& d, int decimals, bool groups) {
    AppendInteger(out, d, groups);
    if (decimals > 0) {
        out.push_back('.');
        for (int i = 0; i < decimals; ++i) {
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
    AppendExponent(out, e, d.IsZero() ? 0 : d.scale - 1, minExponentDigits, true);
}

// General form: the digits as they are, scientific past `maxDigits` or below 1E-04.
void AppendGeneral(std::string& out, const Decimal& d, int maxDigits, char e) {
    if (d.negative) {
        out.push_back('-');
    }
    if (!d.IsZero() && (d.scale > maxDigits || d.scale < -3)) {
        AppendScientific(out, d, d.count - 1, e, 2);
        return;
    }
    AppendInteger(out, d, false);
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
            return false;
        }
        precision = precision * 10 + (specText[i] - '0');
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

// --- custom numeric patterns -------------------------------------------------------------

struct Section {
    std::string_view text;
};

// Splits on ';' outside quotes and escapes.
int SplitSections(std::string_view specText, std::string_view (&out)[3]) {
    int n = 0;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i < specText.size(); ++i) {
        char c = specText[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '\\') {
            ++i;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';' && n < 2) {
            out[n++] = specText.substr(start, i - start);
            start = i + 1;
        }
    }
    out[n++] = specText.substr(start);
    return n;
}

struct PatternInfo {
    int intPlaceholders = 0;
    int minInt = 0; // placeholders from the first '0' to the decimal point
    int minDecimals = 0;
    int maxDecimals = 0;
    bool groups = false;
    int scaleDown = 0; // commas right before the point: divide by 1000 each
    int percents = 0;
    bool hasPoint = false;
    bool scientific = false;
};

// An exponent part at p[i]: 'E' or 'e', an optional sign, then at least one '0'. Returns its
// length (0 when there is none) and how it is written.
std::size_t ExponentAt(std::string_view p, std::size_t i, bool& alwaysSign, int& minDigits) {
    if (p[i] != 'E' && p[i] != 'e') {
        return 0;
    }
    std::size_t j = i + 1;
    alwaysSign = false;
    if (j < p.size() && (p[j] == '+' || p[j] == '-')) {
        alwaysSign = p[j] == '+';
        ++j;
    }
    std::size_t zeros = j;
    while (zeros < p.size() && p[zeros] == '0') {
        ++zeros;
    }
    if (zeros == j) {
        return 0;
    }
    minDigits = static_cast<int>(zeros - j);
    return zeros - i;
}

PatternInfo Analyse(std::string_view p, std::string_view whole) {
    PatternInfo info;
    bool seenZero = false;
    int pendingCommas = 0; // commas since the last placeholder before the point
    bool anyPlaceholder = false;
    char quote = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        switch (c) {
        case '\\':
            ++i;
            break;
        case '\'':
        case '"':
            quote = c;
            break;
        case '0':
        case '#':
            if (info.hasPoint) {
                ++info.maxDecimals;
                if (c == '0') {
                    info.minDecimals = info.maxDecimals;
                }
            } else {
                if (pendingCommas > 0 && anyPlaceholder) {
                    info.groups = true;
                }
                pendingCommas = 0;
                anyPlaceholder = true;
                ++info.intPlaceholders;
                if (c == '0') {
                    seenZero = true;
                }
                if (seenZero) {
                    ++info.minInt;
                }
            }
            break;
        case ',':
            if (!info.hasPoint) {
                ++pendingCommas;
            }
            break;
        case '.':
            if (!info.hasPoint) {
                info.hasPoint = true;
                if (anyPlaceholder) {
                    info.scaleDown = pendingCommas;
                }
                pendingCommas = 0;
            }
            break;
        case '%':
            ++info.percents;
            break;
        case 'E':
        case 'e': {
            bool sign;
            int digits;
            if (std::size_t len = ExponentAt(p, i, sign, digits); len > 0) {
                info.scientific = true;
                i += len - 1;
                // Placeholders after the exponent belong to no number part.
            }
            break;
        }
        default:
            break;
        }
    }
    if (quote) {
        throw FormatException("Unterminated quote in the numeric pattern \"" + std::string(whole) + "\".");
    }
    if (!info.hasPoint && anyPlaceholder) {
        info.scaleDown = pendingCommas;
    }
    return info;
}

void AppendCustom(std::string& out, Decimal d, std::string_view specText) {
    std::string_view sections[3];
    int n = SplitSections(specText, sections);
    std::string_view pattern = sections[0];
    bool sign = d.negative;
    if (d.IsZero() && n == 3 && !sections[2].empty()) {
        pattern = sections[2];
        sign = false;
    } else if (d.negative && n >= 2 && !sections[1].empty()) {
        pattern = sections[1];
        sign = false;
    }
    PatternInfo info = Analyse(pattern, specText);
    d.Shift(2 * info.percents - 3 * info.scaleDown);
    int exponent = 0;
    if (info.scientific) {
        // As many integer digits as the pattern has placeholders (at least one digit shown).
        const int intDigits = std::max(info.intPlaceholders, info.hasPoint ? 0 : 1);
        d.RoundTo(std::max(intDigits + info.maxDecimals, 1));
        if (!d.IsZero()) {
            exponent = d.scale - intDigits;
            d.scale = intDigits;
        }
    } else {
        d.RoundTo(d.scale + info.maxDecimals);
    }
    if (d.IsZero()) {
        sign = false;
    }
    if (sign) {
        out.push_back('-');
    }

    // Integer digits, padded to the minimum, and how many come before the first placeholder.
    std::string intDigits;
    for (int i = 0; i < d.scale; ++i) {
        intDigits.push_back(d.At(i));
    }
    if (static_cast<int>(intDigits.size()) < info.minInt) {
        intDigits.insert(0, info.minInt - intDigits.size(), '0');
    }
    const int len = static_cast<int>(intDigits.size());
    const int fracAvailable = d.IsZero() ? 0 : std::max(0, d.count - d.scale);
    const bool emitPoint = info.minDecimals > 0 || std::min(fracAvailable, info.maxDecimals) > 0;

    auto emitIntDigit = [&](int idx) {
        out.push_back(intDigits[idx]);
        int left = len - 1 - idx;
        if (info.groups && left > 0 && left % 3 == 0) {
            out.push_back(',');
        }
    };

    int placeholder = 0; // integer placeholders seen
    int fraction = 0;    // fraction placeholders seen
    bool afterPoint = false;
    char quote = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else {
                out.push_back(c);
            }
            continue;
        }
        switch (c) {
        case '\\':
            if (i + 1 < pattern.size()) {
                out.push_back(pattern[++i]);
            }
            break;
        case '\'':
        case '"':
            quote = c;
            break;
        case '0':
        case '#':
            if (afterPoint) {
                if (c == '0' || fraction < fracAvailable) {
                    out.push_back(d.At(d.scale + fraction));
                }
                ++fraction;
            } else {
                if (placeholder == 0) {
                    for (int k = 0; k < len - info.intPlaceholders; ++k) {
                        emitIntDigit(k);
                    }
                }
                int idx = len - info.intPlaceholders + placeholder;
                if (idx >= 0) {
                    emitIntDigit(idx);
                }
                ++placeholder;
            }
            break;
        case ',':
            break;
        case 'E':
        case 'e': {
            bool alwaysSign;
            int digits;
            if (std::size_t len = ExponentAt(pattern, i, alwaysSign, digits); len > 0) {
                AppendExponent(out, c, exponent, digits, alwaysSign);
                i += len - 1;
            } else {
                out.push_back(c);
            }
            break;
        }
        case '.':
            if (!afterPoint) {
                afterPoint = true;
                if (emitPoint) {
                    out.push_back('.');
                }
            } else {
                out.push_back('.');
            }
            break;
        default:
            out.push_back(c);
            break;
        }
    }
}

// --- numbers -----------------------------------------------------------------------------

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

// F, N, E, P and G with a precision: the same for every kind of number once the exact
// digits are known.
bool AppendCommon(std::string& out, Decimal d, const Standard& s) {
    switch (s.letter) {
    case 'F':
    case 'f':
    case 'N':
    case 'n': {
        int decimals = s.precision < 0 ? 2 : s.precision;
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
        int digits = s.precision <= 0 ? 0 : s.precision;
        d.RoundTo(digits);
        AppendGeneral(out, d, digits, s.letter == 'G' ? 'E' : 'e');
        return true;
    }
    default:
        return false;
    }
}

void AppendInt(std::string& out, const FormatArg& arg, std::string_view specText) {
    const bool isSigned = arg.GetKind() == FormatArg::Kind::Signed;
    const std::int64_t sv = arg.AsSigned();
    const std::uint64_t uv = arg.AsUnsigned();
    const bool negative = isSigned && sv < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(sv) : uv;
    Standard s;
    if (!ParseStandard(specText, s)) {
        AppendCustom(out, isSigned ? FromSigned(sv) : FromUnsigned(uv, false), specText);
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
            bits &= (std::uint64_t{1} << (8 * arg.IntegerBytes())) - 1;
        }
        AppendHex(out, bits, s.precision, s.letter == 'X');
        return;
    }
    case 'G':
    case 'g':
        if (s.precision <= 0) {
            AppendInt(out, arg, {});
            return;
        }
        break;
    default:
        break;
    }
    if (!AppendCommon(out, FromUnsigned(magnitude, negative), s)) {
        UnknownSpecifier(specText, "an integer");
    }
}

template <class F>
void AppendFloating(std::string& out, F value, std::string_view specText) {
    Standard s;
    const bool standard = ParseStandard(specText, s);
    if (std::isnan(value)) {
        if (!standard || s.letter == 0 || std::strchr("FfNnEePpGgRr", s.letter) != nullptr) {
            out.append("NaN");
            return;
        }
        UnknownSpecifier(specText, "a floating-point number");
    }
    if (std::isinf(value)) {
        if (!standard || s.letter == 0 || std::strchr("FfNnEePpGgRr", s.letter) != nullptr) {
            out.append(value < 0 ? "-Infinity" : "Infinity");
            return;
        }
        UnknownSpecifier(specText, "a floating-point number");
    }
    if (!standard) {
        const double v = static_cast<double>(value);
        AppendCustom(out, FromDouble(v, ScaleEstimate(v) + 3 * static_cast<int>(specText.size()) + 2), specText);
        return;
    }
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
    const int precision = s.precision < 0 ? (s.letter == 'E' || s.letter == 'e' ? 6 : 2) : s.precision;
    const char upper = static_cast<char>(s.letter & ~0x20);
    if ((upper == 'F' || upper == 'N' || upper == 'P') && std::fabs(v) < 1e17 && precision <= 40) {
        const int decimals = precision + (upper == 'P' ? 2 : 0);
        AppendCommon(out, FromFixed(v, decimals), s);
        return;
    }
    if (!AppendCommon(out, FromDouble(v, ScaleEstimate(v) + precision + 3), s)) {
        UnknownSpecifier(specText, "a floating-point number");
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Width in characters, so alignment lines up for non-ASCII text too.
std::size_t CodePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

} // namespace

void FormatArg::AppendAddress(std::string& out, const void* p, std::string_view) {
    out.append("0x");
    AppendHex(out, reinterpret_cast<std::uintptr_t>(p), 0, false);
}

void FormatArg::AppendException(std::string& out, const void* p, std::string_view) {
    out.append(static_cast<const std::exception*>(p)->what());
}

void FormatArg::AppendPath(std::string& out, const void* p, std::string_view) {
    out.append(static_cast<const std::filesystem::path*>(p)->native());
}

void AppendFormatted(std::string& out, const FormatArg& arg, std::string_view specText) {
    switch (arg.GetKind()) {
    case FormatArg::Kind::Null:
        return;
    case FormatArg::Kind::Bool:
        out.append(arg.AsBool() ? "True" : "False");
        return;
    case FormatArg::Kind::Char:
        AppendUtf8(out, arg.AsChar());
        return;
    case FormatArg::Kind::Signed:
    case FormatArg::Kind::Unsigned:
        AppendInt(out, arg, specText);
        return;
    case FormatArg::Kind::Float:
        AppendFloating(out, arg.AsFloat(), specText);
        return;
    case FormatArg::Kind::Double:
        AppendFloating(out, arg.AsDouble(), specText);
        return;
    case FormatArg::Kind::String:
        out.append(arg.AsString());
        return;
    case FormatArg::Kind::Custom:
        arg.AppendCustom(out, specText);
        return;
    }
}

void AppendText(std::string& out, const FormatArg& arg) {
    switch (arg.GetKind()) {
    case FormatArg::Kind::String: // the common case in log lines, kept short
        out.append(arg.AsString());
        return;
    case FormatArg::Kind::Signed:
        if (arg.AsSigned() >= 0) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, arg.AsSigned());
            out.append(buf, r.ptr);
            return;
        }
        break;
    default:
        break;
    }
    AppendFormatted(out, arg, {});
}

namespace {
// The decimal number at `i` inside the item starting at `itemStart`, below `limit`.
int ReadItemNumber(std::string_view format, std::size_t& i, std::size_t itemStart, int limit, const char* what) {
    const std::size_t n = format.size();
    if (i >= n || format[i] < '0' || format[i] > '9') {
        Fail(format, i, i >= n ? "unclosed '{'" : (std::string(what) + " is not a number").c_str());
    }
    int value = 0;
    while (i < n && format[i] >= '0' && format[i] <= '9') {
        value = value * 10 + (format[i] - '0');
        if (value >= limit) {
            Fail(format, itemStart, (std::string(what) + " is too large").c_str());
        }
        ++i;
    }
    return value;
}
} // namespace

void FormatTo(std::string& out, std::string_view format, std::span<const FormatArg> args) {
    const std::size_t n = format.size();
    std::size_t i = 0;
    while (i < n) {
        // Copy literal text up to the next brace.
        // A plain loop: find_first_of calls memchr once per character here.
        std::size_t next = i;
        while (next < n && format[next] != '{' && format[next] != '}') {
            ++next;
        }
        if (next == n) {
            out.append(format.substr(i));
            return;
        }
        out.append(format.substr(i, next - i));
        i = next;
        if (format[i] == '}') {
            if (i + 1 < n && format[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            Fail(format, i, "unescaped '}'");
        }
        if (i + 1 < n && format[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        const std::size_t itemStart = i;
        ++i;
        const int index = ReadItemNumber(format, i, itemStart, MaxIndex, "format item index");
        while (i < n && format[i] == ' ') {
            ++i;
        }
        // Alignment.
        bool leftAlign = false;
        int width = 0;
        if (i < n && format[i] == ',') {
            ++i;
            while (i < n && format[i] == ' ') {
                ++i;
            }
            if (i < n && format[i] == '-') {
                leftAlign = true;
                ++i;
            }
            width = ReadItemNumber(format, i, itemStart, MaxAlignment, "alignment");
            while (i < n && format[i] == ' ') {
                ++i;
            }
        }
        // Format specifier.
        std::string_view specText;
        if (i < n && format[i] == ':') {
            ++i;
            std::size_t specStart = i;
            while (i < n && format[i] != '}') {
                if (format[i] == '{') {
                    Fail(format, i, "'{' inside a format specifier");
                }
                ++i;
            }
            specText = format.substr(specStart, i - specStart);
        }
        if (i >= n) {
            Fail(format, itemStart, "unclosed '{'");
        }
        if (format[i] != '}') {
            Fail(format, i, "unexpected character in a format item");
        }
        ++i;
        if (static_cast<std::size_t>(index) >= args.size()) {
            throw FormatException("Index (zero based) must be greater than or equal to zero and less than the size "
                                  "of the argument list: {" +
                                  std::to_string(index) + "} with " + std::to_string(args.size()) +
                                  " argument(s) in \"" + std::string(format) + "\".");
        }
        const std::size_t start = out.size();
        AppendFormatted(out, args[index], specText);
        if (width > 0) {
            std::size_t have = CodePoints(std::string_view(out).substr(start));
            if (have < static_cast<std::size_t>(width)) {
                std::size_t pad = width - have;
                if (leftAlign) {
                    out.append(pad, ' ');
                } else {
                    out.insert(start, pad, ' ');
                }
            }
        }
    }
}

std::string Format(FormatString format, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(format.View().size() + 16 * args.size());
    FormatTo(out, format.View(), args);
    return out;
}

} // namespace Fenwix
