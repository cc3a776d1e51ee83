#include "fenwix/sdk/MyJsonArena.h"

#include <algorithm>
#include <mutex>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FENWIX_ARENA_ASAN 1
#endif
#endif
#if !defined(FENWIX_ARENA_ASAN) && defined(__SANITIZE_ADDRESS__)
#define FENWIX_ARENA_ASAN 1
#endif
#ifdef FENWIX_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace Fenwix {

namespace {
constexpr size_t kMinBlock = 1024;
// Large enough that a big document needs few blocks, small enough that a kept node does not
// pin much beyond what its document used.
constexpr size_t kMaxBlock = size_t{1} << 20;

#ifndef FENWIX_ARENA_ASAN
// Full-size blocks of freed arenas, kept for the next large parse: a block fresh from the
// system costs a page fault per 4 KB, which is more than reading the text that fills it.
// Touched about once per megabyte parsed, so a lock is cheap enough.
class SpareBlocks {
public:
    static constexpr size_t kKeep = 4;
    void* Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_ ? blocks_[--count_] : nullptr;
    }
    bool Keep(void* block) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == kKeep) return false;
        blocks_[count_++] = block;
        return true;
    }
    ~SpareBlocks() {
        while (count_) ::operator delete(blocks_[--count_]);
    }

private:
    std::mutex mutex_;
    void* blocks_[kKeep] = {};
    size_t count_ = 0;
};

SpareBlocks& Spares() {
    // Never destroyed: arenas may be freed by other statics' destructors at exit.
    static SpareBlocks* spares = new SpareBlocks;
    return *spares;
}
#endif

} // namespace

JsonArena* JsonArena::Create(size_t expected) {
    // Nodes take about four times the text they are read from.
    size_t first = std::clamp(expected * 4, kMinBlock, kMaxBlock);
    return new JsonArena(expected, first);
}

JsonArena::~JsonArena() {
    while (blocks_) {
        Block* block = blocks_;
        blocks_ = block->next;
#ifdef FENWIX_ARENA_ASAN
        ASAN_UNPOISON_MEMORY_REGION(block, block->size);
        // Under AddressSanitizer every block goes back to the heap, so its checks see it.
        ::operator delete(block);
#else
        if (block->size != kMaxBlock || !Spares().Keep(block)) ::operator delete(block);
#endif
    }
}

void JsonArena::Grow(size_t size) {
    size_t bytes = std::max(nextBlockSize_, size + sizeof(Block));
    nextBlockSize_ = std::min(nextBlockSize_ * 2, kMaxBlock);
    void* memory = nullptr;
#ifndef FENWIX_ARENA_ASAN
    if (bytes == kMaxBlock) memory = Spares().Take();
#endif
    auto* block = static_cast<Block*>(memory ? memory : ::operator new(bytes));
    block->next = blocks_;
    block->size = bytes;
    blocks_ = block;
    next_ = reinterpret_cast<char*>(block + 1);
    end_ = reinterpret_cast<char*>(block) + bytes;
}

void JsonArena::Release(void* piece, size_t size) noexcept {
#ifdef FENWIX_ARENA_ASAN
    // A use after free of a node in an arena is caught like one on the heap.
    ASAN_POISON_MEMORY_REGION(piece, (size + 7) & ~size_t{7});
#else
    (void)piece;
    (void)size;
#endif
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void JsonArena::Seal() noexcept {
    uint64_t unused = kParserHold - made_;
    if (live_.fetch_sub(unused, std::memory_order_acq_rel) == unused) delete this;
}

} // namespace Fenwix
