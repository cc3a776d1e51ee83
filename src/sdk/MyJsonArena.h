// Inside the JSON tree: the memory the nodes of one parse are made in. Not for callers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Fenwix {

// Bump-allocated blocks shared by the nodes (and member lists) of one parse. Building and
// freeing a large tree then touches a few contiguous blocks instead of tens of thousands of
// scattered heap blocks. The blocks are freed together when the last piece made in them is
// released, so a single node kept alive keeps its whole arena (the document's memory).
//
// Pieces are made only by the parser that owns the arena, on its thread; they may be released
// on any thread.
class JsonArena {
public:
    // `expected` is the length of the text to read, to size the first block.
    static JsonArena* Create(size_t expected);

    JsonArena(const JsonArena&) = delete;
    JsonArena& operator=(const JsonArena&) = delete;

    // Memory for one piece, 8-byte aligned; counted until Release().
    void* Allocate(size_t size) {
        size = (size + 7) & ~size_t{7};
        if (static_cast<size_t>(end_ - next_) < size) Grow(size);
        void* piece = next_;
        next_ += size;
        if (made_++ == 0) first_ = piece;
        return piece;
    }

    // Length of the text read into this arena when `piece` is the first thing made in it (the
    // root of a parse), else 0: how large the tree's text is likely to be written.
    size_t TextSizeOf(const void* piece) const { return piece == first_ ? expected_ : 0; }

    // One piece is gone (its memory is not reused). `piece` and `size` only mark the memory as
    // dead for AddressSanitizer.
    void Release(void* piece, size_t size) noexcept;

    // The owning parser is done: from now on the arena lives as long as its pieces.
    void Seal() noexcept;

private:
    struct Block {
        Block* next;
        size_t size;
    };
    // The parser's hold: far above any number of pieces, so releases during the parse never
    // reach zero; Seal() takes away what was not handed out.
    static constexpr uint64_t kParserHold = uint64_t{1} << 62;

    JsonArena(size_t expected, size_t firstBlock) : expected_(expected), nextBlockSize_(firstBlock) {}
    ~JsonArena();
    void Grow(size_t size);

    std::atomic<uint64_t> live_{kParserHold};
    uint64_t made_ = 0;
    char* next_ = nullptr;
    char* end_ = nullptr;
    Block* blocks_ = nullptr;
    const void* first_ = nullptr;
    size_t expected_;
    size_t nextBlockSize_;
};

} // namespace Fenwix
