// Growable scan pools whose registered pointer variables follow the buffer
// when it moves.
#include "datastore/scan/scan_pool.h"

#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::store {
namespace {

// Pointer values are read and written as bytes: the variables registered
// are of several pointer types.
uintptr_t LoadPointer(const void *variable) {
    void *value = nullptr;
    std::memcpy(&value, variable, sizeof value);
    return reinterpret_cast<uintptr_t>(value);
}

void StorePointer(void *variable, uintptr_t value) {
    void *pointer = reinterpret_cast<void *>(value);
    std::memcpy(variable, &pointer, sizeof pointer);
}

// Subtracting only after address >= base keeps the unsigned difference from wrapping, and no base
// + bytes sum is formed that could overflow. With bytes 0 nothing is inside.
bool Inside(uintptr_t address, uintptr_t base, uint64_t bytes) { return address >= base && address - base < bytes; }

// Moves the buffer of pools[index] to hold capacity elements and relinks
// what pointed into the old one.
StatusCode Regrow(ScanPool *pools, uint32_t index, uint64_t capacity) {
    ScanPool &pool = pools[index];
    // Dividing the limit instead of multiplying the capacity keeps the test free of overflow:
    // items of 120 bytes may number 2^31 / 120 = 17895697. The element size must not be 0.
    if (capacity > kMaxPoolBytes / pool.qwElementSize) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Scan pool too large", 1);
    }
    // Base and size of the old buffer are noted before the reallocation, because both fields are
    // overwritten below and the relinking still needs them.
    const auto oldBase = reinterpret_cast<uintptr_t>(pool.pbyElements);
    const uint64_t oldBytes = pool.qwCapacity * pool.qwElementSize;
    void *grown = _ReAllocFixed(pool.pbyElements, 0, capacity * pool.qwElementSize);
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Scan pool", 1);
    pool.pbyElements = static_cast<uint8_t *>(grown);
    pool.qwCapacity = capacity;
    const auto newBase = reinterpret_cast<uintptr_t>(grown);
    if (oldBase == 0 || newBase == oldBase) return KT_OK;

    // Variables that lived in the old buffer moved with it.
    for (uint32_t p = 0; p < kScanPoolCount; ++p) {
        // The lists of all three pools are searched, since a variable registered with one pool may
        // live in an element of another, such as a text pointer in a tag record. This must come
        // before the values are moved: the next loop reads through these addresses. With bases
        // 1000 and 5000, address 1016 becomes 5016.
        for (uint64_t i = 0; i < pools[p].qwRegCount; ++i) {
            const auto address = reinterpret_cast<uintptr_t>(pools[p].ppvRegistered[i]);
            if (Inside(address, oldBase, oldBytes)) {
                pools[p].ppvRegistered[i] = reinterpret_cast<void *>(address - oldBase + newBase);
            }
        }
    }
    // Their values, and those of the variables elsewhere, follow the buffer.
    for (uint64_t i = 0; i < pool.qwRegCount; ++i) {
        void *variable = pool.ppvRegistered[i];
        const uintptr_t value = LoadPointer(variable);
        // Unlike Inside, this accepts a value one past the old buffer's end, so an end pointer
        // moves too. Null stays null.
        if (value != 0 && value >= oldBase && value - oldBase <= oldBytes) {
            StorePointer(variable, value - oldBase + newBase);
        }
    }
    return KT_OK;
}

}  // namespace

void InitialisePool(ScanPool *pool, uint64_t elementSize) {
    *pool = ScanPool();
    pool->qwElementSize = elementSize;
}

void DestroyPool(ScanPool *pool) {
    KTFreeFixed(pool->pbyElements);
    KTFreeFixed(pool->ppvRegistered);
    // The element size is passed by value, so it survives the reset and the pool can be filled
    // again.
    InitialisePool(pool, pool->qwElementSize);
}

// The registered variables are not set to none here, unlike in ReleaseRegistered; they keep their
// old values.
void ClearPool(ScanPool *pool) {
    pool->qwCount = 0;
    pool->qwRegCount = 0;
}

