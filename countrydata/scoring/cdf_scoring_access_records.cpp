// Accessors of the parsed records of the scoring settings that are read in
// place (locked): postcode and PO box formats, the substitution lists,
// score weightings, combined tags, premise retention rules and the
// equivalence rules.
#include <cstddef>
#include <cstring>

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"
#include "kt_cdf_scoring.h"

namespace {

using namespace kt::cdf;
using namespace kt::cdf::scoring;

// Copies a text into a caller's buffer of size bytes (nothing for a null
// buffer or size 0).
void CopyText(char *buffer, size_t size, const char *text) {
    // The size handed on counts the terminator, so a text longer than size - 1 characters is cut
    // to fit. Callers that do not want a text can pass a null buffer or size 0, and every text
    // output of the accessors below goes through this check.
    if (buffer != nullptr && size != 0) KTStrCpyMax(buffer, text, size);
}

// Runs reader on entry index of the list, locked; -1001 with failureText
// when the entry cannot be locked (past the end).
template <class Record, class Reader>
StatusCode WithLocked(HLIST list, uint64_t index, const char *failureText, Reader &&reader) {
    // The entry stays locked for as long as reader runs. The reader gets a reference into the
    // list's own storage, so it has to copy out what the caller needs and must not keep the
    // address.
    const auto *record = static_cast<const Record *>(KTListLock(list, index));
    // The reader has not run at this point, so the caller's outputs hold whatever they held before
    // the call. An accessor that wants defined values on failure has to set them before it calls
    // this helper.
    if (record == nullptr) return SettingNoMemory(failureText);
    reader(*record);
    KTListUnLock(list, index);
    return KT_OK;
}

// The same, but an entry that cannot be locked gives 0 and reads nothing.
template <class Record, class Reader>
StatusCode WithLockedOrNothing(HLIST list, uint64_t index, Reader &&reader) {
    const auto *record = static_cast<const Record *>(KTListLock(list, index));
    // Nothing was locked, so there is nothing to unlock. As the status is KT_OK here too, it does
    // not show whether the entry exists: callers bound index by the matching count function or
    // preset their outputs.
    if (record == nullptr) return KT_OK;
    reader(*record);
    KTListUnLock(list, index);
    return KT_OK;
}

// The entries of the substitution lists are the texts themselves, not records with text fields, so
// the locked pointer is copied directly. A failed lock leaves buffer as it was and reports
// failureText.
StatusCode GetSub(HLIST list, uint64_t index, char *buffer, size_t size, const char *failureText) {
    const auto *text = static_cast<const char *>(KTListLock(list, index));
    if (text == nullptr) return SettingNoMemory(failureText);
    CopyText(buffer, size, text);
    KTListUnLock(list, index);
    return KT_OK;
}

}  // namespace

// The count is the bound for the index of KTCDF_GetPostcodeFormat: with a count of 3 the valid
// indexes are 0, 1 and 2. The status of KTListEntries is passed through.
extern "C" KT_API StatusCode KTCDF_GetPostcodeFormatCount(CountryData *cd, uint64_t *count) {
    return KTListEntries(cd->tScoring.hPostcodeFormats, count);
}

// Each text buffer may be null or have size 0 when the caller does not want that text. The six
// number pointers are written unconditionally and must be valid.
extern "C" KT_API StatusCode KTCDF_GetPostcodeFormat(CountryData *cd, uint64_t index, char *pattern,
                                                     size_t patternSize, char *length, size_t lengthSize,
                                                     uint32_t *substitutions, uint32_t *mistakes,
                                                     uint32_t *markerLength, char *element, size_t elementSize,
                                                     char *output, size_t outputSize, uint32_t *certified,
                                                     uint32_t *nonCertified, uint32_t *merge) {
    // All outputs are preset before the lock is tried, because the reader does not run for an
    // index past the end. The caller then finds zero numbers beside the error status, not the
    // values of an entry read earlier into the same variables.
    CopyText(pattern, patternSize, "");
    CopyText(length, lengthSize, "");
    CopyText(element, elementSize, "");
    CopyText(output, outputSize, "");
    *substitutions = *mistakes = *markerLength = 0;
    *certified = *nonCertified = *merge = 0;
    // The reader captures the parameters by reference. That holds because WithLocked calls it
    // before returning and does not store it.
    return WithLocked<PostcodeFormatEntry>(cd->tScoring.hPostcodeFormats, index, "CDF: Unable to lock postcode format",
                                           [&](const PostcodeFormatEntry &entry) {
                                               CopyText(pattern, patternSize, entry.sPattern);
                                               CopyText(length, lengthSize, entry.sLength);
                                               *substitutions = entry.dwSubstitutions;
                                               *mistakes = entry.dwMistakes;
                                               *markerLength = entry.dwMarkerLength;
                                               CopyText(element, elementSize, entry.sElement);
                                               CopyText(output, outputSize, entry.sOutput);
                                               *certified = entry.bCertified;
                                               *nonCertified = entry.bNonCertified;
                                               *merge = entry.bMerge;
                                           });
}

