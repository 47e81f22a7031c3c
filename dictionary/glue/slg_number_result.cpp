// The number results of the premise-number search: a copy of the base data
// with the found levels down to the deepest counted item, scored piece by
// piece over the number-search text, and the matched range text handed to
// the range items the match names.
#include <algorithm>
#include <cstring>

#include "datastore/match/match_context.h"
#include "dictionary/glue/slg_number.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_lld_combine.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::slg {
namespace {

// Turns one set of match items into a scored result that owns its data. SlgNumberMakeResult copies
// the base record, has SlgNumTakeFound add the found levels, then adds the piece score to the
// score of the result it builds on. SlgNumberGiveRangeText is a separate step that callers run on
// the finished record. Item lists end at count or at the end marker, whichever comes first, and
// every loop over them here tests both.
constexpr uint32_t kSlgNumExact = 100;
constexpr uint32_t kSlgNumInexact = 80;
constexpr uint32_t kSlgNumPenalty = 10;
constexpr uint32_t kSlgNumOutOfOrder = 40;
constexpr uint32_t kSlgNumMaskBits = 32;

// [start, end) of piece k in the text, end without trailing blanks.
void SlgNumPieceBounds(const SlgMatchContext &context, size_t k, size_t *start, size_t *end) {
    const kt::String &text = context.numberText;
    *start = std::min<size_t>(context.pieceStart[k], text.size());
    // The last piece runs to the end of the text. With "12 14" and starts 0 and 3, piece 0 first
    // stops at 3 and is trimmed to [0, 2), while piece 1 is [3, 5).
    size_t stop = k + 1 < context.pieceStart.size() ? context.pieceStart[k + 1] : text.size();
    // Keeps a start that is out of order or past the text from giving a negative length; such a
    // piece becomes empty.
    stop = std::clamp(stop, *start, text.size());
    while (stop > *start && text[stop - 1] == ' ') --stop;
    *end = stop;
}

// Points of one matched piece.
uint32_t SlgNumPiecePoints(const SlgMatchContext &context, const MatchItem &item, size_t start, size_t end,
                           bool direct) {
    const bool whole = item.dwInputPos == start && item.dwCharsMatched == end - start;
    // A whole match flagged as second word still drops to 80 unless it came from the record's own
    // data.
    uint32_t points = whole && ((item.dwFlags & KT_MATCH_SECOND_WORD) == 0 || direct) ? kSlgNumExact : kSlgNumInexact;
    const bool numberRange = (item.dwFlags & KT_MATCH_NUMBER_RANGE) != 0;
    const bool hyphen = std::memchr(context.numberText.data() + start, '-', end - start) != nullptr;
    // A range match keeps its points only when it is flagged as range first and the piece has no
    // hyphen. Both penalties can apply, so a matched piece gives between 60 and 100: a whole piece
    // with both gives 80, an inexact one 60.
    if (numberRange && ((item.dwFlags & KT_MATCH_RANGE_FIRST) == 0 || hyphen)) points -= kSlgNumPenalty;
    if ((item.dwFlags & KT_MATCH_SUFFIX_PASSED) != 0) points -= kSlgNumPenalty;
    return points;
}

// The first range-matched item before the end marker, or none.
const MatchItem *SlgNumFirstRangeItem(const MatchItem *items, uint32_t count) {
    for (uint32_t i = 0; i < count && items[i].dwPos != KT_MATCH_END_POS; ++i) {
        if ((items[i].dwFlags & KT_MATCH_RANGE) != 0) return &items[i];
    }
    return nullptr;
}

bool SlgNumSameElement(const OLT &a, const OLT &b) {
    return a.wObjectCode == b.wObjectCode && a.wLevel == b.wLevel && a.wTag == b.wTag;
}

// Copies the levels of found at or above the deepest counted item into the
// result's data; the result's position becomes the highest copied one and
// the value 0 when found's first level (the deepest of its path) stays out.
StatusCode SlgNumTakeFound(const LLD &found, const MatchItem *items, uint32_t count, SingleLineResult &result,
                           uint32_t *value) {
    // Stays 0 when no item counts, and then only levels at position 0 pass the test below. With
    // counted items at 120 and 150, levels at 100 and 150 are copied and one at 180 is left out.
    uint64_t deepest = 0;
    for (uint32_t i = 0; i < count && items[i].dwPos != KT_MATCH_END_POS; ++i) {
        if (SlgNumberItemCounts(items[i])) deepest = std::max(deepest, items[i].dwPos);
    }
    bool copied = false;
    bool firstCopied = false;
    uint64_t highest = 0;
    for (uint32_t o = 0; o < found.wObjCount; ++o) {
        const LLDObject *object = found.pptObj[o];
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->dwPos > deepest) continue;
            const StatusCode status = SlgNumberAppendLevelCopy(result.data, object->wObjectCode, level);
            if (status != KT_OK) return status;
            highest = copied ? std::max(highest, level->dwPos) : level->dwPos;
            copied = true;
            if (o == 0 && l == 0) firstCopied = true;
        }
    }
    // When nothing was copied, the position taken from the current result stays.
    if (copied) result.dataPosition = highest;
    // value is the caller's variable, which SlgNumberMakeResult stores afterwards as both
    // rangeFlag and leaf.
    if (!firstCopied) *value = 0;
    // Has to follow the position update above, as it compares items with the result's final
    // position.
    for (uint32_t i = 0; i < count && items[i].dwPos != KT_MATCH_END_POS; ++i) {
        if (items[i].dwPos == result.dataPosition && (items[i].dwFlags & KT_MATCH_LEVEL_PERSON) != 0) {
            result.personsBelow = 1;
        }
    }
    return KTLL2_MergeFromPTData(result.data, 0);
}

}  // namespace

