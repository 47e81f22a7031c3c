// Item comparisons remembered by text within one search. The retention list
// remembers a comparison per data position; a search over many premises
// compares the same texts ("FLAT", "3", a street name) at thousands of
// positions against the same tokens, and each such comparison gives what
// the first one gave. The memo keeps one comparison's outcome per token
// (its place and a print of its text and word tables), element, sub-item,
// excluded words, alias mode, caller's flag and item text, together with the
// item state it started from; a later comparison with the same key and the
// same starting state takes the outcome instead of comparing again.
//
// It lives as long as the retention list's contents: it is emptied whenever
// the list holds fewer entries than when the memo last looked (the list
// only grows by one entry at a time between resets, and every reset, at a
// search's start or before a rescoring, empties it). It answers only while
// a token scope is open (a matching matrix is being built), and a scope
// opened under other scoring settings (thresholds, alias mode) than the
// last one empties it first.
#pragma once

#include <cstdint>
#include <vector>

#include "kt_base.h"
#include "verify/engine/scoring/engine_scoring.h"

namespace kt::engine {

struct EngineToken;

// What decides a comparison besides the item's state.
struct CompareMemoKey {
    const EngineToken *tokens;   // the token array and the place in it
    uint64_t tokenIndex;
    uint64_t tokenPrint;         // CompareMemoTokenPrint of the token
    uint32_t objectCode, level, tag, instance;
    int32_t excludedStart, excludedEnd;
    uint32_t ambiguousBefore;    // 0, 1, or 2 when the caller passed no flag
    uint64_t aliasMode;          // the instance's alias mode and its mask
    const char *text;            // the item's whole text (NUL-terminated)
};

// One remembered comparison's outcome.
struct CompareMemoOutcome {
    StatusCode status;
    uint32_t ambiguousAfter;
    MatrixCell cell;
    uint8_t itemState[kItemStateSize];  // the item text pointer's bytes are not used
};

class CompareMemo {
public:
    // Empties the memo when the retention list holds fewer entries than at
    // the last call.
    void Sync(uint64_t retentionEntries);
    // The outcome remembered for key from the same starting state, or null.
    const CompareMemoOutcome *Find(const CompareMemoKey &key, const uint8_t *stateBefore) const;
    // Remembers an outcome (kept below kCompareMemoMaxEntries; false when it
    // was not kept, also when out of memory).
    bool Add(const CompareMemoKey &key, const uint8_t *stateBefore, const CompareMemoOutcome &outcome) noexcept;
    uint64_t Size() const { return entries_.size(); }

    // The print of tokens[index] (CompareMemoTokenPrint). While a token
    // scope is open (the tokens do not change) each token's print is made
    // once; otherwise every call makes it afresh.
    uint64_t TokenPrint(const EngineToken *tokens, uint64_t index);
    // settingsPrint: CompareMemoSettingsPrint of the instance; the memo is
    // emptied when it differs from the last scope's.
    void OpenTokenScope(uint64_t settingsPrint);
    void CloseTokenScope();
    bool InScope() const { return scopeDepth_ > 0; }

private:
    struct Entry {
        CompareMemoKey key;        // key.text points into texts_ (by offset, see textOffset)
        uint64_t textHash;
        uint64_t textOffset;
        uint64_t textLength;
        uint8_t stateBefore[kItemStateSize];
        CompareMemoOutcome outcome;
    };
    static uint64_t Hash(const CompareMemoKey &key, uint64_t textHash);
    bool Same(const Entry &entry, const CompareMemoKey &key, uint64_t textHash, uint64_t textLength) const;
    void Clear();
    bool Grow();

    struct HeldPrint {
        const EngineToken *tokens;
        uint64_t index;
        uint64_t print;
    };
    static constexpr uint32_t kHeldPrints = 16;
    HeldPrint prints_[kHeldPrints] = {};
    uint32_t printCount_ = 0;
    uint32_t scopeDepth_ = 0;
    uint64_t settingsPrint_ = 0;

    std::vector<Entry> entries_;
    std::vector<char> texts_;
    std::vector<uint32_t> slots_;  // entry index + 1; 0 empty
    uint64_t retentionSeen_ = 0;
};

// The most comparisons one search remembers by text (about 1.2 kB each: 5
// MB at most). Most searches compare a few hundred distinct texts, a search
// over a large town's flats a few thousand; past the bound the first ones
// remembered still answer.
inline constexpr uint64_t kCompareMemoMaxEntries = 4096;
// The room kept from one search to the next (about 0.6 MB); what a larger
// search took goes back to the allocator when the memo is next emptied.
inline constexpr uint64_t kCompareMemoKeptEntries = 512;

// A print of the scoring settings a search may switch between stages: the
// threshold tables, the alias mode, the country and its range retention.
// (The scoring lists come from the initialise request and stay as they are
// while the instance searches.) Made once per matrix build: a few steps.
struct EngineInstance;
uint64_t CompareMemoSettingsPrint(const EngineInstance &instance);

// Keeps a memo's token scope open while it lives (a null memo is fine).
class CompareMemoTokenScope {
public:
    CompareMemoTokenScope(CompareMemo *memo, const EngineInstance &instance) : memo_(memo) {
        if (memo_ != nullptr) memo_->OpenTokenScope(CompareMemoSettingsPrint(instance));
    }
    ~CompareMemoTokenScope() {
        if (memo_ != nullptr) memo_->CloseTokenScope();
    }
    CompareMemoTokenScope(const CompareMemoTokenScope &) = delete;
    CompareMemoTokenScope &operator=(const CompareMemoTokenScope &) = delete;

private:
    CompareMemo *memo_;
};

// A print of what a comparison reads of a token: its text, words, word
// positions, flags, weights, class sequence and user bits.
uint64_t CompareMemoTokenPrint(const EngineToken &token);

// The instance's memo, made at the first use; null when out of memory
// (the comparisons are then made each time).
CompareMemo *InstanceCompareMemo(EngineInstance *instance);

// The item state with its text pointer's bytes zeroed, as the memo compares it.
void CompareMemoItemState(const DataItem &item, uint8_t *state);

}  // namespace kt::engine
