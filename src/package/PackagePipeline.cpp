/*
 * Small helpers that turn tip keys into texts, local paths into URLs and exceptions into error
 * strings. FormatTip builds on LookUpTip, which asks PackageTips. Attempt and EnsureParentFolder
 * hand failures back as text, so a routine can test for them without a catch block.
 */
#include "fenwix/package/PackagePipeline.h"

#include "fenwix/base/Guard.h"
#include "fenwix/core/CoroutineRunner.h"
#include "fenwix/core/Errors.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/Player.h"
#include "fenwix/package/PackageTips.h"

#include <filesystem>

namespace Fenwix::Package::Detail {

namespace fs = std::filesystem;

std::optional<std::string> LookUpTip(std::string_view key) {
    return PackageTips::TryGet(key);
}

std::string FormatTip(std::string_view key, std::string_view fallback, std::span<const FormatArg> args) {
    if (auto text = LookUpTip(key)) {
        try {
            return Format(*text, args);
        } catch (const Exception& e) {
            // A translator's typo must not cost the player the failure details.
            Log::Error("Tip " + std::string(key) + " does not format: " + e.what());
        }
    }
    // Reached both when the key has no text and when its text failed to format above.
    return Format(fallback, args);
}

Engine::MonoBehaviour* RoutineRunner() {
    return CoroutineRunner::Instance().Get();
}

std::string Attempt(const std::function<void()>& step) {
    std::string error;
    // An exception without a message still gets a text, because callers read an empty result as
    // success.
    Base::CallGuarded(step, [&](std::string why) { error = why.empty() ? "unknown error" : std::move(why); });
    return error;
}

std::string JoinPath(std::string_view base, std::string_view part) {
    // With no base the part stays relative: "a" must not become "/a".
    if (base.empty()) return std::string(part);
    std::string out(base);
    if (out.back() != '/' && out.back() != '\\') out += '/';
    out += part;
    return out;
}

std::string ToFileUrl(const std::string& path) {
    if (path.find("://") != std::string::npos) {
        return path;
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    std::string text = (ec ? fs::path(path) : absolute).lexically_normal().generic_string();
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Unsigned, because a negative char from a non-ASCII byte would index outside kHex.
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            // High four bits first, then the low four: a space, 0x20, becomes "%20".
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

bool EnsureParentFolder(const std::string& file, std::string& error) {
    fs::path parent = fs::path(file).parent_path();
    if (parent.empty()) return true;
    std::error_code ec;
    fs::create_directories(parent, ec);
    // The error code decides, not the return value, which is also false when the folder already
    // exists.
    if (ec) {
        error = "cannot create " + parent.string() + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace Fenwix::Package::Detail
