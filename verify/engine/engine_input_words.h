// Word tests of the input texts: whether a text holds a street descriptor,
// a premise form, or nothing but premise forms. Each splits the text into
// words (blanks separate; leading blanks skipped) and reads the instance's
// word lists, country and range characters only.
#pragma once

#include <cstdint>

#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Whether the word (leading blanks skipped) is in the sorted list, also
// after a leading number ("12FLAT" and "FLAT" when FLAT is listed).
bool IsResourceWord(uint64_t count, const char *const *words, const char *word);
bool TwoAlpha(const char *text);
bool IsNumeric(const char *text);
bool ContainsStreetDesc(const EngineInstance *instance, const char *text);
bool ContainsTextualPremForm(const EngineInstance *instance, const char *text);
// A word starts with a house number (digits, perhaps one letter) that ends
// the word, or that '-', '/', (DEU) '+' or a premise form follows; or a
// word is a premise form.
bool ContainsPremForm(const EngineInstance *instance, const char *text);
bool ContainsPremFormsOnly(const EngineInstance *instance, const char *text);

}  // namespace kt::engine
