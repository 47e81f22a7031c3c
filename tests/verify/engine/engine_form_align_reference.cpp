// The form alignment as it was before each data form's occurrences were
// listed once per alignment: every search of an occurrence walks the
// class entries of the token's base table afresh. It is kept unchanged as
// the independent reference that the alignment is judged against
// (engine_form_align_test.cpp); see engine_form_align_reference.h. Its
// occurrence records and remembered first occurrences live in a work
// memory of its own (ReferenceScratch), made for each alignment.
#include "engine_form_align_reference.h"


#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"

namespace kt::engine::reference {
namespace {

// State and word flag bits the alignment reads.
constexpr uint32_t kAlignBit100 = kEquivStateResult100;
constexpr uint32_t kAlignBit1000 = kEquivStateSecondNotLetter;
constexpr uint32_t kAlignBit2000 = kEquivStateMode1;
constexpr uint32_t kAlignBit4000 = kEquivStateEndsWord;
constexpr uint32_t kAlignWordRangeStart = 0x8000;
// Flag word bit: unknown premises are highlighted (range starts not counted).
constexpr uint32_t kAlignHighlightUnknownPremise = 0x10000;

// The walk of one top-level alignment: the request, the steps taken, and
// the first failure.
// The first occurrence of one data form from one input position, as one
// alignment found it (found 0: none).
struct AlignFirstFound {
    // False in every slot at the start, because ReferenceScratch value-initialises the array; the
    // key fields below mean something only once this is set.
    bool used;
    int32_t form, word, subForm;
    uint32_t found;
    AlignOccurrence occurrence;
};
// Slots (direct-mapped) of the first occurrences an alignment remembers.
constexpr uint32_t kAlignFirstSlots = 256;

// The reference's work memory for one alignment: kAlignStartOccurrences
// records per recursion level (kernel allocator, as the alignment's own
// memory was) and the first occurrences it looked up.
struct ReferenceScratch {
    // One block shared by the whole recursion: the search at depth d writes only from index d *
    // kAlignStartOccurrences on. AlignSearch may move the block when it grows, so pointers into it
    // must not be held across a deeper search.
    AlignOccurrence *records = nullptr;
    // Counted in records, not in bytes.
    uint64_t capacity = 0;
    AlignFirstFound firsts[kAlignFirstSlots] = {};
    ReferenceScratch() = default;
    ReferenceScratch(const ReferenceScratch &) = delete;
    ReferenceScratch &operator=(const ReferenceScratch &) = delete;
    ~ReferenceScratch() { KTFreeFixed(records); }
};

// Passed by reference through the mutual recursion of AlignSearch and ExtendAlignment, so the step
// count and the first failure hold for every level at once.
struct AlignWalk {
    AlignRequest &request;
    ReferenceScratch &scratch;
    // The word that a top-level search returns to before it tries each new start form.
    int32_t windowStart;
    uint32_t steps;
    StatusCode status;

