// The steps of the 2803 component writer shared between its files: the
// selection of the tokens to send (with their candidate elements) and the
// ForceConversion rewrite of a token text.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/client/search/vrc_search_buffer.h"

struct VRCInstance;
struct VerifySettings;

namespace kt::vrc {

// Object bits of the element masks the writer works with.
inline constexpr uint64_t kSearchBitPremise = 0x01;
inline constexpr uint64_t kSearchBitOrganisation = 0x04;
inline constexpr uint64_t kSearchBitStreet = 0x08;
inline constexpr uint64_t kSearchBitPostcode = 0x10;
inline constexpr uint64_t kSearchBitPOBox = 0x20;
inline constexpr uint64_t kSearchBitPlace = 0x40;
inline constexpr uint64_t kSearchAllBits = ~uint64_t{0};

// Rewrites the text (KT_TOK_TEXT_SIZE bytes, terminated) with the
// ForceConversion pairs of the settings: at each position every pair whose
// source word matches there (case- and accent-insensitive, as a whole word
// where the source begins or ends with a letter or digit) is replaced by
// its target and the position moves past the source; double quotes are
// dropped. A replacement that would take the text past 95 characters is
// not made.
void ForceConvertText(const VerifySettings &settings, char *psText);

// Selection of the tokens (steps 1 of the component writer): rewrites each
// live token's text, sets its postcode state, flag and send flag, adjusts
// its candidate elements. Set-aside tokens get send flag 0.
void SelectSearchTokens(VRCInstance &instance, const SearchParseResults &parse);

}  // namespace kt::vrc
