// Decoding one trie node from its bytes, and reaching a node's bytes in the
// whole-file image or through the index file's handle. Shared by node
// fetching and by the breadth-first decoding of a whole trie.
#ifndef KT_MVS_TRIE_DECODE_H
#define KT_MVS_TRIE_DECODE_H

#include <cstddef>
#include <cstdint>

#include "dictionary/index/mvs_internal.h"
#include "kt_base.h"

namespace kt::mvs {

// Where a decoded trie copies payloads: pool of size bytes, *cursor used.
struct PayloadSink {
    uint8_t *pool = nullptr;
    uint64_t size = 0;
    uint64_t *cursor = nullptr;
};

// Decodes the node stored at file position `position` from its bytes
// (available bytes readable). The characters and child positions go to
// children (kMaxChildren entries; node->children points there). Payloads
// are copied into sink when it is given, else node points into bytes.
// Gives 0, or -1012 with an "MVS: " detail when the node runs past the
// available bytes or a child position does not fit 64 bits.
StatusCode DecodeNode(const Trie &trie, const uint8_t *bytes, size_t available, uint64_t position, DecodedNode *node,
                      DecodedChild *children, const PayloadSink *sink);

// The bytes of the node at p (start <= p < end) from the whole-file image
// or, read into the trie's node buffer, from the file: node-size bytes, or
// end - p when the node is the trie's last. Gives 0 with *bytes and
// *available set, or -1012 with an "MVS: " detail (outside the trie or the
// file, or a read failure).
StatusCode NodeBytes(const Trie &trie, uint64_t p, const uint8_t **bytes, size_t *available);

// The breadth-first decoding of a whole trie of nodeCount nodes into its
// decoded array (DictOpen with decode-all). Allocates the decoded array,
// the payload pool and the children pool; sets the limit. Gives 0, -1001
// or -1012 (every count checked before allocating).
StatusCode DecodeWholeTrie(Trie *trie, uint64_t nodeCount);

}  // namespace kt::mvs

#endif
