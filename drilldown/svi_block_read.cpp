// Reads of a dictionary block for the drill-down decoders: from the store's
// memory image when it holds the whole range, else positionally through the
// file handle, which is shared with other readers and never moved.
#include <algorithm>
#include <cstring>

#include "datastore/words/store_dictionary.h"
#include "drilldown/svi_internal.h"
#include "kernel/files/kt_file_positional.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::svi {

SviBlock SviBlockFromTable(const kt::store::MutTable &table) {
    SviBlock block;
    block.image = table.pbyImage;
    block.imageSize = table.pbyImage != nullptr ? table.qwImageSize : 0;
    block.handle = table.hFile;
    block.base = table.qwBase;
    return block;
}

StatusCode SviCorrupt(const char *detail) { return kt::DataCorruptSignal(KT_ERR_READ_SEEK, detail, 1); }

StatusCode SviNoMemory(const char *detail) { return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1); }

namespace {

// Up to length bytes at offset from the file: the count read, or -1.
int64_t ReadFromFile(const SviBlock &block, uint64_t offset, void *buffer, uint64_t length) {
    if (block.handle < 0) return -1;
    if (offset > UINT64_MAX - block.base) return -1;
    return kt::files::ReadAt(block.handle, block.base + offset, buffer, length);
}

}  // namespace

StatusCode SviReadExact(const SviBlock &block, uint64_t offset, void *buffer, uint64_t length) {
    if (length == 0) return KT_OK;
    if (SviImageHolds(block, offset, length)) {
        std::memcpy(buffer, block.image + offset, length);
        return KT_OK;
    }
    const int64_t got = ReadFromFile(block, offset, buffer, length);
    if (got < 0 || static_cast<uint64_t>(got) != length) return SviCorrupt("SIX : index bytes past the end of the block");
    return KT_OK;
}

StatusCode SviCursor::Refill(uint32_t n, const char *detail) {
    if (n > kWindow) return SviCorrupt(detail);
    if (SviImageHolds(block_, offset_, n)) {
        data_ = block_.image + offset_;
        available_ = static_cast<uint32_t>(std::min<uint64_t>(block_.imageSize - offset_, UINT32_MAX));
        return KT_OK;
    }
    const int64_t got = ReadFromFile(block_, offset_, window_, kWindow);
    if (got < 0 || static_cast<uint64_t>(got) < n) {
        data_ = nullptr;
        available_ = 0;
        return SviCorrupt(detail);
    }
    data_ = window_;
    available_ = static_cast<uint32_t>(got);
    return KT_OK;
}

}  // namespace kt::svi
