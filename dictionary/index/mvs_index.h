// The index reader: attaching an index file through the shared-object
// registry (pool 3), reading its header into the index record and the
// instance's dictionary list, and freeing what the reading built.
#ifndef KT_MVS_INDEX_H
#define KT_MVS_INDEX_H

#include <cstdint>

#include "dictionary/index/mvs_internal.h"
#include "kernel/strings/kt_bytes.h"

namespace kt::mvs {

// Open flags of an index file: data-file check of the tail block, the same
// Date as the data set's other files.
inline constexpr uint64_t kIndexOpenFlags = 0x64000000u;

// Obtains the descriptor's file, keyed by the request's data directory
// followed directly by the base name: with flag 0x20 the whole-file image
// shared by every instance (read once), otherwise an open handle of this
// index's own. The registry must be started. 0 and index->file set, or the
// status of the open, the read (its detail "In ktmvs CreateMVS") or the
// registry; index->file stays null on failure.
StatusCode AttachIndexFile(const MVSOpenRequest &request, const MVSIndexDescriptor &descriptor, IndexRecord *index);

// Gives the index's file back (registry release, or frees an image that the
// index owns alone); index->file becomes null. Nothing for a null file.
void ReleaseIndexFile(IndexRecord *index);

// Reads the header of index indexNumber of the instance (its file attached)
// into the index record and appends its dictionaries to the instance's
// list; raises the instance's data-record buffer length to the index's
// largest record when the header came from the file. Every length, count
// and offset is checked against the header and the file before it is used
// or sizes an allocation. 0, -1001 or -1012 with an "MVS: " detail, or a
// file status; on failure the instance's whole dictionary list is freed and
// what the index record holds is left for FreeIndexContents.
StatusCode ReadIndexHeader(MVSInstance *instance, uint32_t indexNumber, const MVSIndexDescriptor &descriptor);

// The header bytes being read (from file position 4 on) and the size of
// the file they describe, against which every position is checked.
struct HeaderCursor {
    ByteReader bytes;
    uint64_t fileSize = 0;
};

// Reads one dictionary info at the cursor (layout above the .cpp's reader)
// and opens its tries. cacheLevel: the descriptor's level for it, or null.
// On failure *out is null and nothing is left allocated.
StatusCode ReadDictionaryInfo(HeaderCursor &cursor, const IndexRecord &index, uint32_t indexNumber,
                              uint32_t dictionaryNumber, const uint32_t *cacheLevel, Dictionary **out);

// Frees every dictionary of the list with its tries, templates, OLT list,
// qualifiers and preprocessing identifiers.
void FreeDictionaries(Dictionary *first);

// Frees the index record's sections with their blocks, its data-record
// index buffer and its data-area caches (not its file).
void FreeIndexContents(IndexRecord *index);

}  // namespace kt::mvs

#endif
