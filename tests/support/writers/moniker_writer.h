// Test-side moniker texts, built from the format's tables independently of
// the library's writer: body bytes (header, references with their bit
// stream) and the text form with its check character.
//
//   MonikerBody body(15, 3, 2004, 3, 0);
//   body.Text("abc").U32(0);
//   std::string text = MonikerText('S', "GBR", body.Bytes());
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kt_file_name.h"
#include "support/writers/bit_writer.h"

namespace kt::test {

inline constexpr char kMonikerAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.";

struct MonikerAliasRow {
    uint32_t object, level, tag, match;
};

class MonikerBody {
public:
    MonikerBody(uint8_t day, uint8_t month, uint16_t year, uint8_t engine, uint8_t flags) {
        U8(day).U8(month).U16(year).U8(engine).U8(flags);
    }
    MonikerBody &U8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    MonikerBody &U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    MonikerBody &U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
    MonikerBody &Text(std::string_view text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return U8(0);
    }
    MonikerBody &Raw(const std::vector<uint8_t> &bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // One reference: the data references given in ascending order.
    MonikerBody &Reference(const std::vector<uint32_t> &sorted, const std::vector<MonikerAliasRow> &aliases,
                           std::string_view range, uint8_t score) {
        U16(static_cast<uint16_t>(sorted.size()));
        BitWriter bits;
        uint32_t before = 0;
        for (uint32_t ref : sorted) {
            const uint32_t d = ref - before;
            before = ref;
            if (d <= 131071)
                bits.PutCode("1", d, 17);
            else if (d <= 1048575)
                bits.PutCode("01", d, 20);
            else
                bits.PutCode("00", d, 32);
        }
        for (const MonikerAliasRow &a : aliases) {
            bits.PutBit(true);
            bits.Put(a.object, 4);
            bits.Put(a.level, 4);
            bits.Put(a.tag, 5);
            if (a.match <= 15)
                bits.PutCode("1", a.match, 4);
            else
                bits.PutCode("0", a.match, 16);
        }
        bits.PutBit(false);
        Raw(bits.Bytes());
        return Text(range).U8(score);
    }
    const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// The six-bit text form of the bytes, '-' padding the last group.
inline std::string MonikerSixBit(const std::vector<uint8_t> &bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 |
                               (left > 1 ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                               (left > 2 ? bytes[i + 2] : 0);
        out += kMonikerAlphabet[group >> 18];
        out += kMonikerAlphabet[(group >> 12) & 63];
        out += left > 1 ? kMonikerAlphabet[(group >> 6) & 63] : '-';
        out += left > 2 ? kMonikerAlphabet[group & 63] : '-';
    }
    return out;
}

// The bytes of a six-bit text (characters outside the alphabet skipped).
inline std::vector<uint8_t> MonikerBytes(std::string_view text) {
    std::vector<uint8_t> out;
    uint32_t bits = 0, held = 0;
    for (char c : text) {
        const char *at = std::char_traits<char>::find(kMonikerAlphabet, 64, c);
        if (at == nullptr) continue;
        bits = bits << 6 | static_cast<uint32_t>(at - kMonikerAlphabet);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    return out;
}

// A whole moniker text: check character, type letter (none for 'D'),
// country and body.
inline std::string MonikerText(char type, std::string_view country, const std::vector<uint8_t> &body) {
    std::string rest;
    if (type != 'D') rest += type;
    rest += country;
    if (type != 'D') rest += MonikerSixBit(body);
    const uint32_t crc = KTCalcCrc(0xFFFFFFFFu, rest.data(), rest.size());
    return std::string(1, kMonikerAlphabet[crc & 63]) + rest;
}

}  // namespace kt::test
