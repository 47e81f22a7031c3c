// The USA plus-four scan below a data position (store request code 8,
// postcode objects only, default matcher) and the hit callback that keeps
// the deepest position of each hit.
#include "verify/engine/rules/usa/rules_usa_drill.h"

#include "kt_lld.h"
#include "kt_store.h"

namespace kt::engine {
namespace {

constexpr uint32_t kUsaDrillScanVersion = 2;  // no end callback
constexpr uint64_t kUsaDrillPostcodeObjects = uint64_t{1} << KT_OBJ_POSTCODE;  // eligibility 16
constexpr uint64_t kUsaDrillPositionMask = ~uint64_t{0x80000000u};             // bit 31 marks positions

struct UsaDrillHits {
    uint64_t *positions;
    uint32_t capacity;
    uint32_t count;
};

// The largest data position held on any level of any object; 0 for none.
uint64_t UsaDrillLargestPosition(const LLD *lld) {
    uint64_t largest = 0;
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->dwPos == KT_LLD_NONE) continue;
            if (level->dwPos > largest) largest = level->dwPos;
        }
    }
    return largest;
}

StatusCode UsaDrillOnHit(void *user, LLD *lld, void * /*userPointer*/, int /*leaf*/) {
    auto *hits = static_cast<UsaDrillHits *>(user);
    const uint64_t position = UsaDrillLargestPosition(lld);
    if (position != 0 && hits->count < hits->capacity) hits->positions[hits->count++] = position;
    return KT_OK;
}

}  // namespace

StatusCode UsaScanForPlusFour(EngineInstance *instance, const char *plusFour, uint64_t start, uint64_t *positions,
                              uint32_t *count, uint32_t capacity) {
    if (count != nullptr) *count = 0;
    if (instance == nullptr || count == nullptr || positions == nullptr || capacity == 0 || plusFour == nullptr ||
        plusFour[0] == '\0') {
        return KT_OK;
    }
    UsaDrillHits hits{positions, capacity, 0};
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = kUsaDrillScanVersion;
    request.dwFunction = KT_LL2_CALLBACK_SCAN;
    request.pvInstance = instance->sources.store;
    KT_LL2_SLOT(&request, 5) = reinterpret_cast<uint64_t>(plusFour);
    KT_LL2_SLOT(&request, 6) = start & kUsaDrillPositionMask;
    KT_LL2_SLOT(&request, 7) = kUsaDrillPostcodeObjects;
    KT_LL2_SLOT(&request, 10) = reinterpret_cast<uint64_t>(&hits);
    KT_LL2_SLOT(&request, 11) = 0;  // the store's default matcher
    KT_LL2_SLOT(&request, 12) = reinterpret_cast<uint64_t>(&UsaDrillOnHit);
    KTLL2Access(&request);
    *count = hits.count;
    return static_cast<StatusCode>(request.iStatus);
}

}  // namespace kt::engine
