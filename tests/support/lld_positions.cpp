// The data positions of an LLD record as tests read them.
#include "support/lld_positions.h"

#include <algorithm>

namespace kt::test {

uint64_t DeepestPosition(const LLD *lld) {
    uint64_t deepest = 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            deepest = std::max<uint64_t>(deepest, object->pptLevel[l]->dwPos);
        }
    }
    return deepest;
}

}  // namespace kt::test
