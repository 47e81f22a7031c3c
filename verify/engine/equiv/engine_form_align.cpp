// Form alignment of a data text's forms against one input window of a
// token's base table (see engine_form_align.h).
#include "verify/engine/equiv/engine_form_align.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "verify/client/support/vrh_text_chars.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"

namespace kt::engine {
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
struct AlignWalk {
    AlignRequest &request;
    int32_t windowStart;
    int32_t textLength;            // of the token's text (it does not change while the alignment runs)
    int32_t wordCount;             // AlignWordCount of the token
    uint32_t steps;
    StatusCode status;
    // The steps the walk may take: the budget, 0 once a failure is set
    // (Fail), so that one test says whether the walk goes on.
    uint32_t stepLimit = kAlignStepBudget;

    bool Spent() const { return steps >= stepLimit; }
    void Fail(StatusCode failure) {
        status = failure;
        stepLimit = 0;
    }
    // Takes one step; false once the budget is spent.
    bool Step() {
        if (Spent()) return false;
        ++steps;
        return true;
    }
};

bool AlignListed(const ElementArray &array, const OLT &element) {
    if (array.count == 0 || array.items == nullptr) return false;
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

int32_t AlignWordCount(const EngineToken *token) {
    const int32_t count = token->wordCount;
    if (count < 0) return 0;
    return count > static_cast<int32_t>(kEngineWords) - 1 ? static_cast<int32_t>(kEngineWords) - 1 : count;
}

uint32_t AlignWordFlags(const EngineToken *token, int32_t word) {
    if (word < 0 || word >= static_cast<int32_t>(kEngineWords)) return 0;
    return token->wordFlags[word];
}

// The length of the token's text (at most its buffer).
int32_t AlignTextLength(const EngineToken *token) {
    return static_cast<int32_t>(strnlen(token->text, sizeof token->text));
}

// Start of sub-form form of word in the component text (length characters),
// kept inside the text.
int32_t AlignFormStart(const EngineToken *token, int32_t length, int32_t word, int32_t form) {
    if (word < 0 || form < 0 || word >= static_cast<int32_t>(kEngineWords) || form >= static_cast<int32_t>(kEngineWords))
        return 0;
    int32_t position = token->wordPositions[word][form];
    if (position < 0) position = 0;
    return position > length ? length : position;
}

// Whether input word word starts right after a digit of the same text.
bool AlignGluedToNumber(const EngineToken *token, int32_t word) {
    const int32_t length = AlignTextLength(token);
    const int32_t start = AlignFormStart(token, length, word, 0);
    return start > 0 && start <= length && kt::vrh::VrhIsDigit(token->text[start - 1]);
}

// The end (one past the last character) of input word word: the first
// blank after its start, or the next word's start.
int32_t AlignWordEnd(const EngineToken *token, int32_t length, int32_t word) {
    const int32_t limit = word + 1 < static_cast<int32_t>(kEngineWords) && word + 1 <= token->wordCount
                              ? AlignFormStart(token, length, word + 1, 0)
                              : length;
    int32_t position = AlignFormStart(token, length, word, 0);
    while (position < limit && position < length &&
           (gabyAsciiAttr[static_cast<unsigned char>(token->text[position])] & KT_ATTR_SPACE) == 0)
        ++position;
    return position;
}

// AlignWordEnd, found once per word and alignment (kept in the scratch).
int32_t AlignKnownWordEnd(AlignWalk &walk, int32_t word) {
    const EngineToken *token = walk.request.token;
    if (word < 0 || word >= static_cast<int32_t>(kEngineWords)) return AlignWordEnd(token, walk.textLength, word);
    AlignScratch &scratch = *walk.request.scratch;
    if (scratch.wordEndStamps[word] != scratch.stamp) {
        scratch.wordEnds[word] = AlignWordEnd(token, walk.textLength, word);
        scratch.wordEndStamps[word] = scratch.stamp;
    }
    return scratch.wordEnds[word];
}

// The word before the next input word after word with flag 0x2000, or
// the last word when none follows.
int32_t AlignWordBeforeNextMode(const EngineToken *token, int32_t word) {
    const int32_t count = AlignWordCount(token);
    for (int32_t w = word + 1; w < count; ++w)
        if (AlignWordFlags(token, w) & kAlignBit2000) return w - 1;
    return count > 0 ? count - 1 : 0;
}

// The last form before the next form after i with state bit 0x2000
// (formCount - 1 when none follows).
int32_t AlignLastBeforeNextMode(const AlignRequest &request, int32_t i) {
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
    if (entryFormNumber == formNumber) return true;
    if ((value & 0x1) == 0) return false;
    if ((value & 0x2) == 0) *formDiffers = 1;
    return true;
}

// Whether the class entry k (entry) of the form's class equivClass (or of
// the extra class with rule ruleNumber) counts as an occurrence of the form
// wherever the search stands: every test of an occurrence but the input
// position (the window end included). When it counts, *record is written.
bool OccurrenceCounts(const AlignRequest &request, const DataForm &form, uint64_t equivClass, uint64_t ruleNumber,
                      int64_t strictValue, uint64_t k, const BaseEntry &entry, AlignOccurrence *record) {
    const EngineInstance *instance = request.instance;
    const EngineToken *token = request.token;
    const auto w = static_cast<int32_t>(entry.word);
    if (w >= request.windowEnd) return false;
    const uint32_t state = form.equiv.state;
    // Rule 0 is no rule (AlignApplyRule accepts it): most entries carry none.
    uint32_t formDiffers = 0;
    if (entry.ruleNumber != 0 &&
        !AlignApplyRule(instance, entry.ruleNumber, request.element, entry.secondClass, form.equiv.secondClass,
                        entry.formNumber, form.equiv.formNumber, true, &formDiffers))
        return false;
    if (ruleNumber != 0 &&
        !AlignApplyRule(instance, ruleNumber, request.element, entry.secondClass, form.equiv.secondClass,
                        entry.formNumber, form.equiv.formNumber, false, &formDiffers))
        return false;
    const uint32_t wordFlags = AlignWordFlags(token, w);
    const bool hasMode = (wordFlags & kAlignBit2000) != 0;
    const bool modeAndEnd = hasMode && (wordFlags & kAlignBit4000) != 0;
    if (strictValue >= 0) {
        if ((strictValue & 0x1) && (wordFlags & (kAlignBit1000 | kAlignBit2000)) == 0) return false;
        if ((strictValue & 0x2) && (wordFlags & kAlignBit1000) == 0 && !modeAndEnd) return false;
    }
    if ((state & kAlignBit100) &&
        ((state & kAlignBit1000) || ((state & kAlignBit2000) && (state & kAlignBit4000))) &&
        (wordFlags & kAlignBit1000) == 0 && !modeAndEnd)
        return false;
    // A form matched by whole words only is no whole word where its letters
    // run on from a number (the ST of 1ST is no STREET); the very form the
    // data holds still is (the RD of a postcode's 0RD).
    if ((state & kAlignBit100) && entry.formNumber != form.equiv.formNumber && AlignGluedToNumber(token, w))
        return false;
    if (request.pass == kAlignPassAbbreviation && (state & kAlignBit1000) && !hasMode) return false;
    if (request.pass == kAlignPassWordSkip && (state & kAlignBit2000) && !hasMode) return false;

    *record = AlignOccurrence{};
    record->equivClass = equivClass;
    record->entryIndex = k;
    record->word = entry.word;
    record->subForm = entry.subForm;
    record->formIndex = entry.formIndex;
    record->formDiffers = formDiffers;
    if ((instance->settings.flagWord & kAlignHighlightUnknownPremise) == 0 &&
        (wordFlags & kAlignWordRangeStart) != 0 && w < static_cast<int32_t>(kEngineWords) &&
        (entry.formIndex == 0 || entry.formIndex + 1 == token->formCount[w]))
        record->rangeCount = 1;
    if (entry.secondClass != form.equiv.secondClass) record->flags |= kAlignOtherSecondClass;
    return true;
}

// Whether an occurrence lies after the search position (fromWord,
// fromForm): in a later word, or in the same word as its first form or a
// later one.
bool OccurrenceFollows(const AlignOccurrence &occurrence, int32_t fromWord, int32_t fromForm) {
    const auto w = static_cast<int32_t>(occurrence.word);
    const auto f = static_cast<int32_t>(occurrence.subForm);
    return fromWord < w || (w == fromWord && (f == 0 || f > fromForm));
}

// Makes room for one more listed occurrence; false (the walk's status set)
// when the scratch cannot grow.
bool RoomToList(AlignWalk &walk) {
    AlignScratch &scratch = *walk.request.scratch;
    if (scratch.listedUsed < scratch.listedCapacity) return true;
    const uint64_t capacity = scratch.listedCapacity < kAlignStartOccurrences ? kAlignStartOccurrences
                                                                              : scratch.listedCapacity * 2;
    auto *grown =
        static_cast<AlignOccurrence *>(_ReAllocFixed(scratch.listed, 0, capacity * sizeof(AlignOccurrence)));
    if (grown == nullptr) {
        walk.Fail(_ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Allocating alignment occurrences", 1));
        return false;
    }
    scratch.listed = grown;
    scratch.listedCapacity = capacity;
    return true;
}

// Lists the occurrences of data form i that count wherever the search
// stands, in the order a search meets them: the entries of the form's own
// class, then of each extra class in the order the form lists them, each
// class in its entries' order. Null (the walk's status set) when the
// scratch cannot grow.
const AlignFormList *ListFormOccurrences(AlignWalk &walk, int32_t i) {
    const AlignRequest &request = walk.request;
    AlignScratch &scratch = *request.scratch;
    AlignFormList &list = scratch.formLists[i];
    list = AlignFormList{0, scratch.listedUsed, 0, 0, -1, -1};
    const EngineInstance *instance = request.instance;
    const EngineToken *token = request.token;
    const DataForm &form = request.forms[i];
    const int64_t strictValue =
        (form.equiv.state & kAlignBit1000) ? AlignStrictSingleValue(instance, request.element) : -1;
    const uint32_t extras = form.equiv.extraClasses != nullptr ? form.equiv.extraCount : 0;
    for (uint32_t c = 0; c <= extras; ++c) {
        const uint64_t equivClass = c == 0 ? form.equiv.equivClass : form.equiv.extraClasses[c - 1];
        const uint64_t ruleNumber =
            c == 0 ? form.equiv.ruleNumber : (form.equiv.extraRules != nullptr ? form.equiv.extraRules[c - 1] : 0);
        if (equivClass != 0 && equivClass < token->classCount && token->classCounts != nullptr &&
            token->classStarts != nullptr && instance->input.letterPositions != nullptr) {
            const uint64_t count = token->classCounts[equivClass];
            const uint64_t start = token->classStarts[equivClass];
            if (start <= instance->input.letterUsed && count <= instance->input.letterUsed - start) {
                for (uint64_t k = 0; k < count; ++k) {
                    if (!RoomToList(walk)) return nullptr;
                    if (OccurrenceCounts(request, form, equivClass, ruleNumber, strictValue, k,
                                         instance->input.letterPositions[start + k],
                                         &scratch.listed[scratch.listedUsed])) {
                        const int64_t word = scratch.listed[scratch.listedUsed].word;
                        if (word > list.lastWord) list.lastWord = word;
                        ++scratch.listedUsed;
                        ++list.count;
                    }
                }
            }
        }
        if (c == 0) {
            list.ownCount = list.count;
            list.ownLastWord = list.lastWord;
        }
    }
    list.stamp = scratch.stamp;
    return &list;
}

// The listed occurrences of data form i (see ListFormOccurrences), listed
// when the running alignment first asks: a search from a position only
// reads them. The list's place in AlignScratch::listed stays while the
// alignment runs; the records may move when a later form is listed.
inline const AlignFormList *FormOccurrences(AlignWalk &walk, int32_t i) {
    const AlignScratch &scratch = *walk.request.scratch;
    const AlignFormList &list = scratch.formLists[i];
    if (list.stamp == scratch.stamp) return &list;
    return ListFormOccurrences(walk, i);
}

// The first listed occurrence of data form i that follows (fromWord,
// fromForm), among those of the form's own class only when ownClassOnly;
// null when none follows (or the scratch could not grow: the walk's status
// says so). The record stays in place until another form is listed.
inline const AlignOccurrence *FirstOccurrence(AlignWalk &walk, int32_t i, int32_t fromWord, int32_t fromForm,
                                              bool ownClassOnly = false) {
    const AlignFormList *list = FormOccurrences(walk, i);
    if (list == nullptr || fromWord > (ownClassOnly ? list->ownLastWord : list->lastWord)) return nullptr;
    const AlignOccurrence *listed = walk.request.scratch->listed + list->first;
    const uint32_t count = ownClassOnly ? list->ownCount : list->count;
    for (uint32_t k = 0; k < count; ++k)
        if (OccurrenceFollows(listed[k], fromWord, fromForm)) return &listed[k];
    return nullptr;
}

// The run a data or input word must reach before it is credited.
int32_t AlignRunThreshold(int32_t n) {
    if (n < 3) return n;
    if (n == 3) return 2;
    if (n == 4) return 3;
    return static_cast<int32_t>(std::sqrt(4.0 * n));
}

// Credits data form at input (w, f) on the path.
void CreditForm(const DataForm &form, AlignState *state, const EngineToken *token, int32_t w, int32_t f, int32_t gap,
                int32_t skipped, uint32_t extra) {
    const uint32_t formState = form.equiv.state;
    const uint32_t wordFlags = AlignWordFlags(token, w);
    const int32_t weight = w >= 0 && w < static_cast<int32_t>(kEngineWords) ? token->inputWeight[w] : 0;
    if (form.dataWord != state->dataWord && form.groupSize == 1 && f == 0) {
        const uint32_t shared = formState & wordFlags;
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
            const int32_t steps = (exact ? 0 : 1) + (skipped > 0 ? 1 : 0);
            state->partialLetters += letters;
            state->discounts += gap + steps + (extra != 0 ? 1 : 0);
        }
        state->dataRun = state->inputRun = 0;
        state->dataRunCredited = state->inputRunCredited = 0;
        state->lastWord = state->anchorWord = w;
        state->lastForm = state->anchorForm = 0;
        return;
    }
    const bool dataWordChanged = form.dataWord != state->dataWord;
    if (dataWordChanged ||
        (state->anchorWord == w && f - state->anchorForm > 2) ||
        (w - state->anchorWord > 2 && w - state->currentWord > 1)) {
        state->dataRun = 0;
        state->dataRunCredited = 0;
    }
    if (state->anchorWord != w) {
        state->inputRun = 0;
        state->inputRunCredited = 0;
    }
    const bool follows = w == state->anchorWord && f == state->anchorForm + 1;
    bool inputGrew = false;
    bool dataGrew = false;
    int32_t n = 0;
    if (form.groupSize == 1 && weight > 1) {
        n = weight;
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
            state->matchedLetters += state->inputRun;
            state->inputRunCredited = 1;
        } else {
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
    state->anchorWord = w;
    state->anchorForm = f;
}

StatusCode AlignSearch(AlignWalk &walk, AlignState *state, int32_t skipped, bool topLevel, bool poBox, uint32_t depth);

// Letters, digits and blanks between the path's position and (w, f).
struct AlignGap {
    int32_t letters;
    bool digit;
    bool blank;
};

AlignGap AlignMeasureGap(AlignWalk &walk, const AlignState &path, int32_t w, int32_t f) {
    const EngineToken *token = walk.request.token;
    const int32_t length = walk.textLength;
    AlignGap gap{};
    const bool somethingMatched = path.matchedLetters > 0 || path.partialLetters > 0;
    const int32_t from = path.currentForm == 0 && (somethingMatched || path.currentWord != 0)
                             ? AlignKnownWordEnd(walk, path.currentWord)
                             : AlignFormStart(token, length, path.currentWord, path.currentForm);
    const int32_t to = AlignFormStart(token, length, w, f);
    for (int32_t p = from; p < to; ++p) {
        const auto raw = static_cast<unsigned char>(token->text[p]);
        const unsigned char attr = gabyAsciiAttr[gachAsciiCodePage[raw]];
        if (attr & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) ++gap.letters;
        if (attr & KT_ATTR_DIGIT) gap.digit = true;
        if (gabyAsciiAttr[raw] & KT_ATTR_SPACE) gap.blank = true;
    }
    return gap;
}

// Whether path a takes the place of path b in BetterAlignment: more
// matched letters, or as many over a longer data span (a full tie does
// not).
bool AlignmentBeats(const AlignState &a, const AlignState &b) {
    if (a.matchedLetters != b.matchedLetters) return a.matchedLetters > b.matchedLetters;
    return a.lastDataForm - a.firstDataForm > b.lastDataForm - b.firstDataForm;
}

// Continues one path form by form from its first data form.
StatusCode ExtendAlignment(AlignWalk &walk, AlignState *path, uint32_t depth) {
    const AlignRequest &request = walk.request;
    const EngineToken *token = request.token;
    const DataForm *forms = request.forms;
    const int32_t n = request.formCount;
    const int32_t wordCount = walk.wordCount;
    // The best of the paths that went on without a form; empty (zero)
    // until the first of them is searched. It and the path searched next
    // live in two slots: a path that beats the best trades slots with it.
    AlignState slots[2];
    AlignState *best = &slots[0];
    AlignState *going = &slots[1];
    bool haveBest = false;
    if (path->firstDataForm < 0 || path->firstDataForm >= n) return KT_OK;
    if (path->currentForm == 0 ||
        (path->inputRunCredited && path->dataWord == forms[path->firstDataForm].dataWord)) {
        path->lastWord = path->anchorWord;
        path->lastForm = path->anchorForm;
    }
    path->lastDataForm = path->firstDataForm;
    path->flags = 0;
    int32_t skippedCount = 0;
    bool lookHave = false;
    int32_t lookWord = 0, lookForm = 0;
    for (int32_t i = path->firstDataForm + 1; i < n && path->currentWord < wordCount; ++i) {
        if (!walk.Step()) break;
        const bool hadLook = lookHave;
        const int32_t rememberedWord = lookWord, rememberedForm = lookForm;
        lookHave = false;
        const DataForm &form = forms[i];
        const int32_t cw = path->currentWord;
        const int32_t cf = path->currentForm;
        const int32_t searchWord =
            !AlignIsRangeForm(form) && !AlignIsRangeForm(forms[i - 1]) && cf == 0 ? cw + 1 : cw;
        const AlignOccurrence *first = FirstOccurrence(walk, i, searchWord, cf);
        if (first == nullptr) {
            if (walk.status != KT_OK) break;
            if (request.pass == kAlignPassWordSkip && (form.equiv.state & kAlignBit2000)) {
                ++path->wordSkips;
                i = AlignLastBeforeNextMode(request, i);
            }
            if (forms[i].equiv.equivClass != 0) ++skippedCount;
            continue;
        }
        const AlignOccurrence occ = *first;
        const auto w = static_cast<int32_t>(occ.word);
        const auto f = static_cast<int32_t>(occ.subForm);
        path->flags |= occ.flags;
        if ((w == cw + 2 || w == path->anchorWord + 2) && w > cw && w > path->anchorWord) {
            const int32_t start = AlignFormStart(token, walk.textLength, w, f);
            if (start > 0 && CanSkipScoreChar(request.instance, static_cast<unsigned char>(token->text[start - 1]))) {
                ++path->currentWord;
                ++path->anchorWord;
                path->currentForm = path->anchorForm = 0;
            }
        }
        const int32_t cw2 = path->currentWord;
        const int32_t cf2 = path->currentForm;
        const uint32_t wordFlags = AlignWordFlags(token, w);
        const bool abbreviation = (form.equiv.state & kAlignBit1000) && (wordFlags & kAlignBit2000);
        AlignGap gap{};
        if (!(w == cw2 && f == 0 && cf2 == 0)) gap = AlignMeasureGap(walk, *path, w, f);
        const bool lone = form.equiv.length >= 3 && gap.letters <= 2 && !gap.digit &&
                          !(w <= cw2 + 2 && skippedCount == 1);
        const bool adjacent = (f == 0 && cf2 == 0) || (w == cw2 && f >= 1 && f <= cf2 + 1) ||
                              (w > cw2 && (cf2 == 0 ? f <= 1 : (gap.letters < 3 && f < 3)));
        const bool held =
            (w - cw2 < skippedCount + 3 && adjacent) ||
            ((wordFlags & kAlignBit4000) && !gap.blank && lone) ||
            ((wordFlags & kAlignBit2000) && (wordFlags & kAlignBit4000) && lone) ||
            (request.pass == kAlignPassAbbreviation && (w - path->lastWord < skippedCount + 3 || abbreviation));
        int32_t gapCount = gap.letters;
        if (w <= cw2 + 1 ||
            (request.pass == kAlignPassAbbreviation && (w <= path->lastWord + 1 || abbreviation)))
            gapCount = 0;

        if (held && (gapCount == 0 || lone)) {
            const int32_t lastWordBefore = path->lastWord;
            if (form.equiv.numeric) path->numericMark = 1;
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
                CreditForm(form, path, token, w, f, gapCount, formsSkipped, occ.formDiffers);
                path->currentWord = w;
                path->currentForm = f;
                path->dataWord = form.dataWord;
                path->groupSize = form.groupSize;
                skippedCount = hadLook ? 1 : 0;
            }
            if (request.pass == kAlignPassAbbreviation && abbreviation) {
                if (lastWordBefore + 1 < w && path->matchedLetters > 0) --path->matchedLetters;
                path->lastWord = path->anchorWord = AlignWordBeforeNextMode(token, w);
                path->lastForm = path->anchorForm = 0;
            }
            continue;
        }

        // Not taken: the path also tries going on without form i.
        int32_t startForm = 0;
        bool marked = false;
        if (w - cw2 > 2 || skippedCount != 1) {
            startForm = i;
            if (i + 1 < n) {
                if (skippedCount == 0 && w - cw2 <= 2) marked = true;
                const AlignOccurrence *next = FirstOccurrence(walk, i + 1, searchWord, cf2, true);
                if (next != nullptr && static_cast<int32_t>(next->word) <= cw2 + 1 && w <= cw2 + 2) {
                    lookHave = true;
                    lookWord = w;
                    lookForm = f;
                }
            }
        } else {
            startForm = path->lastDataForm + 2;
            marked = true;
        }
        if (w - cw2 <= n && f - cf2 <= 2 && (marked || held) && startForm < n) {
            *going = *path;
            going->startForm = startForm;
            const StatusCode status = AlignSearch(walk, going, skippedCount, false, false, depth + 1);
            if (status != KT_OK) return status;
            if (!haveBest) {
                *best = AlignState{};
                haveBest = true;
            }
            if (AlignmentBeats(*going, *best)) std::swap(best, going);
        }
        if (lookHave && (i == 0 || forms[i - 1].dataWord != form.dataWord) && form.groupSize == 1 &&
            path->anchorForm == 0)
            CreditForm(form, path, token, path->anchorWord, 0, 1, 1, 0);
        ++skippedCount;
    }
    // An empty best leaves the path as it is, unless the path's letters are
    // negative or its span reversed (never from a state AlignForms accepts).
    if (haveBest || path->matchedLetters < 0 || path->lastDataForm < path->firstDataForm) {
        if (!haveBest) *best = AlignState{};
        if (AlignmentBeats(*best, *path)) *path = *best;
    }
    return walk.status;
}

// The search from the state's start form: each form's occurrences (up to
// kAlignStartOccurrences, read from the form's list in the scratch) start
// a trial path that is extended; the best trial is kept.
StatusCode AlignSearch(AlignWalk &walk, AlignState *state, int32_t skipped, bool topLevel, bool poBox,
                       uint32_t depth) {
    AlignRequest &request = walk.request;
    const DataForm *forms = request.forms;
    const int32_t n = request.formCount;
    const AlignScratch *scratch = request.scratch;
    if (depth > static_cast<uint32_t>(n) + 1) return KT_OK;

    // The best trial, once one is better than none; until then the best is
    // the state as it came in (of which only the search position and the
    // word skips change below: they are put back). The best trial and the
    // trial running live in two slots: a trial that is better becomes the
    // best by trading slots, not by a copy.
    AlignState slots[2];
    AlignState *best = &slots[0];
    AlignState *running = &slots[1];
    bool improved = false;
    int32_t bestLetters = state->matchedLetters;
    const int32_t entryWord = state->currentWord, entryForm = state->currentForm, entrySkips = state->wordSkips;
    int32_t bestMatched = 0, bestPartial = 0, bestNumeric = 0;
    uint64_t bestFlags = 0;
    for (int32_t i = state->startForm; i >= 0 && i < n && bestLetters < state->bound && !walk.Spent(); ++i) {
        const DataForm &form = forms[i];
        if (topLevel) {
            state->currentWord = walk.windowStart;
            state->currentForm = 0;
            state->wordSkips = 0;
        }
        // The form's occurrences that follow the search position when the
        // form's turn comes, up to kAlignStartOccurrences of them, in their
        // listed order.
        const AlignFormList *list = FormOccurrences(walk, i);
        if (list == nullptr || walk.status != KT_OK) break;
        const int32_t fromWord = state->currentWord;
        const int32_t fromForm = state->currentForm;
        uint32_t started = 0;
        for (uint32_t k = 0; k < list->count && started < kAlignStartOccurrences; ++k) {
            // The records may have moved during a deeper search: one that
            // follows is copied before the search goes deeper.
            if (!OccurrenceFollows(scratch->listed[list->first + k], fromWord, fromForm)) continue;
            const AlignOccurrence occ = scratch->listed[list->first + k];
            ++started;
            if (bestLetters >= state->bound || !walk.Step()) break;
            const auto w = static_cast<int32_t>(occ.word);
            const auto f = static_cast<int32_t>(occ.subForm);
            if (poBox) {
                if (request.ambiguousRange != nullptr) *request.ambiguousRange = 1;
                if (w != 0) break;
            }
            if (!topLevel && f > 0 && w == state->anchorWord && state->anchorForm == 0 && state->anchorWord > 0)
                continue;
            AlignState &trial = *running;
            trial = *state;
            trial.firstDataForm = i;
            trial.lastDataForm = i;
            trial.currentWord = w;
            trial.currentForm = f;
            trial.orderValue = static_cast<int32_t>(occ.formIndex);
            trial.rangeCount = static_cast<int32_t>(occ.rangeCount);
            if (f == 0) trial.lastConsumed = i;
            const bool near = w - state->anchorWord <= 2;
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
            if (request.pass != kAlignPassPlain ||
                (w - trial.anchorWord <= n && f - trial.anchorForm <= 2)) {
                const StatusCode status = ExtendAlignment(walk, &trial, depth);
                if (status != KT_OK) return status;
            }
            const bool better =
                trial.matchedLetters > bestMatched ||
                (trial.matchedLetters == bestMatched && trial.numericMark && !bestNumeric) ||
                (trial.matchedLetters == bestMatched && trial.partialLetters > bestPartial) ||
                (trial.matchedLetters == bestMatched && !(trial.flags & kAlignOtherSecondClass) &&
                 !(occ.flags & kAlignOtherSecondClass) && (bestFlags & kAlignOtherSecondClass));
            if (better) {
                bestMatched = trial.matchedLetters;
                bestPartial = trial.partialLetters;
                bestNumeric = trial.numericMark;
                bestFlags = trial.flags;
                std::swap(best, running);
                if (topLevel) {
                    best->firstDataForm = i;
                    best->firstWord = w;
                    best->firstForm = f;
                } else {
                    best->firstDataForm = state->firstDataForm;
                    best->firstWord = state->firstWord;
                    best->firstForm = state->firstForm;
                }
                if (best->firstWord == best->lastWord && best->lastForm < best->firstForm) best->lastForm = best->firstForm;
                if (best->lastDataForm > best->firstDataForm) best->orderValue = 0;
                improved = true;
                bestLetters = best->matchedLetters;
                if (request.alternativeCount != nullptr) *request.alternativeCount = 0;
            } else if ((trial.matchedLetters > 0 || trial.partialLetters > 0) &&
                       trial.matchedLetters == bestMatched && request.alternatives != nullptr &&
                       request.alternativeCount != nullptr && *request.alternativeCount < kCellAlternatives &&
                       AlignListed(request.instance->compare.checkSubItemOrder, request.element)) {
                CellAlternative &span = request.alternatives[(*request.alternativeCount)++];
                span.firstWord = topLevel ? w : state->firstWord;
                span.lastWord = trial.lastWord;
            }
            state->currentWord = w + 1;
        }
        if (request.pass == kAlignPassWordSkip && (form.equiv.state & kAlignBit2000)) {
            ++state->wordSkips;
            i = AlignLastBeforeNextMode(request, i);
        }
    }
    if (improved) {
        *state = *best;
    } else {
        state->currentWord = entryWord;
        state->currentForm = entryForm;
        state->wordSkips = entrySkips;
    }
    return walk.status;
}

}  // namespace

void BetterAlignment(const AlignState &a, const AlignState &b, AlignState *out) {
    if (AlignmentBeats(a, b)) {
        *out = a;
    } else if (AlignmentBeats(b, a)) {
        *out = b;
    }
}

StatusCode AlignForms(AlignRequest &request, AlignState *state) {
    request.stepsUsed = 0;
    if (request.scratch == nullptr || request.token == nullptr || request.instance == nullptr || state == nullptr)
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Alignment without its work memory", 1);
    if (request.forms == nullptr || request.formCount <= 0) return KT_OK;
    AlignScratch &scratch = *request.scratch;
    const auto forms = static_cast<uint64_t>(request.formCount);
    if (scratch.formListCapacity < forms) {
        auto *grown =
            static_cast<AlignFormList *>(_ReAllocFixed(scratch.formLists, 0, forms * sizeof(AlignFormList)));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Allocating alignment occurrences", 1);
        // A new entry must not pass for one listed by this alignment.
        for (uint64_t k = scratch.formListCapacity; k < forms; ++k) grown[k] = AlignFormList{};
        scratch.formLists = grown;
        scratch.formListCapacity = forms;
    }
    ++scratch.stamp;
    scratch.listedUsed = 0;
    AlignWalk walk{request, state->currentWord, AlignTextLength(request.token), AlignWordCount(request.token), 0,
                   KT_OK};
    const StatusCode status = AlignSearch(walk, state, 0, true, request.poBox != 0, 0);
    request.stepsUsed = walk.steps;
    return status;
}

void ReleaseAlignScratch(AlignScratch *scratch) {
    if (scratch == nullptr) return;
    KTFreeFixed(scratch->listed);
    scratch->listed = nullptr;
    scratch->listedCapacity = 0;
    scratch->listedUsed = 0;
    KTFreeFixed(scratch->formLists);
    scratch->formLists = nullptr;
    scratch->formListCapacity = 0;
}

AlignScratch *CreateAlignScratch() {
    auto *scratch = static_cast<AlignScratch *>(_AllocFixed(0, sizeof(AlignScratch)));
    if (scratch != nullptr) *scratch = AlignScratch{};
    return scratch;
}

void DestroyAlignScratch(AlignScratch *scratch) {
    if (scratch == nullptr) return;
    ReleaseAlignScratch(scratch);
    KTFreeFixed(scratch);
}

}  // namespace kt::engine
