// The pointer slots of a list's entries in list order. A list of up to
// kSingleChunkSlots entries (nearly every list) keeps them in one flat chunk
// inside the list head, searched and shifted exactly like a plain array.
// Larger lists keep them in chunks of at most kChunkSlots pointers in a
// directory ordered by position, so that an insert or a removal moves the
// pointers of one chunk only. Only the slots move: the entries' blocks stay
// where they are.
#ifndef KT_LIST_SLOTS_H
#define KT_LIST_SLOTS_H

#include <stdint.h>

#include <cstring>

namespace kt::list {

// The most pointers one chunk of a directory holds; inserting into a full
// chunk splits it.
inline constexpr uint32_t kChunkSlots = 512;

// The most pointers the single chunk grows to. Inserting into it when full
// cuts it into chunks of kChunkSlots in a directory (or, when the memory for
// that is refused, grows it by kGrowStep slots beyond this size).
inline constexpr uint32_t kSingleChunkSlots = 4096;

// A run of consecutive entries' pointers.
struct SlotChunk {
    void **slots;       // capacity slots, the first count in use
    uint64_t start;     // list position of slots[0]
    uint32_t count;
    uint32_t capacity;  // at most kChunkSlots in a directory
};

// The slots of one list. All-zero bytes are an empty set: the object lives
// in a list head allocated zeroed and is neither constructed nor destroyed
// (Release frees what it holds). Blocks come from the kernel allocator, so
// the memory limit and the statistics see them. Chunks in a directory are
// never empty; the single chunk outside one may be.
class EntrySlots {
public:
    uint64_t Count() const {
        if (directory_ == nullptr) return single_.count;
        const SlotChunk &last = directory_[chunkCount_ - 1];
        return last.start + last.count;
    }
    // True while the slots form one flat chunk (also when empty).
    bool IsSingle() const { return directory_ == nullptr; }
    uint64_t ChunkCount() const { return chunkCount_; }
    const SlotChunk &ChunkAt(uint64_t index) const { return Chunks()[index]; }
    // Slots allocated in all chunks.
    uint64_t Capacity() const;

    // The index of the chunk that holds the position (< Count()).
    uint64_t ChunkOf(uint64_t position) const;

    // The slot at the position (< Count()).
    void *&At(uint64_t position) {
        if (directory_ == nullptr) return single_.slots[position];
        SlotChunk &chunk = directory_[ChunkOf(position)];
        return chunk.slots[position - chunk.start];
    }
    void *At(uint64_t position) const {
        if (directory_ == nullptr) return single_.slots[position];
        const SlotChunk &chunk = directory_[ChunkOf(position)];
        return chunk.slots[position - chunk.start];
    }

    // Puts the pointer at the position (<= Count()), the later ones moving up
    // by one. False when no memory can be had; the slots are then unchanged.
    bool Insert(uint64_t position, void *stored) {
        if (directory_ == nullptr && single_.count < single_.capacity) {
            // A flat array with room, as nearly every list is.
            std::memmove(single_.slots + position + 1, single_.slots + position,
                         (single_.count - position) * sizeof(void *));
            single_.slots[position] = stored;
            ++single_.count;
            return true;
        }
        return InsertWithRoomMade(position, stored);
    }

    // Takes the slot at the position (< Count()) out and gives its pointer.
    // Never allocates, so it cannot fail.
    void *Remove(uint64_t position);

    // Frees every chunk and the directory; the set is empty afterwards. The
    // entries the slots point to are the caller's.
    void Release();

    // Calls fn(pointer) for every slot in list order.
    template <typename Fn>
    void ForEach(Fn &&fn) const {
        const SlotChunk *chunks = Chunks();
        for (uint64_t c = 0; c < chunkCount_; ++c) {
            for (uint32_t i = 0; i < chunks[c].count; ++i) fn(chunks[c].slots[i]);
        }
    }

private:
    SlotChunk *Chunks() { return directory_ != nullptr ? directory_ : &single_; }
    const SlotChunk *Chunks() const { return directory_ != nullptr ? directory_ : &single_; }

    bool InsertWithRoomMade(uint64_t position, void *stored);
    bool MakeRoomInSingle();
    bool CutSingle();
    bool MakeRoom(uint64_t &chunk, uint64_t &offset);
    bool Split(uint64_t &chunk, uint64_t &offset);
    bool ShiftToNeighbour(uint64_t &chunk, uint64_t &offset);
    bool ReserveDirectory();
    void DropChunk(uint64_t chunk);
    void MergeWithNeighbour(uint64_t chunk);

    // Counts of 32 bits keep the list head within the size class it had
    // with one flat array (a directory of 2^32 chunks cannot be had anyway).
    SlotChunk *directory_;        // NULL while there is at most one chunk
    uint32_t chunkCount_;         // chunks in use
    uint32_t directoryCapacity_;  // chunks the directory can hold
    SlotChunk single_;            // the chunk while there is no directory
};

// Reads slots by position for a run of nearby positions, as a search by
// halves makes: it remembers the chunk of the last read, so that the reads
// within one chunk skip the directory. Local to one search (it writes
// nothing into the list, so readers on several threads do not race).
class SlotReader {
public:
    explicit SlotReader(const EntrySlots &slots) : slots_(slots) {}

    void *At(uint64_t position) {
        if (position - first_ >= count_) {
            const SlotChunk &chunk = slots_.ChunkAt(slots_.ChunkOf(position));
            first_ = chunk.start;
            count_ = chunk.count;
            base_ = chunk.slots;
        }
        return base_[position - first_];
    }

private:
    const EntrySlots &slots_;
    uint64_t first_ = 0;
    uint64_t count_ = 0;
    void *const *base_ = nullptr;
};

}  // namespace kt::list

#endif
