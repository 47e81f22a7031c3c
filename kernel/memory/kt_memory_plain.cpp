// The plain allocator: every block is one heap allocation with a u64 header
// that holds the requested length; the heap size is the header plus the
// length rounded up to a multiple of 8, which also counts as caller data.
#include <cstring>

#include "kernel/memory/kt_memory_internal.h"

namespace kt::mem {
namespace {

uint64_t *HeaderOf(void *block) { return static_cast<uint64_t *>(block) - 1; }

// Heap bytes for a block of size bytes, or 0 when they would pass the
// plain allocator's largest request.
uint64_t PlainHeapBytes(uint64_t size) {
    if (size > kMaxPlainBytes) return 0;
    uint64_t heap = RoundUp(size) + kPlainHeader;
    return heap > kMaxPlainBytes ? 0 : heap;
}

}  // namespace

void *PlainAllocBlock(uint32_t flags, uint64_t size) {
    const uint64_t heap = PlainHeapBytes(size);
    if (heap == 0) return nullptr;
    const uint64_t rounded = heap - kPlainHeader;
    auto *header = static_cast<uint64_t *>(HeapAlloc(heap, rounded, 1));
    if (header == nullptr) return nullptr;
    *header = size;
    void *block = header + 1;
    if ((flags & KT_ALLOC_ZERO) != 0) std::memset(block, 0, rounded);
    return block;
}

void *PlainReAllocBlock(void *block, uint32_t flags, uint64_t size) {
    if (block == nullptr) return PlainAllocBlock(flags, size);
    const uint64_t heap = PlainHeapBytes(size);
    if (heap == 0) return nullptr;
    const uint64_t oldLength = *HeaderOf(block);
    const uint64_t oldRounded = RoundUp(oldLength);
    const uint64_t rounded = heap - kPlainHeader;
    auto *header = static_cast<uint64_t *>(ReAllocBlockX(HeaderOf(block), oldRounded + kPlainHeader, heap,
                                                         static_cast<int64_t>(rounded - oldRounded)));
    if (header == nullptr) return nullptr;
    *header = size;
    auto *bytes = reinterpret_cast<unsigned char *>(header + 1);
    if ((flags & KT_ALLOC_ZERO) != 0 && size > oldLength) std::memset(bytes + oldLength, 0, rounded - oldLength);
    return bytes;
}

void PlainFreeBlock(void *block) {
    if (block == nullptr) return;
    const uint64_t rounded = RoundUp(*HeaderOf(block));
    HeapFree(HeaderOf(block), rounded + kPlainHeader, rounded, 1);
}

uint64_t PlainBlockLength(const void *block) { return *(static_cast<const uint64_t *>(block) - 1); }

}  // namespace kt::mem
