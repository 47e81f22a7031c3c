// The byte sources of the data-file block readers and writers (a memory
// view and an open file), the reporting of corrupt blocks, and the CRC of a
// block's text.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kernel/strings/kt_bytes.h"
#include "kernel/files/kt_datafile_internal.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::datafile {

StatusCode MemoryBlockFile::Size(uint64_t *size) {
    *size = size_;
    return KT_OK;
}

StatusCode MemoryBlockFile::ReadAt(uint64_t offset, void *buffer, size_t n) {
    ByteReader reader(data_, size_);
    // The 64-bit offset is compared before it is narrowed to size_t; where size_t is smaller, the
    // cast alone could turn an offset past the end into one inside the view.
    if (offset > size_ || !reader.Seek(static_cast<size_t>(offset)) || !reader.CopyBytes(buffer, n)) {
        return Corrupt("read beyond the end", offset);
    }
    return KT_OK;
}

// The view is read-only, so a write fails whatever its arguments, and SaveTailBlock stops at its
// header with this status.
StatusCode MemoryBlockFile::WriteAt(uint64_t, const void *, size_t) { return KT_ERR_HEAD_BLOCK_SIZE; }

StatusCode HandleBlockFile::Size(uint64_t *size) {
    const int64_t bytes = KTFileSize(handle_);
    // Tested while still signed: -1 cast to uint64_t would pass for an enormous file.
    if (bytes < 0) return _ErrorSignal(KT_ERR_READ_SEEK, "data file size", 1);
    *size = static_cast<uint64_t>(bytes);
    return KT_OK;
}

StatusCode HandleBlockFile::ReadAt(uint64_t offset, void *buffer, size_t n) {
    return KTFileSeekRead(handle_, offset, buffer, n);
}

StatusCode HandleBlockFile::WriteAt(uint64_t offset, const void *data, size_t n) {
    return KTFileSeekWrite(handle_, offset, data, n);
}

StatusCode Corrupt(const char *what, uint64_t offset) {
    char detail[128];
    std::snprintf(detail, sizeof detail, "data-file ini block: %s at offset %" PRIu64, what, offset);
    return DataCorruptSignal(KT_ERR_READ_SEEK, detail, 1);
}

uint32_t TextCrc(std::span<const uint8_t> text) {
    static constexpr uint8_t kSentinel[3] = {0x0A, 0x5B, 0x00};
    KTCalcCrcFn crc = gpfnIniCrcHook != nullptr ? reinterpret_cast<KTCalcCrcFn>(gpfnIniCrcHook) : KTCalcCrc;
    // The first call's result seeds the second, so the sentinel counts as if it followed the text
    // without being appended to the buffer. The text must be in plain form: SaveTailBlock calls
    // this before inverting, LoadTailBlock after.
    return crc(crc(0xFFFFFFFFu, text.data(), text.size()), kSentinel, sizeof kSentinel);
}

StatusCode FillAt(BlockFile &file, uint64_t offset, uint8_t byte, uint64_t n) {
    uint8_t piece[256];
    std::memset(piece, byte, sizeof piece);
    while (n != 0) {
        // A fill of 600 bytes goes out as 256, 256 and 88. When a write fails, the pieces before
        // it stay written.
        const size_t length = n < sizeof piece ? static_cast<size_t>(n) : sizeof piece;
        StatusCode status = file.WriteAt(offset, piece, length);
        if (status != KT_OK) return status;
        offset += length;
        n -= length;
    }
    return KT_OK;
}

}  // namespace kt::datafile
