// Form alignment: how much of a data text, cut into forms of the
// equivalence store, can be found in order in one input window of one
// token. The search walks the token's base table for the occurrences of
// each data form's class and builds paths that take the data forms left to
// right, allowing forms to be skipped, abbreviated or found at a distance;
// the best path comes back as an AlignState that the item comparison turns
// into a cell score.
//
// The search recurses once per data form and tries up to 64 start
// occurrences at each level. Each top-level call has a budget of
// kAlignStepBudget steps (one step per occurrence tried or data form
// extended); once it is spent the best path found so far stands. The
// occurrences a search starts from or extends to are read from per-form
// lists in an AlignScratch that only grows, never on the stack.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/scoring/engine_scoring.h"

namespace kt::engine {

struct EngineInstance;
struct EngineToken;

// Steps one top-level alignment may take before the best path so far stands.
inline constexpr uint32_t kAlignStepBudget = 10000;
// Start occurrences tried per data form.
inline constexpr uint32_t kAlignStartOccurrences = 64;

// Alignment flags.
inline constexpr uint64_t kAlignRangeEdge = 0x4;          // set by the item comparison (AUS)
inline constexpr uint64_t kAlignOtherSecondClass = 0x10;  // a form matched an occurrence with another second class

// The comparison passes.
inline constexpr uint32_t kAlignPassPlain = 0;
inline constexpr uint32_t kAlignPassAbbreviation = 1;
inline constexpr uint32_t kAlignPassWordSkip = 2;

// One form of the data text being compared: the store's look-up result
// (class, second class, numeric, attr13 = split, attr8 = counts its letters
// and digits, state bits, length, letter count, rule and form number, extra
// classes) and what the form builder adds.
struct DataForm {
    EquivResult equiv;
    int32_t dataWord;              // forms of one data word share it (from 1)
    int32_t groupSize;             // single-character forms that replaced one form, else 1
};

// The alignment path (fifteen 64-bit words).
struct AlignState {
    int32_t firstDataForm, lastDataForm;
    int32_t lastConsumed;          // the last data form the path has passed
    int32_t firstWord, lastWord;   // input words at the ends of the path
    int32_t firstForm, lastForm;   // sub-form indexes within those words
    int32_t partialLetters;        // letters credited at a discount
    int32_t discounts;             // discount steps
    int32_t matchedLetters;        // letters credited in full
    int32_t abbreviationCredits;
    int32_t dataRun, inputRun;     // consecutive forms in the current data word / input word
    int32_t numericMark;           // a numeric data form matched
    uint64_t flags;                // kAlign* flags
    int32_t currentWord, currentForm;  // the input position after the last step
    int32_t anchorWord, anchorForm;    // where the current run began
    int32_t dataWord, groupSize;       // of the last credited data form
    int32_t dataRunCredited, inputRunCredited;
    int32_t bound;                 // the search stops once the best path's matched letters reach it
    int32_t startForm;             // the first data form a search tries
    int32_t wordSkips;             // word-skip pass: words skipped
    int32_t orderValue;            // recorded-form index of the occurrence used last
    int32_t rangeCount;            // range-start occurrences counted
    int32_t discountedCredit;      // an abbreviation run was credited
};
static_assert(sizeof(AlignState) == 15 * 8, "AlignState is fifteen 64-bit words");

// One input occurrence of a data form's class.
struct AlignOccurrence {
    uint64_t equivClass;           // class searched
    uint64_t entryIndex;           // index within the class's base table entries
    uint64_t flags;                // kAlignOtherSecondClass
    uint32_t word;
    uint32_t subForm;
    uint32_t formIndex;            // recorded-form index
    uint32_t rangeCount;
    uint32_t formDiffers;
};

// Where the listed occurrences of one data form lie in AlignScratch::listed
// (its own class's first, ownCount of them, then its extra classes').
struct AlignFormList {
    uint64_t stamp;                // the alignment that listed them; 0 none
    uint64_t first;                // index of the first in listed
    uint32_t count;
    uint32_t ownCount;
    // The last input word any of them lies in (of all, and of the own
    // class's); -1 when there are none: no occurrence follows a search
    // position in a later word.
    int64_t lastWord;
    int64_t ownLastWord;
};

// Work memory of the alignment. Each data form's occurrences that pass
// every test but the input position are listed once per alignment, when
// the form is first searched; a search from a position then reads its
// list in place (a form holds few occurrences: scanning the list for the
// first one after a position costs less than remembering the answer).
// Value-initialised it is empty; it only grows.
struct AlignScratch {
    uint64_t stamp;                // the running alignment's number
    AlignOccurrence *listed;       // owned (kernel allocator): the forms' listed occurrences
    uint64_t listedCapacity;       // records
    uint64_t listedUsed;           // records listed by the running alignment
    AlignFormList *formLists;      // owned (kernel allocator): one per data form
    uint64_t formListCapacity;     // entries
    // The end of each input word of the token, found when the running
    // alignment first asks (the token's text does not change while it
    // runs): wordEnds[w] holds while wordEndStamps[w] is the alignment's.
    uint64_t wordEndStamps[kEngineWords];
    int32_t wordEnds[kEngineWords];
};

// Frees the records and empties the scratch.
void ReleaseAlignScratch(AlignScratch *scratch);
// A scratch of its own (kernel allocator) for an owner that keeps a pointer;
// null when out of memory. DestroyAlignScratch frees it and its records
// (null is fine).
AlignScratch *CreateAlignScratch();
void DestroyAlignScratch(AlignScratch *scratch);

// What one alignment compares.
struct AlignRequest {
    EngineInstance *instance;
    EngineToken *token;
    const DataForm *forms;
    int32_t formCount;
    int32_t windowEnd;             // input words below it
    uint32_t pass;                 // kAlignPass*
    OLT element;                   // ObjectCode, level, tag of the item
    uint32_t objectCode;
    uint32_t poBox;                // the item is a PO box
    uint32_t *ambiguousRange;      // the caller's flag; only ever set to 1; may be null
    CellAlternative *alternatives; // kCellAlternatives spans; may be null
    uint32_t *alternativeCount;    // may be null when alternatives is
    AlignScratch *scratch;         // required
    uint32_t stepsUsed;            // out: steps taken (at most kAlignStepBudget)
};

// The search from the top: state must be empty apart from currentWord (the
// window start), bound and startForm 0; on return it holds the best path.
// 0, or -1001 "VOV: Allocating alignment occurrences" when the scratch
// cannot grow (the state then holds the best path found before).
StatusCode AlignForms(AlignRequest &request, AlignState *state);

// Writes into out the path with more matched letters; on a tie the one with
// the longer data span (last data form - first data form); on a full tie out
// is not written.
void BetterAlignment(const AlignState &a, const AlignState &b, AlignState *out);

}  // namespace kt::engine
