// Preparing a trie (node cache, or every node decoded at open), fetching
// one node for the trie walk, freeing a trie, and the alphabet of a
// character map.
#include "dictionary/index/mvs_trie.h"

#include <bit>

#include "dictionary/index/mvs_index_bytes.h"
#include "dictionary/index/mvs_trie_decode.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::mvs {

StatusCode DictOpen(Trie *trie, SharedIndexFile *file, uint64_t start, uint64_t end, uint32_t nodeSize,
                    uint32_t payloadLength, bool decodeAll, uint64_t sizeOrNodes) {
    trie->file = file;
    trie->start = start;
    trie->end = end;
    trie->limit = 0;
    trie->nodeSize = nodeSize;
    trie->payloadLength = payloadLength;
    if (start > end || end > IndexFileSize(*file)) return IndexCorrupt("MVS: trie outside the index file");
    if (file->image == nullptr) {
        // One byte at least, so that a trie of node size 0 still owns a buffer.
        trie->nodeBuffer = static_cast<uint8_t *>(_AllocFixed(0, nodeSize == 0 ? 1 : nodeSize));
        if (trie->nodeBuffer == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: cannot create node buffer", 1);
    }
    if (decodeAll) return DecodeWholeTrie(trie, sizeOrNodes);
    trie->limit = start;
    if (sizeOrNodes == 0) return KT_OK;
    if (sizeOrNodes > end - start) return IndexCorrupt("MVS: node cache larger than its trie");
    trie->nodeCache = static_cast<uint8_t *>(_AllocFixed(0, sizeOrNodes));
    if (trie->nodeCache == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: cannot create node cache", 1);
    const StatusCode status = ReadIndexBytes(*file, start, trie->nodeCache, sizeOrNodes);
    if (status != KT_OK) return status;
    trie->limit = start + sizeOrNodes;
    return KT_OK;
}

StatusCode FetchNode(const Trie &trie, uint64_t p, DecodedNode *node, DecodedChild *childBuffer) {
    if (p < trie.limit && trie.decoded != nullptr) {
        // Below the limit a decoded trie's numbers are record indexes.
        if (p >= trie.decodedCount) return IndexCorrupt("MVS: trie record index out of range");
        *node = trie.decoded[p];
        return KT_OK;
    }
    if (p < trie.limit && trie.nodeCache != nullptr && p >= trie.start) {
        const uint64_t inCache = trie.limit - p;
        return DecodeNode(trie, trie.nodeCache + (p - trie.start), inCache < trie.nodeSize ? inCache : trie.nodeSize,
                          p, node, childBuffer, nullptr);
    }
    const uint8_t *bytes = nullptr;
    size_t available = 0;
    const StatusCode status = NodeBytes(trie, p, &bytes, &available);
    if (status != KT_OK) return status;
    return DecodeNode(trie, bytes, available, p, node, childBuffer, nullptr);
}

void FreeTrie(Trie *trie) {
    if (trie == nullptr) return;
    KTFreeFixed(trie->nodeCache);
    KTFreeFixed(trie->decoded);
    KTFreeFixed(trie->childPool);
    KTFreeFixed(trie->nodeBuffer);
    KTFreeFixed(trie->payloadPool);
    const CharacterMap *characters = trie->characters;
    Dictionary *dictionary = trie->dictionary;
    *trie = Trie{};
    trie->characters = characters;
    trie->dictionary = dictionary;
}

void SetAlphabet(CharacterMap *map) {
    uint32_t size = 0;
    for (uint32_t j = 0; j < kMapSize; ++j) {
        if (map->map[j] == j) map->alphabet[size++] = static_cast<uint8_t>(j);
    }
    for (uint32_t j = size; j < kMapSize; ++j) map->alphabet[j] = 0;
    map->alphabetSize = size;
    // The fewest bits that hold the largest index, size - 1.
    map->bits = size <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(size - 1));
}

}  // namespace kt::mvs
