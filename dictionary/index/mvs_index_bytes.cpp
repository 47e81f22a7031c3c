// Bounded reads of index bytes and the status of damaged index bytes.
#include "dictionary/index/mvs_index_bytes.h"

#include <cstring>

#include "kernel/files/kt_file_positional.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::mvs {

StatusCode IndexNoMemory(const char *detail) { return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1); }

StatusCode IndexCorrupt(const char *detail) { return kt::DataCorruptSignal(KT_ERR_READ_SEEK, detail, 1); }

uint64_t IndexFileSize(const SharedIndexFile &file) {
    if (file.image != nullptr) return file.imageSize;
    // A negative handle, a failed size query and an empty file all give 0, so no header length can
    // pass the check in LoadHeader.
    if (file.handle < 0) return 0;
    const int64_t size = KTFileSize(file.handle);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

StatusCode ReadIndexBytes(const SharedIndexFile &file, uint64_t position, void *buffer, uint64_t length) {
    // A zero length succeeds before the position is looked at, even one past the end.
    if (length == 0) return KT_OK;
    if (file.image != nullptr) {
        // The length is compared with what remains after position, so no sum can wrap: in a
        // 100-byte image, position 90 admits 10 bytes but not 11.
        if (position > file.imageSize || length > file.imageSize - position) {
            return IndexCorrupt("MVS: index bytes past the end of the file");
        }
        std::memcpy(buffer, file.image + position, length);
        return KT_OK;
    }
    const int64_t got = kt::files::ReadAt(file.handle, position, buffer, length);
    // A short read fails like an error, so callers never parse a partly filled buffer.
    if (got < 0 || static_cast<uint64_t>(got) != length) return IndexCorrupt("MVS: cannot read index file");
    return KT_OK;
}

}  // namespace kt::mvs
