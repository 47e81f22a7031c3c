// An index opened from bytes in memory, as the whole-file image of index
// flag 0x20 would hold them: for tests and the fuzz target, which drive the
// index reader and the trie decoder without files or the shared-object
// registry.
#ifndef KT_MVS_SEAM_H
#define KT_MVS_SEAM_H

#include <cstdint>
#include <span>

#include "dictionary/index/mvs_internal.h"

namespace kt::mvs {

// Copies the bytes into an image that the new instance alone owns and reads
// its header and dictionaries with the descriptor's flags, cache levels and
// area flags (its base name is not used). The kernel must be started; the
// library count and the registry are not touched. 0 and *instance, or
// -1001, or -1012 with an "MVS: " detail, with *instance null and nothing
// left.
StatusCode OpenIndexFromBytes(std::span<const uint8_t> bytes, const MVSIndexDescriptor &descriptor,
                              MVSInstance **instance);

// Frees an instance of OpenIndexFromBytes; null is ignored.
void CloseIndexFromBytes(MVSInstance *instance);

}  // namespace kt::mvs

#endif
