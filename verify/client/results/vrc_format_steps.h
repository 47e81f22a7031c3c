// The steps of FormatOutputAddress, each in the file of its concern:
// Overlay reference slots, the postcode text, the AFNOR pass with the
// 32-character commune names, and the unused input (placed into the lines,
// premise suffixes and split PO boxes added, taken ones removed).
#pragma once

#include <cstdint>
#include <string_view>

#include "kt_base.h"
#include "kt_format.h"
#include "verify/client/vrc_instance.h"

namespace kt::vrc {

// Generic information bits set by the formatting.
constexpr uint64_t kInfoLinesMoved = 0x10;
constexpr uint64_t kInfoAddressChanged = 0x20;
constexpr uint64_t kInfoUnchangedComplete = 0x40;
constexpr uint64_t kInfoWarnUnprinted = 0x100;     // layout warning -3806 (a line overflowed)
constexpr uint64_t kInfoWarnDropped = 0x200;       // layout warning -3805
constexpr uint64_t kInfoWarnOverlay = 0x400;       // layout warning -3809
constexpr uint64_t kInfoUnusedNotPlaced = 0x800;
constexpr uint64_t kInfoPremiseSuffixes = 0x2000000;
// FRX country information bits.
constexpr uint64_t kFrxInfoAfnorCompliant = 0x1000000;
constexpr uint64_t kFrxInfoChanged = 0x10000000;
constexpr uint64_t kFrxInfoChangedOutput = 0x20000000;
constexpr uint64_t kFrxInfoPremiseFilled = 0x40000000;

// Index of the generic and country words in VRCMatch::aqwInfo.
constexpr int kInfoGeneric = 0;
constexpr int kInfoCountry = 1;

// Whether the match is a USA certified one (its fields came with the reply).
bool IsUsaCertified(const VRCInstance &instance);

// Allocates the match's Overlay reference slots and OverlayRef records (one
// slot, or one per searched suppression set + 1) and fills them; not USA
// certified, the match's data positions are made from its data first.
// 0, -1001 "VRC: Unable to create Overlay reference array", or the failure
// of OverlayRefFromPTData.
StatusCode BuildOverlaySlots(VRCInstance &instance, VRCMatch &match);

// Takes the match's postcode text from the first postcode object of its
// data (unchanged when there is none).
void TakePostcodeText(const VRCInstance &instance, VRCMatch &match);

// FRX: replaces a long commune name (first word of more than 26
// characters) in the place object's level 1 by its 32-character form.
// 0 or -1001.
StatusCode UseShortCommuneName(VRCInstance &instance, LLD *data);

// FRX: formats the data through the AFNOR layout, lets the AFNOR
// enhancement work on it and copies its lines into the data (premise
// object, level 2). *compliant becomes false when the enhancement cleared
// the compliance bit. 0 or the first error (warnings become bits).
StatusCode RunAfnorPass(VRCInstance &instance, VRCMatch &match, FormatSpec *afnor, bool *compliant);

// A premise-like text of the AFNOR check: one letter; digits alone; digits,
// optional white space and one letter; or digits, optional white space, a
// letter and a rest equal (ignoring case) to the part after the comma of
// one of the country's premise suffixes.
bool IsPremiseLikeText(CountryData *country, std::string_view text);

// Places the insertable unused components into free lines of the match's
// formatted address (moving lines down with EnhancedShunt). 0 or -1001.
StatusCode PlaceUnusedInLines(VRCInstance &instance, VRCMatch &match);

// The premise suffixes become one-letter unused components (flags 0x1012),
// each before the first component whose number is not below its own.
// 0 or -1001 "VRC: Adding unused premise suffix".
StatusCode PremiseSuffixesToUnused(VRCInstance &instance, VRCMatch &match);

// Tokens marked both pre-processed and split PO box become unused
// components (their normalised text, flags 0x1001). 0 or -1001 "VRC: Adding
// unused component".
StatusCode AddSplitPOBoxes(VRCInstance &instance, VRCMatch &match);

// Drops the unused components that carry a flag of mask; frees the array
// when none is left.
void RemoveTakenUnused(VRCMatch &match, uint32_t mask);

// Gives the line a block that holds text and copies it in. 0 or -1001.
StatusCode SetFormattedLineText(FormattedLine &line, std::string_view text);

}  // namespace kt::vrc
