// The conditional formatting of a layout as far as the layouts need it
// before formatting: which of the country data's conditionals a layout
// enables, and which element a conditional puts another one in place of.
//
// Folder dependencies: the country data's conditionals (cdf_order.h).
#pragma once

#include <cstdint>

#include "kt_format.h"

namespace kt::cdf {

struct Conditional;

// True when the layout enables the conditional: it was read whole (an
// unknown test kind disables it) and, when it has a name, the layout's
// conditional format text contains that name.
bool ConditionalEnabled(const FormatSpec *spec, const Conditional &conditional);

// Goes through the conditionals of the country data's current variation in
// order: for the first one that the layout enables and whose replacement
// has this object, level and item, gives the element it applies to (object,
// level, item) and returns 1. Otherwise all three outputs are KT_CDF_NONE
// and it returns 0. The tests of the conditionals are not evaluated.
int ConditionApplies(const FormatSpec *spec, uint32_t object, uint32_t level, uint32_t item, uint32_t *outObject,
                     uint32_t *outLevel, uint32_t *outItem);

}  // namespace kt::cdf
