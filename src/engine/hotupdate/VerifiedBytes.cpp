#include "fenwix/engine/hotupdate/VerifiedBytes.h"

#include "fenwix/engine/hotupdate/detail/VerifiedBytesFactory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Engine::HotUpdate {

struct VerifiedBytes::File {
    int fd = -1;
    std::size_t size = 0;
    ~File() {
        if (fd >= 0) ::close(fd);
    }
};

VerifiedBytes::VerifiedBytes(std::string name, std::shared_ptr<const File> file)
    : name_(std::move(name)), file_(std::move(file)) {}

// A moved-from object holds no file: no bytes, no descriptor (the loader refuses it).
std::size_t VerifiedBytes::Size() const { return file_ ? file_->size : 0; }

int VerifiedBytes::Descriptor() const { return file_ ? file_->fd : -1; }

std::vector<std::uint8_t> VerifiedBytes::Bytes() const {
    std::vector<std::uint8_t> out(Size());
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::pread(Descriptor(), out.data() + got, out.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // cannot happen to a sealed file of this size
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

std::optional<VerifiedBytes> Detail::VerifiedBytesFactory::Make(std::string name, std::span<const std::uint8_t> bytes,
                                                                std::string& error) {
    auto file = std::make_shared<VerifiedBytes::File>();
    file->fd = memfd_create(name.empty() ? "module" : name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file->fd < 0) {
        error = std::string("memfd_create: ") + std::strerror(errno);
        return std::nullopt;
    }
    // One write: the pages are allocated and filled in one pass, the cheapest way measured
    // (bench/hotupdate_bench.cpp); a writable shared mapping faults page by page.
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(file->fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("write: ") + std::strerror(n < 0 ? errno : ENOSPC);
            return std::nullopt;
        }
        written += static_cast<std::size_t>(n);
    }
    if (fcntl(file->fd, F_ADD_SEALS, kVerifiedSeals) != 0) {
        error = std::string("sealing: ") + std::strerror(errno);
        return std::nullopt;
    }
    file->size = bytes.size();
    return VerifiedBytes(std::move(name), std::move(file));
}

} // namespace Engine::HotUpdate
