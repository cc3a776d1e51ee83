// How a value of any kind becomes text in log lines and composite formats.
//
// Every value handed to Log or Format is wrapped in a FormatArg, a small non-owning view that
// knows the value's kind. The rules, in the order they are tried:
//
//  1. Built-in kinds, which cannot be overridden:
//     - bool: "True" / "False".
//     - char: the character itself; char8_t/char16_t/char32_t: the code point in UTF-8.
//       signed char and unsigned char are small numbers, not characters.
//     - Integers: exact decimal digits. Floating point: the shortest text that reads back as
//       the same value ("0.1", "1E+20", "NaN", "Infinity", "-Infinity", "-0"); float is
//       shortest as a float; long double is shown as a double.
//     - std::string, std::string_view, const char*, char arrays: the text as it is. A null
//       const char* is a null value.
//     - std::nullptr_t is a null value.
//  2. A specialization of Fenwix::TextForm<T> (for types you cannot change):
//        template <> struct Fenwix::TextForm<Vec3> {
//            static void Append(std::string& out, const Vec3& v);
//            // optional: static void Append(std::string&, const Vec3&, std::string_view specText);
//            // optional: static bool IsNull(const Vec3&);   // shown as a null value when true
//        };
//  3. A free function ToText(const T&) found by argument-dependent lookup, returning text
//     (anything convertible to std::string_view, e.g. std::string).
//  4. A member ToString() const returning text.
//  5. Anything else convertible to std::string_view (std::pmr::string, ...): that text.
//     Enumerations: their underlying number.
//  6. std::optional, smart pointers and raw pointers: empty or null is a null value, otherwise
//     the text form of what they hold or point to. const void* shows the address in hex.
//  7. std::exception and derived: what(). std::filesystem::path: its native text.
// A type that fits none of these fails to compile with a message saying how to give it one.
//
// A null value contributes empty text. In composite formats only numbers read the format
// specifier; every other kind honours alignment only (a TextForm specialization may take the
// specifier through its three-argument Append).
//
// A FormatArg refers to the value it was made from and is valid only while that value lives:
// make them for a call, never store them.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace Fenwix {

// Specialize for third-party types; see the rules above.
template <class T>
struct TextForm {};

class FormatArg;

namespace Detail {

// Stops ordinary lookup from finding some unrelated ToText; only ADL counts.
void ToText() = delete;

template <class T>
concept HasTextFormTrait = requires(std::string& out, const T& v) { TextForm<T>::Append(out, v); } ||
    requires(std::string& out, const T& v, std::string_view specText) { TextForm<T>::Append(out, v, specText); };

template <class T>
concept HasAdlToText = requires(const T& v) {
    { ToText(v) } -> std::convertible_to<std::string_view>;
};

template <class T>
concept HasMemberToString = requires(const T& v) {
    { v.ToString() } -> std::convertible_to<std::string_view>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsSmartPointer : std::false_type {};
template <class T, class D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};

template <class>
inline constexpr bool AlwaysFalse = false;

template <class T>
inline constexpr bool IsCharacter = std::is_same_v<T, char> || std::is_same_v<T, char8_t> ||
                                    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t> ||
                                    std::is_same_v<T, wchar_t>;

} // namespace Detail

class FENWIX_API FormatArg {
public:
    enum class Kind : std::uint8_t { Null, Bool, Char, Signed, Unsigned, Float, Double, String, Custom };
    // Appends the text of a custom value; `specText` is the format specifier (may be empty).
    using CustomFn = void (*)(std::string& out, const void* value, std::string_view specText);

    // A null value.
    constexpr FormatArg() noexcept : custom_{nullptr, nullptr} {}

    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, FormatArg>)
    FormatArg(const T& value) noexcept { Assign(value); } // NOLINT: implicit on purpose

    Kind GetKind() const noexcept { return kind_; }
    bool IsNull() const noexcept { return kind_ == Kind::Null; }

    // Payload accessors; each is valid only for its kind.
    bool AsBool() const noexcept { return b_; }
    char32_t AsChar() const noexcept { return c_; }
    std::int64_t AsSigned() const noexcept { return i_; }
    std::uint64_t AsUnsigned() const noexcept { return u_; }
    float AsFloat() const noexcept { return f_; }
    double AsDouble() const noexcept { return d_; }
    std::string_view AsString() const noexcept { return {s_.data, s_.size}; }
    // Byte width of an integer value (hexadecimal output of negative numbers needs it).
    int IntegerBytes() const noexcept { return bytes_; }
    void AppendCustom(std::string& out, std::string_view specText) const { custom_.fn(out, custom_.value, specText); }

