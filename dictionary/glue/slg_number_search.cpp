// The premise-number search of the single-line search: places the number
// pieces of the input (house numbers, flats, PO boxes) first inside the
// matched record's own data, then by a match scan of the address data below
// it; every place found becomes a further scored result of the match.
#include <algorithm>
#include <cstring>
#include <new>

#include "datastore/match/match_context.h"
#include "datastore/match/match_level.h"
#include "dictionary/glue/slg_number.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_mvs.h"
#include "kt_store.h"
#include "kt_string.h"

namespace kt::slg {
namespace {

// The scan calls the stop poll on every this many progress calls.
constexpr uint64_t kSlgNumPollEvery = 1000;
// Levels whose premise words do not decide the scan position.
constexpr uint32_t kSlgNumPostcodeLevel = 1;

bool SlgNumFits(const OLT &element, const OLT *elements, uint32_t count) {
    return count == 0 || store::IsMatchingElement(&element, elements, count) != 0;
}

// A level fits the element list by one of its tags, a range level by one
// of its items taken as the element it stands for.
bool SlgNumLevelFits(uint32_t objectCode, const LLDLevel &level, const OLT *elements, uint32_t count) {
    if (objectCode == KT_OBJ_RANGE && level.ptRange != nullptr) {
        for (const RangeItem *item = &level.ptRange->tFirst; item != nullptr; item = item->ptNext) {
            if (SlgNumFits(store::RangeItemElement(item), elements, count)) return true;
        }
        return false;
    }
    for (uint32_t t = 0; t < level.wTagCount; ++t) {
        if (SlgNumFits(OLT{objectCode, level.wLevelNum, level.ptTag[t].wTagNum}, elements, count)) return true;
    }
    return false;
}

// *subset = the levels of data that fit the elements (none when no level
// fits); rangeText receives the first fitting range's first match text.
StatusCode SlgNumSubset(const LLD &data, const OLT *elements, uint32_t count, LLD **subset, char *rangeText) {
    *subset = nullptr;
    for (uint32_t o = 0; o < data.wObjCount; ++o) {
        const LLDObject *object = data.pptObj[o];
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || !SlgNumLevelFits(object->wObjectCode, *level, elements, count)) continue;
            StatusCode status = *subset == nullptr ? SlgNumberNewRecord(&data, subset) : KT_OK;
            if (status == KT_OK) status = SlgNumberAppendLevelCopy(*subset, object->wObjectCode, level);
            if (status != KT_OK) {
                KTLL2_DestroyData(subset);
                return status;
            }
            const RangeItem *first = level->ptRange != nullptr ? &level->ptRange->tFirst : nullptr;
            if (object->wObjectCode == KT_OBJ_RANGE && first != nullptr && first->psMatch != nullptr &&
                rangeText[0] == '\0') {
                KTStrCpyMax(rangeText, first->psMatch, KT_MATCH_TEXT_SIZE);
            }
        }
    }
    return KT_OK;
}

// Removes the pieces that a counted item covers from the number text, each
// with its separating blank, and moves the later pieces' starts.
void SlgNumCutMatchedPieces(SlgMatchContext &context, const MatchItem *items, uint32_t count) {
    kt::String &text = context.numberText;
    const size_t pieces = std::min(context.pieceStart.size(), context.pieceTerm.size());
    kt::Vector<bool> covered(pieces, false);
    for (size_t k = 0; k < pieces; ++k) {
        const size_t start = std::min<size_t>(context.pieceStart[k], text.size());
        const size_t end = k + 1 < pieces ? std::clamp<size_t>(context.pieceStart[k + 1], start, text.size())
                                          : text.size();
        for (uint32_t i = 0; i < count && items[i].dwPos != KT_MATCH_END_POS; ++i) {
            if (SlgNumberItemCounts(items[i]) && items[i].dwInputPos >= start && items[i].dwInputPos < end) {
                covered[k] = true;
            }
        }
    }
    kt::String kept;
    kt::Vector<uint32_t> starts;
    kt::Vector<uint32_t> terms;
    for (size_t k = 0; k < pieces; ++k) {
        if (covered[k]) continue;
        const size_t start = std::min<size_t>(context.pieceStart[k], text.size());
        size_t end = k + 1 < pieces ? std::clamp<size_t>(context.pieceStart[k + 1], start, text.size()) : text.size();
        while (end > start && text[end - 1] == ' ') --end;
        if (!kept.empty()) kept += ' ';
        starts.push_back(static_cast<uint32_t>(kept.size()));
        terms.push_back(context.pieceTerm[k]);
        kept.append(text, start, end - start);
    }
    text = std::move(kept);
    context.pieceStart = std::move(starts);
    context.pieceTerm = std::move(terms);
}

