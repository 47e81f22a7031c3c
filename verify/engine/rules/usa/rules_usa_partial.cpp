// USA partial candidates of a failed street: the premise and street levels
// of the candidate that lie before the limit position, and its ZIP+4 when
// that lies below them.
#include "kt_lld.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/reply/engine_partial_match.h"

namespace kt::engine {
namespace {

constexpr uint64_t kUsaPartialPremiseLevel = 0x1;
constexpr uint64_t kUsaPartialStreetLevel = 0x8;
constexpr uint32_t kUsaPartialPlusFourLevel = 1;

}  // namespace

StatusCode USAAddPartialMatches(EngineInstance *instance, LLD *lld, uint64_t limitPosition) {
    if (instance == nullptr || lld == nullptr || lld->pptObj == nullptr) return KT_OK;
    uint64_t premise = 0;   // highest premise position added, 0 none
    uint64_t street = 0;    // highest street position added, 0 none
    uint64_t plusFour = 0;  // the ZIP+4 position before the limit, 0 none
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        const uint32_t code = object->wObjectCode;
        if (code != KT_OBJ_PREMISE && code != KT_OBJ_STREET && code != KT_OBJ_POSTCODE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->dwPos >= limitPosition) continue;
            if (code == KT_OBJ_POSTCODE) {
                if (level->wLevelNum == kUsaPartialPlusFourLevel) plusFour = level->dwPos;
                continue;
            }
            const bool isPremise = code == KT_OBJ_PREMISE;
            const StatusCode status = AddToPartialMatchArray(
                instance, isPremise ? kUsaPartialPremiseLevel : kUsaPartialStreetLevel, level->dwPos, 0);
            if (status != KT_OK) return status;
            uint64_t &highest = isPremise ? premise : street;
            if (level->dwPos > highest) highest = level->dwPos;
        }
    }
    // The ZIP+4 joins the deepest level it lies below: the premise when the
    // candidate has one (a ZIP+4 above the premise is left out), else the
    // street.
    if (plusFour == 0) return KT_OK;
    if (premise != 0) {
        return premise < plusFour ? AddToPartialMatchArray(instance, kUsaPartialPremiseLevel, plusFour, 0) : KT_OK;
    }
    if (street != 0 && street < plusFour) return AddToPartialMatchArray(instance, kUsaPartialStreetLevel, plusFour, 0);
    return KT_OK;
}

}  // namespace kt::engine
