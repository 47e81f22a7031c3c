// Reading one dictionary info of an index header into an MVSDictionary:
// its flags, initial OLT list, postcode templates, qualifier trie (decoded
// whole) with its qualifiers, word-trie character map, preprocessing
// identifiers and word trie geometry with its node cache.
//
// MVSDictionaryInfo, little-endian:
//   u32 flags, u8 n, n object codes, u16 t, t NUL-terminated templates,
//   u32 Q (0: none of the next five fields),
//     [u32 length, u32 node count, u16 node size, 256-byte map,
//      u32 count, count x {standard text NUL, input form NUL, u8 flags}],
//   256-byte map, u16 P, P x {u32 id, u32 length, length bytes},
//   u32 T, u16 N, N x u32 level size, u16 node size, u16 payload length.
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "dictionary/index/mvs_index.h"
#include "dictionary/index/mvs_index_bytes.h"
#include "dictionary/index/mvs_trie.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::mvs {
namespace {

constexpr uint32_t kObjectLevelAny = 255;
constexpr uint32_t kQualifierPayload = 4;
constexpr uint8_t kQualifierMultiWord = 0x80;
constexpr uint32_t kDefaultCachedLevels = 3;
// Smallest stored qualifier: two empty texts and the flags byte.
constexpr size_t kMinQualifierBytes = 3;
// Smallest preprocessing entry: identifier and length.
constexpr size_t kMinPreprocessingBytes = 8;


StatusCode ShortInfo() { return IndexCorrupt("MVS: dictionary info runs past the index header"); }

template <typename T>
T *AllocArray(uint64_t count) {
    return static_cast<T *>(_AllocFixed(KT_ALLOC_ZERO, std::max<uint64_t>(count, 1) * sizeof(T)));
}

char *CopyText(std::string_view text) {
    auto *copy = static_cast<char *>(_AllocFixed(0, text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// True when start..start+length-1 lies inside the file.
bool InsideFile(uint64_t start, uint64_t length, uint64_t fileSize) {
    return start <= fileSize && length <= fileSize - start;
}

// The number of word-trie levels held in memory: the descriptor's level
// (0xFFFF all; a level above the trie's count caches every level), else by
// the index flags (0x20 none, 0x1 three, 0x4 all, otherwise none).
uint32_t CachedLevels(const uint32_t *cacheLevel, uint64_t indexFlags, uint32_t levels) {
    if (cacheLevel != nullptr) {
        return *cacheLevel == KT_MVS_CACHE_ALL_LEVELS ? levels : std::min(*cacheLevel, levels);
    }
    if ((indexFlags & KT_MVS_INDEX_IN_MEMORY) != 0) return 0;
    if ((indexFlags & KT_MVS_INDEX_CACHE_SOME) != 0) return std::min(levels, kDefaultCachedLevels);
    if ((indexFlags & KT_MVS_INDEX_CACHE_ALL) != 0) return levels;
    return 0;
}

StatusCode ReadObjects(ByteReader &bytes, Dictionary *dict) {
    const uint8_t count = bytes.GetU8();
    const std::span<const uint8_t> codes = bytes.GetBytes(count);
    if (!bytes.Ok()) return ShortInfo();
    dict->olt = AllocArray<OltEntry>(count);
    if (dict->olt == nullptr) return IndexNoMemory("MVS : allocating OLT's for dict");
    for (uint32_t i = 0; i < count; ++i) dict->olt[i] = {codes[i], kObjectLevelAny, kObjectLevelAny};
    dict->oltCount = count;
    return KT_OK;
}

StatusCode ReadTemplates(ByteReader &bytes, Dictionary *dict) {
    const uint16_t count = bytes.GetU16();
    // Each template takes at least its terminator.
    if (!bytes.Ok() || count > bytes.Remaining()) return ShortInfo();
    dict->templates = AllocArray<char *>(count);
    if (dict->templates == nullptr) return IndexNoMemory("MVS: cannot allocate dictionary templates");
    dict->templateCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string_view text = bytes.GetCString();
        if (!bytes.Ok()) return ShortInfo();
        dict->templates[i] = CopyText(text);
        if (dict->templates[i] == nullptr) return IndexNoMemory("MVS: cannot allocate dictionary templates");
    }
    return KT_OK;
}

StatusCode ReadMap(ByteReader &bytes, CharacterMap *map) {
    if (!bytes.CopyBytes(map->map, kMapSize)) return ShortInfo();
    SetAlphabet(map);
    return KT_OK;
}

StatusCode ReadQualifiers(ByteReader &bytes, Dictionary *dict) {
    const uint32_t count = bytes.GetU32();
    if (!bytes.Ok() || count > bytes.Remaining() / kMinQualifierBytes) return ShortInfo();
    dict->qualifiers = AllocArray<Qualifier>(count);
    if (dict->qualifiers == nullptr) return IndexNoMemory("MVS: cannot allocate qualifiers");
    dict->qualifierCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        Qualifier &qualifier = dict->qualifiers[i];
        const std::string_view standard = bytes.GetCString();
        const std::string_view input = bytes.GetCString();
        const uint8_t flags = bytes.GetU8();
        if (!bytes.Ok()) return ShortInfo();
        qualifier.standard = CopyText(standard);
        qualifier.input = CopyText(input);
        if (qualifier.standard == nullptr || qualifier.input == nullptr) {
            return IndexNoMemory("MVS: cannot allocate qualifiers");
        }
        qualifier.flags = flags;
        if (input.find(' ') != std::string_view::npos) qualifier.flags |= kQualifierMultiWord;
    }
    return KT_OK;
}

// The qualifier trie at start (not 0) with its map and qualifiers.
StatusCode ReadQualifierTrie(HeaderCursor &cursor, const IndexRecord &index, uint32_t start, Dictionary *dict) {
    ByteReader &bytes = cursor.bytes;
    const uint32_t length = bytes.GetU32();
    const uint32_t nodes = bytes.GetU32();
    const uint16_t nodeSize = bytes.GetU16();
    if (!bytes.Ok()) return ShortInfo();
    if (!InsideFile(start, length, cursor.fileSize)) return IndexCorrupt("MVS: qualifier trie past the end of the file");
    // Every node takes at least its head byte.
    if (nodes == 0 || nodes > length) return IndexCorrupt("MVS: bad qualifier trie node count");
    StatusCode status = ReadMap(bytes, &dict->qualifierMap);
    if (status != KT_OK) return status;
    void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(Trie));
    if (block == nullptr) return IndexNoMemory("MVS: cannot allocate dictionary info");
    dict->qualifierTrie = new (block) Trie();
    dict->qualifierTrie->characters = &dict->qualifierMap;
    dict->qualifierTrie->dictionary = dict;
    status = DictOpen(dict->qualifierTrie, index.file, start, uint64_t{start} + length, nodeSize, kQualifierPayload,
                      true, nodes);
    if (status != KT_OK) return status;
    return ReadQualifiers(bytes, dict);
}

// Keeps each entry's identifier and skips its contents.
StatusCode ReadPreprocessing(ByteReader &bytes, Dictionary *dict) {
    const uint16_t count = bytes.GetU16();
    if (!bytes.Ok() || count > bytes.Remaining() / kMinPreprocessingBytes) return ShortInfo();
    dict->preprocessingIds = AllocArray<uint32_t>(count);
    if (dict->preprocessingIds == nullptr) return IndexNoMemory("MVS: cannot allocate preprocessing info");
    dict->preprocessingCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        dict->preprocessingIds[i] = bytes.GetU32();
        const uint32_t length = bytes.GetU32();
        if (!bytes.Skip(length)) return ShortInfo();
    }
    return KT_OK;
}