private:
    template <class T>
    void Assign(const T& value) noexcept;

    template <class T>
    static void AppendTrait(std::string& out, const void* p, std::string_view specText) {
        const T& v = *static_cast<const T*>(p);
        if constexpr (requires { TextForm<T>::Append(out, v, specText); }) {
            TextForm<T>::Append(out, v, specText);
        } else {
            TextForm<T>::Append(out, v);
        }
    }
    template <class T>
    static void AppendAdl(std::string& out, const void* p, std::string_view) {
        using Detail::ToText;
        out.append(std::string_view(ToText(*static_cast<const T*>(p))));
    }
    template <class T>
    static void AppendMember(std::string& out, const void* p, std::string_view) {
        out.append(std::string_view(static_cast<const T*>(p)->ToString()));
    }
    static void AppendAddress(std::string& out, const void* p, std::string_view);
    static void AppendException(std::string& out, const void* p, std::string_view);
    static void AppendPath(std::string& out, const void* p, std::string_view);

    void SetString(const char* data, std::size_t size) noexcept {
        kind_ = Kind::String;
        s_ = {data, size};
    }
    void SetCustom(const void* value, CustomFn fn) noexcept {
        kind_ = Kind::Custom;
        custom_ = {value, fn};
    }

    struct StringRef {
        const char* data;
        std::size_t size;
    };
    struct CustomRef {
        const void* value;
        CustomFn fn;
    };

    Kind kind_ = Kind::Null;
    std::uint8_t bytes_ = 0;
    union {
        bool b_;
        char32_t c_;
        std::int64_t i_;
        std::uint64_t u_;
        float f_;
        double d_;
        StringRef s_;
        CustomRef custom_;
    };
};

template <class T>
void FormatArg::Assign(const T& value) noexcept {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        kind_ = Kind::Bool;
        b_ = value;
    } else if constexpr (Detail::IsCharacter<U>) {
        kind_ = Kind::Char;
        c_ = std::is_same_v<U, char> ? static_cast<char32_t>(static_cast<unsigned char>(value))
                                     : static_cast<char32_t>(value);
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        kind_ = Kind::Signed;
        bytes_ = sizeof(U);
        i_ = value;
    } else if constexpr (std::is_integral_v<U>) {
        kind_ = Kind::Unsigned;
        bytes_ = sizeof(U);
        u_ = value;
    } else if constexpr (std::is_same_v<U, float>) {
        kind_ = Kind::Float;
        f_ = value;
    } else if constexpr (std::is_floating_point_v<U>) {
        kind_ = Kind::Double;
        d_ = static_cast<double>(value);
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
        SetString(value.data(), value.size());
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        if (value != nullptr) {
            SetString(value, std::char_traits<char>::length(value));
        }
    } else if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
        // A char buffer may lack its terminator; never read past its end.
        std::size_t n = 0;
        while (n < std::extent_v<U> && value[n] != '\0') {
            ++n;
        }
        SetString(value, n);
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
        // null
    } else if constexpr (Detail::HasTextFormTrait<U>) {
        if constexpr (requires { { TextForm<U>::IsNull(value) } -> std::convertible_to<bool>; }) {
            if (TextForm<U>::IsNull(value)) {
                return;
            }
        }
        SetCustom(&value, &AppendTrait<U>);
    } else if constexpr (Detail::HasAdlToText<U>) {
        SetCustom(&value, &AppendAdl<U>);
    } else if constexpr (Detail::HasMemberToString<U>) {
        SetCustom(&value, &AppendMember<U>);
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        // Other string types (std::pmr::string, engine string handles with a conversion).
        const std::string_view text = value;
        SetString(text.data(), text.size());
    } else if constexpr (std::is_enum_v<U>) {
        Assign(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (Detail::IsOptional<U>::value) {
        if (value.has_value()) {
            Assign(*value);
        }
    } else if constexpr (Detail::IsSmartPointer<U>::value) {
        if (value) {
            Assign(*value);
        }
    } else if constexpr (std::is_pointer_v<U> && std::is_void_v<std::remove_pointer_t<U>>) {
        if (value != nullptr) {
            SetCustom(value, &AppendAddress);
        }
    } else if constexpr (std::is_pointer_v<U>) {
        if (value != nullptr) {
            Assign(*value);
        }
    } else if constexpr (std::is_base_of_v<std::exception, U>) {
        SetCustom(static_cast<const std::exception*>(&value), &AppendException);
    } else if constexpr (std::is_same_v<U, std::filesystem::path>) {
        SetCustom(&value, &AppendPath);
    } else {
        static_assert(Detail::AlwaysFalse<U>,
                      "This type has no text form. Give it one of: a member `std::string ToString() const`; "
                      "a free function `std::string ToText(const T&)` in the type's namespace; or a "
                      "specialization `template <> struct Fenwix::TextForm<T> { static void "
                      "Append(std::string& out, const T& value); };` (see core/TextForm.h).");
    }
}

// Appends the text form of one value with no format specifier (a null value appends nothing).
FENWIX_API void AppendText(std::string& out, const FormatArg& arg);

} // namespace Fenwix
