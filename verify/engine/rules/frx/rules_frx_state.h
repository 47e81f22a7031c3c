// The French rules' state of an engine instance (its countryRules.frx):
// the text blocks of the last classification and the commune conflicts of
// the running search. Made zeroed by FrxStateOf when first needed; its
// arrays are kernel blocks that grow only, are kept between searches and
// are freed with the instance's contents.
#pragma once

#include <cstdint>

namespace kt::engine {

struct EngineInstance;
struct TextBlock;

// The input span of a commune mapping in a French commune conflict.
struct CommuneConflict {
    uint32_t token;
    uint32_t first;
    uint32_t last;
};

struct FrxRuleState {
    // The text blocks of the last classification (rebuilt by every
    // classification, grown in steps of 10; see rules_frx_blocks.h).
    TextBlock *textBlocks;
    uint32_t textBlockCount;
    uint32_t textBlockCapacity;
    // L11 elements are excluded from the place candidates of the classifier.
    uint32_t l11Flag;
    // The commune spans of the conflicts: the list is kept between
    // searches, its entries in use (communeConflictCount) are the running
    // search's. communeConflictSeen: a departement-only input item stayed
    // unmapped beside a commune mapping in this search. Both words are
    // cleared for every search (FrxResetSearch).
    CommuneConflict *communeConflicts;
    uint32_t communeConflictCapacity;
    uint32_t communeConflictCount;
    uint32_t communeConflictSeen;
};

// The instance's French state, made (zeroed) when first asked for; nullptr
// for no instance or when it cannot be allocated. A state never made is
// an empty one: no blocks, no conflicts.
FrxRuleState *FrxStateOf(EngineInstance *instance);
// The same for a reader: the state as it is, nullptr when never made.
const FrxRuleState *FrxStateOf(const EngineInstance *instance);
// Clears the state's per-search words (the conflicts in use); the arrays
// stay. Makes nothing.
void FrxResetSearch(EngineInstance *instance);
// Frees the state with its arrays; the instance's pointer becomes null.
void FrxReleaseState(EngineInstance *instance);

}  // namespace kt::engine
