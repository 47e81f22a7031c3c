// The pointer slots of a list: inserting into the single chunk (growing it,
// and cutting it into a directory of chunks when it outgrows its size),
// finding the chunk of a position, inserting into a directory (growing,
// splitting, or as a last resort shifting one pointer into a neighbour),
// removing (dropping empty chunks and merging small ones), and freeing.
#include "kernel/memory/kt_list_slots.h"

#include <algorithm>
#include <cstring>

#include "kernel/memory/kt_list_internal.h"
#include "kt_general.h"

namespace kt::list {
namespace {

constexpr uint64_t kSlotBytes = sizeof(void *);

// A chunk in the directory falls to this many pointers or fewer before it
// is merged with a neighbour that has room for them.
constexpr uint32_t kMergeBelow = kChunkSlots / 4;

// The first directory holds this many chunks.
constexpr uint64_t kFirstDirectory = 4;

bool ChunkHasRoom(const SlotChunk &chunk) { return chunk.count < chunk.capacity; }

// Grows a full chunk in place towards the largest size: by half
// (GrownCapacity) or, when that much memory is refused, by kGrowStep slots.
// False when the chunk is at its largest or no memory can be had (the chunk
// is unchanged).
bool GrowSlotChunk(SlotChunk &chunk, uint64_t largest) {
    const uint64_t wanted = std::min<uint64_t>(GrownCapacity(chunk.capacity, kSlotBytes), largest);
    const uint64_t least = std::min<uint64_t>(SteppedCapacity(chunk.capacity, kSlotBytes), largest);
    if (least <= chunk.capacity) return false;
    uint64_t capacity = wanted;
    void *grown = _ReAllocFixed(chunk.slots, 0, capacity * kSlotBytes);
    if (grown == nullptr && least < wanted) {
        capacity = least;
        grown = _ReAllocFixed(chunk.slots, 0, capacity * kSlotBytes);
    }
    if (grown == nullptr) return false;
    chunk.slots = static_cast<void **>(grown);
    chunk.capacity = static_cast<uint32_t>(capacity);
    return true;
}

}  // namespace

uint64_t EntrySlots::Capacity() const {
    uint64_t capacity = 0;
    const SlotChunk *chunks = Chunks();
    for (uint64_t c = 0; c < chunkCount_; ++c) capacity += chunks[c].capacity;
    return capacity;
}

uint64_t EntrySlots::ChunkOf(uint64_t position) const {
    if (directory_ == nullptr) return 0;
    // The last chunk that starts at or before the position (the chunks of a
    // directory are never empty, so their starts rise strictly; the first
    // starts at 0). Halving without branches on the outcome: the range
    // [base, base + n) always holds the answer.
    const SlotChunk *base = directory_;
    uint64_t n = chunkCount_;
    while (n > 1) {
        const uint64_t half = n / 2;
        base = base[half].start <= position ? base + half : base;
        n -= half;
    }
    return static_cast<uint64_t>(base - directory_);
}

// Insert when the single chunk is full or there is a directory.
bool EntrySlots::InsertWithRoomMade(uint64_t position, void *stored) {
    if (directory_ == nullptr) {
        if (single_.count == single_.capacity && !MakeRoomInSingle()) return false;
        if (directory_ == nullptr) {
            // A flat array: the later pointers move up by one.
            std::memmove(single_.slots + position + 1, single_.slots + position,
                         (single_.count - position) * kSlotBytes);
            single_.slots[position] = stored;
            ++single_.count;
            return true;
        }
    }
    uint64_t chunk = position < Count() ? ChunkOf(position) : chunkCount_ - 1;
    uint64_t offset = position - Chunks()[chunk].start;
    if (!ChunkHasRoom(Chunks()[chunk]) && !MakeRoom(chunk, offset)) return false;

    SlotChunk *chunks = Chunks();
    SlotChunk &target = chunks[chunk];
    std::memmove(target.slots + offset + 1, target.slots + offset, (target.count - offset) * kSlotBytes);
    target.slots[offset] = stored;
    ++target.count;
    for (uint64_t c = chunk + 1; c < chunkCount_; ++c) ++chunks[c].start;
    return true;
}

// The single chunk is full. Below its largest size it grows; at it, it is
// cut into a directory of chunks, or, when the memory for that is refused,
// grows by kGrowStep slots. False (nothing changed) without memory.
bool EntrySlots::MakeRoomInSingle() {
    if (single_.capacity < kSingleChunkSlots) {
        if (!GrowSlotChunk(single_, kSingleChunkSlots)) return false;
        chunkCount_ = 1;
        return true;
    }
    if (CutSingle()) return true;
    return GrowSlotChunk(single_, std::min<uint64_t>(SteppedCapacity(single_.capacity, kSlotBytes), UINT32_MAX));
}

// Cuts the full single chunk into full chunks of kChunkSlots pointers (the
// last one holds the rest) in a new directory, with room for a few more
// chunks. False without memory for all of them, with nothing changed.
bool EntrySlots::CutSingle() {
    const uint64_t count = single_.count;
    const uint64_t pieces = (count + kChunkSlots - 1) / kChunkSlots;
    const uint64_t capacity = pieces + std::max<uint64_t>(kFirstDirectory, pieces / 2);
    if (capacity > UINT32_MAX) return false;
    auto *directory = static_cast<SlotChunk *>(_AllocFixed(0, capacity * sizeof(SlotChunk)));
    if (directory == nullptr) return false;
    for (uint64_t c = 0; c < pieces; ++c) {
        void *block = _AllocFixed(0, uint64_t{kChunkSlots} * kSlotBytes);
        if (block == nullptr) {
            for (uint64_t freed = 0; freed < c; ++freed) KTFreeFixed(directory[freed].slots);
            KTFreeFixed(directory);
            return false;
        }
        const uint64_t start = c * kChunkSlots;
        SlotChunk &piece = directory[c];
        piece.slots = static_cast<void **>(block);
        piece.start = start;
        piece.count = static_cast<uint32_t>(std::min<uint64_t>(kChunkSlots, count - start));
        piece.capacity = kChunkSlots;
        std::memcpy(piece.slots, single_.slots + start, piece.count * kSlotBytes);
    }
    KTFreeFixed(single_.slots);
    single_ = SlotChunk{};
    directory_ = directory;
    chunkCount_ = static_cast<uint32_t>(pieces);
    directoryCapacity_ = static_cast<uint32_t>(capacity);
    return true;
}

// The chunk is full. Finds room for a slot at the offset in it, which may
// move the insertion to another chunk (chunk and offset then name it). The
// ways that cost no memory come first where they cost no more moving; a
// refused allocation falls back to smaller ones, then to shifting one
// pointer into a neighbour with room. False (nothing changed) when none
// works.
bool EntrySlots::MakeRoom(uint64_t &chunk, uint64_t &offset) {
    SlotChunk *chunks = Chunks();
    // Between two chunks: the end of the previous one serves as well.
    if (offset == 0 && chunk > 0 && ChunkHasRoom(chunks[chunk - 1])) {
        --chunk;
        offset = chunks[chunk].count;
        return true;
    }
    if (GrowSlotChunk(chunks[chunk], kChunkSlots)) return true;
    if (Split(chunk, offset)) return true;
    return ShiftToNeighbour(chunk, offset);
}

// Makes sure that the directory (which exists) can take one more chunk: a
// full one grows by half, or by one chunk when that much memory is refused.
// False without memory, with nothing changed.
bool EntrySlots::ReserveDirectory() {
    if (chunkCount_ < directoryCapacity_) return true;
    const uint64_t least = uint64_t{chunkCount_} + 1;
    const uint64_t wanted = std::min<uint64_t>(directoryCapacity_ + directoryCapacity_ / 2, UINT32_MAX);
    if (least > wanted) return false;
    uint64_t capacity = wanted;
    void *grown = _ReAllocFixed(directory_, 0, capacity * sizeof(SlotChunk));
    if (grown == nullptr && least < wanted) {
        capacity = least;
        grown = _ReAllocFixed(directory_, 0, capacity * sizeof(SlotChunk));
    }
    if (grown == nullptr) return false;
    directory_ = static_cast<SlotChunk *>(grown);
    directoryCapacity_ = static_cast<uint32_t>(capacity);
    return true;
}

// Adds a chunk next to the full one: an empty one before it (insertion at
// its start) or after it (at its end), else one after it that takes the
// upper half of its pointers. Without memory for the new chunk's preferred
// size it takes a kGrowStep-slot chunk and moves fewer pointers.
bool EntrySlots::Split(uint64_t &chunk, uint64_t &offset) {
    const SlotChunk full = Chunks()[chunk];
    uint64_t moved = 0;
    if (offset > 0 && offset < full.count) moved = full.count - full.count / 2;
    uint64_t capacity = moved == 0 ? kGrowStep : std::min<uint64_t>(GrownCapacity(moved, kSlotBytes), kChunkSlots);
    void *block = _AllocFixed(0, capacity * kSlotBytes);
    if (block == nullptr && capacity > kGrowStep) {
        capacity = kGrowStep;
        moved = std::min<uint64_t>(moved, kGrowStep / 2);
        block = _AllocFixed(0, capacity * kSlotBytes);
    }
    if (block == nullptr) return false;
    if (!ReserveDirectory()) {
        KTFreeFixed(block);
        return false;
    }

    // From here nothing can fail.
    SlotChunk *chunks = Chunks();
    const bool before = offset == 0;
    const uint64_t at = before ? chunk : chunk + 1;
    std::memmove(chunks + at + 1, chunks + at, (chunkCount_ - at) * sizeof(SlotChunk));
    ++chunkCount_;
    SlotChunk &added = chunks[at];
    added.slots = static_cast<void **>(block);
    added.capacity = static_cast<uint32_t>(capacity);
    added.count = static_cast<uint32_t>(moved);
    if (before) {
        added.start = full.start;
        // The full chunk now follows; its start stays until the insert.
        offset = 0;
        return true;
    }
    SlotChunk &kept = chunks[chunk];
    const uint64_t keep = full.count - moved;
    std::memcpy(added.slots, kept.slots + keep, moved * kSlotBytes);
    kept.count = static_cast<uint32_t>(keep);
    added.start = full.start + keep;
    if (offset > keep) {
        chunk = at;
        offset -= keep;
    } else if (offset == keep && moved == 0) {
        // An empty chunk after the full one takes the insertion at its end.
        chunk = at;
        offset = 0;
    }
    return true;
}

// Makes room without memory: a neighbour with a free slot takes the full
// chunk's pointer next to it. False when neither neighbour has room.
bool EntrySlots::ShiftToNeighbour(uint64_t &chunk, uint64_t &offset) {
    SlotChunk *chunks = Chunks();
    SlotChunk &full = chunks[chunk];
    if (chunk + 1 < chunkCount_ && ChunkHasRoom(chunks[chunk + 1])) {
        SlotChunk &next = chunks[chunk + 1];
        std::memmove(next.slots + 1, next.slots, next.count * kSlotBytes);
        next.slots[0] = full.slots[full.count - 1];
        ++next.count;
        --next.start;
        --full.count;
        if (offset > full.count) {
            // The insertion was at the end of the full chunk: it now goes
            // after the pointer that moved.
            chunk = chunk + 1;
            offset = 1;
        }
        return true;
    }
    if (chunk > 0 && ChunkHasRoom(chunks[chunk - 1])) {
        SlotChunk &previous = chunks[chunk - 1];
        previous.slots[previous.count++] = full.slots[0];
        std::memmove(full.slots, full.slots + 1, (full.count - 1) * kSlotBytes);
        --full.count;
        ++full.start;
        if (offset == 0) {
            chunk = chunk - 1;
            offset = previous.count - 1;
        } else {
            --offset;
        }
        return true;
    }
    return false;
}

void *EntrySlots::Remove(uint64_t position) {
    const uint64_t index = ChunkOf(position);
    SlotChunk *chunks = Chunks();
    SlotChunk &chunk = chunks[index];
    const uint64_t offset = position - chunk.start;
    void *stored = chunk.slots[offset];
    std::memmove(chunk.slots + offset, chunk.slots + offset + 1, (chunk.count - offset - 1) * kSlotBytes);
    --chunk.count;
    for (uint64_t c = index + 1; c < chunkCount_; ++c) --chunks[c].start;
    if (directory_ != nullptr) {
        if (chunk.count == 0) {
            DropChunk(index);
        } else if (chunk.count <= kMergeBelow) {
            MergeWithNeighbour(index);
        }
    }
    return stored;
}

// Frees a chunk of the directory (its pointers are gone or moved). The last
// chunk left moves back into the head.
void EntrySlots::DropChunk(uint64_t chunk) {
    KTFreeFixed(directory_[chunk].slots);
    std::memmove(directory_ + chunk, directory_ + chunk + 1, (chunkCount_ - chunk - 1) * sizeof(SlotChunk));
    --chunkCount_;
    if (chunkCount_ == 1) {
        single_ = directory_[0];
        KTFreeFixed(directory_);
        directory_ = nullptr;
        directoryCapacity_ = 0;
    }
}

// A small chunk joins a neighbour whose free slots take all its pointers
// (or takes in the next chunk's); nothing is allocated.
void EntrySlots::MergeWithNeighbour(uint64_t chunk) {
    SlotChunk *chunks = Chunks();
    if (chunk + 1 < chunkCount_ && chunks[chunk].count + chunks[chunk + 1].count <= chunks[chunk].capacity) {
        SlotChunk &into = chunks[chunk];
        const SlotChunk &next = chunks[chunk + 1];
        std::memcpy(into.slots + into.count, next.slots, next.count * kSlotBytes);
        into.count += next.count;
        DropChunk(chunk + 1);
        return;
    }
    if (chunk > 0 && chunks[chunk - 1].count + chunks[chunk].count <= chunks[chunk - 1].capacity) {
        SlotChunk &into = chunks[chunk - 1];
        const SlotChunk &small = chunks[chunk];
        std::memcpy(into.slots + into.count, small.slots, small.count * kSlotBytes);
        into.count += small.count;
        DropChunk(chunk);
    }
}

void EntrySlots::Release() {
    SlotChunk *chunks = Chunks();
    for (uint64_t c = 0; c < chunkCount_; ++c) KTFreeFixed(chunks[c].slots);
    KTFreeFixed(directory_);
    directory_ = nullptr;
    chunkCount_ = 0;
    directoryCapacity_ = 0;
    single_ = SlotChunk{};
}

}  // namespace kt::list
