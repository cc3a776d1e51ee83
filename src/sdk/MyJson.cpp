#include "fenwix/sdk/MyJson.h"

#include "fenwix/core/Errors.h"
#include "fenwix/sdk/MyJsonText.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <exception>
#include <limits>

namespace Fenwix {

namespace {

constexpr bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that end a number's collected text.
struct NumberStops {
    bool stop[256] = {};
    constexpr NumberStops() {
        stop[static_cast<unsigned char>(' ')] = true;
        stop[static_cast<unsigned char>(',')] = true;
        stop[static_cast<unsigned char>(']')] = true;
        stop[static_cast<unsigned char>('}')] = true;
    }
};
constexpr NumberStops kNumberStops;

bool EqualsIgnoreCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Decimal exponent of the first significant digit of digits[.digits][e[sign]digits], to tell
// an overflow from an underflow; LONG_MIN when every digit is 0.
long DecimalMagnitude(std::string_view s) {
    size_t i = 0;
    long integerDigits = 0, fractionZeros = 0;
    bool significant = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (significant || s[i] != '0') {
            significant = true;
            ++integerDigits;
        }
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            if (!significant) {
                if (s[i] == '0') ++fractionZeros;
                else significant = true;
            }
    if (!significant) return LONG_MIN;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
        if (negative) exponent = -exponent;
    }
    return (integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1)) + exponent;
}

[[noreturn]] void DuplicateKey(std::string_view key) {
    throw ArgumentException("An item with the same key has already been added. Key: " + std::string(key));
}

[[noreturn]] void NotANumber(std::string_view text) {
    throw FormatException("not a number: '" + std::string(text) + "'");
}

} // namespace

