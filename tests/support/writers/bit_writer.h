// Writes bit fields most significant bit first, the way the tree file holds
// them: bit 0 of a byte is its top bit and a field that crosses a byte
// boundary continues with the top bit of the next byte. Prefix codes are
// given as strings of '0' and '1', as the format writes them, so that a
// writer built on this never shares a table with the reader it checks; the
// tree file's codes are spelt out that way in tree_codes below.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kt::test {

class BitWriter {
public:
    // The low bits bits of value (at most 64), top bit first.
    void Put(uint64_t value, uint32_t bits) {
        if (bits > 64 || (bits < 64 && (value >> bits) != 0)) throw std::invalid_argument("BitWriter: value too wide");
        while (bits > 0) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            const uint32_t room = 8 - static_cast<uint32_t>(bits_ % 8);
            const uint32_t take = bits < room ? bits : room;
            const uint64_t chunk = (value >> (bits - take)) & ((1u << take) - 1);
            bytes_.back() |= static_cast<uint8_t>(chunk << (room - take));
            bits_ += take;
            bits -= take;
        }
    }
    // A code written as a bit string ("0010110100"); blanks are ignored.
    void PutCode(std::string_view code) {
        for (char c : code) {
            if (c == '0' || c == '1') {
                PutBit(c == '1');
            } else if (c != ' ') {
                throw std::invalid_argument("BitWriter: code holds other characters than 0 and 1");
            }
        }
    }
    // A prefix code followed by its payload.
    void PutCode(std::string_view code, uint64_t payload, uint32_t payloadBits) {
        PutCode(code);
        Put(payload, payloadBits);
    }
    void PutBit(bool bit) { Put(bit ? 1 : 0, 1); }
    // Every bit of other, behind the bits written so far.
    void Append(const BitWriter &other) {
        const uint64_t whole = other.bits_ / 8;
        for (uint64_t i = 0; i < whole; ++i) Put(other.bytes_[i], 8);
        const uint32_t rest = static_cast<uint32_t>(other.bits_ % 8);
        if (rest != 0) Put(other.bytes_[whole] >> (8 - rest), rest);
    }
    // Zero bits up to the next byte boundary.
    void PadToByte() { bits_ = bytes_.size() * 8; }

    uint64_t BitCount() const { return bits_; }
    uint64_t ByteCount() const { return bytes_.size(); }
    // The bytes written, the last one padded with zero bits.
    const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t bits_ = 0;
};

// The bytes of a readable bit string ("1011 0010 01", blanks ignored), the
// last byte padded with zero bits.
inline std::vector<uint8_t> BitsToBytes(std::string_view bits) {
    BitWriter writer;
    writer.PutCode(bits);
    return writer.Bytes();
}

// The tree file's prefix codes and their payloads, each field in its
// shortest form. Values that no code holds throw std::invalid_argument.
namespace tree_codes {

constexpr uint64_t kLastChild = 0xffffffffull;

inline const char *ObjectCodeBits(uint32_t code) {
    static const char *const codes[] = {"1",       "01",      "000",     "00100",     "00110",     "00111",
                                        "0010100", "0010101", "0010111", "001011000", "0010110100"};
    if (code > 10) throw std::invalid_argument("object code above 10");
    return codes[code];
}
inline void ObjectCode(BitWriter &bits, uint32_t code) { bits.PutCode(ObjectCodeBits(code)); }
inline uint32_t ObjectCodeLength(uint32_t code) {
    return static_cast<uint32_t>(std::string_view(ObjectCodeBits(code)).size());
}

// Encapsulating offset: 1 + 9, 01 + 24 or 00 + 31 bits.
inline uint32_t EncLength(uint64_t value) { return value < (1u << 9) ? 10 : value < (1u << 24) ? 26 : 33; }
inline void Enc(BitWriter &bits, uint64_t value) {
    if (value < (1u << 9)) {
        bits.PutCode("1", value, 9);
    } else if (value < (1u << 24)) {
        bits.PutCode("01", value, 24);
    } else if (value < (1ull << 31)) {
        bits.PutCode("00", value, 31);
    } else {
        throw std::invalid_argument("encapsulating offset too large");
    }
}

// Next offset: 10 for 0, 11 for a last child, 00 + 8 bits for 1 to 256
// (the value less 1), 010 + 23 or 011 + 31 bits.
inline uint32_t NextLength(uint64_t value) {
    if (value == 0 || value == kLastChild) return 2;
    if (value <= 256) return 10;
    return value < (1u << 23) ? 26 : 34;
}
inline void Next(BitWriter &bits, uint64_t value) {
    if (value == 0) {
        bits.PutCode("10");
    } else if (value == kLastChild) {
        bits.PutCode("11");
    } else if (value <= 256) {
        bits.PutCode("00", value - 1, 8);
    } else if (value < (1u << 23)) {
        bits.PutCode("010", value, 23);
    } else if (value < (1ull << 31)) {
        bits.PutCode("011", value, 31);
    } else {
        throw std::invalid_argument("next offset too large");
    }
}

// A word reference by index kind (0 to 8) and payload.
inline void Word(BitWriter &bits, uint32_t kind, uint32_t payload) {
    switch (kind) {
        case 0: bits.PutCode("1", payload, 9); break;
        case 1: bits.PutCode("00", payload, 16); break;
        case 2: bits.PutCode("1", payload, 10); break;
        case 3: bits.PutCode("00", payload, 17); break;
        case 4: bits.PutCode("1", payload, 11); break;
        case 5: bits.PutCode("00", payload, 18); break;
        case 6: bits.PutCode("0111"); break;
        case 7: bits.PutCode("0110", payload, 30); break;
        case 8: bits.PutCode("0101"); break;
        default: throw std::invalid_argument("index kind above 8");
    }
}

// Separator code of a tag stream item (0 to 4).
inline void Separator(BitWriter &bits, uint32_t separator) {
    static const char *const codes[] = {"1", "000", "001", "011", "010"};
    if (separator > 4) throw std::invalid_argument("separator code above 4");
    bits.PutCode(codes[separator]);
}

// Range type: 1 for type 0, 0 + 4 bits (type - 1) for types 1 to 16.
inline void RangeType(BitWriter &bits, uint32_t type) {
    if (type == 0) {
        bits.PutCode("1");
    } else if (type <= 16) {
        bits.PutCode("0", type - 1, 4);
    } else {
        throw std::invalid_argument("range type above 16");
    }
}

inline void MemberCount(BitWriter &bits, uint32_t count) {
    if (count < (1u << 6)) {
        bits.PutCode("1", count, 6);
    } else if (count < (1u << 13)) {
        bits.PutCode("01", count, 13);
    } else {
        bits.PutCode("00", count, 21);
    }
}

// Step code 0 or 1 (no payload), 2 (15 bits) or 3 (23 bits).
inline void Step(BitWriter &bits, uint32_t code, uint32_t step) {
    switch (code) {
        case 0: bits.PutCode("1"); break;
        case 1: bits.PutCode("01"); break;
        case 2: bits.PutCode("001", step, 15); break;
        case 3: bits.PutCode("000", step, 23); break;
        default: throw std::invalid_argument("step code above 3");
    }
}

inline void Fraction(BitWriter &bits, uint32_t value) {
    if (value < 16) {
        bits.PutCode("1", value, 4);
    } else {
        bits.PutCode("0", value, 16);
    }
}

inline void BoxNumber(BitWriter &bits, uint32_t number) {
    if (number < 32) {
        bits.PutCode("1", number, 5);
    } else {
        bits.PutCode("0", number, 13);
    }
}

}  // namespace tree_codes

}  // namespace kt::test
