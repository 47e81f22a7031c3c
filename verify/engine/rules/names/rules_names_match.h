// Text matching of personal names: a data name against an input text,
// exactly, with one error, or as an initial; and the family-name finder
// that picks the family name out of whole-name texts. Pure functions over
// their arguments; they allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "verify/engine/engine_word_lists.h"

namespace kt::engine {

// Where a name matched in the input text: characters [first, last).
struct NameSpan {
    int32_t first;
    int32_t last;
};

// How a data name matched.
enum class NameHit : uint8_t { None, Exact, OneError };

// Looks for the data name in the input text word by word (both compared
// without case, 63 characters of each at most). Exact: the data name's
// letters are met in order from the start of an input word, non-letters
// passed over on both sides, ending at the end of the input or a
// non-letter. With oneError, a substitution, insertion, deletion or adjacent
// transposition is allowed as well (NameHit::OneError). A data name without
// a letter matches nothing.
NameHit NameMatchWord(std::string_view data, std::string_view input, bool oneError, NameSpan *span);

// Looks for the first input word (input read with every character that is
// neither letter nor digit as a space) whose first letter is the data
// text's first letter and which is an initial: one letter, or two letters
// with an upper-case second. With anyWord (or a data text of one letter),
// any word with that first letter counts. The span is that letter, or the
// whole word when a word that is no initial matched.
bool NameMatchInitial(std::string_view data, std::string_view input, bool anyWord, NameSpan *span);

struct EngineToken;

// The family name of the name tokens' texts, in order: joining words ('&',
// '+', "AND") are skipped with the word after them, initials are skipped, a
// family-name prefix keeps the words after it up to a name postfix, a word
// before a name postfix is taken, and otherwise the last word seen (hyphen
// and apostrophe joined). out: kNameTextSize bytes, empty when no word.
void FindFamilyName(const EngineToken *tokens, uint32_t count, const ResourceWordList &prefixes,
                    const ResourceWordList &postfixes, char *out, size_t outSize);

}  // namespace kt::engine
