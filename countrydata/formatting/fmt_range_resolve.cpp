// Resolving the house-number ranges of an address before it is formatted:
// a private copy of the address in which every range item's text (one
// member or the whole range) stands as the tag of the element the range
// stands for.
#include <cstring>

#include "countrydata/push/cdf_push.h"
#include "countrydata/cdf_record.h"
#include "countrydata/formatting/fmt_range.h"
#include "datastore/lld/lld_build.h"
#include "datastore/store_lld_copy.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Builds a deep copy of an address in which the ranges are written out as ordinary tags.
// ResolveRanges first settles which range member is wanted, then CopyAddress copies the address
// without its ranges, and PlaceRangeTexts walks the ranges of the original and writes their texts
// into the copy. ResolveState carries the settled offset, the copy and the last text from one
// range to the next. The copy must be complete before the first text is placed, and it is
// destroyed if a later step fails.
constexpr uint32_t kMergeFlag = KT_LLD_FLAG_TO_MERGE;
constexpr char kPlaceholderOnly[] = {kRangePlaceholder, '\0'};

StatusCode NoMemory(const char *detail) { return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1); }

// The member the address matched, for the offsets that ask for it: the
// last value found among the range objects' match texts and the merged
// range offsets of merged levels; kRangeMatchedOrWhole when none.
int64_t MatchedOffset(const LLD *address) {
    int64_t found = kRangeMatchedOrWhole;
    for (uint32_t o = 0; o < address->wObjCount; ++o) {
        const LLDObject *obj = address->pptObj[o];
        if (obj->wObjectCode == KT_OBJ_RANGE) {
            if (obj->wLevelCount == 0 || obj->pptLevel[0]->ptRange == nullptr) continue;
            const RangeObject *range = obj->pptLevel[0]->ptRange;
            const int32_t offset = GetOffsetFromItem(&range->tFirst, range->bIsChildI != 0);
            // A result of kRangeMatchedOrWhole leaves an earlier find in place, so a later range
            // without a match does not erase it.
            if (offset != kRangeMatchedOrWhole) found = offset;
            continue;
        }
        for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
            const LLDLevel *lvl = obj->pptLevel[l];
            // Unlike the range branch, this one takes the offset without comparing it to
            // kRangeMatchedOrWhole. The low 32 bits are read as signed, so 0xFFFFFFFE there gives
            // -2.
            if ((lvl->wAdsFlags & kMergeFlag) == 0 || lvl->dwMergedRangeOffset == KT_LLD_NONE) continue;
            // A 32-bit offset carried in the wider field.
            found = static_cast<int32_t>(static_cast<uint32_t>(lvl->dwMergedRangeOffset));
        }
    }
    return found;
}

// Copies one level: number, data position, flags and merged values; for a
// level without a range also its ancillary bytes and its tags with their
// match numbers.
StatusCode CopyLevel(const LLDLevel &from, LLDObject *into) {
    LLDLevel *level = nullptr;
    StatusCode status =
        kt::store::AppendLevel(into, from.wLevelNum, &level, "Couldn't create level pointer", "Couldn't allocate level");
    if (status != KT_OK) return status;
    level->dwPos = from.dwPos;
    level->wAdsFlags = from.wAdsFlags;
    level->dwMergedOvlPos = from.dwMergedOvlPos;
    level->dwMergedRangeOffset = from.dwMergedRangeOffset;
    level->dwMergedOvlPos2 = from.dwMergedOvlPos2;
    // The ancillary bytes of a range cover all its members, so they are not copied whole;
    // PlaceRangeText gives the chosen member's share to the element's level.
    if (from.ptRange != nullptr) return KT_OK;

    if (from.dwAncLength != 0 && from.pbyAncillary != nullptr) {
        level->pbyAncillary = static_cast<uint8_t *>(KTStoreFixed(from.pbyAncillary, from.dwAncLength));
        if (level->pbyAncillary == nullptr) return NoMemory("Couldn't allocate ancillary");
        // Set after the allocation has succeeded, so a failed copy leaves no level claiming bytes
        // it lacks. The tag count below follows the same order.
        level->dwAncLength = from.dwAncLength;
    }
    if (from.wTagCount != 0) {
        if (kt::store::CopyTags(from.ptTag, from.wTagCount, &level->ptTag) != KT_OK) {
            return NoMemory("Couldn't allocate tags");
        }
        level->wTagCount = from.wTagCount;
        for (uint32_t t = 0; t < from.wTagCount; ++t) level->ptTag[t].wMatchNum = from.ptTag[t].wMatchNum;
    }
    return KT_OK;
}

