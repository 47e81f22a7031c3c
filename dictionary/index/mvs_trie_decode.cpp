// One trie node, decoded from its bytes:
//   head (bit 7: a word ends here and its payload follows; bits 0-6 the
//   child count n), payload, chain head (n = 1 only: bit 7 the chain goes
//   on into a child; bits 0-6 length - 1), the characters, the chain-end
//   payload (a chain ending in a word), then the packed child numbers,
//   each relative to the end of the node or the previous child.
// Also where a node's bytes come from outside the node cache.
#include <algorithm>

#include "dictionary/index/mvs_decompress.h"
#include "dictionary/index/mvs_index_bytes.h"
#include "dictionary/index/mvs_trie_decode.h"
#include "kernel/strings/kt_bytes.h"
#include "kernel/files/kt_file_positional.h"

namespace kt::mvs {
namespace {

constexpr uint8_t kHeadWordEnd = 0x80;
constexpr uint8_t kHeadCountMask = 0x7F;
constexpr uint8_t kChainGoesOn = 0x80;
constexpr uint8_t kChainLengthMask = 0x7F;
// A chain holds at most 128 characters and a branch at most 127 children:
// both fit the child buffer.
static_assert(kChainLengthMask + 1u <= kMaxChildren);

// The payload that reader stands on: into the bytes, or copied to the sink.
bool TakePayload(ByteReader &reader, uint32_t length, const PayloadSink *sink, const uint8_t **payload) {
    const auto bytes = reader.GetBytes(length);
    if (!reader.Ok()) return false;
    if (sink == nullptr) {
        *payload = bytes.data();
        return true;
    }
    if (sink->size - *sink->cursor < length) return false;
    uint8_t *copy = sink->pool + *sink->cursor;
    std::copy(bytes.begin(), bytes.end(), copy);
    *sink->cursor += length;
    *payload = copy;
    return true;
}

StatusCode NodeTooShort() { return IndexCorrupt("MVS: trie node runs past its bytes"); }

}  // namespace

StatusCode DecodeNode(const Trie &trie, const uint8_t *bytes, size_t available, uint64_t position, DecodedNode *node,
                      DecodedChild *children, const PayloadSink *sink) {
    ByteReader reader(bytes, available);
    const uint8_t head = reader.GetU8();
    if (!reader.Ok()) return NodeTooShort();
    node->flags = 0;
    node->count = 0;
    node->children = children;
    node->payload = nullptr;
    node->chainPayload = nullptr;
    if ((head & kHeadWordEnd) != 0) {
        node->flags = kNodeWordEnd;
        if (!TakePayload(reader, trie.payloadLength, sink, &node->payload)) return NodeTooShort();
    }
    const uint32_t n = head & kHeadCountMask;
    if (n == 0) {
        node->flags |= kNodeWordLeaf;
        return KT_OK;
    }
    uint32_t numbers = n;  // packed child numbers that follow the characters
    bool chainEndsInWord = false;
    if (n == 1) {
        const uint8_t chainHead = reader.GetU8();
        if (!reader.Ok()) return NodeTooShort();
        node->flags |= kNodeChain;
        chainEndsInWord = (chainHead & kChainGoesOn) == 0;
        if (chainEndsInWord) {
            node->flags |= kNodeWordLeaf;
            numbers = 0;
        }
        node->count = (chainHead & kChainLengthMask) + 1u;
    } else {
        node->flags |= kNodeBranch;
        node->count = n;
    }

    const CharacterMap &map = *trie.characters;
    const uint64_t characterBytes = CharacterBytes(node->count, map.bits);
    if (characterBytes > reader.Remaining() ||
        !DecodeCharacters(bytes + reader.Position(), reader.Remaining(), node->count, map.bits, map.alphabet,
                          children)) {
        return NodeTooShort();
    }
    reader.Skip(characterBytes);
    if (chainEndsInWord) {
        if (!TakePayload(reader, trie.payloadLength, sink, &node->chainPayload)) return NodeTooShort();
        for (uint32_t i = 0; i < node->count; ++i) children[i].position = 0;
        return KT_OK;
    }

    // The numbers first (the node's length is known only after the last),
    // then the positions they give.
    for (uint32_t i = 0; i < numbers; ++i) {
        uint32_t value = 0;
        uint32_t length = 0;
        const size_t at = reader.Position();
        if (!ReadPackedNumber(bytes + at, available - at, &value, &length)) return NodeTooShort();
        reader.Skip(length);
        children[i].position = value;
    }
    uint64_t next = 0;
    if (__builtin_add_overflow(position, reader.Position(), &next)) {
        return IndexCorrupt("MVS: trie child position out of range");
    }
    for (uint32_t i = 0; i < numbers; ++i) {
        if (__builtin_add_overflow(next, children[i].position, &next)) {
            return IndexCorrupt("MVS: trie child position out of range");
        }
        children[i].position = next;
    }
    // Every character of a chain carries the position of its one child.
    if (n == 1) {
        for (uint32_t i = 1; i < node->count; ++i) children[i].position = children[0].position;
    }
    return KT_OK;
}

StatusCode NodeBytes(const Trie &trie, uint64_t p, const uint8_t **bytes, size_t *available) {
    if (p < trie.start || p >= trie.end) return IndexCorrupt("MVS: trie node outside its trie");
    const uint64_t want = std::min<uint64_t>(trie.nodeSize, trie.end - p);
    const SharedIndexFile &file = *trie.file;
    if (file.image != nullptr) {
        if (p > file.imageSize || file.imageSize - p < want) {
            return IndexCorrupt("MVS: trie node past the end of the index file");
        }
        *bytes = file.image + p;
        *available = static_cast<size_t>(want);
        return KT_OK;
    }
    if (trie.nodeBuffer == nullptr) return IndexCorrupt("MVS: trie node without a node buffer");
    const int64_t got = kt::files::ReadAt(file.handle, p, trie.nodeBuffer, want);
    if (got < 0) return IndexCorrupt("MVS: cannot read trie node");
    if (static_cast<uint64_t>(got) != want) return IndexCorrupt("MVS: trie node past the end of the index file");
    *bytes = trie.nodeBuffer;
    *available = static_cast<size_t>(want);
    return KT_OK;
}

}  // namespace kt::mvs
