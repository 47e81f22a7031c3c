// Reading the bytes of an index file, from its whole-file image or through
// the instance's own handle, and the one place where damaged index bytes
// become a status.
#ifndef KT_MVS_INDEX_BYTES_H
#define KT_MVS_INDEX_BYTES_H

#include <cstdint>
#include <memory>

#include "dictionary/index/mvs_internal.h"
#include "kt_memory.h"

namespace kt::mvs {

// Every length, count or offset of an index that does not fit its file
// ends here: -1012 signalled at level 1 with the detail (which begins
// "MVS: ").
StatusCode IndexCorrupt(const char *detail);

// An allocation of the index reader failed: -1001 signalled at level 1 with
// the detail.
StatusCode IndexNoMemory(const char *detail);

// The size of the index file: the image's size, or the size of the
// handle's file (0 when it cannot be had).
uint64_t IndexFileSize(const SharedIndexFile &file);

// Copies length bytes from position of the file into buffer: from the
// image, or by a positional read through the handle. 0, or -1012 with an
// "MVS: " detail when the bytes lie (partly) outside the file or the read
// fails. Nothing outside the image or buffer is touched.
StatusCode ReadIndexBytes(const SharedIndexFile &file, uint64_t position, void *buffer, uint64_t length);

// Owner of a kernel allocator block.
struct FixedBlockFree {
    void operator()(void *block) const { KTFreeFixed(block); }
};
template <typename T>
using FixedBlock = std::unique_ptr<T, FixedBlockFree>;

}  // namespace kt::mvs

#endif