// The counts and mask are added to, not reset, so result must be fresh; scoring it twice would
// double its counts.
uint32_t SlgNumberPieceScore(const SlgMatchContext &context, const MatchItem *items, uint32_t count, bool direct,
                             SingleLineResult &result) {
    const MorvaneGlueInstance &instance = *context.instance;
    uint32_t score = 0;
    const size_t pieces = std::min(context.pieceStart.size(), context.pieceTerm.size());
    for (size_t k = 0; k < pieces; ++k) {
        size_t start = 0;
        size_t end = 0;
        SlgNumPieceBounds(context, k, &start, &end);
        const MatchItem *taken = nullptr;
        for (uint32_t i = 0; i < count && items[i].dwPos != KT_MATCH_END_POS && taken == nullptr; ++i) {
            // The item must begin inside the piece. One that begins at 0 and covers all five
            // characters of "12 14" gives piece 0 an inexact 80 and leaves piece 1 unmatched.
            if (SlgNumberItemCounts(items[i]) && items[i].dwInputPos >= start && items[i].dwInputPos < end) {
                taken = &items[i];
            }
        }
        if (taken == nullptr) {
            ++result.unmatchedPieces;
            // Terms numbered 32 or higher count as unmatched but set no mask bit.
            if (context.pieceTerm[k] < kSlgNumMaskBits) result.unmatchedMask |= uint64_t{1} << context.pieceTerm[k];
            continue;
        }
        ++result.matchedPieces;
        score += SlgNumPiecePoints(context, *taken, start, end, direct);
    }
    // Taken off once, however many items are misplaced: two exact pieces give 200 - 40 = 160. The
    // comparison prevents unsigned wrap-around; since a matched piece gives at least 60, it only
    // excludes a score of 0.
    if (instance.outOfOrder != 0 && score >= kSlgNumOutOfOrder &&
        KTLL2_ObeysItemOrder(items, count, instance.itemOrder.data(),
                             static_cast<uint32_t>(instance.itemOrder.size())) == 0) {
        score -= kSlgNumOutOfOrder;
    }
    return score;
}

StatusCode SlgNumberGiveRangeText(LLD *data, const MatchItem *items, uint32_t count, const char *text) {
    const MatchItem *ranged = SlgNumFirstRangeItem(items, count);
    // Having no range item, text or record is no error; the data stays as it is.
    if (ranged == nullptr || text == nullptr || data == nullptr) return KT_OK;
    for (uint32_t o = 0; o < data->wObjCount; ++o) {
        const LLDObject *object = data->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            RangeObject *range = object->pptLevel[l] != nullptr ? object->pptLevel[l]->ptRange : nullptr;
            for (RangeItem *item = range != nullptr ? &range->tFirst : nullptr; item != nullptr; item = item->ptNext) {
                if (!SlgNumSameElement(store::RangeItemElement(item), ranged->tElement)) continue;
                // Every matching item gets its own allocation, because each one frees its psMatch
                // separately.
                char *copy = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
                if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG : allocating range match", 1);
                // The old text goes only after the new copy exists, so a failed allocation leaves
                // this item unchanged, though earlier items may already carry the new text.
                KTFreeFixed(item->psMatch);
                item->psMatch = copy;
            }
        }
    }
    return KT_OK;
}

StatusCode SlgNumberMakeResult(SlgMatchContext &context, const LLD *base, const LLD *found, const MatchItem *items,
                               uint32_t count, uint32_t value, bool direct, SingleLineResult **out) {
    *out = nullptr;
    // Results build on the current one when there is one, so a scan after a direct match carries
    // that match's score and alternative form too.
    const SingleLineResult &current = context.current != nullptr ? *context.current : context.first;
    SingleLineResult *result = NewResult();
    if (result == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to create result", 1);
    // Set before any data is attached, so the result is already marked as owner when FreeResult
    // runs on the error path.
    result->ownsData = true;
    result->dataPosition = current.dataPosition;
    StatusCode status = CombineLLData(context.instance->store, base, nullptr, &result->data);
    // A successful combine may still give no record. SlgNumTakeFound and SlgNumDirectMatch use the
    // data without a null check, so an empty record takes its place.
    if (status == KT_OK && result->data == nullptr) status = SlgNumberNewRecord(base, &result->data);
    if (status == KT_OK && found != nullptr) status = SlgNumTakeFound(*found, items, count, *result, &value);
    if (status != KT_OK) {
        FreeResult(result);
        return status;
    }
    result->alternativeForm = current.alternativeForm;
    result->rangeFlag = value;
    result->leaf = value;
    result->valid = 1;
    // With a current sum of 250 and two exact pieces in order, the new sum is 450.
    result->scoreSum = SlgNumberPieceScore(context, items, count, direct, *result) + current.scoreSum;
    *out = result;
    return KT_OK;
}

}  // namespace kt::slg
