// Words a typed apostrophe split, joined again for the fuzzy dictionary.
#pragma once

#include <cstddef>

namespace kt::engine {

// The search text turns every apostrophe into a blank (QEEN'S ROAD becomes
// QEEN S ROAD, O'NEILL becomes O NEILL), while the fuzzy dictionary holds
// names with their apostrophes left out (QUEENS ROAD, ONEILL). For each
// apostrophe of typed that stands between two letters, the two words around
// it, found in text (size bytes) as neighbouring whole words in the same
// order, become one word again. Words not found as typed (changed by the
// word filters) are left as they are.
void JoinApostropheWords(char *text, size_t size, const char *typed);

}  // namespace kt::engine
