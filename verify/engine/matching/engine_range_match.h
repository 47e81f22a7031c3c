// Range and premise-number matching: a range item of a candidate stands for
// many numbers or letters written through a template (byte 7 marks the
// number's place). The matching finds numbers or letters of the input
// component that the range holds, formats each into the template and has
// the item comparison compare the result with the component; the value that
// matched becomes the item's range match text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/scoring/engine_scoring.h"

namespace kt::engine {

// Placeholder of the number in a range template.
inline constexpr char kRangePlaceholder = 7;
// Room for a template formatted with a value (with the terminator).
inline constexpr size_t kRangeFormatSize = 256;

// One number of the input component text.
struct RangeInputNumber {
    size_t start;              // first digit
    size_t end;                // after the number and its suffix
    int64_t number;
    uint32_t hasSuffix;
    char suffixLetter;         // 0 for a roman-numeral suffix
    char roman[5];
    uint32_t hasFraction;
    int64_t numerator, denominator;
};

// The comparison the matching calls for each formatted text (the item
// comparison in the engine; tests may stand in).
using RangeTextCompare = StatusCode (*)(ItemCompareContext *context, const char *text);

// Matches the context's range item (template: context->aliasText) against
// the context's token: its fixed match text, then the numbers or letters of
// the component text. The first status of a comparison ends the matching.
StatusCode CompareRangeItem(ItemCompareContext *context);
// The same with the given comparison in place of CompareItemText.
StatusCode CompareRangeItemWith(ItemCompareContext *context, RangeTextCompare compare);

// Copies the template into buffer (at most size - 1 characters, always
// terminated when size > 0): the first byte 7 becomes text (a blank when
// text is null), later bytes 7 vanish; a template without byte 7 gets text
// appended. Gives the end of the written text.
char *FormatRangeMatch(const char *tmpl, char *buffer, size_t size, const char *text);

// The node's match text made into a range scan text: a letter range keeps
// it when it is one letter; a numeric range keeps it whole when its first
// number ends it. Otherwise the output is empty.
void CopyScanMatchRangeString(EngineInstance *instance, uint32_t numeric, const char *match, char *output,
                              size_t size);

// Finds the first number of text at or after from: 1 and the number, or 0.
int FindInputNumber(const char *text, size_t from, RangeInputNumber *number);

// 1 when the item's range holds value (a number, or a letter's code for a
// letter range). A range with step 0 holds its start alone.
int RangeHolds(const DataItem &item, int64_t value);

}  // namespace kt::engine
