// A byte buffer whose storage starts on a page boundary, for whole-file reads. The kernel
// copies a read() into page-aligned memory faster than into a large malloc block, which starts
// 16 bytes past a page, and growing does not zero the new bytes (a vector would, only for the
// read to overwrite them): the reader writes every byte it keeps. Move-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <utility>

namespace Base {

class PageBuffer {
public:
    static constexpr std::size_t kPage = 4096;

    PageBuffer() = default;
    explicit PageBuffer(std::size_t size) { resize(size); }
    PageBuffer(const std::uint8_t* bytes, std::size_t size) {
        resize(size);
        if (size) std::memcpy(data_, bytes, size);
    }
    PageBuffer(PageBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    PageBuffer& operator=(PageBuffer&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer() { std::free(data_); }

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t* begin() { return data_; }
    std::uint8_t* end() { return data_ + size_; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }
    operator std::span<std::uint8_t>() { return {data_, size_}; }
    operator std::span<const std::uint8_t>() const { return {data_, size_}; }

    // Keeps the first min(size, size()) bytes; the rest are unset. std::bad_alloc when the
    // memory cannot be had.
    void resize(std::size_t size) {
        if (size > capacity_) {
            // Doubling keeps a file that grows while it is read from being copied once a chunk.
            const std::size_t wanted = size > capacity_ * 2 ? size : capacity_ * 2;
            if (wanted > SIZE_MAX - kPage) throw std::bad_alloc();
            const std::size_t capacity = (wanted + kPage - 1) / kPage * kPage;
            auto* grown = static_cast<std::uint8_t*>(std::aligned_alloc(kPage, capacity));
            if (grown == nullptr) throw std::bad_alloc();
            if (size_) std::memcpy(grown, data_, size_);
            std::free(data_);
            data_ = grown;
            capacity_ = capacity;
        }
        size_ = size;
    }

    // Appends [first, last) at the end; `at` must be end() (the form whole-file reads use).
    template <class It>
    void insert(const std::uint8_t* at, It first, It last) {
        const std::size_t offset = static_cast<std::size_t>(at - data_);
        const std::size_t count = static_cast<std::size_t>(last - first);
        resize(size_ + count);
        std::memcpy(data_ + offset, &*first, count);
    }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace Base
