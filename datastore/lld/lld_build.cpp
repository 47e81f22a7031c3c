// Growing an LLD record in place: finding and appending objects and levels,
// appending tags.
// kt-build: own-unit
#include "datastore/lld/lld_build.h"

#include <algorithm>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace {

constexpr uint32_t kFirstObjectRoom = 12;
constexpr uint32_t kFirstLevelRoom = 5;

// A null text only suppresses the signal; the caller gets the same status either way.
StatusCode NoMemory(const char *text) {
    return text != nullptr ? _ErrorSignal(KT_ERR_NO_MEMORY, text, 1) : KT_ERR_NO_MEMORY;
}

// Makes room for one more pointer in an array of count pointers in room
// slots (the first array gets first slots, a full one doubles).
template <typename T>
bool MakeRoom(T **&array, uint32_t count, uint32_t &room, uint32_t first) {
    if (array != nullptr && count < room) return true;
    // Objects go 12, 24, 48 and levels 5, 10, 20. Taking at least 1 before doubling lets an array
    // whose room is 0 still grow, to 2.
    const uint64_t wanted = array == nullptr ? std::max(first, count + 1) : std::max<uint64_t>(room, 1) * 2;
    // The doubling is done in 64 bits because room is a 32-bit field: a room of 2^31 would double
    // to 2^32 and be stored as 0.
    if (wanted > UINT32_MAX) return false;
    void *grown = _ReAllocFixed(array, KT_ALLOC_ZERO, wanted * sizeof(T *));
    // array and room change only after this check, so after a failed growth the record still has
    // its old pointer and room.
    if (grown == nullptr) return false;
    array = static_cast<T **>(grown);
    room = static_cast<uint32_t>(wanted);
    return true;
}

}  // namespace

namespace kt::store {

// A linear scan in append order. The result stays owned by the record, and it remains valid when
// objects are appended, since growth moves the pointer array and not the objects.
LLDObject *FindObject(const LLD *lld, uint32_t code) {
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        if (lld->pptObj[i]->wObjectCode == code) return lld->pptObj[i];
    }
    return nullptr;
}

LLDLevel *FindLevel(const LLDObject *object, uint32_t levelNum) {
    for (uint32_t i = 0; i < object->wLevelCount; ++i) {
        if (object->pptLevel[i]->wLevelNum == levelNum) return object->pptLevel[i];
    }
    return nullptr;
}

StatusCode AppendObject(LLD *lld, uint32_t code, LLDObject **out, const char *arrayText, const char *objectText) {
    // Room is made before the object is allocated, so a failure here has no object to free. If the
    // object's allocation fails instead, only spare room remains and the count is unchanged. In
    // both cases out is not written.
    if (!MakeRoom(lld->pptObj, lld->wObjCount, lld->wObjRoom, kFirstObjectRoom)) return NoMemory(arrayText);
    auto *object = static_cast<LLDObject *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLDObject)));
    if (object == nullptr) return NoMemory(objectText);
    object->wObjectCode = code;
    lld->pptObj[lld->wObjCount++] = object;
    *out = object;
    return KT_OK;
}

StatusCode FindOrAppendObject(LLD *lld, uint32_t code, LLDObject **out, const char *arrayText,
                              const char *objectText) {
    *out = FindObject(lld, code);
    // out is already null when the append starts, so it stays null if that fails.
    return *out != nullptr ? KT_OK : AppendObject(lld, code, out, arrayText, objectText);
}

StatusCode AppendLevel(LLDObject *object, uint32_t levelNum, LLDLevel **out, const char *arrayText,
                       const char *levelText) {
    if (!MakeRoom(object->pptLevel, object->wLevelCount, object->wLevelRoom, kFirstLevelRoom)) {
        return NoMemory(arrayText);
    }
    auto *level = static_cast<LLDLevel *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLDLevel)));
    if (level == nullptr) return NoMemory(levelText);
    level->wLevelNum = levelNum;
    // The block comes zeroed, but 0 would read as a real value in the merged fields, so the none
    // value is set explicitly before the level is hung in the object.
    level->dwMergedOvlPos = KT_LLD_NONE;
    level->dwMergedRangeOffset = KT_LLD_NONE;
    level->dwMergedOvlPos2 = KT_LLD_NONE;
    object->pptLevel[object->wLevelCount++] = level;
    *out = level;
    return KT_OK;
}

// Unlike objects and levels, tags are stored by value and the array grows by exactly one at a
// time. Any append may move them, so a pointer to a tag must not be kept across calls.
StatusCode AppendTag(LLDLevel *level, uint32_t number, char *text, const char *arrayText) {
    // At this count the increment below would wrap to 0 and lose track of the tags already held.
    if (level->wTagCount == UINT32_MAX) return NoMemory(arrayText);
    const uint64_t count = uint64_t{level->wTagCount} + 1;
    void *grown = _ReAllocFixed(level->ptTag, 0, count * sizeof(LLDTag));
    if (grown == nullptr) return NoMemory(arrayText);
    level->ptTag = static_cast<LLDTag *>(grown);
    // The text pointer is stored without copying, so from here on the caller must not free it.
    level->ptTag[level->wTagCount++] = LLDTag{number, KT_LLD_UNMATCHED, text};
    return KT_OK;
}

}  // namespace kt::store
