// Item comparisons remembered by text within one search (engine_compare_memo.h).
#include "verify/engine/matrix/engine_compare_memo.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "verify/engine/engine_instance.h"

namespace kt::engine {
namespace {

// Answers repeated item comparisons from a hash table, so that a key met again with the same
// starting item state yields its stored outcome. Entries sit in one vector, their texts end to end
// in a second, and a third holds the slots that lead from a hash to an entry. Find and Add reduce
// a key to the same hash and walk the slots in the same order, which is what lets one find what
// the other placed. Prints of the token and of the settings stand in for their contents, so a
// change in either shows as a different number.
constexpr uint64_t kFnvBasis = 1469598103934665603ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

// Eight bytes at a step, the tail byte by byte.
uint64_t HashBytes(uint64_t hash, const void *data, size_t size) {
    // Words are read through memcpy because a text may start at any address. Eleven bytes, for
    // example, take one eight-byte step and three single ones.
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * kFnvPrime;
        // A multiplication carries bits only upwards; the shift brings high bits back down to the
        // low ones that later pick the slot.
        hash ^= hash >> 29;
    }
    for (; i < size; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
    return hash;
}

// One integer or pointer in one step.
template <typename T>
uint64_t HashValue(uint64_t hash, const T &value) {
    static_assert(sizeof(T) <= 8, "one step takes at most eight bytes");
    // Starting from zero keeps the unused upper bytes defined for types shorter than eight bytes,
    // so equal values hash alike.
    uint64_t word = 0;
    std::memcpy(&word, &value, sizeof(T));
    hash = (hash ^ word) * kFnvPrime;
    return hash ^ (hash >> 29);
}

// Place of the text pointer inside the copied state block; this needs the pointer to lie at or
// after the block's start.
constexpr size_t kTextPointerOffset = offsetof(DataItem, text) - kItemStateOffset;

// The first slot count; twice the entries at most before it doubles.
constexpr size_t kFirstSlots = 1024;

}  // namespace

uint64_t CompareMemoTokenPrint(const EngineToken &token) {
    uint64_t hash = kFnvBasis;
    // The bounded length keeps the read inside the array even when the text fills it without a
    // terminator.
    hash = HashBytes(hash, token.text, strnlen(token.text, sizeof(token.text)));
    hash = HashValue(hash, token.wordCount);
    hash = HashValue(hash, token.userBits);
    hash = HashValue(hash, token.wordWeightSum);
    // The raw count is already in the hash; this clamped one only bounds the table reads, so a
    // negative count reads no words.
    const int32_t words = token.wordCount < 0 ? 0
                          : token.wordCount > static_cast<int32_t>(kEngineWords)
                              ? static_cast<int32_t>(kEngineWords)
                              : token.wordCount;
    const auto wordBytes = static_cast<size_t>(words);
    hash = HashBytes(hash, token.wordFlags, wordBytes * sizeof(token.wordFlags[0]));
    hash = HashBytes(hash, token.formCount, wordBytes * sizeof(token.formCount[0]));
    hash = HashBytes(hash, token.inputWeight, wordBytes * sizeof(token.inputWeight[0]));
    for (int32_t w = 0; w < words; ++w) {
        // One position more than the form count is taken, capped at the table's width: a count of
        // 2 takes three positions.
        const size_t forms = token.formCount[w] < kEngineWords ? token.formCount[w] + 1u : kEngineWords;
        hash = HashBytes(hash, token.wordPositions[w], forms * sizeof(token.wordPositions[w][0]));
    }
    // The first position past the last word is read as the last word's end.
    if (words < static_cast<int32_t>(kEngineWords)) hash = HashValue(hash, token.wordPositions[words][0]);
    const uint32_t classes = token.classSequenceCount < kEngineWords ? token.classSequenceCount : kEngineWords;
    hash = HashValue(hash, classes);
    hash = HashBytes(hash, token.classSequence, classes * sizeof(token.classSequence[0]));
    return hash;
}

// The reference makes the new memo land in the instance itself; after a failed allocation the
// pointer stays null and the next call tries again.
CompareMemo *InstanceCompareMemo(EngineInstance *instance) {
    CompareMemo *&memo = instance->compare.compareMemo;
    if (memo == nullptr) memo = new (std::nothrow) CompareMemo();
    return memo;
}

// The pointer is blanked because equal texts at different addresses must give byte-equal states;
// the text itself is compared through the key. The target needs room for kItemStateSize bytes.
void CompareMemoItemState(const DataItem &item, uint8_t *state) {
    std::memcpy(state, reinterpret_cast<const uint8_t *>(&item) + kItemStateOffset, kItemStateSize);
    std::memset(state + kTextPointerOffset, 0, sizeof(item.text));
}

// Takes in every key field except the text pointer, which textHash represents, so it also works
// for stored keys whose pointer is null. A field hashed here must be compared in Same too.
uint64_t CompareMemo::Hash(const CompareMemoKey &key, uint64_t textHash) {
    uint64_t hash = textHash;
    hash = HashValue(hash, key.tokens);
    hash = HashValue(hash, key.tokenIndex);
    hash = HashValue(hash, key.tokenPrint);
    hash = HashValue(hash, key.objectCode);
    hash = HashValue(hash, key.level);
    hash = HashValue(hash, key.tag);
    hash = HashValue(hash, key.instance);
    hash = HashValue(hash, key.excludedStart);
    hash = HashValue(hash, key.excludedEnd);
    hash = HashValue(hash, key.ambiguousBefore);
    hash = HashValue(hash, key.aliasMode);
    return hash;
}

// Equal hashes are no proof of equal texts, so the bytes are compared last, after the cheap
// fields. A zero length skips memcmp, since the text store may then have no buffer.
bool CompareMemo::Same(const Entry &entry, const CompareMemoKey &key, uint64_t textHash, uint64_t textLength) const {
    const CompareMemoKey &held = entry.key;
    return entry.textHash == textHash && entry.textLength == textLength && held.tokens == key.tokens &&
           held.tokenIndex == key.tokenIndex && held.tokenPrint == key.tokenPrint &&
           held.objectCode == key.objectCode && held.level == key.level && held.tag == key.tag &&
           held.instance == key.instance && held.excludedStart == key.excludedStart &&
           held.excludedEnd == key.excludedEnd && held.ambiguousBefore == key.ambiguousBefore &&
           held.aliasMode == key.aliasMode &&
           (textLength == 0 || std::memcmp(texts_.data() + entry.textOffset, key.text, textLength) == 0);
}

void CompareMemo::Clear() {
    // clear() would keep the capacity; swapping with empty vectors gives the memory back.
    if (entries_.capacity() > kCompareMemoKeptEntries) {
        std::vector<Entry>().swap(entries_);
        std::vector<char>().swap(texts_);
        std::vector<uint32_t>().swap(slots_);
        return;
    }
    entries_.clear();
    texts_.clear();
    std::fill(slots_.begin(), slots_.end(), 0u);
}

uint64_t CompareMemo::TokenPrint(const EngineToken *tokens, uint64_t index) {
    if (scopeDepth_ == 0) return CompareMemoTokenPrint(tokens[index]);
    for (uint32_t i = 0; i < printCount_; ++i) {
        if (prints_[i].tokens == tokens && prints_[i].index == index) return prints_[i].print;
    }
    const uint64_t print = CompareMemoTokenPrint(tokens[index]);
    // Once the table is full, further tokens get their print computed at each call, with the same
    // result.
    if (printCount_ < kHeldPrints) prints_[printCount_++] = HeldPrint{tokens, index, print};
    return print;
}

void CompareMemo::OpenTokenScope(uint64_t settingsPrint) {
    // A nested scope only raises the depth; its settings print is not looked at.
    if (scopeDepth_++ > 0) return;
    // Tokens may have changed at the same address since the last scope, so old prints cannot be
    // reused.
    printCount_ = 0;
    if (settingsPrint != settingsPrint_) {
        if (!entries_.empty()) Clear();
        settingsPrint_ = settingsPrint;
    }
}

uint64_t CompareMemoSettingsPrint(const EngineInstance &instance) {
    uint64_t hash = kFnvBasis;
    for (const uint32_t *table : {instance.minThresholds, instance.highThresholds}) {
        hash = HashValue(hash, table);
        // The contents are hashed besides the address, so a table rewritten in place also changes
        // the print.
        if (table != nullptr) hash = HashBytes(hash, table, kThresholdObjects * sizeof(table[0]));
    }
    hash = HashValue(hash, instance.aliasMode);
    hash = HashValue(hash, instance.aliasModeMask);
    hash = HashValue(hash, instance.settings.country);
    hash = HashValue(hash, instance.settings.rangeRetention);
    return hash;
}

void CompareMemo::CloseTokenScope() {
    // A close without an open scope is ignored, which keeps the unsigned depth from wrapping.
    if (scopeDepth_ > 0 && --scopeDepth_ == 0) printCount_ = 0;
}

void CompareMemo::Sync(uint64_t retentionEntries) {
    // A shrinking count is the only sign of a reset: after 40, a count of 3 empties the memo and
    // 41 does not.
    if (retentionEntries < retentionSeen_ && !entries_.empty()) Clear();
    retentionSeen_ = retentionEntries;
}

// The returned pointer leads into the entry vector, so it holds only until the next Add or
// emptying.
const CompareMemoOutcome *CompareMemo::Find(const CompareMemoKey &key, const uint8_t *stateBefore) const {
    if (entries_.empty() || slots_.empty()) return nullptr;
    const uint64_t textLength = std::strlen(key.text);
    const uint64_t textHash = HashBytes(kFnvBasis, key.text, textLength);
    // Slot counts start at 1024 and double, so they are powers of two and the mask replaces a
    // division.
    const size_t mask = slots_.size() - 1;
    // The walk ends because Add keeps at least half the slots empty. Entries with the same key but
    // another starting state are passed over.
    for (size_t slot = Hash(key, textHash) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry &entry = entries_[slots_[slot] - 1];
        if (Same(entry, key, textHash, textLength) &&
            std::memcmp(entry.stateBefore, stateBefore, kItemStateSize) == 0) {
            return &entry.outcome;
        }
    }
    return nullptr;
}

bool CompareMemo::Grow() {
    const size_t size = slots_.empty() ? kFirstSlots : slots_.size() * 2;
    slots_.assign(size, 0u);
    const size_t mask = size - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry &entry = entries_[i];
        // The stored text hash is enough to place an entry again, so the texts are not read.
        size_t slot = Hash(entry.key, entry.textHash) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<uint32_t>(i + 1);
    }
    return true;
}

