// Composite formats: literal text, "{index,alignment:formatString}" items and doubled braces
// (see core/Format.h). Numbers are written by detail/NumberFormat.h.
#include "fenwix/core/Format.h"

#include "fenwix/base/Utf8.h"
#include "fenwix/core/detail/NumberFormat.h"

#include <charconv>

namespace Fenwix {

namespace {

// With 999,999 as the largest accepted value, the value * 10 + digit step in ReadItemNumber
// reaches at most 9,999,999 and cannot overflow an int.
constexpr int MaxIndex = 1'000'000;     // exclusive
constexpr int MaxAlignment = 1'000'000; // exclusive

[[noreturn]] void Fail(std::string_view format, std::size_t pos, const char* what) {
    throw FormatException("Input string was not in a correct format: " + std::string(what) + " at position " +
                          std::to_string(pos) + " of \"" + std::string(format) + "\".");
}

// Width in characters, so alignment lines up for non-ASCII text too.
std::size_t CodePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        // UTF-8 continuation bytes have the bit form 10xxxxxx, so counting the others counts
        // characters: "é" is C3 A9 and gives 1. A combining mark still counts on its own.
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

} // namespace

// The format specifier is left unnamed and ignored here and in the two functions below.
void FormatArg::AppendAddress(std::string& out, const void* p, std::string_view) {
    out.append("0x");
    Detail::AppendHex(out, reinterpret_cast<std::uintptr_t>(p), 0, false);
}

void FormatArg::AppendException(std::string& out, const void* p, std::string_view) {
    // The cast from void* adjusts nothing, so p must have been stored as a pointer to the
    // std::exception base, not to a derived object whose base may sit at another offset.
    out.append(static_cast<const std::exception*>(p)->what());
}

void FormatArg::AppendPath(std::string& out, const void* p, std::string_view) {
    out.append(static_cast<const std::filesystem::path*>(p)->native());
}

void AppendFormatted(std::string& out, const FormatArg& arg, std::string_view specText) {
    switch (arg.GetKind()) {
    case FormatArg::Kind::Null:
        // Null adds no text, but FormatTo still pads it: "{0,3}" gives three spaces.
        return;
    case FormatArg::Kind::Bool:
        out.append(arg.AsBool() ? "True" : "False");
        return;
    case FormatArg::Kind::Char:
        Base::AppendUtf8(out, arg.AsChar());
        return;
    case FormatArg::Kind::Signed:
    case FormatArg::Kind::Unsigned:
        Detail::AppendIntegerNumber(out, arg, specText);
        return;
    case FormatArg::Kind::Float:
        Detail::AppendFloatingNumber(out, arg.AsFloat(), specText);
        return;
    case FormatArg::Kind::Double:
        Detail::AppendFloatingNumber(out, arg.AsDouble(), specText);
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
            // A non-negative 64-bit value has at most 19 digits, so the buffer always suffices and
            // the to_chars result needs no error check.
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
    // At least one digit is required and no sign is taken, so "{}" and "{-1}" both fail at
    // position 1.
    if (i >= n || format[i] < '0' || format[i] > '9') {
        Fail(format, i, i >= n ? "unclosed '{'" : (std::string(what) + " is not a number").c_str());
    }
    int value = 0;
    while (i < n && format[i] >= '0' && format[i] <= '9') {
        value = value * 10 + (format[i] - '0');
        // Tested after each digit rather than after the loop, so an endless run of digits is
        // stopped before int can overflow.
        if (value >= limit) {
            Fail(format, itemStart, (std::string(what) + " is too large").c_str());
        }
        ++i;
    }
    return value;
}
} // namespace

// Appends to whatever out already holds. Each pass copies literal text, then handles one doubled
// brace or one item. When an exception is thrown, the text appended before it stays in out.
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
        // Pairs are taken from the left, so "{{{0}" with the argument 7 gives "{7".
        if (i + 1 < n && format[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        const std::size_t itemStart = i;
        ++i;
        const int index = ReadItemNumber(format, i, itemStart, MaxIndex, "format item index");
        // Spaces may follow the index and surround the alignment, as in "{0 , 5 }", but "{ 0}"
        // fails in ReadItemNumber.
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
            // The specifier is taken verbatim, spaces included, up to the first '}'. A doubled
            // brace is no escape here: in "{0:X}}" the first '}' closes the item and the second is
            // then reported as unescaped.
            while (i < n && format[i] != '}') {
                if (format[i] == '{') {
                    Fail(format, i, "'{' inside a format specifier");
                }
                ++i;
            }
            specText = format.substr(specStart, i - specStart);
        }
        // Text that ends after the index, the alignment or the specifier arrives here, and must be
        // caught before format[i] is read below.
        if (i >= n) {
            Fail(format, itemStart, "unclosed '{'");
        }
        if (format[i] != '}') {
            Fail(format, i, "unexpected character in a format item");
        }
        ++i;
        // Checked once the whole item has been parsed, so a malformed item reports its syntax
        // error even when its index is out of range too. The index is never negative, which keeps
        // the cast harmless.
        if (static_cast<std::size_t>(index) >= args.size()) {
            throw FormatException("Index (zero based) must be greater than or equal to zero and less than the size "
                                  "of the argument list: {" +
                                  std::to_string(index) + "} with " + std::to_string(args.size()) +
                                  " argument(s) in \"" + std::string(format) + "\".");
        }
        // The value is written straight into out and measured afterwards, which spares a temporary
        // string; start marks where it begins.
        const std::size_t start = out.size();
        AppendFormatted(out, args[index], specText);
        if (width > 0) {
            std::size_t have = CodePoints(std::string_view(out).substr(start));
            if (have < static_cast<std::size_t>(width)) {
                // For 42, "{0,5}" has 2 characters and gets 3 spaces in front, while "{0,-5}" gets
                // them behind. A value wider than the alignment is never cut.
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
    // 16 bytes per argument is only an estimate; longer output still fits because the string
    // grows.
    out.reserve(format.View().size() + 16 * args.size());
    FormatTo(out, format.View(), args);
    return out;
}

} // namespace Fenwix