StatusCode CopyAddress(const LLD *address, LLD **out) {
    // The zeroed block starts with no objects. It is handed out before it is filled, so that
    // ResolveRanges can still destroy a half-built copy.
    auto *copy = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    if (copy == nullptr) return NoMemory("Failed to allocate returned object");
    *out = copy;
    KTStrCpyMax(copy->sDataId, address->sDataId, sizeof copy->sDataId);
    for (uint32_t o = 0; o < address->wObjCount; ++o) {
        const LLDObject *from = address->pptObj[o];
        LLDObject *obj = nullptr;
        StatusCode status = kt::store::AppendObject(copy, from->wObjectCode, &obj, "Couldn't create object pointer",
                                                    "Couldn't allocate object");
        for (uint32_t l = 0; status == KT_OK && l < from->wLevelCount; ++l) status = CopyLevel(*from->pptLevel[l], obj);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Where the copy holds the element (object code, level number, tag number);
// an index equal to its array's count is where PopulateItem appends.
void LocateElement(const LLD *copy, uint32_t object, uint32_t level, uint32_t item, uint32_t *objectIndex,
                   uint32_t *levelIndex, uint32_t *tagIndex) {
    *objectIndex = copy->wObjCount;
    *levelIndex = 0;
    *tagIndex = 0;
    // The first object with the code wins if there are several, and the same holds for levels and
    // tags below.
    for (uint32_t o = 0; o < copy->wObjCount; ++o) {
        if (copy->pptObj[o]->wObjectCode == object) {
            *objectIndex = o;
            break;
        }
    }
    // A missing object has no levels or tags yet, so both inner indexes stay 0: with two objects
    // and no match the result is 2, 0, 0.
    if (*objectIndex == copy->wObjCount) return;
    const LLDObject *obj = copy->pptObj[*objectIndex];
    *levelIndex = obj->wLevelCount;
    for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
        if (obj->pptLevel[l]->wLevelNum == level) {
            *levelIndex = l;
            break;
        }
    }
    if (*levelIndex == obj->wLevelCount) return;
    const LLDLevel *lvl = obj->pptLevel[*levelIndex];
    *tagIndex = lvl->wTagCount;
    for (uint32_t t = 0; t < lvl->wTagCount; ++t) {
        if (lvl->ptTag[t].wTagNum == item) {
            *tagIndex = t;
            break;
        }
    }
}

struct ResolveState {
    CountryData *cd;
    int64_t offset;
    bool noNumbers;
    LLD *copy;
    // Borrowed from a tag of the copy, so it is valid no longer than the copy is.
    const char *lastText;
};

// Builds one range text and writes it into the copy as the tag of the
// element the item stands for; a member's ancillary bytes go with it.
StatusCode PlaceRangeText(ResolveState &state, const LLDLevel &source, const RangeItem &item, const char *templateText,
                          uint32_t tagNumber) {
    char text[kRangeTextSize];
    RangeMemberBytes bytes{};
    // The one failure BuildRangeString can return is a failed allocation of the member's bytes,
    // and bytes is then still empty, so nothing needs freeing here.
    if (BuildRangeString(state.cd, &source, source.ptRange, &item, templateText, state.offset, state.noNumbers, text,
                         sizeof text, &bytes) != KT_OK) {
        return NoMemory("Couldn't allocate ancillary");
    }
    uint32_t objectIndex = 0;
    uint32_t levelIndex = 0;
    uint32_t tagIndex = 0;
    // Searched anew for each text, because an earlier text may have added the object, level or tag
    // that this one must reuse.
    LocateElement(state.copy, item.wObjType, item.wLevelNum, tagNumber, &objectIndex, &levelIndex, &tagIndex);
    char *previous = nullptr;
    int pushed = 0;
    const StatusCode status = PopulateItem(state.copy, text, objectIndex, &levelIndex, &tagIndex, &previous, &pushed,
                                           item.wObjType, item.wLevelNum, tagNumber, KT_CDF_NONE);
    if (status != KT_OK) {
        // The member's bytes belong to this function until a level takes them over below.
        KTFreeFixed(bytes.pbyBytes);
        return status;
    }
    KTFreeFixed(previous);
    LLDLevel *target = state.copy->pptObj[objectIndex]->pptLevel[levelIndex];
    // Keeps the address of the string, not of the tag, so it does not depend on where the tag
    // array lies.
    state.lastText = target->ptTag[tagIndex].sTagData;
    // A whole range has no bytes, and the target then keeps its own. For one member, 40 bytes over
    // 10 members at offset 3 give the 4 bytes starting at byte 12. The level owns them from here
    // on.
    if (bytes.pbyBytes != nullptr) {
        KTFreeFixed(target->pbyAncillary);
        target->pbyAncillary = bytes.pbyBytes;
        target->dwAncLength = bytes.qwLength;
        target->dwPos = source.dwPos;
    }
    return KT_OK;
}

StatusCode PlaceRangeTexts(ResolveState &state, const LLDLevel &source) {
    for (const RangeItem *item = &source.ptRange->tFirst; item != nullptr; item = item->ptNext) {
        if (item->wTagCount == 0) {
            const StatusCode status = PlaceRangeText(state, source, *item, kPlaceholderOnly, item->wTagNumber);
            if (status != KT_OK) return status;
            continue;
        }
        for (uint32_t t = 0; t < item->wTagCount; ++t) {
            const LLDTag &tag = item->ptTag[t];
            // Item number 20 with tag number 3 gives element tag 23, the sum FindItem also
            // compares. A numeric item starting at 100 with step 2 prints 106 at offset 3, unless
            // its match text is used instead.
            const StatusCode status = PlaceRangeText(state, source, *item, tag.sTagData != nullptr ? tag.sTagData : "",
                                                     item->wTagNumber + tag.wTagNum);
            if (status != KT_OK) return status;
        }
    }
    return KT_OK;
}

void DestroyCopy(LLD *copy) {
    if (copy == nullptr) return;
    // A failure here is signalled but not returned, so the caller still reports the error that led
    // to the cleanup.
    const StatusCode status = KTLL2_DestroyLLData(&copy);
    if (status != KT_OK) _ErrorSignal(status, "CDF: Error cleaning up data object", 1);
}

}  // namespace

