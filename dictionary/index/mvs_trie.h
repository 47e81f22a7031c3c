// Compressed tries of a dictionary index: preparing one (node cache, or
// every node decoded at open), fetching and decoding one node, and the
// bounded readers of the packed characters and numbers.
#ifndef KT_MVS_TRIE_H
#define KT_MVS_TRIE_H

#include <cstdint>

#include "dictionary/index/mvs_internal.h"

namespace kt::mvs {

// Prepares the trie spanning start..end-1 of the file: keeps the geometry,
// allocates the node buffer (no whole-file image), then either decodes the
// whole trie breadth first (decodeAll; sizeOrNodes = node count) or reads
// the first sizeOrNodes bytes into the node cache. The trie's character
// map must be set before. Gives 0 or a status (-1001, -1012 with an
// "MVS: " detail, or the file's status); on failure the trie holds only
// what FreeTrie frees.
StatusCode DictOpen(Trie *trie, SharedIndexFile *file, uint64_t start, uint64_t end, uint32_t nodeSize,
                    uint32_t payloadLength, bool decodeAll, uint64_t sizeOrNodes);

// Delivers the node at file position p (a record index in a decoded trie)
// into node; its children go to childBuffer (kMaxChildren entries) unless
// the trie is decoded. Reads only within the trie and the file. Gives 0,
// -1012 with an "MVS: " detail for a node that runs past the trie or is
// malformed, or the file's status.
StatusCode FetchNode(const Trie &trie, uint64_t p, DecodedNode *node, DecodedChild *childBuffer);

// Frees what DictOpen allocated; the trie is left empty.
void FreeTrie(Trie *trie);

// The alphabet and bit width of a character map (bytes j whose entry is j).
void SetAlphabet(CharacterMap *map);

}  // namespace kt::mvs

#endif
