// The memo of decoded trie nodes: an open-addressing table of the nodes
// kept, keyed by trie and file position, and a pool of their children.
#include "dictionary/search/mvs_node_memo.h"

#include <algorithm>

#include "dictionary/index/mvs_trie.h"
#include "kt_memory.h"

namespace kt::mvs {
namespace {

uint32_t MemoSlotOf(const Trie &trie, uint64_t p) {
    const uint64_t key = p ^ (reinterpret_cast<uintptr_t>(&trie) << 20);
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (kNodeMemoSlots - 1);
}

// Whether FetchNode decodes the node at p from bytes that stay in place
// (the node cache or the whole-file image), so that the payload pointers of
// the decoded node stay valid; not from the trie's node buffer, which the
// next read overwrites. Nodes of a decoded trie's records are not kept
// (they are fetched without decoding).
bool KeepableNode(const Trie &trie, uint64_t p) {
    if (p < trie.limit && trie.decoded != nullptr) return false;
    if (p < trie.limit && trie.nodeCache != nullptr && p >= trie.start) return true;
    return trie.file != nullptr && trie.file->image != nullptr;
}

bool EnsureMemo(NodeMemo *memo) {
    if (memo->slots != nullptr) return true;
    if (memo->refused) return false;
    memo->slots = static_cast<KeptNode *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{kNodeMemoSlots} * sizeof(KeptNode)));
    memo->children = static_cast<DecodedChild *>(_AllocFixed(0, uint64_t{kNodeMemoChildren} * sizeof(DecodedChild)));
    if (memo->slots == nullptr || memo->children == nullptr) {
        FreeNodeMemo(memo);
        memo->refused = true;
        return false;
    }
    return true;
}

}  // namespace

StatusCode FetchKeptNode(NodeMemo *memo, const Trie &trie, uint64_t p, DecodedNode *node,
                         DecodedChild *childBuffer) {
    if (!KeepableNode(trie, p) || !EnsureMemo(memo)) return FetchNode(trie, p, node, childBuffer);
    uint32_t slot = MemoSlotOf(trie, p);
    while (memo->slots[slot].trie != nullptr) {
        const KeptNode &kept = memo->slots[slot];
        if (kept.position == p && kept.trie == &trie) {
            *node = kept.node;
            return KT_OK;
        }
        slot = (slot + 1) & (kNodeMemoSlots - 1);
    }
    const StatusCode status = FetchNode(trie, p, node, childBuffer);
    if (status != KT_OK) return status;
    if (memo->kept >= kNodeMemoSlots / 2 || node->count > kNodeMemoChildren - memo->childrenUsed) return KT_OK;
    KeptNode &kept = memo->slots[slot];
    kept.trie = &trie;
    kept.position = p;
    kept.node = *node;
    kept.node.children = memo->children + memo->childrenUsed;
    std::copy_n(node->children, node->count, kept.node.children);
    memo->childrenUsed += node->count;
    ++memo->kept;
    return KT_OK;
}

void FreeNodeMemo(NodeMemo *memo) {
    KTFreeFixed(memo->slots);
    KTFreeFixed(memo->children);
    *memo = NodeMemo{};
}

}  // namespace kt::mvs
