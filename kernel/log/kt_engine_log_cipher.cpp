// The engine log's cipher: XTEA on one block of two 32-bit words (32
// cycles, delta 0x9E3779B9, all arithmetic modulo 2^32), and the reading of
// a key from its setting.
#include "kernel/log/kt_engine_log_internal.h"

namespace kt::elg {

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr uint32_t kCycles = 32;

// The -1 for any other character is what lets ParseKey reject a text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const uint32_t kDefaultKey[4] = {0x3A5C9E17u, 0xB4D2F068u, 0x71E8A94Bu, 0xC60F2D53u};

bool ParseKey(std::string_view text, uint32_t key[4]) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Blanks are already trimmed, so a setting of blanks alone also selects the default key.
    if (text.empty()) {
        for (int i = 0; i < 4; ++i) key[i] = kDefaultKey[i];
        return true;
    }
    if (text.size() != 32) return false;
    // Digits are gathered here first, so a bad one, even the last, leaves the caller's key
    // untouched.
    uint32_t words[4] = {};
    for (size_t i = 0; i < 32; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) return false;
        // Each digit shifts in from the right, so "0123ABCD" becomes 0x0123ABCD; digit index 9
        // falls into word 1.
        words[i / 8] = (words[i / 8] << 4) | static_cast<uint32_t>(digit);
    }
    for (int i = 0; i < 4; ++i) key[i] = words[i];
    return true;
}

}  // namespace kt::elg

extern "C" KT_API void Encipher(uint32_t adwBlock[2], const uint32_t adwKey[4]) {
    if (adwBlock == nullptr || adwKey == nullptr) return;
    uint32_t v0 = adwBlock[0];
    uint32_t v1 = adwBlock[1];
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kt::elg::kCycles; ++i) {
        // In the first cycle sum is 0 and picks key word 0; after the addition below, bits 11 and
        // 12 pick word 3.
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + adwKey[sum & 3]);
        sum += kt::elg::kDelta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + adwKey[(sum >> 11) & 3]);
    }
    adwBlock[0] = v0;
    adwBlock[1] = v1;
}

// Restores in place a block enciphered with the same key; a null argument leaves everything as it
// is.
extern "C" KT_API void Decipher(uint32_t adwBlock[2], const uint32_t adwKey[4]) {
    if (adwBlock == nullptr || adwKey == nullptr) return;
    uint32_t v0 = adwBlock[0];
    uint32_t v1 = adwBlock[1];
    // The sum at which Encipher ends, since the cycles run backwards from there.
    uint32_t sum = kt::elg::kDelta * kt::elg::kCycles;  // 0xC6EF3720
    for (uint32_t i = 0; i < kt::elg::kCycles; ++i) {
        // v1 is undone first because Encipher changed it last, using the v0 still held here.
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + adwKey[(sum >> 11) & 3]);
        sum -= kt::elg::kDelta;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + adwKey[sum & 3]);
    }
    adwBlock[0] = v0;
    adwBlock[1] = v1;
}