StatusCode ReadWordTrie(HeaderCursor &cursor, const IndexRecord &index, const uint32_t *cacheLevel,
                        Dictionary *dict) {
    ByteReader &bytes = cursor.bytes;
    const uint32_t start = bytes.GetU32();
    const uint16_t levels = bytes.GetU16();
    if (!bytes.Ok() || levels > bytes.Remaining() / 4) return ShortInfo();
    const uint32_t cached = CachedLevels(cacheLevel, index.flags, levels);
    uint64_t size = 0;
    uint64_t cacheSize = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        size += bytes.GetU32();
        if (level + 1 == cached) cacheSize = size;
    }
    const uint16_t nodeSize = bytes.GetU16();
    const uint16_t payloadLength = bytes.GetU16();
    if (!bytes.Ok()) return ShortInfo();
    if (!InsideFile(start, size, cursor.fileSize)) return IndexCorrupt("MVS: word trie levels past the end of the file");
    dict->levelCount = levels;
    dict->wordTrie.characters = &dict->wordMap;
    dict->wordTrie.dictionary = dict;
    return DictOpen(&dict->wordTrie, index.file, start, start + size, nodeSize, payloadLength, false, cacheSize);
}

StatusCode ReadDictionaryFields(HeaderCursor &cursor, const IndexRecord &index, const uint32_t *cacheLevel,
                                Dictionary *dict) {
    ByteReader &bytes = cursor.bytes;
    dict->flags = bytes.GetU32();
    StatusCode status = ReadObjects(bytes, dict);
    if (status == KT_OK) status = ReadTemplates(bytes, dict);
    if (status != KT_OK) return status;
    const uint32_t qualifierStart = bytes.GetU32();
    if (!bytes.Ok()) return ShortInfo();
    if (qualifierStart != 0) status = ReadQualifierTrie(cursor, index, qualifierStart, dict);
    if (status == KT_OK) status = ReadMap(bytes, &dict->wordMap);
    if (status == KT_OK) status = ReadPreprocessing(bytes, dict);
    if (status == KT_OK) status = ReadWordTrie(cursor, index, cacheLevel, dict);
    return status;
}

}  // namespace

