// Flattening of the best match and the equivalent matches into single
// addresses: partial matches are expanded over the leaves below them
// (a leaf scan of the store), unresolved ranges over their values.
#include "verify/engine/reply/engine_flatten.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_store.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/reply/engine_partialise.h"
#include "verify/engine/engine_store.h"

namespace kt::engine {
namespace {

constexpr uint64_t kFlattenDroppedGenericBits = 0x2 | 0x4 | 0x8;
constexpr uint64_t kFlattenPartialFlag = 0x1;
constexpr uint32_t kFlattenLeafFlag = 0x4000;
constexpr uint32_t kFlattenTraceFlow = 0x1;
constexpr uint32_t kFlattenScanVersion = 5;
constexpr uint64_t kFlattenScanMode = 1;
constexpr uint64_t kFlattenPositionMask = 0x7fffffffu;
constexpr size_t kFlattenRangeTextMax = 255;
constexpr uint32_t kFlattenMatchLimit = 0xffff;

// The state of one FlattenMatches call; the store's scan hands it back to
// the leaf callback.
struct FlattenContext {
    EngineInstance *instance;
    MatchRecord *source;   // the record being flattened
    MatchRecord *flat;     // owned array, capacity records, the first count in use
    uint32_t capacity;
    uint32_t count;
};

bool FlattenMaximumReached(const FlattenContext &context) { return context.instance->search.maxMatchesReached != 0; }

bool FlattenHoldsObject(const LLD *lld, uint32_t objectCode) {
    if (lld == nullptr || lld->pptObj == nullptr) return false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        if (lld->pptObj[o] != nullptr && lld->pptObj[o]->wObjectCode == objectCode) return true;
    }
    return false;
}

// The range of the first level of a range object, or none.
RangeObject *FlattenFirstLevelRange(const LLDObject *object) {
    if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE || object->wLevelCount == 0 ||
        object->pptLevel == nullptr || object->pptLevel[0] == nullptr)
        return nullptr;
    return object->pptLevel[0]->ptRange;
}

// The range of the first range object whose first level has one.
RangeObject *FlattenFirstRangeWithData(const LLD *lld) {
    if (lld == nullptr || lld->pptObj == nullptr) return nullptr;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        RangeObject *range = FlattenFirstLevelRange(lld->pptObj[o]);
        if (range != nullptr) return range;
    }
    return nullptr;
}

// Appends to a bounded text; what does not fit is dropped.
void FlattenAppend(char *text, size_t size, const char *format, auto... values) {
    const size_t used = std::strlen(text);
    if (used + 1 < size) std::snprintf(text + used, size - used, format, values...);
}

StatusCode FlattenGrowFlat(FlattenContext &context) {
    const uint64_t capacity = uint64_t{context.capacity} + kFlatMatchGrowth;
    auto *grown = static_cast<MatchRecord *>(_AllocFixed(KT_ALLOC_ZERO, capacity * sizeof(MatchRecord)));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate more flat matches", 1);
    if (context.count != 0) std::memcpy(static_cast<void *>(grown), context.flat, context.count * sizeof(MatchRecord));
    KTFreeFixed(context.flat);
    context.flat = grown;
    context.capacity = static_cast<uint32_t>(capacity);
    return KT_OK;
}

// Appends a flat match of the source record whose LLD is lld (taken over,
// freed on every path that does not keep it) or, without one, a copy of the
// source's LLD. Past the maximum number of matches the maximum-reached flag
// is set and nothing is appended.
StatusCode AppendFlatMatch(FlattenContext &context, LLD *lld) {
    EngineInstance *instance = context.instance;
    const uint64_t maximum = instance->search.maxMatches;
    if (maximum != 0 && context.count == maximum && !FlattenMaximumReached(context)) {
        if ((gdwTracing & kFlattenTraceFlow) != 0 && instance->log != nullptr)
            (void)WriteLogging(instance->log, "\nMaximum number of matches reached\n");
        instance->search.maxMatchesReached = 1;
    }
    if (FlattenMaximumReached(context)) {
        KTLL2_DestroyData(&lld);
        return KT_OK;
    }
    StatusCode status = KT_OK;
    if (context.count == context.capacity) status = FlattenGrowFlat(context);
    if (status != KT_OK) {
        KTLL2_DestroyData(&lld);
        return status;
    }
    const MatchRecord *source = context.source;
    MatchRecord &flat = context.flat[context.count];
    CopyVOVMatch(&flat, source, 0, 0);
    flat.genericInfo &= ~kFlattenDroppedGenericBits;
    flat.matchFlags &= ~kFlattenPartialFlag;
    flat.suffixCount = 0;
    std::memset(static_cast<void *>(flat.suffixes), 0, sizeof flat.suffixes);
    if (lld == nullptr) status = MergeLLData(source->lld, nullptr, &lld);
    flat.lld = lld;  // also a partial copy after a failure, freed below
    // Each flat match keeps its own copy of the source's second map, so that
    // every record releases exactly what it owns.
    if (status == KT_OK && source->secondMap != nullptr && source->secondMapCount != 0)
        status = StoreMap(instance, &flat, source->secondMapCount, source->secondMap, 1);
    if (status != KT_OK) {
        ResetMatch(&flat);
        return status;
    }
    ++context.count;
    return KT_OK;
}

