// The filter after a refine search's scans: a match is replaced by the
// leaves found below it (tree leaves and people), or kept and marked as
// its own answer when a person level took part; ranges, own answers and
// Overlay-merged positions are handled as the list needs.
#include <new>
#include <string>
#include <vector>

#include "capture/glue/usg_refine.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::capture::glue {
namespace {

constexpr uint32_t kFilterObjRange = 1;
constexpr uint32_t kFilterObjPerson = 11;
constexpr uint32_t kFilterOverlayLevel = 0x8000;
constexpr uint32_t kFilterTreeLeaf = 0x4000;
// Deeper trees than this are refused (the store's own paths are shallower).
constexpr int kFilterMaxDepth = 64;

// What the leaves added below one match carry: the match's own values.
struct FilterSource {
    kt::String text;
    bool hasText = false;
    uint32_t score = 0;
    uint32_t rangeObject = 0;
    uint64_t flags = 0;
    kt::Vector<MatchItem> items;
};

const LLDLevel *FilterFirstLevel(const LLD *lld) {
    if (lld == nullptr || lld->wObjCount == 0 || lld->pptObj[0] == nullptr) return nullptr;
    const LLDObject *object = lld->pptObj[0];
    return object->wLevelCount != 0 ? object->pptLevel[0] : nullptr;
}

bool FilterIsOverlay(const LLDLevel *level) { return level != nullptr && (level->wAdsFlags & kFilterOverlayLevel) != 0; }
bool FilterMerged(const LLDLevel *level) { return level->dwMergedRangeOffset != KT_LLD_NONE; }

StatusCode FilterAdd(UFGlueSearch &search, const FilterSource &source, uint64_t position, uint64_t extra) {
    return UsgAddMatch(search, position, source.hasText ? source.text.c_str() : nullptr, source.score,
                       source.rangeObject, source.flags | extra, source.items.data(),
                       static_cast<uint32_t>(source.items.size()));
}

// Descends below the store's current object (position, objectCode), adding
// the leaves; *unmergedBelow is set when an unmerged Overlay level was met
// below. The store is back at the object when this returns 0.
StatusCode FilterDescend(UFGlueSearch &search, const UsgScanEnv &env, const FilterSource &source, uint64_t position,
                         uint32_t objectCode, bool *unmergedBelow, int depth) {
    if (depth > kFilterMaxDepth) return KT_ERR_LL2_TOO_MANY_POS;
    uint64_t child = 0;
    uint32_t childCode = 0;
    StatusCode status = UsgStoreMove(env.hStore, KT_LL2_CHILD, &child, &childCode);
    if (status == KT_ERR_LL2_NO_OBJECT) return FilterAdd(search, source, position, kUsgFlagNoChildren);
    if (status != KT_OK) return status;
    bool personMet = false;
    bool unmerged = false;
    for (;;) {
        LLD *lld = nullptr;
        status = UsgStoreReadLLD(env.hStore, &lld);
        if (status != KT_OK) return status;
        const LLDLevel *first = FilterFirstLevel(lld);
        if (FilterIsOverlay(first) && !FilterMerged(first)) unmerged = true;
        const bool treeLeaf = first != nullptr && (first->wAdsFlags & kFilterTreeLeaf) != 0;
        if (childCode == kFilterObjPerson) personMet = true;
        status = FilterDescend(search, env, source, child, childCode, &unmerged, depth + 1);
        if (status != KT_OK) return status;
        if (treeLeaf && !unmerged) {
            status = FilterAdd(search, source, child, kUsgFlagNoChildren | kUsgFlagPerson | kUsgFlagPersonTop);
            if (status != KT_OK) return status;
        }
        status = UsgStoreMove(env.hStore, KT_LL2_NEXT, &child, &childCode);
        if (status == KT_ERR_LL2_NO_OBJECT) break;
        if (status != KT_OK) return status;
    }
    status = UsgStoreMove(env.hStore, KT_LL2_PARENT, nullptr, nullptr);
    if (status != KT_OK) return status;
    if (unmerged) *unmergedBelow = true;
    if (!personMet || objectCode == kFilterObjPerson) return KT_OK;
    LLD *own = nullptr;
    status = UsgStoreReadLLD(env.hStore, &own);
    if (status != KT_OK) return status;
    const LLDLevel *first = FilterFirstLevel(own);
    if (FilterIsOverlay(first) && FilterMerged(first)) return KT_OK;
    return FilterAdd(search, source, position, kUsgFlagNoChildren | kUsgFlagPerson);
}

StatusCode FilterOne(UFGlueSearch &search, const UsgScanEnv &env, uint64_t position, const char *text) {
    bool found = false;
    uint64_t index = UsgFindMatch(search, position, text, &found);
    if (!found || (search.ptMatches[index].dwFlags & kUsgFlagNoChildren) != 0) return KT_OK;
    uint32_t objectCode = 0;
    StatusCode status = UsgStorePosition(env.hStore, position, &objectCode);
    if (status != KT_OK) return status;
    if (objectCode == kFilterObjRange) return KT_OK;
    LLD *lld = nullptr;
    status = UsgStoreReadLLD(env.hStore, &lld);
    if (status != KT_OK) return status;
    const LLDLevel *first = FilterFirstLevel(lld);
    const bool overlayMerged = FilterIsOverlay(first) && FilterMerged(first);

    const UFGlueMatch &match = search.ptMatches[index];
    FilterSource source;
    source.hasText = match.psMatch != nullptr;
    if (source.hasText) source.text = match.psMatch;
    source.score = match.wScore;
    source.rangeObject = match.wRangeMatchObjType;
    source.flags = match.dwFlags;
    source.items.assign(match.ptMatchItem, match.ptMatchItem + match.dwMatchItems);
    bool unmerged = false;
    status = FilterDescend(search, env, source, position, objectCode, &unmerged, 0);
    if (status != KT_OK) return status;

    index = UsgFindMatch(search, position, text, &found);
    if (!found) return KT_OK;
    UFGlueMatch &after = search.ptMatches[index];
    if ((after.dwFlags & kUsgFlagPerson) == 0 || overlayMerged) UsgRemoveMatch(search, index);
    else after.dwFlags |= kUsgFlagNoChildren;
    return KT_OK;
}

}  // namespace

StatusCode UsgFilterMatches(UFGlueSearch &search, const UsgScanEnv &env) {
    return kt::NoMemoryStatus([&]() -> StatusCode {
        // The matches of the scans, in list order; what the descent adds is
        // not filtered again.
        kt::Vector<std::pair<uint64_t, kt::String>> keys;
        kt::Vector<bool> hasText;
        keys.reserve(search.dwMatchCount);
        for (uint64_t i = 0; i < search.dwMatchCount; ++i) {
            const UFGlueMatch &match = search.ptMatches[i];
            keys.emplace_back(match.dwDataPos, match.psMatch != nullptr ? match.psMatch : "");
            hasText.push_back(match.psMatch != nullptr);
        }
        for (size_t k = 0; k < keys.size(); ++k) {
            const StatusCode status =
                FilterOne(search, env, keys[k].first, hasText[k] ? keys[k].second.c_str() : nullptr);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }, "Allocating element array");
}

}  // namespace kt::capture::glue