// Step 2: the number text against the fitting levels of the first result's
// own data. A match that uses all of the text becomes the current result.
StatusCode SlgNumDirectMatch(SlgMatchContext &context, const OLT *elements, uint32_t count) {
    const SingleLineResult &first = context.first;
    if (first.data == nullptr) return KT_OK;
    char rangeText[KT_MATCH_TEXT_SIZE] = {};
    LLD *subset = nullptr;
    StatusCode status = SlgNumSubset(*first.data, elements, count, &subset, rangeText);
    if (status != KT_OK || subset == nullptr) return status;
    MatchItem items[kSlgNumberItemSlots];
    const int result =
        KTLL2_SingleLineMatchToData(subset, context.numberText.c_str(), rangeText, items, kSlgNumberItemSlots, nullptr,
                                    0, nullptr, 0, nullptr, 0, context.instance->expandRanges, 1);
    KTLL2_DestroyData(&subset);
    if (result != 0) return KT_OK;
    uint32_t itemCount = 0;
    while (itemCount < kSlgNumberItemSlots && items[itemCount].dwPos != KT_MATCH_END_POS) ++itemCount;

    SingleLineResult *made = nullptr;
    status = SlgNumberMakeResult(context, first.data, nullptr, items, itemCount, first.rangeFlag, true, &made);
    if (status != KT_OK) return status;
    if (rangeText[0] != '\0') {
        status = SlgNumberGiveRangeText(made->data, items, itemCount, rangeText);
    } else {
        // Without a range text the record names no member.
        for (uint32_t o = 0; o < made->data->wObjCount; ++o) {
            const LLDObject *object = made->data->pptObj[o];
            if (object->wObjectCode != KT_OBJ_RANGE || object->wLevelCount == 0) continue;
            RangeObject *range = object->pptLevel[0]->ptRange;
            if (range != nullptr) {
                KTFreeFixed(range->tFirst.psMatch);
                range->tFirst.psMatch = nullptr;
            }
            break;
        }
    }
    if (status != KT_OK) {
        FreeResult(made);
        return status;
    }
    made->next = context.added;
    context.added = made;
    context.current = made;
    SlgNumCutMatchedPieces(context, items, itemCount);
    return KT_OK;
}

// True when a premise word matched in the data: a tag of a premise level
// below level 0 with a match number, or a premise range item below level 0.
bool SlgNumPremiseWordMatched(const LLD &data) {
    for (uint32_t o = 0; o < data.wObjCount; ++o) {
        const LLDObject *object = data.pptObj[o];
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (object->wObjectCode == KT_OBJ_PREMISE && level->wLevelNum != 0) {
                for (uint32_t t = 0; t < level->wTagCount; ++t) {
                    if (level->ptTag[t].wMatchNum != KT_LLD_UNMATCHED) return true;
                }
            }
            for (const RangeItem *item = level->ptRange != nullptr ? &level->ptRange->tFirst : nullptr;
                 item != nullptr; item = item->ptNext) {
                if (item->wObjType == KT_OBJ_PREMISE && item->wLevelNum != 0) return true;
            }
        }
    }
    return false;
}

// Where the scan starts: the first result's deepest level, or, when a
// premise word matched in its data, its deepest level that is no premise,
// organisation or postcode level 1.
uint64_t SlgNumScanPosition(const SlgMatchContext &context) {
    const LLD *data = context.first.data;
    if (data == nullptr) return context.first.dataPosition;
    if (context.pieceStart.empty() || !SlgNumPremiseWordMatched(*data)) return SlgNumberHighestPosition(data);
    uint64_t highest = 0;
    for (uint32_t o = 0; o < data->wObjCount; ++o) {
        const LLDObject *object = data->pptObj[o];
        if (object == nullptr || object->wObjectCode == KT_OBJ_PREMISE || object->wObjectCode == KT_OBJ_ORGANISATION) {
            continue;
        }
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (object->wObjectCode == KT_OBJ_POSTCODE && level->wLevelNum == kSlgNumPostcodeLevel) continue;
            highest = std::max(highest, level->dwPos);
        }
    }
    return highest;
}

// What the scan's callbacks share.
struct SlgNumScan {
    SlgMatchContext *context = nullptr;
    const LLD *common = nullptr;
    uint64_t progressCalls = 0;
};

bool SlgNumPositionListed(const SingleLineResult *list, uint64_t position) {
    for (; list != nullptr; list = list->next) {
        if (list->dataPosition == position) return true;
    }
    return false;
}

StatusCode SlgNumOnFound(void *user, MatchItem *items, uint32_t count, const char *rangeText, int leaf, LLD *lld) {
    auto &scan = *static_cast<SlgNumScan *>(user);
    SlgMatchContext &context = *scan.context;
    const MatchItem *first = nullptr;
    for (uint32_t i = 0; i < count && items[i].dwPos != KT_MATCH_END_POS && first == nullptr; ++i) {
        if (SlgNumberItemCounts(items[i])) first = &items[i];
    }
    if (first != nullptr && SlgNumPositionListed(context.added, first->dwPos)) return KT_OK;
    if (context.addedCount >= context.instance->maxResults) return KT_ERR_MVS_OVERFLOW;
    ++context.addedCount;
    const bool ranged = first != nullptr && (first->dwFlags & KT_MATCH_RANGE) != 0 && rangeText != nullptr;
    const uint32_t value = ranged ? 1u : static_cast<uint32_t>(leaf != 0);
    SingleLineResult *made = nullptr;
    StatusCode status = SlgNumberMakeResult(context, scan.common, lld, items, count, value, false, &made);
    if (status != KT_OK) return status;
    // The member the scan matched in a range is carried as the range's
    // match text, as for a member found in the record's own data.
    if (rangeText != nullptr) status = SlgNumberGiveRangeText(made->data, items, count, rangeText);
    if (status != KT_OK) {
        FreeResult(made);
        return status;
    }
    made->next = context.added;
    context.added = made;
    return KT_OK;
}

