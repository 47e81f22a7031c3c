// Formatting of the verification client's returned matches: a match's data
// made ready for the layout and printed into its FormattedAddress, the
// unused input placed into free lines or kept as unused, and the
// comparison of the printed address with the input.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_format.h"
#include "verify/client/results/vrc_match.h"

struct VRCInstance;

namespace kt::vrc {

// Formats one match through the instance's current layout: range
// resolution, Overlay reference slots, postcode text, country
// post-processing, exclusions, the layout itself (warnings -3805, -3806,
// -3809 become generic information bits and status 0), then unused input
// placed into the lines or listed as unused. The match's formatted
// address, data, unused components, information words, address action
// and Overlay fields change. 0 or the first failing status (the match is
// left as far as it got).
StatusCode FormatOutputAddress(VRCInstance *ptInstance, VRCMatch *ptMatch);

// Compares the match's formatted address with the search's input text:
// sets generic bit 0x40 (an unchanged complete match) and 0x20 (the address
// differs from the input; FRX also country bit 0x20000000 in place of
// 0x10000000). 0 or -1001.
StatusCode ProcessOutputAddress(const char *psInput, VRCInstance *ptInstance, VRCMatch *ptMatch);

// Makes *pptAddress (allocated zeroed when NULL) hold dwLineCount lines,
// each line without text given a zeroed block of kVrcFormattedLineSize
// bytes. -1001 "Allocating address", "Allocating address lines" or
// "Allocating address line string"; on failure a new address is freed and
// *pptAddress is left as it was.
constexpr uint32_t kVrcFormattedLineSize = 96;
StatusCode AllocateFAddr(FormattedAddress **pptAddress, uint32_t dwLineCount);

}  // namespace kt::vrc
