// CompressedNumber: an unsigned number of 1 to 5 big-endian bytes whose
// first byte's leading bits say how many bytes it takes; each length adds
// the base that follows the largest value of the shorter lengths.
#include "drilldown/svi_internal.h"
#include "kt_status_kernel.h"

namespace kt::svi {

uint32_t CompressedLength(uint8_t first) {
    if (first & 0x80) return 1;
    if (first & 0x40) return 2;
    if (first & 0x20) return 3;
    if (first & 0x10) return 4;
    return 5;
}

bool BufferCompressed(std::span<const uint8_t> bytes, size_t *position, uint64_t *value) {
    static constexpr uint32_t kBases[6] = {0, 0, 128, 16512, 2113664, 270549120};
    static constexpr uint8_t kFirstMask[6] = {0, 0x7F, 0x3F, 0x1F, 0x0F, 0x00};
    const size_t at = *position;
    if (at >= bytes.size()) return false;
    const uint32_t length = CompressedLength(bytes[at]);
    if (length > bytes.size() - at) return false;
    uint64_t number = bytes[at] & kFirstMask[length];
    for (uint32_t i = 1; i < length; ++i) number = (number << 8) | bytes[at + i];
    // The 5-byte form reaches past 32 bits: the value is 64 bits wide.
    *value = number + kBases[length];
    *position = at + length;
    return true;
}

StatusCode NextCompressed(SviCursor *cursor, uint64_t *value, const char *detail) {
    StatusCode status = cursor->Ensure(1, detail);
    if (status != KT_OK) return status;
    const uint32_t length = CompressedLength(cursor->Data()[0]);
    if ((status = cursor->Ensure(length, detail)) != KT_OK) return status;
    size_t position = 0;
    BufferCompressed(std::span<const uint8_t>(cursor->Data(), length), &position, value);
    cursor->Advance(length);
    return KT_OK;
}

}  // namespace kt::svi

extern "C" KT_API StatusCode BufferCOMPRESSED(const uint8_t *pbyBuffer, uint64_t qwLength, uint64_t *pqwPosition,
                                              uint64_t *pqwValue) {
    if (pqwPosition == nullptr || pqwValue == nullptr || (pbyBuffer == nullptr && qwLength != 0)) {
        return kt::svi::SviCorrupt("SIX : compressed number outside its buffer");
    }
    size_t position = static_cast<size_t>(*pqwPosition);
    if (!kt::svi::BufferCompressed(std::span<const uint8_t>(pbyBuffer, qwLength), &position, pqwValue)) {
        return kt::svi::SviCorrupt("SIX : compressed number outside its buffer");
    }
    *pqwPosition = position;
    return KT_OK;
}
