#include "fenwix/package/PackageArchive.h"

#include "fenwix/base/Text.h"
#include "fenwix/core/Errors.h"
#include "fenwix/package/PackageCodec.h"

#include <zip.h>

#include <algorithm>
#include <string>

namespace Fenwix::Package {

namespace {

std::string ZipError(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

} // namespace

std::uint64_t PackageArchive::NoCaseHash(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (char c : text) {
        h = (h ^ static_cast<unsigned char>(Base::AsciiLower(c))) * 1099511628211ull;
    }
    return h;
}

std::unique_ptr<PackageArchive> PackageArchive::Open(std::vector<std::uint8_t> zipBytes) {
    std::unique_ptr<PackageArchive> self(new PackageArchive());
    self->bytes_ = std::move(zipBytes);

    zip_error_t error;
    zip_error_init(&error);
    // The source reads our buffer in place; the archive frees the source, we keep the bytes.
    zip_source_t* source = zip_source_buffer_create(self->bytes_.data(), self->bytes_.size(), 0, &error);
    if (source == nullptr) {
        throw IOException("package is not a zip archive: " + ZipError(&error));
    }
    self->archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (self->archive_ == nullptr) {
        zip_source_free(source);
        throw IOException("package is not a zip archive: " + ZipError(&error));
    }
    zip_error_fini(&error);
    if (self->bytes_.empty()) {
        // libzip takes no bytes for an empty archive; a package always holds its end record.
        throw IOException("package is not a zip archive: it is empty (0 bytes)");
    }

    zip_int64_t count = zip_get_num_entries(self->archive_, 0);
    self->entries_.reserve(static_cast<size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(self->archive_, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME)) {
            continue;
        }
        Entry entry;
        entry.name = st.name;
        entry.index = static_cast<std::uint64_t>(i);
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entry.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_STORE;
        entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        entry.isFolder = PackageCodec::IsFolderName(entry.name);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (!entry.isFolder &&
            zip_file_get_external_attributes(self->archive_, entry.index, 0, &opsys, &attributes) == 0 &&
            PackageCodec::HasFolderAttribute(opsys, attributes)) {
            entry.isFolder = true;
        }
        self->entries_.push_back(std::move(entry));
    }
    // First match in archive order wins, so later duplicates never replace an earlier name.
    size_t totalNames = 0;
    for (const auto& entry : self->entries_) totalNames += entry.name.size();
    self->names_.reserve(totalNames);
    size_t capacity = 16;
    while (capacity < self->entries_.size() * 2) capacity *= 2;
    self->slots_.assign(capacity, Slot{});
    self->slotMask_ = capacity - 1;
    for (size_t k = 0; k < self->entries_.size(); ++k) {
        const std::string& name = self->entries_[k].name;
        const std::uint64_t h = NoCaseHash(name);
        for (size_t at = h & self->slotMask_;; at = (at + 1) & self->slotMask_) {
            Slot& slot = self->slots_[at];
            if (slot.indexPlusOne == 0) {
                slot.hash = static_cast<std::uint32_t>(h >> 32);
                slot.indexPlusOne = static_cast<std::uint32_t>(k + 1);
                slot.nameOffset = static_cast<std::uint32_t>(self->names_.size());
                slot.nameLength = static_cast<std::uint32_t>(name.size());
                self->names_ += name;
                break;
            }
            if (slot.hash == static_cast<std::uint32_t>(h >> 32) &&
                Base::EqualsNoCase(self->entries_[slot.indexPlusOne - 1].name, name)) {
                break;
            }
        }
    }
    return self;
}

PackageArchive::~PackageArchive() {
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
}

const PackageArchive::Entry* PackageArchive::Find(std::string_view name) const {
    const std::uint64_t h = NoCaseHash(name);
    for (size_t at = h & slotMask_;; at = (at + 1) & slotMask_) {
        const Slot& slot = slots_[at];
        if (slot.indexPlusOne == 0) {
            return nullptr;
        }
        if (slot.hash == static_cast<std::uint32_t>(h >> 32) &&
            Base::EqualsNoCase(std::string_view(names_).substr(slot.nameOffset, slot.nameLength), name)) {
            return &entries_[slot.indexPlusOne - 1];
        }
    }
}

std::vector<std::uint8_t> PackageArchive::Read(const Entry& entry) const {
    struct FileClose {
        void operator()(zip_file_t* f) const { zip_fclose(f); }
    };
    if (!PackageCodec::IsReadableMethod(entry.method, entry.encrypted)) {
        throw IOException("package entry " + entry.name + " is neither stored nor deflated");
    }
    if (entry.size > maxEntryBytes_) {
        throw IOException("package entry " + entry.name + " states " + std::to_string(entry.size) +
                          " bytes, more than the limit of " + std::to_string(maxEntryBytes_));
    }
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive_, entry.index, 0));
    if (!file) {
        throw IOException("cannot read package entry " + entry.name + ": " + zip_strerror(archive_));
    }
    // The stated size comes from the file and may lie; grow as data really arrives instead
    // of trusting it with one huge allocation. Deflate expands at most 1032-fold, so the
    // entry's compressed size bounds what is worth reserving up front.
    constexpr std::uint64_t kTrustedReserve = 64ull << 20;
    const std::uint64_t plausible =
        std::min<std::uint64_t>(entry.compressedSize, bytes_.size()) * 1032 + 64;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<size_t>(std::min({entry.size, kTrustedReserve, plausible})));
    // One byte past the stated size is enough to know the entry lies; nothing more is inflated.
    const size_t wanted = static_cast<size_t>(entry.size) + 1;
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        zip_int64_t got;
        const size_t left = wanted - out.size();
        if (out.capacity() - out.size() >= std::min(left, sizeof chunk)) {
            size_t at = out.size();
            out.resize(at + std::min(left, out.capacity() - at));
            got = zip_fread(file.get(), out.data() + at, out.size() - at);
            out.resize(at + static_cast<size_t>(std::max<zip_int64_t>(got, 0)));
        } else {
            got = zip_fread(file.get(), chunk, std::min(left, sizeof chunk));
            if (got > 0) out.insert(out.end(), chunk, chunk + got);
        }
        if (out.size() > entry.size) {
            throw IOException("package entry " + entry.name + " inflates past its stated size of " +
                              std::to_string(entry.size) + " bytes");
        }
        if (got < 0) {
            throw IOException("cannot read package entry " + entry.name + ": " +
                              zip_error_strerror(zip_file_get_error(file.get())));
        }
        if (got == 0) {
            break;
        }
    }
    if (out.size() != entry.size) {
        throw IOException("package entry " + entry.name + " is truncated");
    }
    return out;
}

} // namespace Fenwix::Package
