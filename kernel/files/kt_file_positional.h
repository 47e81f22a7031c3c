// Positional reads for readers that share one file handle (the data store's
// instances and, later, engine threads): the file offset of the handle is
// neither used nor moved, so two readers never interleave a seek and a read.
#pragma once

#include <cstdint>

namespace kt::files {

// Reads up to length bytes at offset, stopping early only at the end of the
// file: the count read, or -1 when a read error came before any byte (also
// for a bad handle). Nothing is signalled.
int64_t ReadAt(int handle, uint64_t offset, void *buffer, uint64_t length);

}  // namespace kt::files
