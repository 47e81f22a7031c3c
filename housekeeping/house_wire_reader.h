// The bounded reader of housekeeping message bodies, shared by the glue
// (requests) and the client (replies): texts (whole, or cut to a width and
// skipped whole), u16, u32 and signed 32-bit values, little-endian, never a
// byte past the body's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel/strings/kt_bytes.h"
#include "kt_base.h"

namespace kt::house {

// Reads the fields of one body in order, through the kernel's ByteReader.
// Running out of bytes, or a text whose NUL is missing, gives
// KT_ERR_COMMS_BAD_VALUE; the reader then stays at the failing field, and a
// later field that fits is still read.
class WireReader {
public:
    WireReader(const uint8_t *body, size_t length) : in_(body, length) {}

    // A text viewed in place (without its NUL, which follows it in the body).
    StatusCode Text(std::string_view *out);
    // A text into out (width bytes, always terminated): at most width - 1
    // characters are kept, the whole text as sent is skipped.
    StatusCode Text(char *out, size_t width);
    // A text that must fit out (width bytes) whole: a longer one is skipped
    // and gives KT_ERR_COMMS_BAD_VALUE, out left empty.
    StatusCode WholeText(char *out, size_t width);
    StatusCode U16(uint16_t *out);
    StatusCode U32(uint32_t *out);
    StatusCode I32(int32_t *out);

    size_t Position() const { return in_.Position(); }
    size_t Remaining() const { return in_.Remaining(); }
    bool AtEnd() const { return in_.AtEnd(); }

private:
    // Each field is read by a copy of in_, kept only when the read succeeded
    // (a ByteReader stays failed once a read ran out).
    StatusCode Keep(const ByteReader &field);

    ByteReader in_;
};

}  // namespace kt::house
