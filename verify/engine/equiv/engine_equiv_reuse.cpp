// The recycling store of the equivalence classes: the number nodes a
// search made are freed before the next search and their classes reused.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/engine/equiv/engine_equiv_node.h"

namespace kt::engine {

// One recorded entry: its node and key (a node's entries move when it
// gains one, so the pair names the entry, not its address).
struct EquivRecordedEntry {
    EquivNode *node;
    uint32_t key;
};

struct ReuseEquivStore {
    EquivRecordedEntry *recorded;
    uint64_t recordedCapacity;
    uint64_t recordedCount;
    uint64_t *recycled;
    uint64_t recycledCapacity;
    uint64_t recycledCount;
};

namespace {

constexpr uint64_t kReuseRecordStep = 16;
constexpr uint64_t kReuseClassStep = 32;

// Grows the array by at least step elements, and by its whole capacity once
// that is larger: a number walk records one entry per digit, and a fixed
// step would make a long number's recording quadratic. false without memory
// (array unchanged).
template <typename T>
bool ReuseGrow(T **array, uint64_t *capacity, uint64_t step) {
    const uint64_t added = *capacity > step ? *capacity : step;
    const uint64_t limit = UINT64_MAX / sizeof(T);
    if (*capacity > limit || added > limit - *capacity) return false;
    const uint64_t grownCapacity = *capacity + added;
    auto *grown = static_cast<T *>(_ReAllocFixed(*array, 0, grownCapacity * sizeof(T)));
    if (grown == nullptr) return false;
    *array = grown;
    *capacity = grownCapacity;
    return true;
}

}  // namespace

StatusCode CreateReuseEquivStore(ReuseEquivStore **store) {
    *store = static_cast<ReuseEquivStore *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(ReuseEquivStore)));
    if (*store == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to allocated Re-use Equiv Store", 1);
    return KT_OK;
}

StatusCode EquivRecordReusableNode(ReuseEquivStore *store, EquivNode *node, uint32_t key) {
    if (store == nullptr) return KT_OK;  // no recycling: the store's release frees the node
    if (store->recordedCount == store->recordedCapacity &&
        !ReuseGrow(&store->recorded, &store->recordedCapacity, kReuseRecordStep)) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to store reusable equivalence node", 1);
    }
    store->recorded[store->recordedCount++] = {node, key};
    return KT_OK;
}

bool EquivTakeRecycledClass(ReuseEquivStore *store, uint64_t *equivClass) {
    if (store == nullptr || store->recycledCount == 0) return false;
    *equivClass = store->recycled[--store->recycledCount];
    return true;
}

StatusCode RecycleEquivalences(ReuseEquivStore *store) {
    if (store == nullptr) return KT_OK;
    StatusCode status = KT_OK;
    for (uint64_t i = 0; i < store->recordedCount && status == KT_OK; ++i) {
        const EquivEntry *entry = EquivFindEntry(store->recorded[i].node, store->recorded[i].key);
        const EquivNode *child = entry != nullptr ? entry->child : nullptr;
        if (child == nullptr) continue;
        for (uint32_t c = 0; c < child->count; ++c) {
            const uint64_t equivClass = child->entries[c].equivClass;
            if (equivClass <= kEquivRangeClass) continue;
            if (store->recycledCount == store->recycledCapacity &&
                !ReuseGrow(&store->recycled, &store->recycledCapacity, kReuseClassStep)) {
                status = _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to store reusable equivalence", 1);
                break;
            }
            store->recycled[store->recycledCount++] = equivClass;
        }
    }
    // Last recorded first: a later record lies below an earlier one.
    for (uint64_t i = store->recordedCount; i-- > 0;) {
        EquivEntry *entry = EquivFindEntry(store->recorded[i].node, store->recorded[i].key);
        if (entry == nullptr || entry->child == nullptr) continue;
        EquivFreeTree(entry->child);
        entry->child = nullptr;
    }
    store->recordedCount = 0;
    return status;
}

void DestroyReuseEquivs(ReuseEquivStore *store) {
    if (store == nullptr) return;
    KTFreeFixed(store->recorded);
    KTFreeFixed(store->recycled);
    KTFreeFixed(store);
}

}  // namespace kt::engine
