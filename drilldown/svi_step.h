// Internal calls of the step (Sieve_Step) shared by its files: the entries
// of a decoded bitmap with their keys, the search of one bitmap slot for
// the entries whose keys begin with a text, and the step result array.
//
// Depends on: svi_reader.h, svi_internal.h.
#pragma once

#include <cstdint>

#include "drilldown/svi_internal.h"
#include "drilldown/svi_reader.h"

namespace kt::svi {

// One second-stage entry as the step sees it.
struct SviStepEntry {
    uint64_t position = 0;      // data position (relocated)
    bool noKey = false;         // key offset 0xffffffff
    bool emptyKey = false;      // no key, or a data position carrying bit 31
    char key[kSviKeyText] = {}; // empty unless the key was read
};

// Table entry `entry` of kind in context, with its key text when wantKey
// (a key offset with bit 31 is read from the reader's main index). 0, -1012.
StatusCode ReadStepEntry(const SieveReader &reader, const SieveIndexContext &context, uint32_t kind, uint32_t entry,
                         bool wantKey, SviStepEntry *out);

// The entries of one slot's list that match a step text: SviSlotMatch
// (drilldown/svi_internal.h).

struct SviSlotSearch {
    const char *text = "";        // the step text
    bool textEmpty = false;       // the text holds no character class
    bool readKeysWhenEmpty = true; // false: an empty text counts only empty keys exact
    bool restart = true;          // false: search within the slot's previous range
};

// Searches slot (an active slot of context) for search.text and keeps the
// range in the slot for a later narrowing step. 0, -1012.
StatusCode FindSlotMatch(const SieveReader &reader, const SieveIndexContext &context, BitmapSlot *slot,
                         const SviSlotSearch &search, SviSlotMatch *match);

// Appends one step result (the array grows to 25, then doubles): 0 or -1001
// "Couldn't allocate return match block".
StatusCode AppendStepResult(SieveReader *reader, const char *key, uint64_t position, uint64_t kindFlags,
                            uint32_t mark);

}  // namespace kt::svi
