// The working state of one dictionary search: the search items of a pass,
// the queue of search nodes of the trie walk, the dictionary and qualifier
// matches, and the data groups that the collation reads. An instance keeps
// one state whose arrays keep their capacity from search to search; their
// contents live for one search.
#ifndef KT_MVS_SEARCH_STATE_H
#define KT_MVS_SEARCH_STATE_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dictionary/index/mvs_internal.h"
#include "dictionary/search/mvs_node_memo.h"
#include "kt_memory.h"

namespace kt::mvs {

// Longest word or item text; texts are kept with a terminator.
inline constexpr uint32_t kMaxItemText = 255;
// Items that one walk of a trie can tell apart (one byte in a search node).
inline constexpr uint32_t kMaxItemsPerWalk = 256;
// Alternative readings that the item building of one term in one
// dictionary may explore (a number word set aside, a qualifier applied):
// each can double the readings, so a term of many such words is cut off
// here instead of running without end.
inline constexpr uint32_t kMaxSplitAlternatives = 1024;
// Edits used of a partial match (an entry that goes on after the item).
inline constexpr uint8_t kPartialEdits = 255;
// The character between the words of a multi-word dictionary entry.
inline constexpr uint8_t kWordSeparator = 1;

// A growable array of trivially copyable records from the kernel allocator
// (so that the memory limit sees it). Clear keeps the capacity; Free gives
// it back. Grow gives false (nothing changed) when memory is refused.
template <typename T>
struct FixedArray {
    static_assert(std::is_trivially_copyable_v<T>, "FixedArray holds plain records");
    T *data = nullptr;
    uint64_t count = 0;
    uint64_t capacity = 0;

    T &operator[](uint64_t i) { return data[i]; }
    const T &operator[](uint64_t i) const { return data[i]; }
    T *begin() { return data; }
    T *end() { return data + count; }
    const T *begin() const { return data; }
    const T *end() const { return data + count; }

