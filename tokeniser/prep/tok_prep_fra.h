// French pre-processing (function code 37): the three steps over the
// instance's tokens and the character and token tests they share. The
// steps run in the order CEDEX merge, premise range, departement number.
#pragma once

#include <cstdint>

#include "kt_string.h"
#include "tokeniser/tok_internal.h"

namespace kt::tokeniser::fra {

inline constexpr uint64_t kFraPremiseBit = uint64_t{1} << KT_OBJ_PREMISE;
inline constexpr uint64_t kFraStreetBit = uint64_t{1} << KT_OBJ_STREET;
inline constexpr uint64_t kFraPostcodeBit = uint64_t{1} << KT_OBJ_POSTCODE;
inline constexpr uint64_t kFraPlaceBit = uint64_t{1} << KT_OBJ_PLACE;
inline constexpr size_t kFraTextMax = KT_TOK_TEXT_SIZE - 1;   // characters of a token text

inline bool FraIsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool FraIsBlank(char c) { return c == ' ' || c == '\t'; }
// Letters after the ASCII fold, so that accented letters count.
inline bool FraIsLetter(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & KT_ATTR_LETTER) != 0;
}
inline bool FraIsAlphanumeric(char c) { return FraIsDigit(c) || FraIsLetter(c); }

// The list a split or an element change works on: the engine list when
// the token's engine mask is not 0, else the fixed list.
inline uint32_t FraListKind(const Token &t) { return t.qwEngineMask != 0 ? KT_TOK_KIND_ENGINE : KT_TOK_KIND_FIXED; }

// Whether the token may stand for a place: either mask is "any element",
// or the first list whose mask has the place object (engine list first)
// holds a place element of level 0 or any and item 0 or any.
bool FraMayBePlace(const Token &t);

// Step 1: every unconsumed token beginning with "CEDEX" (any case) joins
// the last unconsumed token before it that was not itself joined (one
// blank between, at most 95 characters) and is marked consumed.
void FraMergeCedex(TokenisedAddress &a);

// Step 2: splits the last token holding a premise range after the range's
// separator; adds the second number as an extra string when the two
// numbers cannot both be house numbers of one side of the street. 0, the
// status of the premise suffix list or -1001 from the extra string.
StatusCode FraSplitPremiseRange(TokeniserInstance &inst);

// Step 3: gives a departement number the element (place, 0, 0). 0 or the
// status of the non-departement word list.
StatusCode FraSpotDepartement(TokeniserInstance &inst);

}  // namespace kt::tokeniser::fra
