// Expansion of a delivered result into what lies below it: a street is
// replaced by the premises a match scan finds below it, and (with range
// expansion) a house-number range by one result per member, each naming its
// member in the range's match text.
#include <cstring>

#include "dictionary/glue/slg_score.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_store.h"
#include "kt_string.h"

namespace kt::slg {
namespace {

// Version and mode of the match scan that lists the data below a result.
constexpr uint32_t kSlgMatchScanVersion = 5;
constexpr uint64_t kSlgMatchScanMode = 1;

// Expanding a place can deliver hundreds of thousands of results from one
// match scan without the dictionary engine polling in between: the clock is
// looked at once every this many results delivered.
constexpr uint64_t kSlgExpandPollEvery = 128;

struct SlgExpansion {
    SlgMatchContext *context = nullptr;
    SingleLineResult *result = nullptr;
    uint32_t rankCount = 0;
    StatusCode failure = KT_OK;
};

// Whether the objects of the record, range items counted by the element
// they stand for, include the code.
bool SlgHolds(const LLD *lld, uint32_t code) {
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        if (object->wObjectCode == code) return true;
        if (object->wObjectCode != KT_OBJ_RANGE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const RangeObject *range = object->pptLevel[l] != nullptr ? object->pptLevel[l]->ptRange : nullptr;
            for (const RangeItem *item = range != nullptr ? &range->tFirst : nullptr; item != nullptr;
                 item = item->ptNext) {
                if (item->wObjType == code) return true;
            }
        }
    }
    return false;
}

uint64_t SlgMemberCount(const LLD *lld) {
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr && object->pptLevel[l]->ptRange != nullptr) {
                return object->pptLevel[l]->ptRange->dwCount;
            }
        }
    }
    return 0;
}

// Delivers the result once per range member (once without members) with the
// found data combined into its own for the time of the step.
StatusCode SlgExpandFound(SlgExpansion &expansion, const LLD *found) {
    SlgMatchContext &context = *expansion.context;
    MorvaneGlueInstance &instance = *context.instance;
    SingleLineResult &result = *expansion.result;
    if (_StrICmp(instance.dataId, "AUS") == 0 && found != nullptr) {
        const bool nullObject = SlgHolds(result.data, KT_OBJ_NULL) || SlgHolds(found, KT_OBJ_NULL);
        const bool premise = SlgHolds(result.data, KT_OBJ_PREMISE) || SlgHolds(found, KT_OBJ_PREMISE);
        if (nullObject && !premise) return KT_OK;
    }
    LLD *combined = nullptr;
    StatusCode status = CombineLLData(instance.store, result.data, found, &combined);
    if (status != KT_OK) return status;

    LLD *own = result.data;
    const bool ownedBefore = result.ownsData;
    result.data = combined;
    result.ownsData = true;
    result.rangeFlag = 1;
    const uint64_t members = instance.expandRanges != 0 ? SlgMemberCount(combined) : 0;
    const bool bestOnly = instance.bestOnly != 0;
    if (bestOnly && members > 0) status = CacheMakeRoom(instance, members);
    const uint64_t rounds = members > 0 ? members : 1;
    for (uint64_t r = 0; status == KT_OK && r < rounds; ++r) {
        if (++instance.expandedResults % kSlgExpandPollEvery == 0) status = PollIfDue(instance);
        if (status != KT_OK) break;
        if (members > 0) status = SetRangeMemberText(result.data, r, nullptr);
        if (status != KT_OK) break;
        if (bestOnly) {
            const bool lastRound = r + 1 == rounds;
            status = CacheAdd(instance, result, !lastRound);
            if (status == KT_OK && lastRound) combined = nullptr;  // the cache holds it now
        } else {
            const SingleLineResult *one = &result;
            status = SendResults(instance, &one, 1, expansion.rankCount, expansion.rankCount);
        }
        if (status == KT_OK) ++const_cast<MVSMatchReport *>(context.report)->qwResults;
    }
    DeleteLLData(&combined, 1);
    result.data = own;
    result.ownsData = ownedBefore;
    result.rangeFlag = 0;
    // A full cache ends this step only.
    return status == kSlgSkip ? KT_OK : status;
}

StatusCode SlgOnExpandMatch(void *user, MatchItem * /*items*/, uint32_t /*count*/, const char * /*rangeText*/,
                            int /*leaf*/, LLD *lld) {
    auto &expansion = *static_cast<SlgExpansion *>(user);
    const StatusCode status = SlgExpandFound(expansion, lld);
    if (status != KT_OK) expansion.failure = status;
    return status;
}

bool SlgHasMergeLeafLevel(const LLD *lld) {
    constexpr uint32_t both = KT_LLD_FLAG_TO_MERGE | KT_LLD_FLAG_PERSON;
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr && (object->pptLevel[l]->wAdsFlags & both) == both) return true;
        }
    }
    return false;
}

}  // namespace

StatusCode SlgExpandResult(SlgMatchContext &context, SingleLineResult &result, uint32_t rankCount) {
    SlgExpansion expansion{&context, &result, rankCount, KT_OK};
    if (result.rangeFlag != 0 || result.leaf != 0) {
        result.leaf = 0;
        return SlgExpandFound(expansion, nullptr);
    }
    if (SlgHasMergeLeafLevel(result.data)) {
        const StatusCode status = SlgExpandFound(expansion, nullptr);
        if (status != KT_OK) return status;
    }
    LL2Request scan{};
    scan.qwSize = sizeof scan;
    scan.dwVersion = kSlgMatchScanVersion;
    scan.dwFunction = KT_LL2_MATCH_SCAN;
    scan.pvInstance = context.instance->store;
    KT_LL2_SLOT(&scan, 5) = kSlgMatchScanMode;
    KT_LL2_SLOT(&scan, 6) = result.dataPosition;
    KT_LL2_SLOT(&scan, 11) = reinterpret_cast<uint64_t>("");
    KT_LL2_SLOT(&scan, 12) = reinterpret_cast<uint64_t>(&expansion);
    KT_LL2_SLOT(&scan, 13) = reinterpret_cast<uint64_t>(&SlgOnExpandMatch);
    KTLL2Access(&scan);
    return expansion.failure != KT_OK ? expansion.failure : static_cast<StatusCode>(scan.iStatus);
}

}  // namespace kt::slg
