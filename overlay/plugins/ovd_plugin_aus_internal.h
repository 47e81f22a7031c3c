// The Australian Overlay plugins' parts as pure functions: the code table
// block of the AUSMOS and AUSREL sets, the two interleaved coordinates of
// the AUSGCD and AUSGHS records and their printing. The plugin entries
// (ovd_plugin_aus_*.cpp) join them to the reader's set records. Folder
// dependencies: the kernel only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kt_base.h"
#include "kt_status_kernel.h"

namespace kt::overlay {

// Code table block (what follows its u32 size): entries {u16 code,
// NUL-terminated description} up to the end of the block. Codes above 255
// are passed over; a later entry of a code replaces an earlier one.
constexpr size_t kAusCodeCount = 256;

// Fills descriptions[c] with the description of code c (a pointer into
// block) or nullptr when the table has none. 0; KT_ERR_WD2_NO_PLUGIN_DATA
// when an entry is cut by the end of the block (no description is kept).
StatusCode ParseAusCodeTable(std::span<const uint8_t> block, const char *descriptions[kAusCodeCount]);

// An 80-bit coordinate record: of each pair of bits, high bit first, the
// first belongs to the latitude and the second to the longitude. Each gives
// a 40-bit number (the low 40 bits of the result).
void SplitAusCoordinates(const uint8_t record[10], uint64_t *latitude, uint64_t *longitude);

// Room for a printed coordinate: "-", ten digits, "." and the NUL.
constexpr size_t kAusCoordinateSize = 13;

// Prints a 40-bit coordinate number: bit 39 the sign, bits 32-38 the point
// position p, bits 0-31 the magnitude. "-" when the sign is set, the
// magnitude in decimal with "." before the digit at index p when p is below
// the digit count, then the number's trailing "0" characters removed (its
// first character stays). Gives the text's length.
size_t PrintAusCoordinate(uint64_t number, char (&text)[kAusCoordinateSize]);

}  // namespace kt::overlay
