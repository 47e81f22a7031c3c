// The tail ini block of a data file: finding its trailer behind the filler,
// loading and checking the block, and writing it (in place over an old one).
// Every offset and length read from the file is checked against the file
// before it is used to read or to size a buffer.
#include <algorithm>
#include <cstring>
#include <memory>

#include "kernel/strings/kt_bytes.h"
#include "kernel/files/kt_datafile_internal.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::datafile {
namespace {

bool IsCheckId(const uint8_t *bytes) { return std::memcmp(bytes, gsIniCheckID, kCheckIdSize) == 0; }

void Invert(uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

// Where a tail block's parts are, once its trailer has been read.
struct TailPlace {
    uint64_t trailer = 0;  // offset of the trailer's check id; 0 when there is none
    uint64_t header = 0;   // H, the offset that the trailer names
};

// Finds the trailer and reads the header offset it names. A trailer cut
// short by the end of the file is corrupt.
StatusCode LocateTrailer(BlockFile &file, uint64_t size, TailPlace *place) {
    StatusCode status = SeekTrailer(file, size, &place->trailer);
    if (status != KT_OK || place->trailer == 0) return status;
    if (place->trailer > size - kTrailerSize) return Corrupt("trailer cut short", place->trailer);
    uint8_t trailer[kTrailerSize];
    status = file.ReadAt(place->trailer, trailer, sizeof trailer);
    if (status != KT_OK) return status;
    ByteReader reader(trailer, sizeof trailer);
    reader.Skip(kCheckIdSize);
    place->header = static_cast<uint32_t>(~reader.GetU32());
    return KT_OK;
}

// True when H leaves room for a header before the trailer.
bool HeaderFits(const TailPlace &place) { return place.header + kHeaderSize <= place.trailer; }

}  // namespace

uint64_t FindTrailer(std::span<const uint8_t> tail, uint64_t fileSize) {
    const size_t view = tail.size();
    if (view == 0 || view > fileSize) return 0;
    const uint64_t base = fileSize - view;
    const size_t searchStart = view - std::min(view, kSearchArea);
    const uint8_t filler = tail[view - 1];
    size_t end = view;  // E, as an index of the view
    while (end > searchStart && tail[end - 1] == filler) --end;
    // The window reaches kWindowBack bytes before E, which the view must hold.
    if (end == searchStart || base + end <= 9 || end < kWindowBack) return 0;
    // Up to five of the trailer's own last bytes may equal the filler.
    const size_t window = end - kWindowBack;
    const size_t windowEnd = std::min(window + kWindowSize, view);
    for (size_t k = 0; k < 6 && window + k + kCheckIdSize <= windowEnd; ++k) {
        if (IsCheckId(tail.data() + window + k)) return base + window + k;
    }
    return 0;
}

StatusCode SeekTrailer(BlockFile &file, uint64_t fileSize, uint64_t *position) {
    *position = 0;
    uint8_t tail[kTailView];
    const size_t view = static_cast<size_t>(std::min<uint64_t>(fileSize, kTailView));
    StatusCode status = file.ReadAt(fileSize - view, tail, view);
    if (status != KT_OK) return status;
    *position = FindTrailer(std::span<const uint8_t>(tail, view), fileSize);
    return KT_OK;
}

StatusCode LoadTailBlock(BlockFile &file, IniEnv *env, uint64_t *start) {
    kt::ini::ResetEnv(env);
    uint64_t size = 0;
    // No block: an empty text and the file size.
    auto noBlock = [&](StatusCode status) {
        StatusCode empty = kt::ini::LoadText(env, {});
        if (start != nullptr) *start = size;
        return status != KT_OK ? status : empty;
    };
    StatusCode status = file.Size(&size);
    if (status != KT_OK || size < kMinTailFile) return noBlock(status);

    TailPlace place;
    status = LocateTrailer(file, size, &place);
    if (status != KT_OK || place.trailer == 0 || !HeaderFits(place)) return noBlock(status);
    uint8_t header[kHeaderSize];
    status = file.ReadAt(place.header, header, sizeof header);
    if (status != KT_OK || !IsCheckId(header)) return noBlock(status);
    ByteReader reader(header, sizeof header);
    reader.Skip(kCheckIdSize);
    const uint32_t length = reader.GetU32();
    const uint32_t stored = reader.GetU32();
    if (length > place.trailer - place.header - kHeaderSize) {
        return noBlock(Corrupt("text runs past its room", place.header));
    }

    const uint64_t allocSize = static_cast<uint64_t>(length) + kt::ini::kBufferExtra;
    auto *block = static_cast<uint8_t *>(AllocBlockX(allocSize, 0));
    if (block == nullptr) return noBlock(_ErrorSignal(KT_ERR_NO_MEMORY, "data-file ini text", 1));
    status = file.ReadAt(place.header + kHeaderSize, block, length);
    if (status != KT_OK) {
        FreeBlockX(block, allocSize, 0);
        return noBlock(status);
    }
    Invert(block, length);
    const uint32_t crc = TextCrc(std::span<const uint8_t>(block, length));
    kt::ini::AdoptText(env, reinterpret_cast<char *>(block), allocSize, length);
    if (start != nullptr) *start = place.header;
    // The text stays loaded, so that a caller may still read it.
    return crc == stored ? KT_OK : Corrupt("CRC mismatch", place.header);
}

StatusCode SaveTailBlock(BlockFile &file, IniEnv *env, uint64_t room) {
    std::unique_ptr<char, decltype(&KTFreeFixed)> copy(KTIniCopyEx(env), KTFreeFixed);
    if (copy == nullptr) return KT_ERR_NO_MEMORY;
    auto *text = reinterpret_cast<uint8_t *>(copy.get());
    const size_t length = std::strlen(copy.get());
    const uint32_t crc = TextCrc(std::span<const uint8_t>(text, length));
    Invert(text, length);

    uint64_t size = 0;
    StatusCode status = file.Size(&size);
    if (status != KT_OK) return status;
    uint64_t offset = size;
    uint64_t oldRoom = 0;
    if (size >= kMinTailFile) {
        TailPlace place;
        status = LocateTrailer(file, size, &place);
        if (status != KT_OK) return status;
        if (place.trailer != 0) {
            if (!HeaderFits(place)) return Corrupt("trailer names no block header", place.trailer);
            uint8_t header[kHeaderSize];
            status = file.ReadAt(place.header, header, sizeof header);
            if (status != KT_OK) return status;
            if (!IsCheckId(header)) return Corrupt("trailer names no block header", place.header);
            // The old block's room reaches to the end of the file, filler included.
            oldRoom = size - place.header - kHeaderSize - kTrailerSize;
            offset = place.header;
        }
    }
    if (offset > UINT32_MAX || length > UINT32_MAX) {
        return _ErrorSignal(KT_ERR_HEAD_BLOCK_SIZE, "data-file ini block beyond 32-bit offsets", 1);
    }
    const uint64_t reserved = std::max<uint64_t>({oldRoom, room, length});

    uint8_t header[kHeaderSize];
    FixedByteWriter headerWriter(header, sizeof header);
    headerWriter.PutBytes(gsIniCheckID, kCheckIdSize);
    headerWriter.PutU32(static_cast<uint32_t>(length));
    headerWriter.PutU32(crc);
    uint8_t trailer[kTrailerSize];
    FixedByteWriter trailerWriter(trailer, sizeof trailer);
    trailerWriter.PutBytes(gsIniCheckID, kCheckIdSize);
    trailerWriter.PutU32(static_cast<uint32_t>(~offset));

    status = file.WriteAt(offset, header, sizeof header);
    if (status == KT_OK) status = file.WriteAt(offset + kHeaderSize, text, length);
    if (status == KT_OK) status = FillAt(file, offset + kHeaderSize + length, 0, reserved - length);
    if (status == KT_OK) status = file.WriteAt(offset + kHeaderSize + reserved, trailer, sizeof trailer);
    return status;
}

}  // namespace kt::datafile