StatusCode ReadDictionaryInfo(HeaderCursor &cursor, const IndexRecord &index, uint32_t indexNumber,
                              uint32_t dictionaryNumber, const uint32_t *cacheLevel, Dictionary **out) {
    *out = nullptr;
    void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(Dictionary));
    if (block == nullptr) return IndexNoMemory("MVS: cannot allocate dictionary");
    auto *dict = new (block) Dictionary();
    dict->indexNumber = indexNumber;
    dict->dictionaryNumber = dictionaryNumber;
    const StatusCode status = ReadDictionaryFields(cursor, index, cacheLevel, dict);
    if (status != KT_OK) {
        FreeDictionaries(dict);
        return status;
    }
    *out = dict;
    return KT_OK;
}

void FreeDictionaries(Dictionary *first) {
    while (first != nullptr) {
        Dictionary *dict = first;
        first = dict->next;
        for (uint32_t i = 0; i < dict->templateCount; ++i) KTFreeFixed(dict->templates[i]);
        KTFreeFixed(dict->templates);
        KTFreeFixed(dict->olt);
        KTFreeFixed(dict->preprocessingIds);
        for (uint32_t i = 0; i < dict->qualifierCount; ++i) {
            KTFreeFixed(dict->qualifiers[i].standard);
            KTFreeFixed(dict->qualifiers[i].input);
        }
        KTFreeFixed(dict->qualifiers);
        if (dict->qualifierTrie != nullptr) {
            FreeTrie(dict->qualifierTrie);
            dict->qualifierTrie->~Trie();
            KTFreeFixed(dict->qualifierTrie);
        }
        FreeTrie(&dict->wordTrie);
        dict->~Dictionary();
        KTFreeFixed(dict);
    }
}

}  // namespace kt::mvs
