// Building and destroying an MVSInstance: its allocation with the index
// records and buffers, the reading of its indexes, the data-record buffer,
// and the freeing that close and a failed open share.
#ifndef KT_MVS_INSTANCE_H
#define KT_MVS_INSTANCE_H

#include "dictionary/index/mvs_internal.h"

namespace kt::mvs {

// A zeroed instance with one index record per descriptor, the node-children
// buffer, the request's recognisers, callbacks and context. 0, or -1001
// "MVS: cannot allocate instance" with nothing left.
StatusCode NewInstance(const MVSOpenRequest &request, MVSInstance **out);

// Copies the descriptor's flags and data-area cache flags into index
// record i.
void KeepIndexFlags(MVSInstance *instance, uint32_t i, const MVSIndexDescriptor &descriptor);

// Allocates the data-record buffer: the largest declared record, at least
// 10 and at most 1000 bytes. 0, or -1001 "MVS: cannot allocate data record
// buffer".
StatusCode AllocateRecordBuffer(MVSInstance *instance);

// Frees the working state of a search: empties its search state (arrays
// keep their capacity) and frees its match information.
void FreeSearchState(MVSInstance *instance);

// Frees the non-indexed words kept from the previous search.
void FreeNonIndexedWords(MVSInstance *instance);

// Frees everything the instance holds and the instance: gives each index's
// file back, frees its sections, buffers and caches, the dictionaries with
// their tries and every buffer. Null is ignored. Neither the registry nor
// the library count is touched.
void FreeInstance(MVSInstance *instance);

}  // namespace kt::mvs

#endif
