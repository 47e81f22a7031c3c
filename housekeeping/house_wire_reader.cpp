// The bounded reader of housekeeping message bodies: the kernel's
// ByteReader with the housekeeping status for a field that does not fit.
#include <cstring>

#include "housekeeping/house_wire_reader.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_comms.h"

namespace kt::house {

StatusCode WireReader::Keep(const ByteReader &field) {
    if (!field.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "field cut short");
    in_ = field;
    return KT_OK;
}

StatusCode WireReader::Text(std::string_view *out) {
    ByteReader field = in_;
    // A text must end with its NUL inside the body.
    *out = field.GetCString();
    return Keep(field);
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

StatusCode WireReader::WholeText(char *out, size_t width) {
    if (width > 0) out[0] = '\0';
    std::string_view text;
    const StatusCode status = Text(&text);
    if (status != KT_OK) return status;
    if (text.size() >= width) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "text longer than its field");
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return KT_OK;
}

StatusCode WireReader::U16(uint16_t *out) {
    ByteReader field = in_;
    *out = field.GetU16();
    return Keep(field);
}

StatusCode WireReader::U32(uint32_t *out) {
    ByteReader field = in_;
    *out = field.GetU32();
    return Keep(field);
}

StatusCode WireReader::I32(int32_t *out) {
    ByteReader field = in_;
    *out = field.GetI32();
    return Keep(field);
}

}  // namespace kt::house
