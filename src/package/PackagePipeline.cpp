#include "fenwix/package/PackagePipeline.h"

#include "fenwix/core/CoroutineRunner.h"
#include "fenwix/core/Errors.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/Player.h"
#include "fenwix/package/PackageTips.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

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
    return Format(fallback, args);
}

Engine::MonoBehaviour* RoutineRunner() {
    return CoroutineRunner::Instance().Get();
}

std::string Attempt(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        std::string what = e.what();
        return what.empty() ? "unknown error" : what;
    } catch (...) {
        return "unknown error";
    }
    return {};
}

std::string JoinPath(std::string_view base, std::string_view part) {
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
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw IOException("cannot write " + temp + ": " + std::strerror(errno));
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            throw IOException("cannot write " + temp + ": " + why);
        }
        done += static_cast<size_t>(n);
    }
    // No fsync: on ext4 it would also force out every package just swapped in, stalling the
    // frame for as long as the disk takes (a third of a second for 160 MB here). The rename
    // alone keeps a killed process from leaving half a file, and replacing a file by rename
    // makes the file system write the data before the new name.
    bool ok = ::close(fd) == 0;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        throw IOException("cannot replace " + path + ": " + why);
    }
}

std::string CopyFileAtomically(const std::string& src, const std::string& dest) {
    const std::string temp = dest + ".tmp";
    std::error_code ec;
    fs::copy_file(src, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::rename(temp, dest, ec);
    }
    if (ec) {
        std::string why = ec.message();
        fs::remove(temp, ec);
        return why;
    }
    return {};
}

bool EnsureParentFolder(const std::string& file, std::string& error) {
    fs::path parent = fs::path(file).parent_path();
    if (parent.empty()) return true;
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
        error = "cannot create " + parent.string() + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace Fenwix::Package::Detail