// Appends the flat matches of the source combined with the leaf (none: the
// source alone): one, or one per range value with ExpandableRanges.
StatusCode ExpandLeaf(FlattenContext &context, LLD *leaf) {
    if (FlattenMaximumReached(context)) return KT_OK;
    EngineInstance *instance = context.instance;
    LLD *source = context.source->lld;
    if (KTStrNICmpAnsi(instance->dataId, "AUS", sizeof instance->dataId) == 0 &&
        IsNullLeafWithoutPremise(source, leaf) != 0)
        return KT_OK;
    // A failed combination may still hand back what it built: freed here.
    LLD *combined = nullptr;
    StatusCode status = MergeLLData(source, leaf, &combined);
    if (status != KT_OK) {
        KTLL2_DestroyData(&combined);
        return status;
    }
    const uint64_t values =
        (instance->settings.flagWord & kFlagExpandableRanges) != 0 ? RangeValueCount(combined) : 0;
    for (uint64_t i = 0;;) {
        if (values > 0) status = SetRangeValue(combined, i);
        if (status == KT_OK) {
            status = AppendFlatMatch(context, combined);  // takes the LLD over
        } else {
            KTLL2_DestroyData(&combined);
        }
        combined = nullptr;
        if (++i >= values || status != KT_OK || FlattenMaximumReached(context)) break;
        status = MergeLLData(source, leaf, &combined);
        if (status != KT_OK) {
            KTLL2_DestroyData(&combined);
            break;
        }
    }
    return status;
}

StatusCode FlattenOnLeaf(void *user, MatchItem * /*items*/, uint32_t /*count*/, const char * /*rangeText*/,
                         int /*leaf*/, LLD *lld) {
    return ExpandLeaf(*static_cast<FlattenContext *>(user), lld);
}

// Calls ExpandLeaf for every leaf below the position.
StatusCode FlattenScanLeaves(FlattenContext &context, uint64_t position) {
    EngineInstance *instance = context.instance;
    LL2Request scan{};
    scan.qwSize = sizeof scan;
    scan.dwVersion = kFlattenScanVersion;
    scan.dwFunction = KT_LL2_MATCH_SCAN;
    scan.pvInstance = instance->sources.store;
    KT_LL2_SLOT(&scan, 5) = kFlattenScanMode;
    KT_LL2_SLOT(&scan, 6) = position & kFlattenPositionMask;
    KT_LL2_SLOT(&scan, 11) = reinterpret_cast<uint64_t>("");
    KT_LL2_SLOT(&scan, 12) = reinterpret_cast<uint64_t>(&context);
    KT_LL2_SLOT(&scan, 13) = reinterpret_cast<uint64_t>(&FlattenOnLeaf);
    KT_LL2_SLOT(&scan, 15) = (instance->settings.flagWord & kFlagExpandableRanges) != 0 ? 1 : 0;
    KTLL2Access(&scan);
    return static_cast<StatusCode>(scan.iStatus);
}

// Appends the flat matches of one source record; a source that was
// expanded is released.
StatusCode FlattenOne(FlattenContext &context, MatchRecord *source) {
    context.source = source;
    const LLD *lld = source->lld;
    StatusCode status = KT_OK;
    if (lld != nullptr && lld->wObjCount != 0 && (source->matchFlags & kFlattenPartialFlag) != 0) {
        const LLDLevel *highest = HighestDataLevel(lld);
        if (highest == nullptr || (highest->wAdsFlags & kFlattenLeafFlag) != 0) {
            status = ExpandLeaf(context, nullptr);
        } else {
            status = FlattenScanLeaves(context, highest->dwPos);
        }
        if (status == KT_OK) {
            context.instance->search.partialBestExpanded = 1;
            ResetMatch(source);
        }
    } else if (HasUnresolvedRange(lld) != 0) {
        status = ExpandLeaf(context, nullptr);
        if (status == KT_OK) ResetMatch(source);
    } else {
        status = AppendFlatMatch(context, nullptr);
    }
    context.source = nullptr;
    return status;
}

