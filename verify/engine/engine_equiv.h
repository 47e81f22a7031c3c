// The equivalence store of an engine instance: every word of the input and
// of the data maps to an equivalence class number (letters in any case and
// accent, the country's declared variants, the numbers 0 to 1999, the
// range characters, the server-side filters), held as a character trie
// built once from the initialise request's equivalence texts. Numbers of an
// input that the store does not hold get fresh classes during a search,
// handed back before the next one.
#pragma once

#include <cstdint>

#include "kt_base.h"

namespace kt::engine {

struct EngineInstance;
struct EngineToken;

// Entries of an equivalence rule's table: ObjectCode x 52 + level x 13 + tag.
inline constexpr uint32_t kEquivRuleEntries = 624;

// One equivalence rule of the initialise request (numbered from 1 in the
// order sent).
struct EquivalenceRule {
    uint32_t type;                 // 1 or 2
    uint32_t *table;               // owned; kEquivRuleEntries entries
};

struct EquivNode;  // the trie's node, private to the store

// Fresh number classes of a search, handed back by RecycleEquivalences.
struct ReuseEquivStore;

// The store's part of the instance.
struct EngineEquivalences {
    EquivNode *root;               // owned
    uint64_t nextClass;
    uint64_t classCapacity;
    uint64_t formCounter;
    uint32_t ruleCount;
    EquivalenceRule *rules;        // owned
    ReuseEquivStore *reuse;        // owned
    uint32_t scoreSkipCount;
    uint64_t *scoreSkipClasses;    // owned; one per score-skip character
};

// Frees the trie, the rules, the recycling store and the score-skip
// classes, and empties the part.
void DestroyEquivalenceStore(EngineEquivalences *equiv);

// Builds the store from the equivalence texts: length bytes of
// NUL-terminated lines (the rest of the initialise request).
StatusCode AddAllEquivalences(EngineInstance *instance, const char *text, uint64_t length);
// The recycling store of a search's fresh number classes.
StatusCode CreateReuseEquivStore(ReuseEquivStore **store);
// The classes of the score-skip characters.
StatusCode AddScoreSkipEquivalences(EngineInstance *instance);

}  // namespace kt::engine
