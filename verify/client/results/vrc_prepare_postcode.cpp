// The postcode action of a returned match: whether the match's postcode
// text keeps, adds or changes the postcode of the input (NLD and USA by
// their own comparison rules, other countries exactly).
#include <cstring>

#include "kt_engine_countries.h"
#include "verify/client/results/vrc_prepare.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrc {
namespace {

using kt::vrh::VrhIsDigit;
using kt::vrh::VrhIsLetterOrDigit;
using kt::vrh::VrhIsSpace;

// Match flags bit 3: the engine set the postcode aside.
constexpr uint64_t kMatchFlagPostcodeAside = 0x8;

// NLD: the letters and digits must agree; white space of the match's
// postcode that the input lacks is skipped; the input may go on.
bool SameDutchPostcode(const char *match, const char *input) {
    while (VrhIsLetterOrDigit(*match)) {
        if (*match != *input) return false;
        ++match;
        ++input;
    }
    if (!VrhIsSpace(*match)) return true;
    if (*input != *match)
        while (VrhIsSpace(*match)) ++match;
    for (; *match != '\0'; ++match, ++input)
        if (*match != *input) return false;
    return true;
}

// USA: the five digits must agree; a plus-four in the match's postcode must
// follow in the input after one separator and agree digit by digit.
bool SameUsaPostcode(const char *match, const char *input) {
    while (VrhIsDigit(*match)) {
        if (*match != *input) return false;
        ++match;
        ++input;
    }
    if (*match != '-') return true;
    if (*input == '\0' || VrhIsLetterOrDigit(*input)) return false;
    for (++match, ++input; VrhIsDigit(*match); ++match, ++input)
        if (*match != *input) return false;
    return true;
}

}  // namespace

uint32_t PostcodeInfo(uint32_t dwEngineCountry, const VRCMatch *ptMatch, const char *psInputPostcode) {
    const VRCMatch &match = *ptMatch;
    if (dwEngineCountry == KT_ENGINE_COUNTRY_USA && (match.dwTypeLetter == 'M' || match.dwTypeLetter == 'K'))
        return kPostcodeNotApplicable;
    if ((match.qwMatchFlags & kMatchFlagPostcodeAside) != 0 || match.sPostcodeText[0] == '\0')
        return kPostcodeNotApplicable;
    const char *input = psInputPostcode != nullptr ? psInputPostcode : "";
    if (*input == '\0') return kPostcodeNoInput;
    bool same;
    switch (dwEngineCountry) {
    case KT_ENGINE_COUNTRY_NLD: same = SameDutchPostcode(match.sPostcodeText, input); break;
    case KT_ENGINE_COUNTRY_USA: same = SameUsaPostcode(match.sPostcodeText, input); break;
    default: same = std::strcmp(match.sPostcodeText, input) == 0; break;
    }
    return same ? kPostcodeUnchanged : kPostcodeChanged;
}

}  // namespace kt::vrc