void ParseNumberText(std::string_view text, JsonNode_ValueNumber& node) {
    node.isBool = node.isNull = false;
    if (text.size() == 4 || text.size() == 5) {
        if (EqualsIgnoreCase(text, "true")) {
            node.value = 1;
            node.isBool = true;
            return;
        }
        if (EqualsIgnoreCase(text, "false")) {
            node.value = 0;
            node.isBool = true;
            return;
        }
        if (EqualsIgnoreCase(text, "null")) {
            node.value = 0;
            node.isNull = true;
            return;
        }
    }

    // Most numbers in a server answer are short integers; they need no floating-point parse.
    {
        size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
        size_t digits = text.size() - i;
        if (digits > 0 && digits <= 15) {
            int64_t v = 0;
            for (; i < text.size(); ++i) {
                unsigned d = static_cast<unsigned char>(text[i]) - '0';
                if (d > 9) break;
                v = v * 10 + d;
            }
            if (i == text.size()) {
                node.value = text[0] == '-' ? -static_cast<double>(v) : static_cast<double>(v);
                return;
            }
        }
    }

    // Plain decimals of up to 15 digits: both the digits and the power of ten are exact
    // doubles, so one division gives the correctly rounded value.
    {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
        int64_t v = 0;
        int digits = 0, fraction = -1;
        for (; i < text.size(); ++i) {
            char c = text[i];
            if (c >= '0' && c <= '9') {
                v = v * 10 + (c - '0');
                if (++digits > 15) break;
                if (fraction >= 0) ++fraction;
            } else if (c == '.' && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        if (i == text.size() && digits > 0 && digits <= 15 && fraction > 0) {
            double d = static_cast<double>(v) / kPowers[fraction];
            node.value = text[0] == '-' ? -d : d;
            return;
        }
    }

    // Surrounding whitespace (tabs and carriage returns stay in the collected text) and one
    // leading sign are allowed; "." is the decimal point whatever the locale.
    std::string_view t = text;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) NotANumber(text);
    double v = 0;
    if ((t[0] >= '0' && t[0] <= '9') || t[0] == '.') {
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
        if (ptr != t.data() + t.size()) NotANumber(text);
        if (ec == std::errc::result_out_of_range) {
            if (DecimalMagnitude(t) > 0) throw FormatException("number out of range: '" + std::string(text) + "'");
            v = 0;
        } else if (ec != std::errc()) {
            NotANumber(text);
        }
    } else if (EqualsIgnoreCase(t, "infinity")) {
        v = std::numeric_limits<double>::infinity();
    } else if (EqualsIgnoreCase(t, "nan")) {
        v = std::numeric_limits<double>::quiet_NaN();
    } else {
        NotANumber(text);
    }
    node.value = negative ? -v : v;
}

void JsonParser::SkipWhitespace() {
    while (p_ < end_ && IsWhitespace(*p_)) ++p_;
}

void JsonParser::Enter(int32_t depth) const {
    if (depth >= MyJson::MaxDepth)
        throw FormatException("arrays and objects nested deeper than " + std::to_string(MyJson::MaxDepth) +
                              " levels at index " + std::to_string(p_ - begin_));
}

JsonNodePtr JsonParser::ParseValue(int32_t depth) {
    SkipWhitespace();
    char c = p_ < end_ ? *p_ : '\0';
    if (c == '"') {
        auto node = Make<JsonNode_ValueString>();
        ReadText(*node);
        return node;
    }
    if (c == '[') {
        auto node = Make<JsonNode_Array>();
        ReadArray(*node, depth);
        return node;
    }
    if (c == '{') {
        auto node = Make<JsonNode_Object>();
        ReadObject(*node, depth);
        return node;
    }
    auto node = Make<JsonNode_ValueNumber>();
    ReadNumber(*node);
    return node;
}

void JsonParser::ReadText(JsonNode_ValueString& node) {
    std::string& out = node.value;
    if (p_ < end_) ++p_;
    const char* stop = FindQuoteOrBackslash(p_, end_);
    if (stop == end_ || *stop == '"') {
        out.assign(p_, stop);
        p_ = stop == end_ ? end_ : stop + 1;
        return;
    }
    // A backslash takes the next character literally, whatever it is.
    out.assign(p_, stop);
    p_ = stop;
    while (p_ < end_) {
        if (*p_ == '"') {
            ++p_;
            return;
        }
        if (++p_ == end_) return;
        // The escaped character and the plain run after it.
        const char* next = FindQuoteOrBackslash(p_ + 1, end_);
        out.append(p_, next);
        p_ = next;
    }
}

void JsonParser::ReadNumber(JsonNode_ValueNumber& node) {
    const char* start = p_;
    // Most numbers are plain [-]digits[.digits] of at most 15 digits right before their stop:
    // read in the same pass that finds their end, with the result of ParseNumberText.
    {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char* q = p_;
        const bool negative = q < end_ && *q == '-';
        if (negative) ++q;
        uint64_t v = 0;
        int digits = 0, fraction = -1;
        for (; q < end_ && digits <= 15; ++q) {
            unsigned d = static_cast<unsigned char>(*q) - '0';
            if (d <= 9) {
                v = v * 10 + d;
                ++digits;
                if (fraction >= 0) ++fraction;
            } else if (*q == '.' && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        if (digits > 0 && digits <= 15 && fraction != 0 &&
            (q == end_ || kNumberStops.stop[static_cast<unsigned char>(*q)])) {
            double value = static_cast<double>(v);
            if (fraction > 0) value /= kPowers[fraction];
            node.value = negative ? -value : value;
            node.isBool = node.isNull = false;
            p_ = q;
            return;
        }
    }
    bool lineFeed = false;
    while (p_ < end_ && !kNumberStops.stop[static_cast<unsigned char>(*p_)]) {
        lineFeed |= *p_ == '\n';
        ++p_;
    }
    std::string_view text(start, static_cast<size_t>(p_ - start));
    if (!lineFeed) {
        ParseNumberText(text, node);
        return;
    }
    // Line feeds inside a number's text are dropped; tabs and carriage returns are kept.
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if (c != '\n') kept += c;
    ParseNumberText(kept, node);
}

void JsonParser::ReadArray(JsonNode_Array& node, int32_t depth) {
    Enter(depth);
    const size_t base = items_.size();
    if (p_ < end_) ++p_;
    for (;;) {
        // Line ends and tabs count as separators here too, so the indented writer's output
        // (and any pretty-printed array) reads back.
        while (p_ < end_ && (*p_ == ',' || IsWhitespace(*p_))) ++p_;
        if (p_ == end_ || *p_ == ']') break;
        JsonNodePtr item = ParseValue(depth + 1);
        items_.push_back(std::move(item));
    }
    if (p_ < end_) ++p_;
    auto& list = node.items_;
    list.clear();
    list.reserve(items_.size() - base);
    for (size_t i = base; i < items_.size(); ++i) list.push_back(std::move(items_[i]));
    items_.resize(base);
}

void JsonParser::ReadObject(JsonNode_Object& node, int32_t depth) {
    Enter(depth);
    const size_t base = members_.size();
    if (p_ < end_) ++p_;
    for (;;) {
        // Expecting a key: anything but a double quote or the closing brace is passed over.
        while (p_ < end_ && *p_ != '"' && *p_ != '}') ++p_;
        if (p_ == end_) break;
        if (*p_ == '}') {
            ++p_;
            break;
        }
        ++p_;
        // In the key: everything up to the next double quote, "}" included, so a key holding
        // a brace is not cut short with the rest of its object lost.
        const char* quote = static_cast<const char*>(std::memchr(p_, '"', static_cast<size_t>(end_ - p_)));
        if (!quote) {
            p_ = end_;
            break;
        }
        std::string_view key(p_, static_cast<size_t>(quote - p_));
        p_ = quote + 1;
        // Expecting the value.
        while (p_ < end_ && (*p_ == ',' || *p_ == ':' || IsWhitespace(*p_))) ++p_;
        if (p_ == end_) break;
        if (*p_ == '}') {
            ++p_;
            break;
        }
        JsonNodePtr value = ParseValue(depth + 1);
        // Small objects are checked for a repeated key here; larger ones when indexed below.
        if (members_.size() - base < JsonDict::kLinearLimit)
            for (size_t i = base; i < members_.size(); ++i)
                if (members_[i].key == key) DuplicateKey(key);
        members_.push_back({key, std::move(value)});
    }
    JsonDict& dict = node.dict_;
    dict.Clear();
    if (size_t count = members_.size() - base) {
        // Keys are copied out of the text; members of one parse share its arena.
        dict.ReserveIn(Arena(), count);
        for (size_t i = base; i < members_.size(); ++i) {
            new (&dict.data_[dict.size_]) JsonDict::Member{std::string(members_[i].key), std::move(members_[i].value)};
            ++dict.size_;
        }
    }
    members_.resize(base);
    if (dict.size() > JsonDict::kLinearLimit && !dict.Reindex()) {
        for (size_t i = 0;; ++i)
            if (dict.IndexOf(dict.data_[i].key) != static_cast<ptrdiff_t>(i)) DuplicateKey(dict.data_[i].key);
    }
}

JsonNodePtr MyJson::Parse(std::string_view json) {
    try {
        if (json.size() > static_cast<size_t>(INT32_MAX))
            throw ArgumentOutOfRangeException("text longer than " + std::to_string(INT32_MAX) + " characters");
        JsonParser parser(json, 0);
        parser.SkipWhitespace();
        if (parser.AtEnd()) return {};
        return parser.ParseValue(0);
    } catch (...) {
        std::throw_with_nested(FormatException("parse err:" + std::string(json)));
    }
}

} // namespace Fenwix
