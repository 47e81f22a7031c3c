// The bounded reader of housekeeping message bodies.
#include <cstring>

#include "housekeeping/house_wire_reader.h"
#include "kt_status_comms.h"

namespace kt::house {

StatusCode WireReader::Text(std::string_view *out) {
    *out = {};
    if (AtEnd()) return KT_ERR_COMMS_BAD_VALUE;
    const auto *start = reinterpret_cast<const char *>(body_ + position_);
    const void *nul = std::memchr(start, '\0', Remaining());
    // A text must end with its NUL inside the body.
    if (nul == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    const auto length = static_cast<size_t>(static_cast<const char *>(nul) - start);
    *out = std::string_view(start, length);
    position_ += length + 1;
    return KT_OK;
}

StatusCode WireReader::Text(char *out, size_t width) {
    if (width > 0) out[0] = '\0';
    std::string_view text;
    const StatusCode status = Text(&text);
    if (status != KT_OK || width == 0) return status;
    const size_t kept = text.size() < width - 1 ? text.size() : width - 1;
    std::memcpy(out, text.data(), kept);
    out[kept] = '\0';
    return KT_OK;
}

StatusCode WireReader::U16(uint16_t *out) {
    *out = 0;
    if (Remaining() < sizeof *out) return KT_ERR_COMMS_BAD_VALUE;
    const uint8_t *p = body_ + position_;
    *out = static_cast<uint16_t>(p[0] | p[1] << 8);
    position_ += sizeof *out;
    return KT_OK;
}

StatusCode WireReader::U32(uint32_t *out) {
    *out = 0;
    if (Remaining() < sizeof *out) return KT_ERR_COMMS_BAD_VALUE;
    const uint8_t *p = body_ + position_;
    *out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
    position_ += sizeof *out;
    return KT_OK;
}

StatusCode WireReader::I32(int32_t *out) {
    uint32_t value = 0;
    const StatusCode status = U32(&value);
    *out = static_cast<int32_t>(value);
    return status;
}

}  // namespace kt::house
