// Reads arbitrary bytes as a dictionary index file held in memory (the
// whole-file image of index flag 0x20): the header with its dictionaries,
// sections, data areas and OLT tables, then every node reachable from the
// root of each dictionary's word trie and of its decoded qualifier trie,
// under each node cache mode. A damaged index gives -1012 or -1001; nothing
// is read outside the bytes. The first byte picks the cache mode and a
// per-dictionary cache level; the rest is the index.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dictionary/mvs_internal.h"
#include "dictionary/mvs_seam.h"
#include "dictionary/mvs_trie.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kt_mvs.h"
#include "kt_status_kernel.h"

namespace {

// Bounds of one input's walk: nodes fetched per trie.
constexpr uint64_t kMaxNodes = 4096;

bool Known(StatusCode status) { return status == KT_OK || status == KT_ERR_READ_SEEK || status == KT_ERR_NO_MEMORY; }

// Fetches the root and, breadth first, every child it leads to. Child
// positions grow strictly in a file trie and record indexes in a decoded
// one, yet the walk is bounded all the same.
void WalkTrie(const kt::mvs::Trie &trie, kt::mvs::DecodedChild *buffer) {
    std::vector<uint64_t> pending{trie.decoded != nullptr ? 0 : trie.start};
    for (size_t next = 0; next < pending.size() && next < kMaxNodes; ++next) {
        kt::mvs::DecodedNode node;
        const StatusCode status = kt::mvs::FetchNode(trie, pending[next], &node, buffer);
        kt::fuzz::Check(Known(status));
        if (status != KT_OK) continue;
        kt::fuzz::Check(node.count <= kt::mvs::kMaxChildren);
        // Touch the payloads to their last byte.
        volatile uint32_t touched = 0;
        const uint32_t last = trie.payloadLength - 1;
        if (trie.payloadLength != 0 && node.payload != nullptr) touched = touched + node.payload[last];
        if (trie.payloadLength != 0 && node.chainPayload != nullptr) touched = touched + node.chainPayload[last];
        if ((node.flags & kt::mvs::kNodeBranch) != 0) {
            for (uint32_t i = 0; i < node.count; ++i) pending.push_back(node.children[i].position);
        } else if ((node.flags & kt::mvs::kNodeChain) != 0 && (node.flags & kt::mvs::kNodeWordLeaf) == 0) {
            pending.push_back(node.children[0].position);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static constexpr uint64_t kModes[] = {KT_MVS_INDEX_CACHE_NONE, KT_MVS_INDEX_CACHE_SOME, KT_MVS_INDEX_CACHE_ALL,
                                          KT_MVS_INDEX_IN_MEMORY};
    const uint32_t level = data[0] >> 2;  // 0..63; above the level count caches every level
    MVSIndexDescriptor descriptor{};
    descriptor.pszBaseName = "fuzz.mvx";
    descriptor.qwFlags = kModes[data[0] & 3];
    descriptor.dwCacheLevelCount = (data[0] & 0x80) != 0 ? 1 : 0;
    descriptor.pdwCacheLevels = &level;
    for (uint32_t &area : descriptor.adwAreaCache) area = 1;
    MVSInstance *instance = nullptr;
    const StatusCode status = kt::mvs::OpenIndexFromBytes(std::span<const uint8_t>(data + 1, size - 1), descriptor,
                                                          &instance);
    kt::fuzz::Check(Known(status));
    if (status != KT_OK) {
        kt::fuzz::Check(instance == nullptr);
        return 0;
    }
    for (kt::mvs::Dictionary *dictionary = instance->dictionaries; dictionary != nullptr;
         dictionary = dictionary->next) {
        if (dictionary->qualifierTrie != nullptr) WalkTrie(*dictionary->qualifierTrie, instance->nodeChildren);
        WalkTrie(dictionary->wordTrie, instance->nodeChildren);
    }
    kt::mvs::CloseIndexFromBytes(instance);
    return 0;
}