extern "C" KT_API StatusCode KTCDF_GetPOBoxFormatCount(CountryData *cd, uint64_t *count) {
    return KTListEntries(cd->tScoring.hPOBoxFormats, count);
}

// Unlike KTCDF_GetPostcodeFormat, this presets nothing: after a failed lock the texts and the
// three flags keep their earlier contents, so the status has to be checked before they are used.
// The flag pointers must be valid, while the text buffers are optional.
extern "C" KT_API StatusCode KTCDF_GetPOBoxFormat(CountryData *cd, uint64_t index, char *descriptor,
                                                  size_t descriptorSize, char *pattern, size_t patternSize,
                                                  char *element, size_t elementSize, uint32_t *all, uint32_t *cts,
                                                  uint32_t *optionalNumber) {
    return WithLocked<POBoxFormatEntry>(cd->tScoring.hPOBoxFormats, index, "CDF: Unable to lock POBox format",
                                        [&](const POBoxFormatEntry &entry) {
                                            CopyText(descriptor, descriptorSize, entry.sDescriptor);
                                            CopyText(pattern, patternSize, entry.sPattern);
                                            CopyText(element, elementSize, entry.sElement);
                                            *all = entry.bAll;
                                            *cts = entry.bCTS;
                                            *optionalNumber = entry.bOptionalNumber;
                                        });
}

extern "C" KT_API StatusCode KTCDF_GetPostcodeAlphaSubCount(CountryData *cd, uint64_t *count) {
    return KTListEntries(cd->tScoring.hPostcodeAlphaSubs, count);
}

// Index runs from 0 to one below the count of KTCDF_GetPostcodeAlphaSubCount. Going past it is an
// error here, in contrast to the score weight and combined tag accessors.
extern "C" KT_API StatusCode KTCDF_GetPostcodeAlphaSub(CountryData *cd, uint64_t index, char *buffer, size_t size) {
    return GetSub(cd->tScoring.hPostcodeAlphaSubs, index, buffer, size, "CDF: Unable to lock postcode aplha sub list");
}

extern "C" KT_API StatusCode KTCDF_GetPostcodeNumSubCount(CountryData *cd, uint64_t *count) {
    return KTListEntries(cd->tScoring.hPostcodeNumericSubs, count);
}

// This reads hPostcodeNumericSubs, which is a list of its own, so its index must be bounded by
// KTCDF_GetPostcodeNumSubCount and not by the count of the alpha list.
extern "C" KT_API StatusCode KTCDF_GetPostcodeNumSub(CountryData *cd, uint64_t index, char *buffer, size_t size) {
    return GetSub(cd->tScoring.hPostcodeNumericSubs, index, buffer, size,
                  "CDF: Unable to lock postcode numeric sub list");
}

extern "C" KT_API StatusCode KTCDF_ScoreWeightCount(CountryData *cd, uint64_t *count) {
    return KTListEntries(cd->tScoring.hScoreWeighting, count);
}

// An index past the end returns KT_OK and writes none of the outputs. With three entries, index 3
// leaves *weight and *itemCount as the caller set them, so a loop has to take its bound from
// KTCDF_ScoreWeightCount and not wait for an error.
extern "C" KT_API StatusCode KTCDF_GetScoreWeight(CountryData *cd, uint64_t index, char *element, size_t elementSize,
                                                  char *items, size_t itemsSize, uint32_t *itemCount,
                                                  int32_t *weight) {
    return WithLockedOrNothing<ScoreWeightingEntry>(cd->tScoring.hScoreWeighting, index,
                                                    [&](const ScoreWeightingEntry &entry) {
                                                        CopyText(element, elementSize, entry.sElement);
                                                        // The text may be cut to the buffer, but the count
                                                        // that follows is the one stored in the record. With
                                                        // a small items buffer the two need not agree.
                                                        CopyText(items, itemsSize, entry.sValues);
                                                        *itemCount = entry.dwValueCount;
                                                        *weight = entry.iWeight;
                                                    });
}

extern "C" KT_API StatusCode KTCDF_ScoreCombTagsCount(CountryData *cd, uint64_t *count) {
    return KTListEntries(cd->tScoring.hCombinedTags, count);
}

// Combined tags are read in two steps: this call gives the element of entry index and the number
// of its members, and KTCDF_GetScoreCombTagsSource then fetches the members one at a time under
// the same index.
extern "C" KT_API StatusCode KTCDF_GetScoreCombTagsTarget(CountryData *cd, uint64_t index, char *buffer,
                                                          size_t size, uint64_t *sourceCount) {
    return WithLockedOrNothing<CombinedTagEntry>(cd->tScoring.hCombinedTags, index,
                                                 [&](const CombinedTagEntry &entry) {
                                                     CopyText(buffer, size, entry.sElement);
                                                     // The member list handle is part of the locked
                                                     // record, so its entries are counted before the
                                                     // record is unlocked. The result bounds the source
                                                     // argument of KTCDF_GetScoreCombTagsSource.
                                                     KTListEntries(entry.hMembers, sourceCount);
                                                 });
}

