// The alias search: a trie of nodes over the alias area, each node a run of
// front-coded records kept in descending collation order (its last record
// holds its whole text). A record's child node holds the texts between it
// and the record before it in the node; the first record's child holds the
// texts above it. A lookup walks a node from its last record upwards and
// delivers every record whose text starts with the word's key byte for byte.
//
// Everything the area says is checked: node and record extents, child
// offsets, the depth and largest node of the trailer, the text buffer of
// each level, and the number of records one lookup may visit (a valid trie
// shows each record at most once). A damaged trie ends the lookup with -2405.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "datastore/words/store_dictionary.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

constexpr uint64_t kAreaHead = 8;     // format word and a skipped word
constexpr uint64_t kAreaTrailer = 8;  // depth and largest node
constexpr uint32_t kMaxDepth = 256;   // deeper tries are refused
constexpr uint8_t kHasChild = 0x40;

uint32_t ReadU32(const uint8_t *bytes) {
    ByteReader reader(bytes, 4);
    return reader.GetU32();
}

uint64_t HeaderOf(const uint8_t *record) { return (record[1] & kHasChild) != 0 ? 6 : 2; }

// Compares a record's text with the key by collation weights, skipping bytes
// of weight -1 on both sides: 0 when the text begins with the key.
int CompareWithKey(const char *text, const char *key) {
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    const auto *k = reinterpret_cast<const uint8_t *>(key);
    for (;;) {
        while (AliasWeight(*t) < 0) ++t;
        while (AliasWeight(*k) < 0) ++k;
        if (*k == 0) return 0;
        const int32_t wt = AliasWeight(*t);
        const int32_t wk = AliasWeight(*k);
        if (wt != wk) return wt > wk ? 1 : -1;
        ++t;
        ++k;
    }
}

uint32_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    return 0;
}

struct Lookup {
    AliasIndex *state;
    const char *key;
    size_t keyLength;
    AliasCallback callback;
    void *context;
    uint64_t budget;  // records this lookup may still visit
};

int SearchNode(Lookup &lookup, uint32_t depth, uint64_t node, uint64_t poolUsed);

// Collects the node's records into the level's slice of the pool.
int CollectNode(Lookup &lookup, AliasLevel &level, uint64_t node, uint64_t poolUsed) {
    const AliasIndex &state = *lookup.state;
    level.pptRecords = state.pptPool + poolUsed;
    level.qwCount = 0;
    for (uint64_t at = node;;) {
        if (level.qwCount >= state.dwLargestNode || poolUsed + level.qwCount >= state.qwPoolSize ||
            lookup.budget == 0) {
            return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "alias record");
        }
        if (at >= state.qwLength || state.qwLength - at < 2) {
            return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "alias record past the area");
        }
        const uint8_t *record = state.pbyData + at;
        if (record[0] < HeaderOf(record) || record[0] > state.qwLength - at) {
            return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "alias record length");
        }
        level.pptRecords[level.qwCount++] = record;
        --lookup.budget;
        if ((record[1] & kLastRecord) != 0) return KT_OK;
        at += record[0];
    }
}

int SearchChild(Lookup &lookup, uint32_t depth, const uint8_t *record, uint64_t poolUsed) {
    const uint64_t child = ReadU32(record + 2);
    if (child >= lookup.state->qwLength || depth + 1 >= lookup.state->dwDepth) {
        return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "alias child past the area");
    }
    return SearchNode(lookup, depth + 1, child, poolUsed);
}

// Hands a matching record to the callback: eight hexadecimal digits of
// alias flags after the key (a text that ends early counts 0 for the rest),
// then the alias form.
int Deliver(const Lookup &lookup, const char *text) {
    const char *after = text + lookup.keyLength;
    uint32_t flags = 0;
    int digits = 0;
    for (; digits < 8 && after[digits] != '\0'; ++digits) flags = flags * 16 + HexDigit(after[digits]);
    for (int rest = digits; rest < 8; ++rest) flags *= 16;
    return lookup.callback(lookup.context, flags, after + digits);
}