StatusCode SlgNumOnProgress(void *user, uint64_t /*end*/, uint64_t /*current*/) {
    auto &scan = *static_cast<SlgNumScan *>(user);
    if (++scan.progressCalls % kSlgNumPollEvery != 0) return KT_OK;
    return PollIfDue(*scan.context->instance);
}

bool SlgNumAlreadyScanned(const MorvaneGlueInstance &instance, uint64_t position, const kt::String &text) {
    return std::any_of(instance.scanned.begin(), instance.scanned.end(), [&](const SlgScannedPosition &entry) {
        return entry.position == position && entry.text == text;
    });
}

// *common = the current result's levels at or above the scan position.
StatusCode SlgNumCommonData(const SingleLineResult &current, uint64_t position, LLD **common) {
    StatusCode status = SlgNumberNewRecord(current.data, common);
    const LLD *data = current.data;
    for (uint32_t o = 0; status == KT_OK && data != nullptr && o < data->wObjCount; ++o) {
        const LLDObject *object = data->pptObj[o];
        for (uint32_t l = 0; status == KT_OK && object != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level != nullptr && level->dwPos <= position) {
                status = SlgNumberAppendLevelCopy(*common, object->wObjectCode, level);
            }
        }
    }
    if (status != KT_OK) KTLL2_DestroyData(common);
    return status;
}

// Step 3: the match scan below the scan position.
StatusCode SlgNumScanBelow(SlgMatchContext &context, const OLT *elements, uint32_t count) {
    MorvaneGlueInstance &instance = *context.instance;
    const uint64_t position = SlgNumScanPosition(context);
    if (SlgNumAlreadyScanned(instance, position, context.numberText)) return KT_OK;
    const SingleLineResult &current = context.current != nullptr ? *context.current : context.first;
    LLD *common = nullptr;
    StatusCode status = SlgNumCommonData(current, position, &common);
    if (status != KT_OK) return status;

    char input[KT_MATCH_TEXT_SIZE] = {};
    KTStrCpyMax(input, context.numberText.c_str(), sizeof input);
    SlgNumScan scan{&context, common, 0};
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = 5;
    request.dwFunction = KT_LL2_MATCH_SCAN;
    request.pvInstance = instance.store;
    KT_LL2_SLOT(&request, 5) = 2;  // single-line matching
    KT_LL2_SLOT(&request, 6) = position;
    KT_LL2_SLOT(&request, 7) = reinterpret_cast<uint64_t>(elements);
    KT_LL2_SLOT(&request, 8) = count;
    KT_LL2_SLOT(&request, 11) = reinterpret_cast<uint64_t>(input);
    KT_LL2_SLOT(&request, 12) = reinterpret_cast<uint64_t>(&scan);
    KT_LL2_SLOT(&request, 13) = reinterpret_cast<uint64_t>(&SlgNumOnFound);
    KT_LL2_SLOT(&request, 14) = reinterpret_cast<uint64_t>(&SlgNumOnProgress);
    KT_LL2_SLOT(&request, 15) = instance.expandRanges;
    KTLL2Access(&request);
    status = static_cast<StatusCode>(request.iStatus);
    KTLL2_DestroyData(&common);
    if (status != KT_OK) return status;
    return kt::NoMemoryStatus([&] {
        instance.scanned.push_back(SlgScannedPosition{position, context.numberText});
    }, "MVG : reallocating scanned positions array");
}

bool SlgNumTextLeft(const kt::String &text) { return text.find_first_not_of(' ') != std::string::npos; }

}  // namespace

StatusCode SearchDatastoreForNumber(SlgMatchContext &context, bool premiseWordSetAside, const OLT *elements,
                                    uint32_t elementCount) {
    if (context.instance == nullptr) return KT_OK;
    if (elements == nullptr) elementCount = 0;
    return kt::NoMemoryStatus([&]() -> StatusCode {
        if (context.numberText.size() > kSlgNumberTextMax) context.numberText.resize(kSlgNumberTextMax);
        // The store normalises a NUL-terminated text in place (wildcards
        // kept, blanks not collapsed).
        kt::Vector<char> text(context.numberText.begin(), context.numberText.end());
        text.push_back('\0');
        KTLL2_PreprocessInputTerms(text.data(), 2);
        context.numberText.assign(text.data());
        if (!premiseWordSetAside) {
            const StatusCode status = SlgNumDirectMatch(context, elements, elementCount);
            if (status != KT_OK) return status;
        }
        if (!SlgNumTextLeft(context.numberText)) return KT_OK;
        return SlgNumScanBelow(context, elements, elementCount);
    }, "MVG couldn't allocate output data");
}

}  // namespace kt::slg
