/* The process-wide translation table of the verification engine's
 * equivalence classes: indexed by a Windows-1252 byte, it gives the trie
 * index (below 128) of a character that is significant for equivalence, or
 * 0 for one that is not. Letters map to their capital letter without accent
 * (A and O and U with diaeresis to 7, 8 and 9, sharp s to 6, ae to '}',
 * eth to '{', thorn to '|', Y with diaeresis to 'Y', 0x9F to '~'); the
 * digits and & ( ) * + - / map to themselves; every other byte to 0. The
 * table is constant: an engine instance that treats a further character
 * as significant does so in its own translation, never here. */
#ifndef KT_EQUIV_TABLE_H
#define KT_EQUIV_TABLE_H

#include "kt_base.h"

KT_BEGIN_DECLS

KT_API extern const int32_t gaiTranslation[256];

KT_END_DECLS

#endif /* KT_EQUIV_TABLE_H */
