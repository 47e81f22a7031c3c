// The Australian Overlay plugins' pure parts (ovd_plugin_aus_internal.h).
#include <cstdio>
#include <cstring>

#include "kernel/strings/kt_bytes.h"
#include "kt_status_overlay.h"
#include "overlay/plugins/ovd_plugin_aus_internal.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {

// Three independent steps turn raw plugin data into lookup pointers, numbers and text, without
// touching a set. The table parser copies nothing, so its block must outlive the description
// pointers. A coordinate record is first split into two numbers, and each number is then printed
// on its own.
StatusCode ParseAusCodeTable(std::span<const uint8_t> block, const char *descriptions[kAusCodeCount]) {
    for (size_t c = 0; c < kAusCodeCount; ++c) descriptions[c] = nullptr;
    ByteReader in(block);
    while (!in.AtEnd()) {
        const uint16_t code = in.GetU16();
        const size_t at = in.Position();
        in.GetCString();
        if (!in.Ok()) {
            for (size_t c = 0; c < kAusCodeCount; ++c) descriptions[c] = nullptr;
            return Corrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "code table entry cut by the end of its block");
        }
        if (code < kAusCodeCount) descriptions[code] = reinterpret_cast<const char *>(block.data() + at);
    }
    return KT_OK;
}

void SplitAusCoordinates(const uint8_t record[10], uint64_t *latitude, uint64_t *longitude) {
    uint64_t first = 0, second = 0;
    for (uint32_t i = 0; i < 80; i += 2) {
        // A first byte 10110001 holds the pairs 10, 11, 00, 01: the first number begins 1100 and
        // the second 0101.
        first = first << 1 | ((record[i / 8] >> (7 - i % 8)) & 1u);
        second = second << 1 | ((record[(i + 1) / 8] >> (7 - (i + 1) % 8)) & 1u);
    }
    *latitude = first;
    *longitude = second;
}

size_t PrintAusCoordinate(uint64_t number, char (&text)[kAusCoordinateSize]) {
    const bool negative = ((number >> 39) & 1u) != 0;
    const uint32_t point = static_cast<uint32_t>((number >> 32) & 0x7Fu);
    const uint32_t magnitude = static_cast<uint32_t>(number);
    char digits[11];
    // The largest magnitude, 4294967295, has ten digits and so fits with its NUL.
    const int count = std::snprintf(digits, sizeof digits, "%u", magnitude);
    size_t length = 0;
    if (negative) text[length++] = '-';
    const size_t start = length;
    for (int i = 0; i < count; ++i) {
        // Magnitude 33865100 with point 2 becomes "33.865100", and the trimming below leaves
        // "33.8651". Point 0 puts the "." before the first digit.
        if (static_cast<uint32_t>(i) == point) text[length++] = '.';
        text[length++] = digits[i];
    }
    while (length > start + 1 && text[length - 1] == '0') --length;
    text[length] = '\0';
    return length;
}

}  // namespace kt::overlay
