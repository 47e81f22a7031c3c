// The level stack of an address (BuildLevelStack, the data store's stack
// with room for every level) and the visibility test of
// an element in a formatted address (IsVisibleElement).
#include "capture/picklist/uf_sort.h"
#include "datastore/lld/lld_next.h"

namespace {

// Every level the record holds: the room the caller gives for its stack.
uint32_t LevelStackRoom(const LLD *lld) {
    uint32_t room = 0;
    for (uint32_t o = 0; lld->pptObj != nullptr && o < lld->wObjCount; ++o)
        if (lld->pptObj[o] != nullptr && lld->pptObj[o]->pptLevel != nullptr) room += lld->pptObj[o]->wLevelCount;
    return room;
}

}  // namespace

extern "C" void BuildLevelStack(LevelStackEntry *ptEntries, uint32_t *pdwCount, const LLD *ptLLD, int bForce) {
    uint32_t count = 0;
    if (ptEntries != nullptr && ptLLD != nullptr)
        kt::store::BuildLevelStack(ptEntries, LevelStackRoom(ptLLD), &count, ptLLD, bForce != 0);
    if (pdwCount != nullptr) *pdwCount = count;
}

extern "C" int IsVisibleElement(FormattedAddress *ptAddress, uint32_t dwObject, uint32_t dwLevel, uint32_t dwItem) {
    if (ptAddress == nullptr) return 0;
    uint32_t count = KTFAddr_VisibleElementCount(ptAddress);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t object = 0, level = 0, item = 0;
        if (KTFAddr_GetVisibleElement(ptAddress, i, &object, &level, &item) == nullptr) continue;
        if (object == dwObject && level == dwLevel && (item == dwItem || item == 0xffffu)) return 1;
    }
    return 0;
}
