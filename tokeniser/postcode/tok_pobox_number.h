// The number pattern of a PO box format: which characters after the PO box
// descriptor form the box number.
//
// Pattern grammar (the whole pattern must match, element by element):
//   d        one digit
//   a        one letter (on the ASCII fold)
//   \x       the character x exactly (case-sensitive)
//   ?        one or more blanks
//   +E       the element E one or more times, as often as it matches
//   ++E      E zero or more times
//   ( ... )  a group: every element inside, in order
//   [ ... ]  a choice: alternatives tried in order; a single element
//            (d, a, \x, ?) that matches ends the choice with a match, one
//            that fails lets the next be tried; a group, choice or
//            repetition that fails makes the choice fail, one that matches
//            lets the walk go on to the next alternative. A choice that
//            nothing ended fails at its closing bracket.
// Any other character matches nothing. An element that fails consumes no
// input. A pattern that begins with ( or [ is that one group or choice; the
// rest of the pattern is not used. A pattern whose brackets are not closed
// matches nothing.
#ifndef KT_TOKENISER_TOK_POBOX_NUMBER_H
#define KT_TOKENISER_TOK_POBOX_NUMBER_H

#include <cstddef>

namespace kt::tokeniser {

// Matches the pattern (NUL-terminated) at the start of the text; true with
// *pnLength the number of characters covered, false (*pnLength untouched)
// when it does not match.
bool MatchPOBoxNumber(const char *psPattern, const char *psText, size_t *pnLength);

}  // namespace kt::tokeniser

#endif
