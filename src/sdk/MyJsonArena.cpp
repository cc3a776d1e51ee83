#include "sdk/MyJsonArena.h"

#include <algorithm>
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
} // namespace

JsonArena* JsonArena::Create(size_t expected) {
    // Nodes take about four times the text they are read from.
    size_t first = std::clamp(expected * 4, kMinBlock, kMaxBlock);
    return new JsonArena(first);
}

JsonArena::~JsonArena() {
    while (blocks_) {
        Block* block = blocks_;
        blocks_ = block->next;
#ifdef FENWIX_ARENA_ASAN
        ASAN_UNPOISON_MEMORY_REGION(block, block->size);
#endif
        ::operator delete(block);
    }
}

void JsonArena::Grow(size_t size) {
    size_t bytes = std::max(nextBlockSize_, size + sizeof(Block));
    nextBlockSize_ = std::min(nextBlockSize_ * 2, kMaxBlock);
    auto* block = static_cast<Block*>(::operator new(bytes));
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
