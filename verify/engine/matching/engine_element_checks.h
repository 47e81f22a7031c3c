// Whether the input is fully accounted for by a candidate's map: the
// interim-text tests over the input between mapped spans, the excuse for
// out-of-order element pairs, the premise-number suffix list and the
// completeness check that sums the deficits of what it finds. OddOrder
// (declared with the item-order check in engine_match.h) is defined here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_lld.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

struct EngineInstance;

// A test over one piece of one token's text: first character to end
// (exclusive). 1 when it holds, else 0.
using InterimTest = uint32_t (*)(EngineInstance *instance, uint32_t token, int32_t first, int32_t end);

// Cuts the input from (startToken, startChar) to (endToken, endChar) at
// token borders and runs test on every non-empty piece whose token has an
// object pattern (and, with skipSetAside, is not set aside); 1 as soon as
// the test holds for one piece, else 0. Token indexes past the input are
// clipped.
uint32_t ProcessInterim(EngineInstance *instance, uint32_t startToken, uint32_t endToken, int32_t startChar,
                        int32_t endChar, InterimTest test, uint32_t skipSetAside);

// 1 when the piece holds a significant form (class above 1, not marked '~')
// ending in a character scoring does not skip; 0 for a token with a line mark.
uint32_t BeefyInterim(EngineInstance *instance, uint32_t token, int32_t first, int32_t end);

// As BeefyInterim, around the first street descriptor of the piece (before
// it or after it); over the whole piece when it has none.
uint32_t BeefyNonStreetDesc(EngineInstance *instance, uint32_t token, int32_t first, int32_t end);
// BeefyInterim between the piece's start and its last street descriptor; 0
// when the piece has none.
uint32_t BeefyPreLastStreetDesc(EngineInstance *instance, uint32_t token, int32_t first, int32_t end);

// Whether a, b are an English ordinal's letters (ST, ND, RD, TH; any case)
// and c, the character after them, ends the word: "1ST", "22ND", "6TH".
bool ElementsOrdinalSuffix(char a, char b, char c);

// 1 when the token is set aside (SGF: a lone premise item at level 1 or 2).
uint32_t IsSetAsideToken(const EngineInstance *instance, uint32_t token);

// Copies the input text that ends at (endToken, endChar), within one token,
// into buffer (at most size - 1 characters, always terminated when size is
// not 0).
void GrabInterim(const EngineInstance *instance, uint32_t startToken, uint32_t endToken, int32_t startChar,
                 int32_t endChar, char *buffer, size_t size);


// Appends the suffix unless an equal one (letter ignoring case) is listed
// or the list already holds kMatchSuffixEntries.
void StorePremNumSuffix(MatchSuffix *list, uint32_t *count, uint32_t premiseNumber, uint8_t letter, uint32_t level,
                        uint32_t tag, uint32_t component);
// Removes the first equal suffix, moving the rest down.
void RemovePremNumSuffix(MatchSuffix *list, uint32_t *count, uint32_t premiseNumber, uint8_t letter,
                         uint32_t level, uint32_t tag, uint32_t component);

// The summed deficit of the input left unaccounted for by the map; every
// finding sets its bit in *information through SetInfo of infoType.
// matchedObjects: the ObjectCode bits the scoring matched.
uint32_t CheckAllElements(EngineInstance *instance, const LLD *candidate, const MapEntry *map, uint32_t mapCount,
                          MatchSuffix *suffixes, uint32_t *suffixCount, uint64_t *information,
                          uint64_t matchedObjects, uint32_t infoType);

// Whether the input's well-formed postcode (a token with line mark 1)
// contradicts the candidate: the candidate's data holds a postcode text and
// no map entry of the postcode object lies in that token (not even a close
// match). Such a candidate would put its own postcode in place of the
// input's, so it is never a match of full confidence.
bool PostcodeContradicted(const EngineInstance *instance, const LLD *candidate, const MapEntry *map,
                          uint32_t mapCount);

// Whether the input holds a well-formed postcode (a token with line mark 1).
bool InputHasWellFormedPostcode(const EngineInstance *instance);

// 1 + the fewest characters to change, insert or delete to turn the input's
// well-formed postcode (a token with line mark 1; the nearest when there are
// several) into text, blanks and case aside; 0 when the input has none or
// either holds more than 15 letters and digits.
uint32_t InputPostcodeDistance(const EngineInstance *instance, const char *text);

// How near the candidate's postcode lies to the input's well-formed postcode
// that contradicts it (PostcodeContradicted): 1 + the fewest characters to
// change, insert or delete to turn the one into the other (blanks and case
// aside; the nearest of the candidate's postcode texts and of the input's
// postcodes); 0 when the postcode is not contradicted.
uint32_t ContradictedPostcodeDistance(const EngineInstance *instance, const LLD *candidate, const MapEntry *map,
                                      uint32_t mapCount);

}  // namespace kt::engine
