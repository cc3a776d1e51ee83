// Custom numeric patterns: "0" digit or zero, "#" digit if any, "." and "," , "%", quoted and
// escaped text, "E+0" exponents, ";" sections (see core/Format.h).
#include "fenwix/core/Errors.h"
#include "fenwix/core/detail/NumberFormat.h"

#include <algorithm>

namespace Fenwix::Detail {

namespace {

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

// One piece of a pattern, quotes and escapes already taken out: both the analysis and the
// output read the pattern through this, so they cannot disagree on what a character means.
struct Part {
    enum class Kind { Literal, Placeholder, Comma, Point, Percent, Exponent };
    Kind kind;
    char c = 0; // Literal: the text; Placeholder: '0' or '#'; Exponent: 'E' or 'e'
    bool alwaysSign = false;
    int minDigits = 0;
};

// Calls `visit` with each part of `p` in order; false when a quote is left open.
template <class Visit>
bool ForEachPart(std::string_view p, Visit&& visit) {
    char quote = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else {
                visit(Part{Part::Kind::Literal, c});
            }
            continue;
        }
        switch (c) {
        case '\\':
            if (i + 1 < p.size()) {
                visit(Part{Part::Kind::Literal, p[++i]});
            }
            break;
        case '\'':
        case '"':
            quote = c;
            break;
        case '0':
        case '#':
            visit(Part{Part::Kind::Placeholder, c});
            break;
        case ',':
            visit(Part{Part::Kind::Comma});
            break;
        case '.':
            visit(Part{Part::Kind::Point});
            break;
        case '%':
            visit(Part{Part::Kind::Percent, c});
            break;
        case 'E':
        case 'e': {
            Part exponent{Part::Kind::Exponent, c};
            if (std::size_t len = ExponentAt(p, i, exponent.alwaysSign, exponent.minDigits); len > 0) {
                visit(exponent);
                i += len - 1;
            } else {
                visit(Part{Part::Kind::Literal, c});
            }
            break;
        }
        default:
            visit(Part{Part::Kind::Literal, c});
            break;
        }
    }
    return quote == 0;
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

PatternInfo Analyse(std::string_view p, std::string_view whole) {
    PatternInfo info;
    bool seenZero = false;
    int pendingCommas = 0; // commas since the last placeholder before the point
    bool anyPlaceholder = false;
    const bool closed = ForEachPart(p, [&](const Part& part) {
        switch (part.kind) {
        case Part::Kind::Placeholder:
            if (info.hasPoint) {
                ++info.maxDecimals;
                if (part.c == '0') {
                    info.minDecimals = info.maxDecimals;
                }
            } else {
                if (pendingCommas > 0 && anyPlaceholder) {
                    info.groups = true;
                }
                pendingCommas = 0;
                anyPlaceholder = true;
                ++info.intPlaceholders;
                if (part.c == '0') {
                    seenZero = true;
                }
                if (seenZero) {
                    ++info.minInt;
                }
            }
            break;
        case Part::Kind::Comma:
            if (!info.hasPoint) {
                ++pendingCommas;
            }
            break;
        case Part::Kind::Point:
            if (!info.hasPoint) {
                info.hasPoint = true;
                if (anyPlaceholder) {
                    info.scaleDown = pendingCommas;
                }
                pendingCommas = 0;
            }
            break;
        case Part::Kind::Percent:
            ++info.percents;
            break;
        case Part::Kind::Exponent:
            // Placeholders after the exponent belong to no number part.
            info.scientific = true;
            break;
        case Part::Kind::Literal:
            break;
        }
    });
    if (!closed) {
        throw FormatException("Unterminated quote in the numeric pattern \"" + std::string(whole) + "\".");
    }
    if (!info.hasPoint && anyPlaceholder) {
        info.scaleDown = pendingCommas;
    }
    return info;
}

} // namespace

void AppendPattern(std::string& out, Decimal d, std::string_view specText) {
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
    ForEachPart(pattern, [&](const Part& part) {
        switch (part.kind) {
        case Part::Kind::Literal:
        case Part::Kind::Percent:
            out.push_back(part.c);
            break;
        case Part::Kind::Placeholder:
            if (afterPoint) {
                if (part.c == '0' || fraction < fracAvailable) {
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
        case Part::Kind::Comma:
            break;
        case Part::Kind::Exponent:
            AppendExponent(out, part.c, exponent, part.minDigits, part.alwaysSign);
            break;
        case Part::Kind::Point:
            if (!afterPoint) {
                afterPoint = true;
                if (emitPoint) {
                    out.push_back('.');
                }
            } else {
                out.push_back('.');
            }
            break;
        }
    });
}

} // namespace Fenwix::Detail
