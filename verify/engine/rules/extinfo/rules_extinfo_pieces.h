// Pieces of unused input text around two map entries e and f, shared by
// the RetainUnused and UnusedTextInsertion rules. Positions are character
// offsets into a token's text; a piece is the span [begin, end).
#pragma once

#include <cstdint>
#include <string_view>

#include "kt_lld.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

struct TextPiece {
    uint32_t begin;
    uint32_t end;                  // one past the last character
    bool empty() const { return end <= begin; }
};

// end moved back to the end of the last whole word of text[begin, end): a
// word cut by end is dropped, and so is trailing white space.
uint32_t PieceCutBackToWord(std::string_view text, uint32_t begin, uint32_t end);
// The text after e in e's token up to limit (f's first character, or the
// text's end). afterNumber: a non-letter at e's last character lets the
// piece start right after it (else the rest of e's word is skipped).
TextPiece PieceAfterEntry(std::string_view text, int32_t eLast, uint32_t limit, bool afterNumber);
// The text before f in f's token, cut back to the last whole word.
TextPiece PieceBeforeEntry(std::string_view text, int32_t fFirst);
// The whole token without its outer white space.
TextPiece PieceWhole(std::string_view text);

// A rule element: object equal; level and tag equal or 0xffff in the rule.
bool PieceEntryIs(const MapEntry &entry, const OLT &element);

// The token's text as a view (at most its buffer's size).
std::string_view PieceTokenText(const char *text);

}  // namespace kt::engine