    // Room for at least wanted records: grows by half again (at least
    // minimumStep records), falling back to exactly wanted.
    bool Reserve(uint64_t wanted, uint64_t minimumStep = 16) {
        if (wanted <= capacity) return true;
        const uint64_t limit = UINT64_MAX / sizeof(T);
        if (wanted > limit) return false;
        uint64_t grown = capacity + (capacity / 2 > minimumStep ? capacity / 2 : minimumStep);
        if (grown < wanted || grown > limit) grown = wanted;
        void *block = _ReAllocFixed(data, 0, grown * sizeof(T));
        if (block == nullptr && grown != wanted) {
            grown = wanted;
            block = _ReAllocFixed(data, 0, grown * sizeof(T));
        }
        if (block == nullptr) return false;
        data = static_cast<T *>(block);
        capacity = grown;
        return true;
    }
    bool Push(const T &value) {
        if (!Reserve(count + 1)) return false;
        data[count++] = value;
        return true;
    }
    // Inserts at position (at most count).
    bool Insert(uint64_t position, const T &value) {
        if (!Reserve(count + 1)) return false;
        std::memmove(data + position + 1, data + position, (count - position) * sizeof(T));
        data[position] = value;
        ++count;
        return true;
    }
    void Clear() { count = 0; }
    void Free() {
        KTFreeFixed(data);
        data = nullptr;
        count = capacity = 0;
    }
};

// One word text to search in one dictionary (MVSSearchItem). Its index in
// the pass's item array identifies it.
struct SearchItem {
    uint32_t term = 0;
    uint32_t indexNumber = 0;
    uint32_t dictionaryNumber = 0;
    uint8_t text[kMaxItemText + 1] = {};  // trie characters, separator 1, '*' and '?'
    uint32_t length = 0;
    uint8_t allowance = 0;     // edits the walk may spend
    uint8_t spent = 0;         // edits spent while the item was built
    uint32_t partial = 0;      // 1: an entry that goes on after the text may be recorded as partial
    const char *nonIndexed = nullptr;  // owned by the instance's non-indexed word list
};

// Flags of a search node's state.
inline constexpr uint8_t kNodeFinalStar = 0x1;       // the item's text ends with '*'
inline constexpr uint8_t kNodeAfterSeparator = 0x2;  // the character that led here was the separator
inline constexpr uint8_t kNodePartialPending = 0x4;  // the separator matched at the end of the text

// One entry of the walk's queue: a trie node (a record index in a decoded
// trie) and the state packed as byte 0 item index (within the walk's
// batch), byte 1 characters still to match, byte 2 edits left, byte 3 flags.
struct SearchNode {
    uint64_t position = 0;
    uint64_t state = 0;
};
inline uint64_t PackNodeState(uint8_t item, uint8_t left, uint8_t edits, uint8_t flags) {
    return uint64_t{item} | uint64_t{left} << 8 | uint64_t{edits} << 16 | uint64_t{flags} << 24;
}
inline uint8_t NodeItem(uint64_t state) { return static_cast<uint8_t>(state); }
inline uint8_t NodeLeft(uint64_t state) { return static_cast<uint8_t>(state >> 8); }
inline uint8_t NodeEdits(uint64_t state) { return static_cast<uint8_t>(state >> 16); }
inline uint8_t NodeFlags(uint64_t state) { return static_cast<uint8_t>(state >> 24); }

// Flags of a data group descriptor.
inline constexpr uint8_t kGroupSelected = 0x1;
inline constexpr uint8_t kGroupNumber = 0x2;
inline constexpr uint8_t kGroupSpan = 0x4;
inline constexpr uint8_t kGroupSection = 0x8;
inline constexpr uint8_t kGroupExtra = 0x10;

// One group of the data record being read.
struct GroupDescriptor {
    uint64_t pointerCount = 0;
    uint8_t flags = 0;
    uint8_t object = 0;
    uint8_t level = 0;
    const DataIndexSection *section = nullptr;
};

// A group of data pointers as the collation sweeps it (MVSDataGroup).
// Each pointer is position, end position, then the number word (number
// flag), then the extra value (extra flag).
struct DataGroup {
    const uint64_t *words = nullptr;
    uint64_t left = 0;
    uint32_t numberFlag = 0;
    uint32_t extraFlag = 0;
    uint32_t term = 0;
    uint8_t object = 0;
    uint8_t level = 0;
    uint8_t edits = 0;
    const char *nonIndexed = nullptr;
    const DataIndexSection *section = nullptr;
    const IndexRecord *index = nullptr;  // the index of a section group's blocks
};

// A word end that an item reached. Ordered by index number, data position,
// term, then non-indexed word (none first); equal entries merge keeping the
// fewer edits.
struct DictionaryMatch {
    uint32_t indexNumber = 0;
    uint32_t term = 0;
    uint8_t edits = 0;                 // kPartialEdits for a partial match
    const char *nonIndexed = nullptr;
    const uint8_t *filter = nullptr;   // the term's dictionary filter
    uint64_t dataPosition = 0;
    bool read = false;                 // its data record has been read
    DataGroup *groups = nullptr;       // its selected groups (kernel blocks)
    uint32_t groupCount = 0;
    uint64_t *words = nullptr;         // the data pointer words of its groups
};

// A qualifier trie word reached by a word of a term.
struct QualifierMatch {
    uint64_t payload = 0;  // index of the first qualifier record of that word
    uint32_t word = 0;     // word number within the term
    uint8_t edits = 0;     // 0 or 1
};

struct SearchState {
    MVSSearchRequest *request = nullptr;
    FixedArray<SearchItem> items;
    FixedArray<SearchNode> queue;
    uint64_t queueRead = 0;
    uint64_t queueGrowth = 0;
    uint32_t walkFirstItem = 0;  // index of the walk batch's item 0 in items
    FixedArray<DictionaryMatch> matches;
    // Word ends the running trie walk reached, in the walk's order; merged
    // into matches (sorted, equal entries joined) when the walk ends.
    FixedArray<DictionaryMatch> walkMatches;
    FixedArray<QualifierMatch> qualifierMatches;
    bool qualifierMode = false;
    uint8_t qualifierWords[kMaxItemText + 1] = {};  // NUL-terminated words of the qualifier search
    uint32_t qualifierWordCount = 0;
    uint64_t groupTotal = 0;
    uint32_t alternativesLeft = 0;  // of the term being split (kMaxSplitAlternatives at its start)
    // Decoded trie nodes kept for the walks of later searches.
    NodeMemo nodeMemo;
};

}  // namespace kt::mvs

#endif