    // A failure counts as spent too, so loops that test this stop after an error as they do after
    // the last step.
    bool Spent() const { return steps >= kAlignStepBudget || status != KT_OK; }
    // Takes one step; false once the budget is spent.
    bool Step() {
        // A refused step is not counted, so steps stops exactly at kAlignStepBudget.
        if (Spent()) return false;
        ++steps;
        return true;
    }
};

// Two elements are the same when code, level and tag all agree.
bool AlignListed(const ElementArray &array, const OLT &element) {
    if (array.count == 0 || array.items == nullptr) return false;
    // The mask has one bit per object code modulo 64, and a clear bit ends the search early. A set
    // bit proves nothing, since codes 6 and 70 share bit 6, so the scan below still decides. A
    // mask of 0 means no filter.
    if (array.mask != 0 && (array.mask & (uint64_t{1} << (element.wObjectCode % 64))) == 0) return false;
    for (uint32_t k = 0; k < array.count; ++k) {
        const OLT &item = array.items[k];
        if (item.wObjectCode == element.wObjectCode && item.wLevel == element.wLevel && item.wTag == element.wTag)
            return true;
    }
    return false;
}

// The value of the element in the single-equivalence rules; -1 when unlisted.
int64_t AlignStrictSingleValue(const EngineInstance *instance, const OLT &element) {
    const SingleEquivRules &rules = instance->compare.singleEquivs;
    if (rules.count == 0 || rules.items == nullptr || rules.values == nullptr) return -1;
    for (uint32_t k = 0; k < rules.count; ++k) {
        const OLT &item = rules.items[k];
        if (item.wObjectCode == element.wObjectCode && item.wLevel == element.wLevel && item.wTag == element.wTag)
            return rules.values[k];
    }
    return -1;
}

// Rule numbers count from 1. Number 0, a number past the table or a missing table gives type 0,
// which AlignApplyRule accepts as no rule.
uint32_t AlignRuleType(const EngineInstance *instance, uint64_t ruleNumber) {
    if (ruleNumber == 0 || ruleNumber > instance->equiv.ruleCount || instance->equiv.rules == nullptr) return 0;
    return instance->equiv.rules[ruleNumber - 1].type;
}

bool AlignIsRangeForm(const DataForm &form) { return form.equiv.equivClass == kEquivRangeClass; }

bool AlignIsSkipClass(const EngineInstance *instance, uint64_t equivClass) {
    if (equivClass == 0 || instance->equiv.scoreSkipClasses == nullptr) return false;
    for (uint32_t k = 0; k < instance->equiv.scoreSkipCount; ++k)
        if (instance->equiv.scoreSkipClasses[k] == equivClass) return true;
    return false;
}

// Clamped to 0 .. kEngineWords - 1, so that loops bounded by it stay inside the per-word arrays
// whatever the token holds.
int32_t AlignWordCount(const EngineToken *token) {
    const int32_t count = token->wordCount;
    if (count < 0) return 0;
    return count > static_cast<int32_t>(kEngineWords) - 1 ? static_cast<int32_t>(kEngineWords) - 1 : count;
}

// A word outside the array reads as having no flags, so callers can pass a computed word number
// without testing it first.
uint32_t AlignWordFlags(const EngineToken *token, int32_t word) {
    if (word < 0 || word >= static_cast<int32_t>(kEngineWords)) return 0;
    return token->wordFlags[word];
}

// Start of sub-form form of word in the component text, kept inside the text.
int32_t AlignFormStart(const EngineToken *token, int32_t word, int32_t form) {
    if (word < 0 || form < 0 || word >= static_cast<int32_t>(kEngineWords) || form >= static_cast<int32_t>(kEngineWords))
        return 0;
    int32_t position = token->wordPositions[word][form];
    // strnlen is bounded by the buffer, so text that fills it without a terminator is not read
    // past its end. The result of this method lies in 0 .. length.
    const auto length = static_cast<int32_t>(strnlen(token->text, sizeof token->text));
    if (position < 0) position = 0;
    return position > length ? length : position;
}

// The end (one past the last character) of input word word: the first
// blank after its start, or the next word's start.
int32_t AlignWordEnd(const EngineToken *token, int32_t word) {
    const auto length = static_cast<int32_t>(strnlen(token->text, sizeof token->text));
    // For the last word, word + 1 equals wordCount and the start stored after the last word is
    // used as the limit. Beyond that, or at the end of the array, the text's length is the limit.
    const int32_t limit = word + 1 < static_cast<int32_t>(kEngineWords) && word + 1 <= token->wordCount
                              ? AlignFormStart(token, word + 1, 0)
                              : length;
    int32_t position = AlignFormStart(token, word, 0);
    // The cast matters: a plain char may be negative and would index before the attribute table.
    while (position < limit && position < length &&
           (gabyAsciiAttr[static_cast<unsigned char>(token->text[position])] & KT_ATTR_SPACE) == 0)
        ++position;
    return position;
}

// The word before the next input word after word with flag 0x2000, or
// the last word when none follows.
int32_t AlignWordBeforeNextMode(const EngineToken *token, int32_t word) {
    const int32_t count = AlignWordCount(token);
    // With 5 words and the flag on word 3, a call for word 1 gives 2. If word 2 itself carries the
    // flag, the answer is word 1 again.
    for (int32_t w = word + 1; w < count; ++w)
        if (AlignWordFlags(token, w) & kAlignBit2000) return w - 1;
    return count > 0 ? count - 1 : 0;
}

// The last form before the next form after i with state bit 0x2000
// (formCount - 1 when none follows).
int32_t AlignLastBeforeNextMode(const AlignRequest &request, int32_t i) {
    // Callers assign the result to their loop index, so that the loop's own increment lands on the
    // next marked form. From i = 2 with form 5 marked the result is 4 and the loop goes on at 5;
    // with no marked form left the loop ends.
    for (int32_t k = i + 1; k < request.formCount; ++k)
        if (request.forms[k].equiv.state & kAlignBit2000) return k - 1;
    return request.formCount - 1;
}

// Applies an equivalence rule (type 1 bits rejectOnlyEntry / rejectDiffer
// for the side tested; type 2 the form-number rule). False rejects.
bool AlignApplyRule(const EngineInstance *instance, uint64_t ruleNumber, const OLT &element, uint64_t entrySecond,
                    uint64_t formSecond, uint64_t entryFormNumber, uint64_t formNumber, bool entryRule,
                    uint32_t *formDiffers) {
    const uint32_t type = AlignRuleType(instance, ruleNumber);
    if (type == 0) return true;
    const uint32_t value = TestEquivalenceRule(instance, ruleNumber, element);
    // The entry's rule reads bits 0x1, 0x2 and 0x4, the form's rule bits 0x8 and 0x10, so one
    // value can serve both sides. For an entry rule with value 0x4, second classes 12 and 15
    // reject, while 12 and 0 pass, because a difference needs both to be set.
    if (type == 1) {
        if (entryRule) {
            if (value & 0x1) return false;
            if ((value & 0x2) && entrySecond != 0 && formSecond == 0) return false;
            if ((value & 0x4) && entrySecond != 0 && formSecond != 0 && entrySecond != formSecond) return false;
        } else {
            if ((value & 0x8) && formSecond != 0 && entrySecond == 0) return false;
            if ((value & 0x10) && entrySecond != 0 && formSecond != 0 && entrySecond != formSecond) return false;
        }
        return true;
    }
    // Every other rule type compares form numbers. Equal numbers pass; different ones pass only
    // with bit 0x1, and without bit 0x2 the pass is marked in formDiffers, which later costs the
    // path a discount.
    if (entryFormNumber == formNumber) return true;
    if ((value & 0x1) == 0) return false;
    // Set but never cleared here: the caller starts it at 0 and applies two rules, either of which
    // may raise it.
    if ((value & 0x2) == 0) *formDiffers = 1;
    return true;
}

// The next occurrence of the form's class (equivClass / ruleNumber in
// place of the form's own when an extra class is searched) in the token,
// walking the class's entries from *index. On success *index is the entry
// after the one found.
bool NextOccurrence(const AlignRequest &request, const DataForm &form, uint64_t equivClass, uint64_t ruleNumber,
                    int32_t fromWord, int32_t fromForm, uint64_t *index, AlignOccurrence *record) {
    const EngineInstance *instance = request.instance;
    const EngineToken *token = request.token;
    // Class 0 means no class. The class number indexes classCounts and classStarts, so it must lie
    // below classCount before either is read.
    if (equivClass == 0 || equivClass >= token->classCount || token->classCounts == nullptr ||
        token->classStarts == nullptr || instance->input.letterPositions == nullptr)
        return false;
    const uint64_t count = token->classCounts[equivClass];
    const uint64_t start = token->classStarts[equivClass];
    // Compared by subtraction because start + count could wrap around. With letterUsed 100 and
    // start 90, a count of 10 passes and 11 is refused.
    if (start > instance->input.letterUsed || count > instance->input.letterUsed - start) return false;
    const uint32_t state = form.equiv.state;
    // The single-equivalence value is looked up only for forms with bit 0x1000; for the others -1
    // turns the strict tests below off.
    const int64_t strictValue = (state & kAlignBit1000) ? AlignStrictSingleValue(instance, request.element) : -1;
    // When no entry fits, neither *index nor *record is changed.
    for (uint64_t k = *index; k < count; ++k) {
        const BaseEntry &entry = instance->input.letterPositions[start + k];
        const auto w = static_cast<int32_t>(entry.word);
        const auto f = static_cast<int32_t>(entry.subForm);
        // Sub-form 0 of the starting word qualifies whatever fromForm is. From (3, 2) the entries
        // (3, 0), (3, 3) and (4, 1) are candidates, (3, 1) and (3, 2) are not. A caller standing
        // on a whole word must therefore start at the next word, or it finds the same word again.
        const bool candidate = (fromWord < w && w < request.windowEnd) ||
                               (w == fromWord && w < request.windowEnd && (f == 0 || f > fromForm));
        if (!candidate) continue;
        // Rule 0 is no rule (AlignApplyRule accepts it): most entries carry none.
        uint32_t formDiffers = 0;
        // The entry's own rule and the searched class's rule are independent, and both must
        // accept.
        if (entry.ruleNumber != 0 &&
            !AlignApplyRule(instance, entry.ruleNumber, request.element, entry.secondClass, form.equiv.secondClass,
                            entry.formNumber, form.equiv.formNumber, true, &formDiffers))
            continue;
        if (ruleNumber != 0 &&
            !AlignApplyRule(instance, ruleNumber, request.element, entry.secondClass, form.equiv.secondClass,
                            entry.formNumber, form.equiv.formNumber, false, &formDiffers))
            continue;
        const uint32_t wordFlags = AlignWordFlags(token, w);
        const bool hasMode = (wordFlags & kAlignBit2000) != 0;
        const bool modeAndEnd = hasMode && (wordFlags & kAlignBit4000) != 0;
        // Bit 0x1 demands a word with flag 0x1000 or 0x2000. Bit 0x2 is narrower: flag 0x1000, or
        // 0x2000 together with 0x4000.
        if (strictValue >= 0) {
            if ((strictValue & 0x1) && (wordFlags & (kAlignBit1000 | kAlignBit2000)) == 0) continue;
            if ((strictValue & 0x2) && (wordFlags & kAlignBit1000) == 0 && !modeAndEnd) continue;
        }
        // The same narrow word test, here demanded by the form's own state bits rather than by the
        // element's rule value.
        if ((state & kAlignBit100) &&
            ((state & kAlignBit1000) || ((state & kAlignBit2000) && (state & kAlignBit4000))) &&
            (wordFlags & kAlignBit1000) == 0 && !modeAndEnd)
            continue;
        // Each of these two passes drops occurrences on words without flag 0x2000, but for
        // different forms: those with bit 0x1000 in the abbreviation pass, those with bit 0x2000
        // in the word-skip pass.
        if (request.pass == kAlignPassAbbreviation && (state & kAlignBit1000) && !hasMode) continue;
        if (request.pass == kAlignPassWordSkip && (state & kAlignBit2000) && !hasMode) continue;

        *record = AlignOccurrence{};
        record->equivClass = equivClass;
        // Relative to the class's first entry, not to the whole base table.
        record->entryIndex = k;
        record->word = entry.word;
        record->subForm = entry.subForm;
        record->formIndex = entry.formIndex;
        record->formDiffers = formDiffers;
        // Only the first or last form of a range-start word counts: with 4 forms in the word, form
        // index 0 or 3. The highlight setting switches this off.
        if ((instance->settings.flagWord & kAlignHighlightUnknownPremise) == 0 &&
            (wordFlags & kAlignWordRangeStart) != 0 && w < static_cast<int32_t>(kEngineWords) &&
            (entry.formIndex == 0 || entry.formIndex + 1 == token->formCount[w]))
            record->rangeCount = 1;
        // Also set when only one side has a second class. AlignSearch uses the flag to break ties
        // between trials.
        if (entry.secondClass != form.equiv.secondClass) record->flags |= kAlignOtherSecondClass;
        *index = k + 1;
        return true;
    }
    return false;
}

// Collects up to room occurrences of the form: its own class first, then
// each extra class in the order the form lists them.
uint32_t FindOccurrences(const AlignRequest &request, const DataForm &form, int32_t fromWord, int32_t fromForm,
                         AlignOccurrence *records, uint32_t room) {
    uint32_t found = 0;
    const uint32_t extras = form.equiv.extraClasses != nullptr ? form.equiv.extraCount : 0;
    // The records come out grouped by class, not sorted by input position, and a position listed
    // under two of the classes takes two records. Once room is full the remaining classes are not
    // searched.
    for (uint32_t c = 0; c <= extras && found < room; ++c) {
        const uint64_t equivClass = c == 0 ? form.equiv.equivClass : form.equiv.extraClasses[c - 1];
        const uint64_t ruleNumber =
            c == 0 ? form.equiv.ruleNumber : (form.equiv.extraRules != nullptr ? form.equiv.extraRules[c - 1] : 0);
        // Starts again at 0 for each class, since it counts entries within one class.
        uint64_t index = 0;
        while (found < room &&
               NextOccurrence(request, form, equivClass, ruleNumber, fromWord, fromForm, &index, &records[found]))
            ++found;
    }
    return found;
}

// FindOccurrences of one record for data form i from (fromWord, fromForm),
// remembered for the running alignment: the answer depends on nothing else
// while the alignment runs.
uint32_t FindFirstOccurrence(const AlignRequest &request, ReferenceScratch &scratch, int32_t i, int32_t fromWord,
                             int32_t fromForm, AlignOccurrence *record) {
    // Different searches can share a slot: form 2 from (3, 1) gives 262 + 51 + 1 = 314, slot 58,
    // and form 0 from (3, 7) gives 58 as well. The full key is therefore compared before a slot is
    // believed.
    const uint32_t slot =
        (static_cast<uint32_t>(i) * 131u + static_cast<uint32_t>(fromWord) * 17u + static_cast<uint32_t>(fromForm)) %
        kAlignFirstSlots;
    AlignFirstFound &entry = scratch.firsts[slot];
    if (entry.used && entry.form == i && entry.word == fromWord && entry.subForm == fromForm) {
        // On a remembered miss the caller's record stays as it was, so callers must look at the
        // returned count first.
        if (entry.found != 0) *record = entry.occurrence;
        return entry.found;
    }
    const uint32_t found = FindOccurrences(request, request.forms[i], fromWord, fromForm, record, 1);
    // The newer search replaces whatever held the slot. Misses are stored too, with found 0, so a
    // form that does not occur is not searched again while its slot lasts.
    entry.used = true;
    entry.form = i;
    entry.word = fromWord;
    entry.subForm = fromForm;
    entry.found = found;
    if (found != 0) entry.occurrence = *record;
    return found;
}

// The run a data or input word must reach before it is credited.
int32_t AlignRunThreshold(int32_t n) {
    // Short words need nearly all their parts, longer ones proportionally fewer: 2 gives 2, 3
    // gives 2, 4 gives 3, 5 gives 4 (the root of 20, cut off), 9 gives 6 and 16 gives 8.
    if (n < 3) return n;
    if (n == 3) return 2;
    if (n == 4) return 3;
    return static_cast<int32_t>(std::sqrt(4.0 * n));
}

// Credits data form at input (w, f) on the path.
void CreditForm(const DataForm &form, AlignState *state, const EngineToken *token, int32_t w, int32_t f, int32_t gap,
                int32_t skipped, uint32_t extra) {
    // Reads the path's old dataWord to tell whether a new data word begins, so callers must update
    // dataWord only after this call.
    const uint32_t formState = form.equiv.state;
    const uint32_t wordFlags = AlignWordFlags(token, w);
    const int32_t weight = w >= 0 && w < static_cast<int32_t>(kEngineWords) ? token->inputWeight[w] : 0;
    // Whole-word case: a data word of a single form, not the one the path is in, meets the whole
    // input word (sub-form 0). Its letters are credited at once, without building up a run.
    if (form.dataWord != state->dataWord && form.groupSize == 1 && f == 0) {
        const uint32_t shared = formState & wordFlags;
        // Any one of these agreements makes the match exact. A shared flag 0x4000 does not count
        // when the form has 0x2000, the word lacks it, and the form's length differs from the
        // word's weight.
        const bool exact =
            form.equiv.numeric != 0 || (shared & kAlignBit2000) != 0 ||
            ((shared & kAlignBit4000) != 0 &&
             !((formState & kAlignBit2000) && !(wordFlags & kAlignBit2000) &&
               static_cast<int32_t>(form.equiv.length) != weight)) ||
            ((wordFlags & kAlignBit1000) && ((formState & kAlignBit1000) || (gap == 0 && skipped == 0))) ||
            (((formState | wordFlags) & (kAlignBit2000 | kAlignBit4000)) == 0);
        const auto letters = static_cast<int32_t>(form.equiv.letterCount);
        if (exact && gap == 0 && extra == 0) {
            state->matchedLetters += letters;
        } else {
            // An inexact match with gap 2, one or more skipped forms and a differing form number
            // adds 2 + 2 + 1 = 5 discounts. Its letters go to partialLetters, so they never raise
            // matchedLetters.
            const int32_t steps = (exact ? 0 : 1) + (skipped > 0 ? 1 : 0);
            state->partialLetters += letters;
            state->discounts += gap + steps + (extra != 0 ? 1 : 0);
        }
        // Runs describe words matched part by part; a whole word ends both, and the next partial
        // match counts from 1.
        state->dataRun = state->inputRun = 0;
        state->dataRunCredited = state->inputRunCredited = 0;
        state->lastWord = state->anchorWord = w;
        state->lastForm = state->anchorForm = 0;
        return;
    }
    const bool dataWordChanged = form.dataWord != state->dataWord;
    // The data run breaks at a new data word, at a jump of more than 2 sub-forms inside the
    // anchor's word, or at a jump over words. With anchor and current word both 2, an occurrence
    // in word 4 keeps the run and one in word 5 breaks it.
    if (dataWordChanged ||
        (state->anchorWord == w && f - state->anchorForm > 2) ||
        (w - state->anchorWord > 2 && w - state->currentWord > 1)) {
        state->dataRun = 0;
        state->dataRunCredited = 0;
    }
    // The input run belongs to one input word, so it starts afresh whenever the word changes.
    if (state->anchorWord != w) {
        state->inputRun = 0;
        state->inputRunCredited = 0;
    }
    const bool follows = w == state->anchorWord && f == state->anchorForm + 1;
    bool inputGrew = false;
    bool dataGrew = false;
    int32_t n = 0;
    // Which side is in pieces decides the run that grows. A single-form data word against an input
    // word of weight above 1 builds the input run; anything else builds the data run, measured
    // against the group's size.
    if (form.groupSize == 1 && weight > 1) {
        n = weight;
        // A sub-form out of sequence in the same word does not reset the input run; it only fails
        // to extend it.
        if (follows || w != state->anchorWord) {
            ++state->inputRun;
            inputGrew = true;
        }
    } else {
        n = form.groupSize;
        if (follows || w <= state->anchorWord + 1 || w <= state->currentWord + 1 || dataWordChanged) {
            ++state->dataRun;
            dataGrew = true;
        }
    }
    const int32_t threshold = AlignRunThreshold(n);
    const bool inputMet = inputGrew && state->inputRun >= threshold && !state->inputRunCredited;
    const bool dataMet = dataGrew && state->dataRun >= threshold && !state->dataRunCredited;
    if (inputMet || dataMet) {
        if (inputMet) {
            // The waiting parts are credited together when the threshold is met, then singly. For
            // weight 4 (threshold 3) runs 1 and 2 add nothing, run 3 adds 3 and run 4 adds 1 in
            // the branch below.
            state->matchedLetters += state->inputRun;
            state->inputRunCredited = 1;
        } else {
            // Without attr8 the whole run is worth a single letter, and later growth of it adds
            // none.
            state->matchedLetters += form.equiv.attr8 ? state->dataRun : 1;
            ++state->abbreviationCredits;
            state->dataRunCredited = 1;
        }
        state->discountedCredit = 1;
        state->lastWord = w;
        state->lastForm = f;
    } else if (inputGrew && state->inputRunCredited) {
        ++state->matchedLetters;
        state->lastWord = w;
        state->lastForm = f;
    } else if (dataGrew && state->dataRunCredited) {
        state->lastWord = w;
        state->lastForm = f;
        if (form.equiv.attr8) ++state->matchedLetters;
    }
    // The anchor follows every occurrence, credited or not, while lastWord and lastForm above move
    // only with a credit.
    state->anchorWord = w;
    state->anchorForm = f;
}

StatusCode AlignSearch(AlignWalk &walk, AlignState *state, int32_t skipped, bool topLevel, bool poBox, uint32_t depth);

// Letters, digits and blanks between the path's position and (w, f).
struct AlignGap {
    // Digits are included in this count.
    int32_t letters;
    bool digit;
    bool blank;
};

AlignGap AlignMeasureGap(const EngineToken *token, const AlignState &path, int32_t w, int32_t f) {
    AlignGap gap{};
    const bool somethingMatched = path.matchedLetters > 0 || path.partialLetters > 0;
    // Once something has matched, or past word 0, a path on a whole word measures from that word's
    // end. At the very start it measures from the word's beginning, so that unmatched letters of
    // word 0 count as gap.
    const int32_t from = path.currentForm == 0 && (somethingMatched || path.currentWord != 0)
                             ? AlignWordEnd(token, path.currentWord)
                             : AlignFormStart(token, path.currentWord, path.currentForm);
    const int32_t to = AlignFormStart(token, w, f);
    // In "12 B main", going from the matched word "12" to "main" covers positions 2 to 4: one
    // letter, a blank and no digit. A target at or before the start gives an empty gap.
    for (int32_t p = from; p < to; ++p) {
        const auto raw = static_cast<unsigned char>(token->text[p]);
        // Letters and digits are judged after the code page mapping, blanks on the raw byte.
        const unsigned char attr = gabyAsciiAttr[gachAsciiCodePage[raw]];
        if (attr & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) ++gap.letters;
        if (attr & KT_ATTR_DIGIT) gap.digit = true;
        if (gabyAsciiAttr[raw] & KT_ATTR_SPACE) gap.blank = true;
    }
    return gap;
}

// Continues one path form by form from its first data form.
StatusCode ExtendAlignment(AlignWalk &walk, AlignState *path, uint32_t depth) {
    const AlignRequest &request = walk.request;
    const EngineToken *token = request.token;
    const DataForm *forms = request.forms;
    const int32_t n = request.formCount;
    const int32_t wordCount = AlignWordCount(token);
    AlignState best{};
    if (path->firstDataForm < 0 || path->firstDataForm >= n) return KT_OK;
    if (path->currentForm == 0 ||
        (path->inputRunCredited && path->dataWord == forms[path->firstDataForm].dataWord)) {
        path->lastWord = path->anchorWord;
        path->lastForm = path->anchorForm;
    }
    path->lastDataForm = path->firstDataForm;
    // Collects only the flags met while extending. Those of the starting occurrence are tested
    // separately by AlignSearch.
    path->flags = 0;
    int32_t skippedCount = 0;
    // Remembers the place of a form passed over in the step just before, to recognise two swapped
    // one-letter words. It lives for one step: each turn moves it to hadLook and clears it.
    bool lookHave = false;
    int32_t lookWord = 0, lookForm = 0;
    for (int32_t i = path->firstDataForm + 1; i < n && path->currentWord < wordCount; ++i) {
        // Running out of steps is not an error: the loop ends and the path built so far still
        // competes below.
        if (!walk.Step()) break;
        const bool hadLook = lookHave;
        const int32_t rememberedWord = lookWord, rememberedForm = lookForm;
        lookHave = false;
        const DataForm &form = forms[i];
        const int32_t cw = path->currentWord;
        const int32_t cf = path->currentForm;
        // From a whole word the search starts at the next word; inside a word it stays there to
        // reach later sub-forms. A range form, here or just before, also stays in the word.
        const int32_t searchWord =
            !AlignIsRangeForm(form) && !AlignIsRangeForm(forms[i - 1]) && cf == 0 ? cw + 1 : cw;
        AlignOccurrence occ{};
        if (FindFirstOccurrence(request, walk.scratch, i, searchWord, cf, &occ) == 0) {
            // In the word-skip pass a missing marked form gives up its whole group at once. Since
            // i moves to the group's last form, the test below looks at that one.
            if (request.pass == kAlignPassWordSkip && (form.equiv.state & kAlignBit2000)) {
                ++path->wordSkips;
                i = AlignLastBeforeNextMode(request, i);
            }
            if (forms[i].equiv.equivClass != 0) ++skippedCount;
            continue;
        }
        const auto w = static_cast<int32_t>(occ.word);
        const auto f = static_cast<int32_t>(occ.subForm);
        // Kept even when the occurrence is then not taken by this path.
        path->flags |= occ.flags;
        // A word in between is stepped over when the character just before the occurrence may be
        // skipped in scoring. With the path at word 3 and the occurrence at word 5 the path moves
        // to 4, the distance becomes 1, and no gap is charged.
        if ((w == cw + 2 || w == path->anchorWord + 2) && w > cw && w > path->anchorWord) {
            const int32_t start = AlignFormStart(token, w, f);
            if (start > 0 && CanSkipScoreChar(request.instance, static_cast<unsigned char>(token->text[start - 1]))) {
                ++path->currentWord;
                ++path->anchorWord;
                path->currentForm = path->anchorForm = 0;
            }
        }
        // Read again because the step above may have moved the path; cw and cf still hold the
        // position that the search used.
        const int32_t cw2 = path->currentWord;
        const int32_t cf2 = path->currentForm;
        const uint32_t wordFlags = AlignWordFlags(token, w);
        const bool abbreviation = (form.equiv.state & kAlignBit1000) && (wordFlags & kAlignBit2000);
        AlignGap gap{};
        if (!(w == cw2 && f == 0 && cf2 == 0)) gap = AlignMeasureGap(token, *path, w, f);
        // A form of length 3 or more may cross a gap of up to 2 letters, though not one with a
        // digit. The exception is an occurrence within 2 words after exactly one skipped form.
        const bool lone = form.equiv.length >= 3 && gap.letters <= 2 && !gap.digit &&
                          !(w <= cw2 + 2 && skippedCount == 1);
        const bool adjacent = (f == 0 && cf2 == 0) || (w == cw2 && f >= 1 && f <= cf2 + 1) ||
                              (w > cw2 && (cf2 == 0 ? f <= 1 : (gap.letters < 3 && f < 3)));
        // The occurrence may be taken if it is near in sequence, or if the word's flags or the
        // abbreviation pass allow a longer jump. The allowed distance grows by one word per
        // skipped form.
        const bool held =
            (w - cw2 < skippedCount + 3 && adjacent) ||
            ((wordFlags & kAlignBit4000) && !gap.blank && lone) ||
            ((wordFlags & kAlignBit2000) && (wordFlags & kAlignBit4000) && lone) ||
            (request.pass == kAlignPassAbbreviation && (w - path->lastWord < skippedCount + 3 || abbreviation));
        int32_t gapCount = gap.letters;
        // Moving within the word or to the next one is never charged as a gap, whatever was
        // measured.
        if (w <= cw2 + 1 ||
            (request.pass == kAlignPassAbbreviation && (w <= path->lastWord + 1 || abbreviation)))
            gapCount = 0;

        if (held && (gapCount == 0 || lone)) {
            const int32_t lastWordBefore = path->lastWord;
            if (form.equiv.numeric) path->numericMark = 1;
            // Exactly one form was left out and its class is one that scoring skips, so its
            // letters are credited though it has no place in the input. lastConsumed moves along,
            // so it is not counted as skipped below.
            if (i - path->lastDataForm == 2 && f == 0 && AlignIsSkipClass(request.instance, forms[i - 1].equiv.equivClass)) {
                path->matchedLetters += static_cast<int32_t>(forms[i - 1].equiv.letterCount);
                ++path->lastDataForm;
                ++path->lastConsumed;
                path->lastWord = w;
                path->lastForm = 0;
            }
            const int32_t formsSkipped = i - path->lastConsumed - 1 > 0 ? i - path->lastConsumed - 1 : 0;
            path->lastDataForm = path->lastConsumed = i;
            path->orderValue = static_cast<int32_t>(occ.formIndex);
            path->rangeCount = static_cast<int32_t>(occ.rangeCount);
            // Data words A B against input B A, one letter each, with the path at word 2: A is
            // found at word 4 and passed over, then B at word 3. As 3 + 1 is the remembered word,
            // B is credited at word 4 and the path goes on from there, past both.
            const bool swapped = hadLook && w + 1 == rememberedWord && f == 0 && rememberedForm == 0 &&
                                 form.equiv.length == 1 && forms[i - 1].equiv.length == 1;
            if (swapped) {
                CreditForm(form, path, token, rememberedWord, rememberedForm, gapCount, formsSkipped, occ.formDiffers);
                path->currentWord = rememberedWord;
                path->currentForm = rememberedForm;
                path->dataWord = forms[i - 1].dataWord;
                path->groupSize = forms[i - 1].groupSize;
                skippedCount = 0;
            } else {
                // Must come before the assignments below: the credit compares w and the form's
                // data word with the path's old position. With dataWord set first, the whole-word
                // case could never apply.
                CreditForm(form, path, token, w, f, gapCount, formsSkipped, occ.formDiffers);
                path->currentWord = w;
                path->currentForm = f;
                path->dataWord = form.dataWord;
                path->groupSize = form.groupSize;
                // A form passed over in the step before still counts as skipped when the swap did
                // not come about.
                skippedCount = hadLook ? 1 : 0;
            }
            if (request.pass == kAlignPassAbbreviation && abbreviation) {
                // One letter is taken back when the abbreviation was reached by jumping over
                // words, but the total is not taken below 0.
                if (lastWordBefore + 1 < w && path->matchedLetters > 0) --path->matchedLetters;
                path->lastWord = path->anchorWord = AlignWordBeforeNextMode(token, w);
                path->lastForm = path->anchorForm = 0;
            }
            continue;
        }

        // Not taken: the path also tries going on without form i.
        AlignState copy = *path;
        bool marked = false;
        // The branch starts again at this form, unless exactly one form was skipped and the
        // occurrence is near; then it starts just after that skipped form. With form 3 taken last
        // and 4 skipped, that is form 5.
        if (w - cw2 > 2 || skippedCount != 1) {
            copy.startForm = i;
            if (i + 1 < n) {
                if (skippedCount == 0 && w - cw2 <= 2) marked = true;
                AlignOccurrence next{};
                // A local index, so the look at the following form starts at the head of its
                // class. Only that form's own class is searched, not its extra classes.
                uint64_t index = 0;
                if (NextOccurrence(request, forms[i + 1], forms[i + 1].equiv.equivClass, forms[i + 1].equiv.ruleNumber,
                                   searchWord, cf2, &index, &next) &&
                    static_cast<int32_t>(next.word) <= cw2 + 1 && w <= cw2 + 2) {
                    lookHave = true;
                    lookWord = w;
                    lookForm = f;
                }
            }
        } else {
            copy.startForm = path->lastDataForm + 2;
            marked = true;
        }
        if (w - cw2 <= n && f - cf2 <= 2 && (marked || held) && copy.startForm < n) {
            // The branch works on a copy, and depth + 1 gives it its own part of the records, so
            // the caller's list of occurrences is not overwritten.
            const StatusCode status = AlignSearch(walk, &copy, skippedCount, false, false, depth + 1);
            if (status != KT_OK) return status;
            ReferenceBetterAlignment(copy, best, &best);
        }
        // Gap 1 and skipped 1 keep a whole-word credit out of matchedLetters: it becomes partial
        // letters with 2 or 3 discounts. The path's current position is not moved.
        if (lookHave && (i == 0 || forms[i - 1].dataWord != form.dataWord) && form.groupSize == 1 &&
            path->anchorForm == 0)
            CreditForm(form, path, token, path->anchorWord, 0, 1, 1, 0);
        ++skippedCount;
    }
    // On a full tie the path itself is kept, not the branch.
    ReferenceBetterAlignment(best, *path, path);
    return walk.status;
}

// The search from the state's start form: each form's occurrences (up to
// kAlignStartOccurrences, kept in the scratch slot of this depth) start a
// trial path that is extended; the best trial is kept.
StatusCode AlignSearch(AlignWalk &walk, AlignState *state, int32_t skipped, bool topLevel, bool poBox,
                       uint32_t depth) {
    AlignRequest &request = walk.request;
    const DataForm *forms = request.forms;
    const int32_t n = request.formCount;
    ReferenceScratch *scratch = &walk.scratch;
    // Ends the recursion without an error and leaves the state as it came in.
    if (depth > static_cast<uint32_t>(n) + 1) return KT_OK;
    const uint64_t slot = uint64_t{depth} * kAlignStartOccurrences;
    if (scratch->capacity < slot + kAlignStartOccurrences) {
        // Grows by eight levels at a time: the first allocation serves depths 0 to 7, and depth 8
        // enlarges it to sixteen levels.
        const uint64_t capacity = slot + kAlignStartOccurrences * 8;
        auto *grown =
            static_cast<AlignOccurrence *>(_ReAllocFixed(scratch->records, 0, capacity * sizeof(AlignOccurrence)));
        if (grown == nullptr) {
            // Stored in the walk as well as returned, so that Spent stops every level above. The
            // scratch keeps its old pointer and capacity, since grown is assigned only after this
            // test.
            walk.status = _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Allocating alignment occurrences", 1);
            return walk.status;
        }
        scratch->records = grown;
        scratch->capacity = capacity;
    }

    AlignState best = *state;
    // Trials are compared with these counters rather than with best, which starts as the incoming
    // state. If no trial beats them, that state is handed back unchanged.
    int32_t bestMatched = 0, bestPartial = 0, bestNumeric = 0;
    uint64_t bestFlags = 0;
    for (int32_t i = state->startForm; i >= 0 && i < n && best.matchedLetters < state->bound && !walk.Spent(); ++i) {
        const DataForm &form = forms[i];
        // Trying occurrences moves currentWord forward, so the top level returns to the window's
        // start for each start form. A deeper search keeps the advance, and its later start forms
        // look further on.
        if (topLevel) {
            state->currentWord = walk.windowStart;
            state->currentForm = 0;
            state->wordSkips = 0;
        }
        const uint32_t found = FindOccurrences(request, form, state->currentWord, state->currentForm,
                                               scratch->records + slot, kAlignStartOccurrences);
        for (uint32_t k = 0; k < found; ++k) {
            if (best.matchedLetters >= state->bound || !walk.Step()) break;
            // The scratch may have grown (and moved) during a deeper search.
            const AlignOccurrence occ = scratch->records[slot + k];
            const auto w = static_cast<int32_t>(occ.word);
            const auto f = static_cast<int32_t>(occ.subForm);
            // Any occurrence at all marks the range as ambiguous, but only one in word 0 may start
            // a path; the first one elsewhere ends the tries for this form.
            if (poBox) {
                if (request.ambiguousRange != nullptr) *request.ambiguousRange = 1;
                if (w != 0) break;
            }
            // A deeper search does not re-enter, at an inner sub-form, a word that the path
            // already holds as a whole.
            if (!topLevel && f > 0 && w == state->anchorWord && state->anchorForm == 0 && state->anchorWord > 0)
                continue;
            AlignState trial = *state;
            trial.firstDataForm = i;
            trial.lastDataForm = i;
            trial.currentWord = w;
            trial.currentForm = f;
            trial.orderValue = static_cast<int32_t>(occ.formIndex);
            trial.rangeCount = static_cast<int32_t>(occ.rangeCount);
            if (f == 0) trial.lastConsumed = i;
            const bool near = w - state->anchorWord <= 2;
            // At the top level each start is credited. Deeper, the start joins the path only
            // within 2 words of the anchor, after exactly one skipped form, or with none skipped
            // if this is the last form; credit is given only in the first case and only with a
            // bound above 3.
            if (topLevel || (near && (skipped == 1 || (skipped == 0 && i == n - 1)))) {
                if (topLevel || (skipped == 1 && state->bound > 3))
                    CreditForm(form, &trial, request.token, w, f, 0, 0, occ.formDiffers);
                if (topLevel || f == 0 || (trial.inputRunCredited && form.dataWord == trial.dataWord)) {
                    trial.anchorWord = w;
                    trial.anchorForm = f;
                }
                trial.dataWord = form.dataWord;
                trial.groupSize = form.groupSize;
            }
            if (form.equiv.numeric) trial.numericMark = 1;
            if (request.pass == kAlignPassAbbreviation && (form.equiv.state & kAlignBit1000)) {
                trial.lastWord = trial.anchorWord = AlignWordBeforeNextMode(request.token, w);
            }
            // The plain pass extends only trials that start close to the anchor; the other passes
            // extend every trial.
            if (request.pass != kAlignPassPlain ||
                (w - trial.anchorWord <= n && f - trial.anchorForm <= 2)) {
                const StatusCode status = ExtendAlignment(walk, &trial, depth);
                // An error leaves at once, before best is written back to the state.
                if (status != KT_OK) return status;
            }
            // More matched letters win first. On equal counts a trial wins by a numeric match the
            // best lacks, by more partial letters, or by being free of other second classes when
            // the best is not.
            const bool better =
                trial.matchedLetters > bestMatched ||
                (trial.matchedLetters == bestMatched && trial.numericMark && !bestNumeric) ||
                (trial.matchedLetters == bestMatched && trial.partialLetters > bestPartial) ||
                (trial.matchedLetters == bestMatched && !(trial.flags & kAlignOtherSecondClass) &&
                 !(occ.flags & kAlignOtherSecondClass) && (bestFlags & kAlignOtherSecondClass));
            if (better) {
                best = trial;
                // Only the top level sets where the alignment begins. A deeper search continues an
                // existing path and must keep that path's beginning.
                if (topLevel) {
                    best.firstDataForm = i;
                    best.firstWord = w;
                    best.firstForm = f;
                } else {
                    best.firstDataForm = state->firstDataForm;
                    best.firstWord = state->firstWord;
                    best.firstForm = state->firstForm;
                }
                if (best.firstWord == best.lastWord && best.lastForm < best.firstForm) best.lastForm = best.firstForm;
                // The order value describes a single matched form, so it is dropped once the
                // alignment spans more than one.
                if (best.lastDataForm > best.firstDataForm) best.orderValue = 0;
                // Alternatives are spans that tie with the current best, so a new best makes the
                // collected ones void.
                if (request.alternativeCount != nullptr) *request.alternativeCount = 0;
                bestMatched = trial.matchedLetters;
                bestPartial = trial.partialLetters;
                bestNumeric = trial.numericMark;
                bestFlags = trial.flags;
            } else if ((trial.matchedLetters > 0 || trial.partialLetters > 0) &&
                       trial.matchedLetters == bestMatched && request.alternatives != nullptr &&
                       request.alternativeCount != nullptr && *request.alternativeCount < kCellAlternatives &&
                       AlignListed(request.instance->compare.checkSubItemOrder, request.element)) {
                // The count is raised as the slot is taken; the condition above has already made
                // sure that it is below kCellAlternatives.
                CellAlternative &span = request.alternatives[(*request.alternativeCount)++];
                span.firstWord = topLevel ? w : state->firstWord;
                span.lastWord = trial.lastWord;
            }
            // Later start forms of a deeper search look only past this word. The occurrences
            // already collected for this form are not affected.
            state->currentWord = w + 1;
        }
        if (request.pass == kAlignPassWordSkip && (form.equiv.state & kAlignBit2000)) {
            ++state->wordSkips;
            i = AlignLastBeforeNextMode(request, i);
        }
    }
    *state = best;
    return walk.status;
}

}  // namespace

// Matched letters decide, then the wider span of data forms. On a full tie *out is not written, so
// callers pass the one to be kept as out; out may be the same object as a or b.
void ReferenceBetterAlignment(const AlignState &a, const AlignState &b, AlignState *out) {
    if (a.matchedLetters != b.matchedLetters) {
        *out = a.matchedLetters > b.matchedLetters ? a : b;
        return;
    }
    // Forms 1 to 4 (span 3) beat forms 2 to 4 (span 2) at equal letters.
    const int32_t spanA = a.lastDataForm - a.firstDataForm;
    const int32_t spanB = b.lastDataForm - b.firstDataForm;
    if (spanA != spanB) *out = spanA > spanB ? a : b;
}

StatusCode ReferenceAlignForms(AlignRequest &request, AlignState *state) {
    // Cleared before any check, so every early return reports 0 steps.
    request.stepsUsed = 0;
    // The request's own scratch must be present but is not used for the search, which works in the
    // memory made below.
    if (request.scratch == nullptr || request.token == nullptr || request.instance == nullptr || state == nullptr)
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Alignment without its work memory", 1);
    // Nothing to align is no error; the state stays as the caller set it.
    if (request.forms == nullptr || request.formCount <= 0) return KT_OK;
    auto scratch = std::make_unique<ReferenceScratch>();
    // The state's current word on entry becomes the window's start.
    AlignWalk walk{request, *scratch, state->currentWord, 0, KT_OK};
    const StatusCode status = AlignSearch(walk, state, 0, true, request.poBox != 0, 0);
    // Reported after a failed search as well, since the count is kept in the walk.
    request.stepsUsed = walk.steps;
    return status;
}

}  // namespace kt::engine::reference
