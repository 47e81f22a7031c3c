// USA ZIP look-up: the ZIP (and plus-four) of a request or of the best
// match mapped to the data positions of the path from the root down to
// the ZIP's entry, or to the plus-four's entry below it.
#include <algorithm>
#include <cstring>

#include "kt_lld.h"
#include "kt_sieve.h"
#include "kt_store.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_country_stage_hooks.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/engine_store.h"

namespace kt::engine {
namespace {

// The drill-down positions one ZIP look-up keeps; positions beyond are
// dropped.
constexpr uint32_t kUsaZipCollected = 256;
// Room for the store's position stack (it lists at most 29 positions and a
// closing 0); a count beyond it is not trusted.
constexpr uint32_t kUsaZipStackRoom = 64;
constexpr uint64_t kUsaZipReferenceMark = 0x80000000u;
constexpr uint32_t kUsaZipStoreVersion = 5;
constexpr size_t kUsaZipTextSize = 256;  // 255 characters and the NUL

bool UsaZipHasText(const char *text) { return text != nullptr && text[0] != '\0'; }

// The data positions of the drill-down results of the ZIP, at most
// kUsaZipCollected, in result and reference order.
StatusCode UsaZipCollect(EngineInstance *instance, const char *zip, uint64_t *collected, uint32_t *count) {
    *count = 0;
    // The reader's own results of the running stage end with this search;
    // drop them so that nothing reads them afterwards.
    if (instance->drill.search.owned == 0) DestroyTypeSearch(&instance->drill.search);
    DrillSearchState found{};
    const StatusCode status = Sieve_SearchCore(&found, instance->drill.handle, zip, kCountryUsa);
    if (status != KT_OK) return status;
    for (uint64_t r = 0; r < found.count && *count < kUsaZipCollected; ++r) {
        const SieveResult &result = found.results[r];
        if (result.ptRefs == nullptr) continue;
        for (uint32_t i = 0; i < result.dwRefCount && *count < kUsaZipCollected; ++i) {
            collected[(*count)++] = result.ptRefs[i].qwDataPosition & ~kUsaZipReferenceMark;
        }
    }
    DestroyTypeSearch(&found);
    return KT_OK;
}

// Positions the store at the position and copies its position stack (root
// first, without the closing 0) into positions, at most capacity.
StatusCode UsaZipPathTo(EngineInstance *instance, uint64_t position, uint64_t *positions, uint32_t capacity,
                        uint32_t *count) {
    StatusCode status = PositionLLData(instance->sources.store, nullptr, position);
    if (status != KT_OK) return status;
    uint64_t stack[kUsaZipStackRoom] = {};
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = kUsaZipStoreVersion;
    request.dwFunction = KT_LL2_COPY_POSITIONS;
    request.pvInstance = instance->sources.store;
    KT_LL2_SLOT(&request, 5) = reinterpret_cast<uint64_t>(stack);
    KTLL2Access(&request);
    status = static_cast<StatusCode>(request.iStatus);
    if (status != KT_OK) return status;
    const uint64_t entries = std::min<uint64_t>(KT_LL2_SLOT(&request, 6), kUsaZipStackRoom);
    uint32_t held = 0;
    for (uint64_t i = 0; i < entries && stack[i] != 0 && held < capacity; ++i) positions[held++] = stack[i];
    *count = held;
    return KT_OK;
}

// Copies the text into a kUsaZipTextSize buffer, cut to 255 characters.
void UsaZipCopy(char *to, const char *from) {
    const size_t n = std::min(std::strlen(from), kUsaZipTextSize - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

StatusCode MatchZipCodesToDTS(EngineInstance *instance, const char *zip, const char *plusFour, uint64_t *positions,
                              uint32_t capacity, uint32_t *count) {
    if (count != nullptr) *count = 0;
    if (instance == nullptr || count == nullptr || !UsaZipHasText(zip)) return KT_OK;
    uint64_t collected[kUsaZipCollected];
    uint32_t collectedCount = 0;
    StatusCode status = UsaZipCollect(instance, zip, collected, &collectedCount);
    if (status != KT_OK) return status;

    // The first collected position with the plus-four below it gives the
    // plus-four's entry.
    uint64_t chosen = 0;
    bool found = false;
    if (UsaZipHasText(plusFour)) {
        for (uint32_t i = 0; i < collectedCount && !found; ++i) {
            uint64_t hit = 0;
            uint32_t hits = 0;
            status = DrillForZip4(instance, plusFour, collected[i], &hit, &hits, 1);
            if (status != KT_OK) return status;
            if (hits > 0) {
                chosen = hit;
                found = true;
            }
        }
    }
    if (!found && collectedCount == 1) {
        chosen = collected[0];
        found = true;
    }
    if (!found || positions == nullptr || capacity == 0) return KT_OK;
    return UsaZipPathTo(instance, chosen, positions, capacity, count);
}

StatusCode BestMatchToDTS(EngineInstance *instance, uint64_t *positions, uint32_t capacity, uint32_t *count) {
    if (count != nullptr) *count = 0;
    if (instance == nullptr || count == nullptr) return KT_OK;
    char zip[kUsaZipTextSize] = {};
    char plusFour[kUsaZipTextSize] = {};
    const LLD *lld = instance->matches.best.lld;
    for (uint32_t o = 0; lld != nullptr && lld->pptObj != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_POSTCODE || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptTag == nullptr || level->wLevelNum > 1) continue;
            char *into = level->wLevelNum == 0 ? zip : plusFour;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                if (tag.wTagNum == 0 && tag.sTagData != nullptr) UsaZipCopy(into, tag.sTagData);
            }
        }
    }
    return MatchZipCodesToDTS(instance, zip, plusFour, positions, capacity, count);
}

}  // namespace kt::engine