bool CompareMemo::Add(const CompareMemoKey &key, const uint8_t *stateBefore,
                      const CompareMemoOutcome &outcome) noexcept {
    if (entries_.size() >= kCompareMemoMaxEntries) return false;
    try {
        // Growing comes before the new entry exists: 512 entries fit 1024 slots, and the 513th
        // doubles them to 2048.
        if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
        const size_t textLength = std::strlen(key.text);
        if (textLength > 0) texts_.insert(texts_.end(), key.text, key.text + textLength);
        Entry &entry = entries_.emplace_back();  // filled in place: no copy of the states
        entry.key = key;
        // The caller's text may not outlive the call; the copy is found by offset, which survives
        // reallocation of the text store.
        entry.key.text = nullptr;
        entry.textLength = textLength;
        entry.textHash = HashBytes(kFnvBasis, key.text, textLength);
        entry.textOffset = texts_.size() - textLength;
        std::memcpy(entry.stateBefore, stateBefore, kItemStateSize);
        entry.outcome = outcome;
    } catch (const std::bad_alloc &) {
        // The failure may have come between two steps, leaving slots or texts out of step with the
        // entries, so everything is dropped.
        Clear();
        return false;
    }
    const size_t mask = slots_.size() - 1;
    const Entry &entry = entries_.back();
    size_t slot = Hash(key, entry.textHash) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<uint32_t>(entries_.size());
    return true;
}

}  // namespace kt::engine
