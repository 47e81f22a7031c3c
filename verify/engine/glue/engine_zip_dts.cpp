// The ZIP-to-DTS request (2804): a USA ZIP code and plus-four mapped to the
// data positions of the matching entry.
#include <cstring>

#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_engine.h"
#include "kernel/log/kt_data_corrupt.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/engine/glue/engine_search_read.h"
#include "verify/engine/engine_seams.h"

namespace kt::engine {
namespace {

// Copies at most size - 1 bytes and terminates the result: a nine-character text put into a
// six-byte buffer keeps its first five. A null or zero-size buffer is left alone.
void ZipDtsCopy(char *buffer, size_t size, std::string_view text) {
    if (buffer == nullptr || size == 0) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    if (n != 0) std::memcpy(buffer, text.data(), n);  // an empty view may have no data
    buffer[n] = '\0';
}

// Writes the low byte first, so 0x0102 with width 2 becomes 02 01. The width must not pass 8, or
// the shift would reach the value's 64 bits.
void ZipDtsPutLE(uint8_t *at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

StatusCode ReadZipMatchToDTSBuffer(EngineInstance *instance, const uint8_t *body, uint64_t length, char *zip,
                                   size_t zipSize, char *plusFour, size_t plusFourSize) {
    instance->reply.used = 0;
    // Both buffers are emptied before the decode, so the error return below cannot leave an
    // earlier request's text in them.
    ZipDtsCopy(zip, zipSize, {});
    ZipDtsCopy(plusFour, plusFourSize, {});
    kt::vrc::MatchToDTSRecord record;
    if (body == nullptr || !kt::vrc::DecodeMatchToDTSBody(body, length, record)) {
        return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "VOV: Malformed ZIP request", 1);
    }
    ZipDtsCopy(zip, zipSize, record.zip);
    ZipDtsCopy(plusFour, plusFourSize, record.addOn);
    return KT_OK;
}

StatusCode USAZipCodeLookup(EngineInstance *instance, const char *zip, const char *plusFour) {
    uint64_t positions[kZipDtsMaxPositions] = {};
    uint32_t count = 0;
    const StatusCode status = MatchZipCodesToDTS(instance, zip, plusFour, positions, kZipDtsMaxPositions, &count);
    if (status != KT_OK) return status;
    // The count must not pass the array that was filled, and WriteZipDTSReply would refuse a
    // larger one outright.
    if (count > kZipDtsMaxPositions) count = kZipDtsMaxPositions;
    return WriteZipDTSReply(instance, positions, count);
}

StatusCode WriteZipDTSReply(EngineInstance *instance, const uint64_t *positions, uint32_t count) {
    if (count > kZipDtsMaxPositions || (count > 0 && positions == nullptr)) {
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Too many ZIP positions", 1);
    }
    instance->reply.used = 0;
    // Three positions need 2 + 4 * 3 = 14 bytes; the maximum of 128 needs 514.
    const uint64_t size = 2 + 4 * uint64_t{count};
    const StatusCode status = CheckReturnBlock(instance, size);
    if (status != KT_OK) return status;
    // The data pointer is fetched only after CheckReturnBlock, which may have had to grow the
    // block. The used length stays 0 until all bytes are written.
    uint8_t *out = instance->reply.data;
    ZipDtsPutLE(out, count, 2);
    for (uint32_t i = 0; i < count; ++i) ZipDtsPutLE(out + 2 + 4 * i, positions[i] & 0xFFFFFFFFu, 4);
    instance->reply.used = size;
    return KT_OK;
}

}  // namespace kt::engine