StatusCode ResolveRanges(CountryData *cd, const LLD *address, int64_t offset, RangeResolution *out) {
    *out = RangeResolution{nullptr, nullptr};
    ResolveState state{cd, offset, false, nullptr, nullptr};
    // Becomes a matched-or-whole request with noNumbers set: if no member is found,
    // BuildRangeString stops after the template text before the placeholder.
    if (offset == kRangeMatchedOrTemplate) {
        state.offset = kRangeMatchedOrWhole;
        state.noNumbers = true;
    }
    // Offsets outside these bounds are used as given. Inside them, a request for which no match is
    // found keeps its constant, which tells BuildRangeString what to print instead.
    if (state.offset <= kRangeMatchedOrWhole && state.offset >= kRangeMatchedOrTemplate) {
        const int64_t matched = MatchedOffset(address);
        if (matched != kRangeMatchedOrWhole) state.offset = matched;
    }

    StatusCode status = CopyAddress(address, &state.copy);
    // The loops read the original while the texts go into the copy, so objects and levels added
    // there do not disturb the walk.
    for (uint32_t o = 0; status == KT_OK && o < address->wObjCount; ++o) {
        const LLDObject *obj = address->pptObj[o];
        for (uint32_t l = 0; status == KT_OK && l < obj->wLevelCount; ++l) {
            if (obj->pptLevel[l]->ptRange != nullptr) status = PlaceRangeTexts(state, *obj->pptLevel[l]);
        }
    }
    if (status != KT_OK) {
        DestroyCopy(state.copy);
        return status;
    }
    // Ownership of the copy passes to the caller here; on failure both members of out stay null.
    // The text is also null when the address has no range.
    out->ptCopy = state.copy;
    out->psRangeText = state.lastText;
    return KT_OK;
}

}  // namespace kt::cdf
