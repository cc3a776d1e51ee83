// Composite formatting: the one implementation behind the logger's f variants, locale lookups
// and package tips.
//
// A format is literal text with items "{index[,alignment][:formatString]}":
//  - index: the argument, counted from 0; spaces may follow it.
//  - alignment: minimum width in characters (Unicode code points); positive pads on the left
//    (right-aligned), negative pads on the right.
//  - formatString: read by numbers only (see below); other kinds ignore it. It runs to the next
//    "}" and may not contain "{".
// "{{" and "}}" stand for single braces. A malformed format (unclosed or lone brace, an index
// that is not a number, a bad alignment) or an index beyond the arguments throws
// FormatException; so does a format specifier a number does not know. Indexes and alignments
// must be below 1,000,000 and precisions at most 999, so text from data files cannot make us
// allocate without bound.
//
// Numbers are culture-invariant whatever the process locale ("." decimal, "," group separator):
//  - D[n]  integers only: decimal digits, at least n of them.
//  - X[n]/x[n]  integers only: hexadecimal (two's complement of the type's width for negatives).
//  - F[n]  fixed point, n decimals (default 2).      N[n]  as F with group separators.
//  - E[n]/e[n]  scientific, n decimals (default 6), exponent sign and at least 3 digits.
//  - G[n]/g[n]  general: n significant digits, scientific when the exponent is >= n or below -4;
//    without n the shortest round-trip form (integers: all digits).
//  - P[n]  percent: times 100, n decimals (default 2), then " %".
//  - R/r   round-trip: the shortest form that reads back as the same value.
//  - Anything that is not a letter followed by digits is a custom pattern: "0" digit or zero,
//    "#" digit if any, "." decimal point, "," between digits groups by thousands (at the end of
//    the integer part it divides by 1000), "%" multiplies by 100, 'quoted' or \escaped text
//    and other characters are copied, "E+0"/"E-0"/"E0" (or "e") writes an exponent with at
//    least as many digits as zeros, ";" separates positive;negative;zero sections.
// Midpoints round away from zero, on the exact binary value (1.005 is just below 1.005).
#pragma once

#include "fenwix/Export.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fenwix/core/Errors.h"
#include "fenwix/core/TextForm.h"

namespace Fenwix {

// The format text of a call. Takes every kind of string; a null const char* is refused with
// ArgumentNullException rather than read.
class FENWIX_API FormatString {
public:
    FormatString(std::string_view text) noexcept : text_(text) {} // NOLINT: implicit on purpose
    FormatString(const std::string& text) noexcept : text_(text) {} // NOLINT
    FormatString(const char* text) : text_(Checked(text)) {}         // NOLINT
    std::string_view View() const noexcept { return text_; }

private:
    static std::string_view Checked(const char* text) {
        if (text == nullptr) {
            throw ArgumentNullException("The format text is null.");
        }
        return text;
    }
    std::string_view text_;
};

// Appends the formatted text to `out`. On error `out` may hold part of the text.
FENWIX_API void FormatTo(std::string& out, std::string_view format, std::span<const FormatArg> args);

// Formats over a runtime list of arguments (e.g. values held in a vector).
FENWIX_API std::string Format(FormatString format, std::span<const FormatArg> args);
inline std::string Format(FormatString format, const std::vector<FormatArg>& args) {
    return Format(format, std::span<const FormatArg>(args));
}

template <class... Args>
std::string Format(FormatString format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return Format(format, std::span<const FormatArg>{});
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return Format(format, std::span<const FormatArg>(list));
    }
}

// Appends one value as a format item would, with the given format specifier.
FENWIX_API void AppendFormatted(std::string& out, const FormatArg& arg, std::string_view specText);

} // namespace Fenwix
