// The moniker body's bounded writer and reader: little-endian numbers,
// NUL-terminated texts and a bit stream written most significant bit first.
#include <cstring>

#include "capture/navigation/uf_moniker_codec.h"

namespace kt::capture {

// PutByte is where the writer's buffer grows, and PutBits then fills bits into the byte it
// appended. Both classes treat a bitFill_ of 8 as no open byte, so any whole-byte call ends a bit
// run and the next bits start a new byte. The writer's overflow mark is not cleared here, so it
// can be checked once after a series of writes, while the reader reports no error when it runs
// past the end.
void MonikerBodyWriter::PutByte(uint8_t value) {
    bitFill_ = 8;
    if (used_ >= limit_) {
        overflow_ = true;
        return;
    }
    bytes_[used_++] = value;
}

void MonikerBodyWriter::PutU16(uint32_t value) {
    PutByte(static_cast<uint8_t>(value));
    PutByte(static_cast<uint8_t>(value >> 8));
}

void MonikerBodyWriter::PutU32(uint32_t value) {
    PutU16(value & 0xffffu);
    PutU16(value >> 16);
}

void MonikerBodyWriter::PutText(const char *text, size_t max) {
    // strnlen stops at max, so the text needs no NUL within that range. A null text is written as
    // a lone NUL.
    const size_t n = text != nullptr ? strnlen(text, max) : 0;
    for (size_t i = 0; i < n; ++i) PutByte(static_cast<uint8_t>(text[i]));
    PutByte(0);
}

void MonikerBodyWriter::PutBits(uint32_t value, uint32_t bits) {
    while (bits > 0 && !overflow_) {
        if (bitFill_ == 8) {
            PutByte(0);
            if (overflow_) return;
            // This must follow PutByte, which sets bitFill_ back to 8.
            bitFill_ = 0;
        }
        const uint32_t room = 8 - bitFill_;
        const uint32_t take = bits < room ? bits : room;
        // Takes the highest bits still to be written. Ten bits of 0x2AB starting on a new byte
        // give 0xAA, then the last two bits move to the top of the next byte as 0xC0.
        const uint32_t chunk = (value >> (bits - take)) & ((1u << take) - 1u);
        bytes_[used_ - 1] |= static_cast<uint8_t>(chunk << (room - take));
        bitFill_ += take;
        bits -= take;
    }
}

void MonikerBodyWriter::EndBits() { bitFill_ = 8; }

uint8_t MonikerBodyReader::Byte() {
    bitFill_ = 8;
    if (pos_ >= size_) {
        ++pos_;
        return 0;
    }
    return bytes_[pos_++];
}

uint32_t MonikerBodyReader::U16() {
    // Reading the low byte in its own statement fixes the order; within one expression the two
    // reads could run either way round.
    const uint32_t low = Byte();
    return low | static_cast<uint32_t>(Byte()) << 8;
}

uint32_t MonikerBodyReader::U32() {
    const uint32_t low = U16();
    return low | U16() << 16;
}

void MonikerBodyReader::Text(char *out, size_t size) {
    size_t kept = 0;
    while (pos_ < size_) {
        const char c = static_cast<char>(bytes_[pos_++]);
        if (c == '\0') break;
        // Characters that do not fit are still consumed, so the next field starts after the NUL. A
        // size of 20 keeps 19 characters.
        if (kept + 1 < size) out[kept++] = c;
    }
    bitFill_ = 8;
    if (size > 0) out[kept] = '\0';
}

uint32_t MonikerBodyReader::Bits(uint32_t bits) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        if (bitFill_ == 8) {
            ++pos_;
            bitFill_ = 0;
        }
        // pos_ already points past the open byte, so its bits are read from the byte before.
        const size_t at = pos_ - 1;
        const uint32_t bit = at < size_ ? (bytes_[at] >> (7 - bitFill_)) & 1u : 0u;
        value = value << 1 | bit;
        ++bitFill_;
    }
    return value;
}

void MonikerBodyReader::EndBits() { bitFill_ = 8; }

}  // namespace kt::capture
