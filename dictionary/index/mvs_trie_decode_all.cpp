// The breadth-first decoding of a whole trie (qualifier tries are held this
// way): record 0 is the root, then the children of each record in turn, so
// that each child's file position in its parent can be replaced by its
// record index. The children of all records share one pool, which grows
// when fewer than kMaxChildren entries remain free.
#include <cstring>

#include "dictionary/index/mvs_index_bytes.h"
#include "dictionary/index/mvs_trie_decode.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::mvs {
namespace {

// Children slots added per growth (and held at first): six per node, plus
// room for one node's worth.
bool PoolStep(uint64_t nodeCount, uint64_t *step) {
    return !__builtin_mul_overflow(nodeCount, uint64_t{6}, step) &&
           !__builtin_add_overflow(*step, uint64_t{kMaxChildren}, step);
}

bool BytesOf(uint64_t count, uint64_t each, uint64_t *bytes) { return !__builtin_mul_overflow(count, each, bytes); }

// The child records a decoded node leads to: one per branch child, one for
// a chain that goes on, none for a leaf or a chain ending in a word.
uint32_t ChildRecords(const DecodedNode &node) {
    if ((node.flags & kNodeBranch) != 0) return node.count;
    if ((node.flags & kNodeChain) != 0 && (node.flags & kNodeWordLeaf) == 0) return 1;
    return 0;
}

// The walk over the parents: record `parent`, its child `child`.
struct Cursor {
    uint64_t parent = 0;
    uint32_t child = 0;
};

// Moves the cursor to the next child still to decode among the first
// `decoded` records; false when none is left.
bool NextPending(const DecodedNode *records, uint64_t decoded, Cursor *cursor) {
    while (cursor->parent < decoded) {
        if (cursor->child < ChildRecords(records[cursor->parent])) return true;
        ++cursor->parent;
        cursor->child = 0;
    }
    return false;
}

// Moves the children pool to one of newSize slots and re-points the first
// `decoded` records into it.
StatusCode GrowChildPool(Trie *trie, uint64_t decoded, uint64_t used, uint64_t newSize) {
    uint64_t bytes = 0;
    if (!BytesOf(newSize, sizeof(DecodedChild), &bytes)) return IndexCorrupt("MVS: too many trie nodes");
    auto *pool = static_cast<DecodedChild *>(_AllocFixed(0, bytes));
    if (pool == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: cannot increase node char pool", 1);
    if (used != 0) std::memcpy(pool, trie->childPool, used * sizeof(DecodedChild));
    for (uint64_t r = 0; r < decoded; ++r) {
        DecodedNode &record = trie->decoded[r];
        if (record.children != nullptr) record.children = pool + (record.children - trie->childPool);
    }
    KTFreeFixed(trie->childPool);
    trie->childPool = pool;
    trie->childPoolSize = newSize;
    return KT_OK;
}

}  // namespace

StatusCode DecodeWholeTrie(Trie *trie, uint64_t nodeCount) {
    // Every node takes at least one byte of the trie.
    if (nodeCount == 0 || nodeCount > trie->end - trie->start) return IndexCorrupt("MVS: bad trie node count");
    uint64_t step = 0;
    uint64_t recordBytes = 0;
    uint64_t payloadBytes = 0;
    uint64_t childBytes = 0;
    if (!PoolStep(nodeCount, &step) || !BytesOf(nodeCount, sizeof(DecodedNode), &recordBytes) ||
        !BytesOf(nodeCount, uint64_t{trie->payloadLength} * 2, &payloadBytes) ||
        !BytesOf(step, sizeof(DecodedChild), &childBytes)) {
        return IndexCorrupt("MVS: too many trie nodes");
    }
    trie->decoded = static_cast<DecodedNode *>(_AllocFixed(KT_ALLOC_ZERO, recordBytes));
    // A node carries at most two payloads; one byte at least, so that an
    // empty payload still has an address.
    trie->payloadPool = static_cast<uint8_t *>(_AllocFixed(0, payloadBytes == 0 ? 1 : payloadBytes));
    if (trie->decoded == nullptr || trie->payloadPool == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: cannot create nodes", 1);
    }
    trie->payloadPoolSize = payloadBytes;
    trie->payloadCursor = 0;
    trie->childPool = static_cast<DecodedChild *>(_AllocFixed(0, childBytes));
    if (trie->childPool == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: cannot create node char pool", 1);
    trie->childPoolSize = step;

    const PayloadSink sink{trie->payloadPool, trie->payloadPoolSize, &trie->payloadCursor};
    uint64_t used = 0;  // children slots taken
    uint64_t decoded = 0;
    Cursor cursor;
    for (uint64_t position = trie->start; decoded < nodeCount;) {
        if (trie->childPoolSize - used < kMaxChildren) {
            uint64_t grown = 0;
            if (__builtin_add_overflow(trie->childPoolSize, step, &grown)) {
                return IndexCorrupt("MVS: too many trie nodes");
            }
            const StatusCode status = GrowChildPool(trie, decoded, used, grown);
            if (status != KT_OK) return status;
        }
        const uint8_t *bytes = nullptr;
        size_t available = 0;
        StatusCode status = NodeBytes(*trie, position, &bytes, &available);
        if (status == KT_OK) {
            status = DecodeNode(*trie, bytes, available, position, &trie->decoded[decoded], trie->childPool + used,
                                &sink);
        }
        if (status != KT_OK) return status;
        DecodedNode &record = trie->decoded[decoded];
        used += record.count;
        if (record.count == 0) record.children = nullptr;
        ++decoded;
        trie->decodedCount = decoded;
        // The record stands in its parent for the child's position (on every
        // character of a chain).
        if (decoded > 1) {
            DecodedNode &parent = trie->decoded[cursor.parent];
            if ((parent.flags & kNodeChain) != 0) {
                for (uint32_t i = 0; i < parent.count; ++i) parent.children[i].position = decoded - 1;
            } else {
                parent.children[cursor.child].position = decoded - 1;
            }
            ++cursor.child;
        }
        if (!NextPending(trie->decoded, decoded, &cursor)) break;
        position = trie->decoded[cursor.parent].children[cursor.child].position;
    }
    // What is left undecoded is read from the file from its first node on;
    // fewer nodes than counted leave nothing.
    const bool left = decoded == nodeCount && NextPending(trie->decoded, decoded, &cursor);
    trie->limit = left ? trie->decoded[cursor.parent].children[cursor.child].position : trie->end;
    return KT_OK;
}

}  // namespace kt::mvs