// Appends the record to the match list (taking over what it owns); -1001
// "VOV: Unable to allocate flat matches" with the list unchanged.
StatusCode FlattenAppendToList(EngineMatches &matches, const MatchRecord &record) {
    if (matches.count == matches.capacity) {
        const uint64_t capacity = uint64_t{matches.capacity} + kMatchListGrowth;
        auto *grown = static_cast<MatchRecord *>(_AllocFixed(KT_ALLOC_ZERO, capacity * sizeof(MatchRecord)));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate flat matches", 1);
        if (matches.count != 0)
            std::memcpy(static_cast<void *>(grown), matches.list, matches.count * sizeof(MatchRecord));
        KTFreeFixed(matches.list);
        matches.list = grown;
        matches.capacity = static_cast<uint32_t>(capacity);
    }
    matches.list[matches.count++] = record;
    return KT_OK;
}

}  // namespace

uint64_t RangeValueCount(const LLD *lld) {
    const RangeObject *range = FlattenFirstRangeWithData(lld);
    return range != nullptr ? range->dwCount : 0;
}

uint32_t HasUnresolvedRange(const LLD *lld) {
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        const RangeObject *range = FlattenFirstLevelRange(object);
        if (range == nullptr) return 0;
        const char *match = range->tFirst.psMatch;
        return match == nullptr || match[0] == '\0' ? 1 : 0;
    }
    return 0;
}

StatusCode SetRangeValue(LLD *lld, uint64_t i) {
    RangeObject *range = FlattenFirstRangeWithData(lld);
    if (range == nullptr) return KT_OK;
    RangeItem &item = range->tFirst;
    char text[kFlattenRangeTextMax + 1] = {};
    const uint64_t value = item.dwNum + i * item.dwStep;
    if (item.bIsNumeric != 0) {
        FlattenAppend(text, sizeof text, "%0*" PRIu64, static_cast<int>(item.bySize), value);
    } else {
        text[0] = static_cast<char>(static_cast<uint8_t>(value));
        text[1] = '\0';
    }
    if (range->dwType == 1) {
        if (i == 0) {
            FlattenAppend(text, sizeof text, " %d/%d", static_cast<int>(item.wStartNumerator),
                          static_cast<int>(item.wStartDenominator));
        } else if (i + 1 == range->dwCount) {
            FlattenAppend(text, sizeof text, " %d/%d", static_cast<int>(item.wEndNumerator),
                          static_cast<int>(item.wEndDenominator));
        }
    } else if (range->dwType == 2 && i == 0 && item.psStartSuffix != nullptr) {
        FlattenAppend(text, sizeof text, "%s", item.psStartSuffix);
    }
    const size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate range match in flattening", 1);
    std::memcpy(copy, text, length + 1);
    KTFreeFixed(item.psMatch);
    item.psMatch = copy;
    item.wPsMatchMax = kFlattenMatchLimit;
    return KT_OK;
}

uint32_t IsNullLeafWithoutPremise(const LLD *source, const LLD *leaf) {
    const bool null = FlattenHoldsObject(source, KT_OBJ_NULL) || FlattenHoldsObject(leaf, KT_OBJ_NULL);
    const bool premise = FlattenHoldsObject(source, KT_OBJ_PREMISE) || FlattenHoldsObject(leaf, KT_OBJ_PREMISE);
    return null && !premise ? 1 : 0;
}

StatusCode FlattenMatches(EngineInstance *instance) {
    if (instance == nullptr) return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Invalid instance", 1);
    EngineMatches &matches = instance->matches;
    if (matches.best.lld == nullptr) return KT_OK;

    FlattenContext context{instance, nullptr, nullptr, 0, 0};
    StatusCode status = FlattenOne(context, &matches.best);
    for (uint32_t i = 0; status == KT_OK && i < matches.count; ++i) status = FlattenOne(context, &matches.list[i]);

    // The sources give way to their flat matches, which own copies of all
    // they carry over; after a failure the flat matches made so far stay.
    ResetMatch(&matches.best);
    for (uint32_t i = 0; i < matches.count; ++i) ResetMatch(&matches.list[i]);
    matches.count = 0;

    const bool dropAll = instance->search.maxMatchesReached != 0;
    bool listFull = false;
    for (uint32_t i = 0; i < context.count; ++i) {
        MatchRecord &flat = context.flat[i];
        if (dropAll || listFull) {
            ResetMatch(&flat);
        } else if (i == 0) {
            matches.best = flat;
            BlankMatch(&flat);
        } else {
            const StatusCode placed = FlattenAppendToList(matches, flat);
            if (placed == KT_OK) {
                BlankMatch(&flat);
            } else {
                ResetMatch(&flat);
                listFull = true;
                if (status == KT_OK) status = placed;
            }
        }
    }
    KTFreeFixed(context.flat);
    return status;
}

}  // namespace kt::engine
