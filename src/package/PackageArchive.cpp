/*
 * Opens a zip package held in memory, indexes its entries by name without regard to case, and
 * reads single entries out of it. Open lists the entries through libzip and builds a hash table
 * over their names; Find probes that table and returns an entry to give to Read. Read gets the raw
 * bytes from libzip, inflates them with libdeflate and checks size and CRC-32 before returning
 * them. Reads share the scratch buffer raw_ and the libzip handle, so calls to Read on one archive
 * must not overlap.
 */
#include "fenwix/package/PackageArchive.h"

#include "fenwix/base/Text.h"
#include "fenwix/core/Errors.h"
#include "fenwix/package/PackageCodec.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <string>

namespace Fenwix::Package {

namespace {

// The text is copied first, because zip_error_fini frees the string that zip_error_strerror may
// point to.
std::string ZipError(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

} // namespace

// Letters are lowered before mixing, so "A.txt" and "a.TXT" hash alike. This has to agree with
// Base::EqualsNoCase: names it calls equal must start at the same slot, or Find would miss them.
std::uint64_t PackageArchive::NoCaseHash(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (char c : text) {
        // The cast keeps bytes above 127 from being sign-extended into the upper bits.
        h = (h ^ static_cast<unsigned char>(Base::AsciiLower(c))) * 1099511628211ull;
    }
    return h;
}

std::unique_ptr<PackageArchive> PackageArchive::Open(const std::vector<std::uint8_t>& zipBytes) {
    return Open(Base::PageBuffer(zipBytes.data(), zipBytes.size()));
}

std::unique_ptr<PackageArchive> PackageArchive::Open(Base::PageBuffer zipBytes) {
    std::unique_ptr<PackageArchive> self(new PackageArchive());
    // Moved to its final home before libzip gets the pointer, since the archive reads from this
    // buffer for as long as it is open.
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
        // libzip takes over the source just on success, so after a failed open it is still ours to
        // free.
        zip_source_free(source);
        throw IOException("package is not a zip archive: " + ZipError(&error));
    }
    zip_error_fini(&error);
    if (self->bytes_.empty()) {
        // libzip takes no bytes for an empty archive; a package always holds its end record.
        throw IOException("package is not a zip archive: it is empty (0 bytes)");
    }

    zip_int64_t count = zip_get_num_entries(self->archive_, 0);
    // libzip reports -1 on failure, which must not become a huge reservation.
    self->entries_.reserve(static_cast<size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(self->archive_, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME)) {
            // Skipped entries make positions in entries_ differ from libzip's numbering, which is
            // why entry.index is kept.
            continue;
        }
        Entry entry;
        entry.name = st.name;
        entry.index = static_cast<std::uint64_t>(i);
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entry.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_STORE;
        entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        entry.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
        entry.isFolder = PackageCodec::IsFolderName(entry.name);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Some archives mark a folder by its attributes alone, without a telling name.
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
    // A power of two at least twice the entry count: 10 entries need 20, so 32 slots and a mask of
    // 31. At least half the slots stay empty, which ends each probe, even for a name that is
    // absent.
    size_t capacity = 16;
    while (capacity < self->entries_.size() * 2) capacity *= 2;
    self->slots_.assign(capacity, Slot{});
    self->slotMask_ = capacity - 1;
    for (size_t k = 0; k < self->entries_.size(); ++k) {
        const std::string& name = self->entries_[k].name;
        const std::uint64_t h = NoCaseHash(name);
        // The low bits of the hash choose the first slot and a taken slot sends the search to the
        // next, wrapping at the end. The high 32 bits are stored to rule out most mismatches
        // before names are compared.
        for (size_t at = h & self->slotMask_;; at = (at + 1) & self->slotMask_) {
            Slot& slot = self->slots_[at];
            if (slot.indexPlusOne == 0) {
                slot.hash = static_cast<std::uint32_t>(h >> 32);
                // Stored plus one, so that a zeroed slot means empty and entry 0 can still be told
                // apart.
                slot.indexPlusOne = static_cast<std::uint32_t>(k + 1);
                slot.nameOffset = static_cast<std::uint32_t>(self->names_.size());
                slot.nameLength = static_cast<std::uint32_t>(name.size());
                self->names_ += name;
                break;
            }
            if (slot.hash == static_cast<std::uint32_t>(h >> 32) &&
                Base::EqualsNoCase(self->entries_[slot.indexPlusOne - 1].name, name)) {
                // The duplicate stays in entries_ but gets no slot.
                break;
            }
        }
    }
    return self;
}

// Discarding closes without writing anything back. It runs before the members are destroyed, so
// bytes_ is still there while libzip lets go of it. archive_ is null when Open threw early.
PackageArchive::~PackageArchive() {
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
}

// Follows the same probe order as the insertion in Open; the two must change together. The pointer
// leads into entries_ and is good as long as the archive lives.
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

namespace {

// One decompressor per thread: it holds no state between calls, only its tables.
libdeflate_decompressor* Decompressor() {
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) {
        throw std::bad_alloc();
    }
    return decompressor.get();
}

} // namespace