int SearchNode(Lookup &lookup, uint32_t depth, uint64_t node, uint64_t poolUsed) {
    AliasLevel &level = lookup.state->ptLevels[depth];
    int status = CollectNode(lookup, level, node, poolUsed);
    if (status != KT_OK) return status;
    const uint64_t count = level.qwCount;
    const uint64_t childPool = poolUsed + count;
    int last = -1;
    for (uint64_t i = count; i-- > 0;) {
        const uint8_t *record = level.pptRecords[i];
        const uint64_t header = HeaderOf(record);
        const uint64_t prefix = record[1] & kPrefixMask;
        const uint64_t textLength = record[0] - header;
        if (prefix + textLength >= kAliasTextSize) return kt::DataCorrupt(KT_ERR_LL2_BAD_WORD, "alias text too long");
        std::memcpy(level.sText + prefix, record + header, textLength);
        level.sText[prefix + textLength] = '\0';
        last = CompareWithKey(level.sText, lookup.key);
        if (last >= 0 && i + 1 < count && (level.pptRecords[i + 1][1] & kHasChild) != 0) {
            status = SearchChild(lookup, depth, level.pptRecords[i + 1], childPool);
            if (status != 0) return status;
        }
        if (last > 0) break;
        if (last == 0 && std::strncmp(level.sText, lookup.key, lookup.keyLength) == 0) {
            status = Deliver(lookup, level.sText);
            if (status != 0) return status;
        }
    }
    if (last <= 0 && (level.pptRecords[0][1] & kHasChild) != 0) {
        return SearchChild(lookup, depth, level.pptRecords[0], childPool);
    }
    return 0;
}

}  // namespace

StatusCode SetupAlias(AliasIndex *state, const uint8_t *area, uint64_t size) {
    *state = AliasIndex{};
    if (area == nullptr || size < kAreaHead + kAreaTrailer || ReadU32(area) != 0) return KT_OK;
    const uint64_t length = size - kAreaHead - kAreaTrailer;
    const uint64_t depth = ReadU32(area + size - 8);
    const uint64_t largest = ReadU32(area + size - 4);
    // What the area can hold: records of at least 2 bytes, and every level
    // above the deepest needs a record of at least 6 bytes with its child.
    const uint64_t maxRecords = length / 2;
    if (length < 2 || depth == 0 || largest == 0 || depth > kMaxDepth || largest > maxRecords ||
        depth > (length - 2) / 6 + 1 || depth - 1 + largest > maxRecords) {
        return KT_OK;
    }
    const uint64_t poolSize = std::min(depth * largest, maxRecords);
    void *levels = _AllocFixed(0, depth * sizeof(AliasLevel));
    if (levels == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "SetupAlias", 1);
    void *pool = _AllocFixed(0, poolSize * sizeof(const uint8_t *));
    if (pool == nullptr) {
        KTFreeFixed(levels);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "SetupAlias", 1);
    }
    auto *level = static_cast<AliasLevel *>(levels);
    for (uint64_t i = 0; i < depth; ++i) new (level + i) AliasLevel();
    state->pbyData = area + kAreaHead;
    state->qwLength = length;
    state->dwDepth = static_cast<uint32_t>(depth);
    state->dwLargestNode = static_cast<uint32_t>(largest);
    state->ptLevels = level;
    state->pptPool = static_cast<const uint8_t **>(pool);
    state->qwPoolSize = poolSize;
    return KT_OK;
}

void DestroyAlias(AliasIndex *state) {
    if (state == nullptr) return;
    KTFreeFixed(static_cast<void *>(state->pptPool));
    KTFreeFixed(state->ptLevels);
    *state = AliasIndex{};
}

int LookupAlias(AliasIndex *state, uint32_t objectCode, uint32_t level, uint32_t tagNumber, AliasCallback callback,
                const char *word, void *context) {
    if (state == nullptr || state->ptLevels == nullptr || callback == nullptr || word == nullptr) return 0;
    // No record text reaches the text buffer's size, so a longer key has no
    // aliases.
    char key[kAliasTextSize];
    const int length = std::snprintf(key, sizeof key, "%02u%02u%02u%s\x05", objectCode, level, tagNumber, word);
    if (length < 0 || static_cast<size_t>(length) >= sizeof key) return 0;
    Lookup lookup{state, key, static_cast<size_t>(length), callback, context, state->qwLength / 2};
    return SearchNode(lookup, 0, 0, 0);
}

}  // namespace kt::store