// Two locks are nested here: the combined tag entry, held by WithLockedOrNothing, and the member
// text inside its list. The member is released first, while the record that holds the list handle
// is still locked.
extern "C" KT_API StatusCode KTCDF_GetScoreCombTagsSource(CountryData *cd, uint64_t index, uint64_t source,
                                                          char *buffer, size_t size) {
    return WithLockedOrNothing<CombinedTagEntry>(cd->tScoring.hCombinedTags, index,
                                                 [&](const CombinedTagEntry &entry) {
                                                     const auto *text = static_cast<const char *>(
                                                         KTListLock(entry.hMembers, source));
                                                     // This return leaves only the reader, so
                                                     // WithLockedOrNothing still unlocks the outer entry.
                                                     // The caller gets KT_OK with buffer untouched, just
                                                     // as for an index past the end.
                                                     if (text == nullptr) return;
                                                     CopyText(buffer, size, text);
                                                     KTListUnLock(entry.hMembers, source);
                                                 });
}

extern "C" KT_API StatusCode KTCDF_GetPremiseRetentionCount(CountryData *cd, uint64_t *count) {
    return KTListEntries(cd->tScoring.hPremiseRetention, count);
}

// A failed lock returns the error and leaves all outputs as they were. The element is copied by
// value, so it stays usable after the rule is unlocked.
extern "C" KT_API StatusCode KTCDF_GetPremiseRetention(CountryData *cd, uint64_t index, char *pattern,
                                                       size_t patternSize, char *output, size_t outputSize,
                                                       uint32_t *split, char *capture, size_t captureSize,
                                                       int32_t *addLeft, OLT *element) {
    return WithLocked<PremiseRetentionRule>(cd->tScoring.hPremiseRetention, index,
                                            "Unable to lock premise retention list",
                                            [&](const PremiseRetentionRule &rule) {
                                                CopyText(pattern, patternSize, rule.sPattern);
                                                CopyText(output, outputSize, rule.sOutput);
                                                *split = rule.bSplit;
                                                CopyText(capture, captureSize, rule.sCapture);
                                                *addLeft = static_cast<int32_t>(rule.bAddLeft);
                                                *element = rule.tElement;
                                            });
}

// Equivalence rules.
extern "C" KT_API StatusCode KTCDF_GetEquivRuleCount(CountryData *cd, uint64_t *count) {
    *count = cd->tScoring.dwEquivRuleCount;
    return KT_OK;
}

// The rule number picks the slot directly in the array and must be below kEquivRuleSlots. The
// entry count returned here is the bound for the entry argument of KTCDF_GetEquivRule.
extern "C" KT_API StatusCode KTCDF_GetEquivRuleInfo(CountryData *cd, uint32_t rule, uint64_t *entries,
                                                    uint32_t *kind) {
    const EquivRuleSlot &slot = cd->tScoring.atEquivRules[rule];
    *kind = slot.dwKind;
    KTListEntries(slot.hEntries, entries);
    return KT_OK;
}

// The whole stored record is copied while it is locked. An entry past the end of the slot's list
// gives the error and leaves *record unchanged.
extern "C" KT_API StatusCode KTCDF_GetEquivRule(CountryData *cd, uint32_t rule, uint64_t entry,
                                                KTCDFEquivEntry *record) {
    return WithLocked<KTCDFEquivEntry>(cd->tScoring.atEquivRules[rule].hEntries, entry,
                                       "CDF: Unable to obtain equiv rule",
                                       [&](const KTCDFEquivEntry &stored) { *record = stored; });
}

// Slots from count up to the stored rule count are emptied and lower ones are kept. With a stored
// count of 5, a count of 3 empties slots 3 and 4, while a count of 5 or more empties none.
extern "C" KT_API StatusCode KTCDF_SetEquivRuleCount(CountryData *cd, uint32_t count) {
    ScoringBlock &block = cd->tScoring;
    // The second bound keeps the loop inside the fixed slot array even if the stored rule count is
    // larger than kEquivRuleSlots.
    for (uint32_t slot = count; slot < block.dwEquivRuleCount && slot < kEquivRuleSlots; ++slot) {
        block.atEquivRules[slot].hEntries = KTListDelete(block.atEquivRules[slot].hEntries);
        // The kind is reset together with the list, so KTCDF_GetEquivRuleInfo does not report the
        // former kind for an emptied slot.
        block.atEquivRules[slot].dwKind = kEquivUndefined;
    }
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_SetEquivRule(CountryData *cd, uint32_t rule, const char *text, HINI ini,
                                                const char *) {
    return ParseEquivRule(cd, rule, text, ini);
}
