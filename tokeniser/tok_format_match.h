// The postcode pattern matcher: whether a postcode pattern matches at the
// start of a text, tolerating look-alike characters and a bounded number of
// wrong, missing and extra characters.
//
// Pattern grammar (one element after another):
//   A  a letter; or, while substitutions are left, an alpha substitute
//      (one substitution and one mistake)
//   N  a digit; or likewise a numeric substitute
//   a  a letter, never substituted        n  a digit, never substituted
//   !  one or more blanks or spacing characters
//   ?  zero or more blanks or spacing characters
//   \x the character x exactly            /x x in either case
// A, N, a, n, \x and /x are significant (they count towards a marker).
// Any other character, or an escape at the very end, is an error, raised
// only when the matcher reaches it.
//
// Depends on the kernel's character tables and error signalling only.
#pragma once

#include <cstdint>
#include <string_view>

#include "kt_base.h"
#include "kt_tokeniser.h"

namespace kt::tok {

// The most mistakes a match may tolerate. Every repaired mistake can branch
// the matcher three ways, so its work grows as 3 to the power of the
// tolerance; a larger tolerance (which no postcode needs, but a format's
// "MIS" value may ask for) is matched as this one rather than left to run
// for hours.
inline constexpr uint32_t kMaxPostcodeMistakes = 8;

// The characters a pattern accepts beyond letters, digits and blanks.
struct PostcodeCharSets {
    std::string_view alphaSubstitutes;    // may stand for a letter (A)
    std::string_view numericSubstitutes;  // may stand for a digit (N)
    std::string_view spacing;             // count as blanks for ! and ?
};

// The tolerances of one trial.
struct PostcodeMatchLimits {
    uint32_t markerLength = 0;      // significant characters of a marker; 0 none
    uint32_t maxSubstitutions = 0;
    uint32_t maxMistakes = 0;
    bool merged = false;            // letters may follow the match at once
};

// The four-character rule of FRX instances: a match of exactly four
// characters is a house number, not a postcode, when after any blanks a
// letter follows that is alone (not followed by a letter or digit) and not
// Y or L, or a word that begins with a premise suffix (field 2 of the
// entries of premiseSuffixes; NULL: none).
struct PostcodeFourCharacterRule {
    bool active = false;
    HLIST premiseSuffixes = nullptr;
};

struct PostcodeMatchResult {
    bool matched = false;
    bool marker = false;     // a marker match: only the leading marker part
    uint32_t length = 0;     // characters covered, leading blanks not counted
    uint32_t mistakes = 0;
    bool clean = true;       // the matched text may be reformatted
};

// Tests pattern at the start of text (leading blanks are passed over and
// not counted). Returns KT_OK with *result filled, or KT_ERR_TOK_POSTCODE
// (signalled) when the matcher reaches a character outside the grammar or
// an escape at the end of the pattern; *result then says "not matched". A
// tolerance above kMaxPostcodeMistakes counts as kMaxPostcodeMistakes.
// With the four-character rule active, the text must be followed by a NUL
// (the premise suffixes are scanned in it as a C string).
StatusCode MatchPostcodePattern(std::string_view pattern, const PostcodeCharSets &sets, std::string_view text,
                                const PostcodeMatchLimits &limits, PostcodeMatchResult *result,
                                const PostcodeFourCharacterRule &fourCharacterRule = {});

// A letter, digit or blank: after a failed try at such a character a
// search moves on to the next word.
bool PostcodeIsWordCharacter(unsigned char c);

// The character sets of a country's postcode settings (the fixed-size
// fields read up to their terminator or their end).
PostcodeCharSets PostcodeCharSetsOf(const PostcodeSetting &setting);

}  // namespace kt::tok
