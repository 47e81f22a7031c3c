// The dictionary engine's in-memory records: the instance, one record per
// opened index file, the dictionaries with their tries, and a decoded trie
// node. Shared by the entry, the index reader and the trie decoder.
#ifndef KT_MVS_INTERNAL_H
#define KT_MVS_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "kt_mvs.h"

namespace kt::mvs {

// Bytes of a character map; child slots of one decoded node; data groups of
// one data record.
inline constexpr size_t kMapSize = 256;
inline constexpr size_t kMaxChildren = 128;
inline constexpr size_t kMaxDataGroups = 128;
// Bounds of the data-record buffer.
inline constexpr uint32_t kMinRecordBuffer = 10;
inline constexpr uint32_t kMaxRecordBuffer = 1000;

// Flags of a decoded node.
inline constexpr uint32_t kNodeWordLeaf = 0x1;  // leaf, or chain that ends in a word
inline constexpr uint32_t kNodeBranch = 0x2;
inline constexpr uint32_t kNodeChain = 0x4;
inline constexpr uint32_t kNodeWordEnd = 0x8;   // a word ends at this node (payload)

// One child of a branch (its character and the child's file position, or
// its record index in a decoded trie), or one character of a chain (the
// position is the continuing child's, on the chain's entries alike).
struct DecodedChild {
    uint8_t character = 0;
    uint64_t position = 0;
};

// One trie node as the walk sees it. The children point into the
// instance's buffer of kMaxChildren entries (or into a decoded trie's
// children pool); the payloads into the node's bytes, the whole-file image
// or the payload pool.
struct DecodedNode {
    uint32_t flags = 0;
    uint32_t count = 0;                          // children of a branch, characters of a chain
    DecodedChild *children = nullptr;
    const uint8_t *payload = nullptr;            // word-end payload, or null
    const uint8_t *chainPayload = nullptr;       // chain-end payload, or null
};

// An index file as the shared-object registry hands it out (pool 3): the
// whole-file image shared by every instance, or a handle of one instance's
// own.
struct SharedIndexFile {
    int handle = -1;
    uint8_t *image = nullptr;
    uint64_t imageSize = 0;
    char key[256] = {};
};

// A character map with the alphabet it defines.
struct CharacterMap {
    uint8_t map[kMapSize] = {};
    uint8_t alphabet[kMapSize] = {};
    uint32_t alphabetSize = 0;
    uint32_t bits = 0;  // bits per stored character
};

struct Dictionary;

// One compressed trie (a dictionary's word trie or its qualifier trie).
struct Trie {
    SharedIndexFile *file = nullptr;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t limit = 0;                    // nodes below come from memory
    uint8_t *nodeCache = nullptr;          // bytes start..limit-1, or null
    DecodedNode *decoded = nullptr;        // decoded trie: one record per node
    uint64_t decodedCount = 0;
    DecodedChild *childPool = nullptr;     // decoded trie: the records' children
    uint64_t childPoolSize = 0;
    uint8_t *nodeBuffer = nullptr;         // node-size bytes for nodes read from the file
    uint32_t nodeSize = 0;
    uint32_t payloadLength = 0;
    uint8_t *payloadPool = nullptr;        // decoded trie: the copied payloads
    uint64_t payloadPoolSize = 0;
    uint64_t payloadCursor = 0;
    const CharacterMap *characters = nullptr;  // alphabet of the stored characters
    Dictionary *dictionary = nullptr;
};

// One entry of a dictionary's OLT list.
struct OltEntry {
    uint32_t object = 0;
    uint32_t level = 0;
    uint32_t item = 0;
};

// A qualifier of a dictionary; flags as stored, plus 0x80 when the input
// form holds a blank.
struct Qualifier {
    char *standard = nullptr;
    char *input = nullptr;
    uint8_t flags = 0;
};

// One dictionary; the dictionaries of all indexes of an instance form one
// list (next), in index order and within an index in file order.
struct Dictionary {
    Dictionary *next = nullptr;
    uint32_t indexNumber = 0;
    uint32_t dictionaryNumber = 0;
    uint32_t flags = 0;
    OltEntry *olt = nullptr;
    uint32_t oltCount = 0;
    char **templates = nullptr;
    uint32_t templateCount = 0;
    CharacterMap qualifierMap;
    CharacterMap wordMap;
    Trie *qualifierTrie = nullptr;
    Qualifier *qualifiers = nullptr;
    uint32_t qualifierCount = 0;
    uint32_t *preprocessingIds = nullptr;
    uint32_t preprocessingCount = 0;
    Trie wordTrie;
    uint32_t levelCount = 0;
};

// One block entry of a data-record index section.
struct SectionBlock {
    uint32_t position = 0;
    uint32_t firstValue = 0;
    uint32_t valueCount = 0;
};

// A data group kept in blocks outside its data record.
struct DataIndexSection {
    uint8_t key = 0;  // low 6 bits of the group byte it serves
    uint32_t blockCount = 0;
    uint32_t recordPosition = 0;
    uint32_t continuation = 0;
    SectionBlock *blocks = nullptr;
};

// One opened index file.
struct IndexRecord {
    uint64_t flags = 0;
    uint32_t areaCacheFlags[KT_MVS_DATA_AREAS] = {};
    SharedIndexFile *file = nullptr;
    bool ownsFile = false;  // file made from bytes in memory for this index alone, not shared
    uint32_t dictionaryCount = 0;
    uint32_t dataBase = 0;
    uint32_t largestRecord = 0;
    uint32_t areaEnd[KT_MVS_DATA_AREAS] = {};
    uint8_t *areaCache[KT_MVS_DATA_AREAS] = {};
    DataIndexSection *sections = nullptr;
    uint32_t sectionCount = 0;
    uint32_t largestBlockValues = 0;
    uint8_t *recordIndexBuffer = nullptr;  // 5 x largestBlockValues; file-read headers only
};

struct SearchState;

}  // namespace kt::mvs

// The handle of an opened set of indexes (opaque to callers).
struct MVSInstance {
    kt::mvs::IndexRecord *indexes = nullptr;
    uint32_t indexCount = 0;
    kt::mvs::Dictionary *dictionaries = nullptr;
    MVSRecogniser primary = nullptr;
    MVSRecogniser secondary = nullptr;
    MVSAbortCallback abort = nullptr;
    MVSMatchCallback match = nullptr;
    MVSRecordCallback record = nullptr;
    void *context = nullptr;
    MVSMatchReport report = {};
    uint8_t *recordBuffer = nullptr;
    uint32_t recordBufferLength = kt::mvs::kMinRecordBuffer;
    kt::mvs::DecodedChild *nodeChildren = nullptr;  // kMaxChildren entries
    void *dataGroups = nullptr;                     // kMaxDataGroups data groups of one record
    // Working state of one search (arrays kept from search to search).
    kt::mvs::SearchState *work = nullptr;
    const uint64_t *deadline = nullptr;
    uint32_t threshold = 0;
    bool strictFirstPass = true;
    char **nonIndexedWords = nullptr;  // kept from the previous search until the next begins
    uint32_t nonIndexedCount = 0;
};

#endif
