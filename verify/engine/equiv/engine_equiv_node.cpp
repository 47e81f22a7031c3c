// The equivalence trie's compact nodes: sorted sparse children.
#include "verify/engine/equiv/engine_equiv_node.h"

#include <algorithm>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {
namespace {

// Moves the entries into a block of the new capacity; false without
// memory (node unchanged).
bool EquivNodeGrow(EquivNode *node, uint32_t capacity) {
    auto *entries = static_cast<EquivEntry *>(_AllocFixed(0, static_cast<uint64_t>(capacity) * sizeof(EquivEntry)));
    if (entries == nullptr) return false;
    if (node->count > 0) std::memcpy(entries, node->entries, sizeof(EquivEntry) * node->count);
    KTFreeFixed(node->entries);
    node->entries = entries;
    node->capacity = static_cast<uint16_t>(capacity);
    return true;
}

// The index the entry of key has or would have.
uint32_t EquivRank(const EquivNode *node, uint32_t key) {
    if (key < 64) return EquivBitCount(node->present[0] & ((uint64_t{1} << key) - 1));
    return node->lowCount + EquivBitCount(node->present[1] & ((uint64_t{1} << (key - 64)) - 1));
}

bool EquivPresent(const EquivNode *node, uint32_t key) { return ((node->present[key >> 6] >> (key & 63)) & 1) != 0; }

}  // namespace

EquivNode *EquivNewNode() {
    auto *node = static_cast<EquivNode *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(EquivNode)));
    return node;
}

EquivEntry *EquivFindOrAddEntry(EquivNode *node, uint32_t key) {
    if (node == nullptr || key >= kEquivNodeMaxKeys) return nullptr;
    const uint32_t at = EquivRank(node, key);
    if (EquivPresent(node, key)) return &node->entries[at];
    if (node->count == node->capacity) {
        const uint32_t capacity = node->capacity;
        const uint32_t grown = std::min(kEquivNodeMaxKeys, capacity < 4 ? capacity + 2 : capacity * 2);
        if (!EquivNodeGrow(node, grown)) return nullptr;
    }
    std::memmove(&node->entries[at + 1], &node->entries[at], sizeof(EquivEntry) * (node->count - at));
    std::memset(&node->entries[at], 0, sizeof(EquivEntry));
    node->present[key >> 6] |= uint64_t{1} << (key & 63);
    if (key < 64) ++node->lowCount;
    ++node->count;
    return &node->entries[at];
}

void EquivFreeNode(EquivNode *node) {
    if (node == nullptr) return;
    for (uint32_t i = 0; i < node->count; ++i) KTFreeFixed(node->entries[i].extras);
    KTFreeFixed(node->entries);
    KTFreeFixed(node);
}

void EquivFreeTree(EquivNode *node) {
    if (node == nullptr) return;
    // A number walk makes one level per digit, so the depth follows the
    // input: the nodes are freed from a worklist, not by recursion. The
    // worklist needs no memory of its own: it is chained through the first
    // word of each waiting node's character map, which a node about to be
    // freed no longer reads (the entries are visited by count).
    static_assert(sizeof(uintptr_t) <= sizeof(node->present[0]));
    EquivNode *waiting = node;
    node->present[0] = 0;
    while (waiting != nullptr) {
        EquivNode *current = waiting;
        waiting = reinterpret_cast<EquivNode *>(static_cast<uintptr_t>(current->present[0]));
        for (uint32_t i = 0; i < current->count; ++i) {
            const EquivEntry &entry = current->entries[i];
            // A shared child is owned by the entry of the line's first
            // numbered form, which frees it.
            if ((entry.flags & kEquivSharedChild) != 0 || entry.child == nullptr) continue;
            entry.child->present[0] = reinterpret_cast<uintptr_t>(waiting);
            waiting = entry.child;
        }
        EquivFreeNode(current);
    }
}

void DestroyEquivalences(EngineInstance *, EquivNode *node) {
    if (node == nullptr) return;
    for (uint32_t i = 0; i < node->count; ++i) {
        EquivEntry &entry = node->entries[i];
        if ((entry.flags & kEquivSharedChild) != 0 || entry.child == nullptr) continue;
        EquivFreeTree(entry.child);
        entry.child = nullptr;
    }
}

StatusCode ReallocateMappings(EngineToken *token, uint64_t count) {
    if (token == nullptr || count <= token->classCount) return KT_OK;
    const uint64_t old = token->classCount;
    struct Target {
        uint64_t **array;
        const char *failure;
    };
    const Target targets[] = {{&token->classCounts, "Failed to reallocate base table counts"},
                              {&token->classSizes, "Failed to reallocate base table sizes"},
                              {&token->classStarts, "Failed to reallocate base table"}};
    for (const Target &target : targets) {
        if (count > UINT64_MAX / sizeof(uint64_t)) return _ErrorSignal(KT_ERR_NO_MEMORY, target.failure, 1);
        auto *grown = static_cast<uint64_t *>(_ReAllocFixed(*target.array, 0, count * sizeof(uint64_t)));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, target.failure, 1);
        // A block grown by an earlier failed call holds the old count only.
        std::memset(grown + old, 0, (count - old) * sizeof(uint64_t));
        *target.array = grown;
    }
    token->classCount = count;
    return KT_OK;
}

}  // namespace kt::engine