void ReleaseRegistered(ScanPool *pools, uint32_t index, uint64_t registered) {
    ScanPool &pool = pools[index];
    if (registered >= pool.qwRegCount) return;
    if (index != kTextPool) {
        for (uint64_t i = registered; i < pool.qwRegCount; ++i) StorePointer(pool.ppvRegistered[i], 0);
    }
    pool.qwRegCount = registered;
}

StatusCode GrowRegistered(ScanPool *pool) {
    // The room grows in steps of 8: 0, 8, 16 and so on.
    const uint64_t room = pool->qwRegRoom + kRegisteredStep;
    if (room > kMaxRegistered) return _ErrorSignal(KT_ERR_NO_MEMORY, "Scan pool pointers", 1);
    void *grown = _ReAllocFixed(pool->ppvRegistered, 0, room * sizeof(void *));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Scan pool pointers", 1);
    pool->ppvRegistered = static_cast<void **>(grown);
    pool->qwRegRoom = room;
    return KT_OK;
}

void UnregisterPointer(ScanPool *pools, uint32_t index, const void *variable) {
    ScanPool &pool = pools[index];
    for (uint64_t i = pool.qwRegCount; i-- > 0;) {
        if (pool.ppvRegistered[i] != variable) continue;
        // Closes the gap: removing entry 2 of 5 moves two addresses down. The order matters
        // because marks release registrations by position.
        std::memmove(pool.ppvRegistered + i, pool.ppvRegistered + i + 1, (pool.qwRegCount - i - 1) * sizeof(void *));
        --pool.qwRegCount;
        return;
    }
}

void DropLastRegistered(ScanPool *pool) {
    if (pool->qwRegCount != 0) --pool->qwRegCount;
}

StatusCode GrowElements(ScanPool *pools, uint32_t index) {
    return Regrow(pools, index, pools[index].qwCapacity + kElementStep);
}

StatusCode ReserveTextGrowing(ScanPool *pools, uint64_t length) {
    ScanPool &pool = pools[kTextPool];
    // Refusing huge lengths first keeps the sum below from wrapping.
    if (length >= kMaxPoolBytes) return _ErrorSignal(KT_ERR_NO_MEMORY, "Scan pool too large", 1);
    const uint64_t needed = pool.qwCount + length + 1;
    // Reaching the capacity already counts as full: 100 bytes used and length 27 need 128, so a
    // capacity of 128 grows to 256.
    if (needed < pool.qwCapacity) return KT_OK;
    return Regrow(pools, kTextPool, needed + kTextPoolSlack);
}

StatusCode AppendText(ScanPool *pools, const char *text, char **out) {
    return AppendText(pools, text, std::strlen(text), out);
}

StatusCode AppendJoinedText(ScanPool *pools, char **variable, const char *text) {
    const uint64_t head = *variable != nullptr ? std::strlen(*variable) : 0;
    const uint64_t tail = std::strlen(text);
    // Room is made before any copying, as growth may move the buffer and with it a registered
    // *variable. The head is therefore read through *variable again afterwards, and the target
    // address is taken only then. Joining "AB" and "CD" takes 5 new bytes; the old "AB" stays
    // where it was.
    const StatusCode status = ReserveText(pools, head + tail);
    if (status != KT_OK) return status;
    ScanPool &pool = pools[kTextPool];
    char *at = reinterpret_cast<char *>(pool.pbyElements) + pool.qwCount;
    if (head != 0) std::memcpy(at, *variable, head);
    std::memcpy(at + head, text, tail + 1);
    pool.qwCount += head + tail + 1;
    *variable = at;
    return KT_OK;
}

void SetLastTextByte(ScanPool *pools, char byte) {
    ScanPool &pool = pools[kTextPool];
    // The count stays, so the next text starts right behind the byte: "12" with a space set, then
    // "AB", reads "12 AB".
    if (pool.qwCount != 0) pool.pbyElements[pool.qwCount - 1] = static_cast<uint8_t>(byte);
}

}  // namespace kt::store
