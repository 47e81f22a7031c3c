// The input word list entries of one base table build: the classes of the
// token's words between separators, and their combinations. Used only by
// the base table build.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Collects the entries of one token. Inactive (adds nothing) when the
// instance walks the tokens first to last (TokenScore 1) or has no list.
struct BaseWordCollector {
    EngineInstance *instance;
    bool active;
    uint64_t firstAdded;           // entries the list held before this build
    InputWordEntry entry;          // the entry being filled
};

// Prepares an empty entry (word number 0) for the token and notes the
// list's current number of entries.
StatusCode BaseWordsBegin(BaseWordCollector &collector, EngineInstance *instance, uint32_t tokenIndex);
// Appends a class to the current entry.
void BaseWordsAppend(BaseWordCollector &collector, uint64_t equivClass);
// Ends the current entry: one holding classes is added to the list; the
// next one starts with word number nextWord.
StatusCode BaseWordsEnd(BaseWordCollector &collector, int32_t nextWord);
// Adds, for every entry of this build in order, the entries that extend it
// with each following entry of this build in turn (i + i+1, then + i+2 ...).
StatusCode BaseWordsCombine(BaseWordCollector &collector);

}  // namespace kt::engine