// The checks on the stated sizes come before any buffer is allocated, so a damaged header cannot
// ask for absurd amounts of memory.
std::vector<std::uint8_t> PackageArchive::Read(const Entry& entry) const {
    struct FileClose {
        void operator()(zip_file_t* f) const { zip_fclose(f); }
    };
    // Made only for an error: a read that succeeds builds no text.
    const auto what = [&entry] { return "package entry " + entry.name; };
    if (!PackageCodec::IsReadableMethod(entry.method, entry.encrypted)) {
        throw IOException(what() + " is neither stored nor deflated");
    }
    if (entry.size > maxEntryBytes_) {
        throw IOException(what() + " states " + std::to_string(entry.size) + " bytes, more than the limit of " +
                          std::to_string(maxEntryBytes_));
    }
    const auto pastTheEnd = [&] {
        return IOException(what() + " points past the end of the package (" + std::to_string(bytes_.size()) +
                           " bytes): the package is cut short or damaged");
    };
    if (entry.compressedSize > bytes_.size()) {
        throw pastTheEnd();
    }
    const bool stored = entry.method == ZIP_CM_STORE;
    if (stored && entry.size != entry.compressedSize) {
        throw IOException(what() + " states " + std::to_string(entry.size) + " bytes but stores " +
                          std::to_string(entry.compressedSize));
    }
    // Deflate expands at most 1032-fold: a stated size beyond that is never reached, and is
    // not worth its allocation.
    if (!stored && entry.size > entry.compressedSize * 1032 + 64) {
        // For 10 compressed bytes the bound is 10 * 1032 + 64 = 10384, so a stated size of 10385
        // ends here.
        throw IOException(what() + " states " + std::to_string(entry.size) + " bytes, more than its " +
                          std::to_string(entry.compressedSize) + " compressed bytes can hold");
    }

    // The raw bytes through libzip, which finds them behind the entry's local header; inflated
    // here in one call into a buffer of the stated size.
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive_, entry.index, ZIP_FL_COMPRESSED));
    if (!file) {
        zip_error_t* error = zip_get_error(archive_);
        if (zip_error_code_zip(error) == ZIP_ER_INVAL || zip_error_code_zip(error) == ZIP_ER_SEEK ||
            zip_error_code_zip(error) == ZIP_ER_EOF) {
            throw pastTheEnd();
        }
        throw IOException("cannot read " + what() + ": " + zip_strerror(archive_));
    }
    std::vector<std::uint8_t> out;
    // Stored bytes are the result already and go straight into out. Deflated ones go through raw_,
    // whose capacity is reused by later reads.
    std::vector<std::uint8_t>& raw = stored ? out : raw_;
    raw.resize(static_cast<size_t>(entry.compressedSize));
    // An empty entry skips the read, and 0 then equals the expected size.
    const zip_int64_t got = raw.empty() ? 0 : zip_fread(file.get(), raw.data(), raw.size());
    if (got != static_cast<zip_int64_t>(raw.size())) {
        zip_error_t* error = zip_file_get_error(file.get());
        // A short count without an error also means that the package ended early.
        if (got >= 0 || zip_error_code_zip(error) == ZIP_ER_INVAL || zip_error_code_zip(error) == ZIP_ER_SEEK ||
            zip_error_code_zip(error) == ZIP_ER_EOF) {
            throw pastTheEnd();
        }
        throw IOException("cannot read " + what() + ": " + zip_error_strerror(error));
    }
    file.reset();
    // A large entry's scratch space is not kept for the archive's life.
    struct Trim {
        std::vector<std::uint8_t>& raw;
        ~Trim() {
            // Swapping with an empty vector releases the memory, which clear() would keep. It
            // happens above 4 MiB, and also when a check below throws.
            if (raw.capacity() > (4u << 20)) std::vector<std::uint8_t>().swap(raw);
        }
    } trim{raw_};

    if (!stored) {
        out.resize(static_cast<size_t>(entry.size));
        // Passing this makes libdeflate report success with a count when the data ends early, so
        // the comparison below catches it: 90 bytes produced of 100 stated is refused.
        size_t produced = 0;
        const libdeflate_result result = libdeflate_deflate_decompress(Decompressor(), raw.data(), raw.size(),
                                                                       out.data(), out.size(), &produced);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
            throw IOException(what() + " inflates past its stated size of " + std::to_string(entry.size) + " bytes");
        }
        if (result != LIBDEFLATE_SUCCESS) {
            throw IOException(what() + " is damaged: its deflate data is not valid");
        }
        if (produced != out.size()) {
            throw IOException(what() + " is truncated: it inflates to " + std::to_string(produced) + " of its stated " +
                              std::to_string(entry.size) + " bytes");
        }
    }
    // The CRC covers the uncompressed bytes, so the one check serves stored and deflated entries.
    // For an empty entry it is 0.
    if (libdeflate_crc32(0, out.data(), out.size()) != entry.crc) {
        throw IOException(what() + " is damaged: its CRC-32 does not match");
    }
    return out;
}

} // namespace Fenwix::Package
