// The drill-down reader instance (SieveReader) and the internal calls that
// its open, search, results and step files share.
//
// Files of this folder:
//   svi_access.cpp    KTSVIAccess dispatch, open, close, code 4
//   svi_search.cpp    Sieve_Search: the key-tree walk with resume
//   svi_results.cpp   matched keys, results, merge, extension lookups,
//                     the exported ReadLinkInfo wrapper, Find*/Clear*
//   svi_step.cpp      Sieve_Step: bitmap slots searched for a text; the
//                     exported ReadBitmaps wrapper
//   svi_step_entries.cpp  a slot's entries, keys and binary search (svi_step.h)
//   svi_step_results.cpp  step result array, ClearStepReferences, StoreAncestry
//   svi_step_code.cpp code 3: word-by-word retries, probes, outputs
//   svi_seam.cpp      a reader over index bytes in memory (tests, fuzzing)
//
// Depends on: svi_internal.h (index decoding), datastore (pool 2 dictionary,
// the store instance for additional data sets and ancestry tests).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "drilldown/svi_internal.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_sieve.h"

namespace kt::store {
struct MutTable;
}

namespace kt::svi {

constexpr uint32_t kSviSharingKeySize = 256;
constexpr uint32_t kSviStepStartCapacity = 25;

// Reduces positions[0..*count) to those not below another of them
// (ancestry by the store's tree); *count receives their number. The reader
// calls the store's remove-subordinates code through this; the in-memory
// seam puts a function of the test's own in its place.
using SviAncestryFn = StatusCode (*)(void *context, uint64_t *positions, uint32_t *count);

}  // namespace kt::svi

// One open drill-down reader: lives from open to close, used by one thread
// at a time.
struct SieveReader {
    void *store = nullptr;                 // the caller's store instance (not owned)
    char sharingKey[kt::svi::kSviSharingKeySize] = {};  // pool 2 key of the attached dictionary
    kt::store::MutTable *dictionary = nullptr;          // own copy from the attach, released at close
    uint32_t kept = 0;                     // the open request's u32 value, not used

    SieveIndexContext main;                // the data set's own index
    // One per additional data set, in the store's order (index number n is
    // additional[n - 1]).
    kt::Vector<kt::UniquePtr<SieveIndexContext>> additional;
    // The list AllIndexes answers with, rebuilt in place at each call (its
    // storage kept, so a search or step allocates nothing for it).
    kt::Vector<SieveIndexContext *> allIndexes;
    // The bitmap wishes of the latest ReadBitmaps, kept for their storage.
    kt::Vector<kt::svi::BitmapWant> wants;
    // The walks of the latest search (one per index) and the link capacity
    // of each result of the latest BuildResults: kept for their storage, so
    // that a search allocates nothing for them once they have grown.
    kt::Vector<kt::svi::IndexWalk> walks;
    kt::Vector<uint32_t> linkCapacities;
    // The active slots of the latest step with their matches, kept for their
    // storage as well.
    kt::Vector<kt::svi::SviSlotWork> slotWork;

    // Ancestry test of the step: the store's code 12 unless a seam set it.
    kt::svi::SviAncestryFn ancestry = nullptr;
    void *ancestryContext = nullptr;

    // The current search.
    uint32_t limit = 0;                    // request maximum capped at 1000
    uint64_t total = 0;
    StageOneKey *keys = nullptr;           // matched keys (kernel blocks)
    uint32_t keyCount = 0, keyCapacity = 0;
    SieveResult *results = nullptr;        // results of the search or code 4
    uint32_t resultCount = 0, resultCapacity = 0;
    SieveStepResult *steps = nullptr;      // results of the latest step
    uint32_t stepCount = 0, stepCapacity = 0;
};

namespace kt::svi {

// A reader in a kernel block (so the kernel's memory limit reaches it):
// NULL when memory is exhausted (nothing signalled). DeleteReader frees what
// FreeReaderContents frees, then the reader; the caller releases the
// dictionary attachment first.
SieveReader *NewReader();
void DeleteReader(SieveReader *reader);

// Every index of the reader, main first (the order of index numbers). The
// span refers to the reader's own list: valid until the reader's
// additional indexes change or it is deleted; a later call rewrites the same
// pointers in place.
std::span<SieveIndexContext *const> AllIndexes(SieveReader *reader);

// Frees everything the reader holds except the dictionary attachment and
// the reader itself: results, step results, matched keys, per-index slots.
void FreeReaderContents(SieveReader *reader);

// The step's ancestry test through the store (KTLL2Access code 12 on the
// store instance given as context). Sieve_Step uses it when the reader's
// ancestry is NULL.
StatusCode StoreAncestry(void *store, uint64_t *positions, uint32_t *count);

// Function code 3 (step) with its bookkeeping around Sieve_Step: outputs
// cleared, options masked, word-by-word retries, extra probes, count,
// consumed characters and the selected result. Gives the request's status.
// Defined in svi_step_code.cpp; KTSVIAccess dispatches code 3 here.
StatusCode StepCode(SieveReader *reader, SviStepRequest *request);

}  // namespace kt::svi
