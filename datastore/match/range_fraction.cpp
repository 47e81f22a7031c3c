// Fractions of house numbers ("5 1/2"): reading one behind a number and
// comparing it with the start or end fraction of a range item.
#include <cstdint>

#include "datastore/match/range_fits.h"

namespace kt::store {
namespace {

bool IsNone(uint32_t numerator, uint32_t denominator) { return numerator == 0 && denominator == 0; }

// x * d <= c * y, each product leaving out a factor of 0 (d or y).
int NotAbove(uint32_t x, uint32_t d, uint32_t c, uint32_t y) {
    const uint64_t left = d == 0 ? x : static_cast<uint64_t>(x) * d;
    const uint64_t right = y == 0 ? c : static_cast<uint64_t>(c) * y;
    return left <= right ? 1 : 0;
}

}  // namespace

void ReadFraction(const char **rest, uint32_t *numerator, uint32_t *denominator) {
    *numerator = 0;
    *denominator = 0;
    const char *text = *rest;
    if (text == nullptr || text[0] == '\0') return;
    uint64_t top = 0;
    const char *next = text;
    if (!ReadRangeNumber(text, &top, &next) || next == text || next[-1] != '/' || top > UINT32_MAX) return;
    uint64_t bottom = 0;
    const char *end = next;
    if (ReadRangeNumber(next, &bottom, &end) && bottom > UINT32_MAX) return;
    *numerator = static_cast<uint32_t>(top);
    *denominator = static_cast<uint32_t>(bottom);
    *rest = end;
}

int FractionAtLeast(uint32_t startNumerator, uint32_t startDenominator, uint32_t inputNumerator,
                    uint32_t inputDenominator) {
    if (IsNone(startNumerator, startDenominator)) return 1;
    if (IsNone(inputNumerator, inputDenominator)) return 0;
    return NotAbove(startNumerator, inputDenominator, inputNumerator, startDenominator);
}

int FractionAtMost(uint32_t endNumerator, uint32_t endDenominator, uint32_t inputNumerator,
                   uint32_t inputDenominator) {
    if (IsNone(inputNumerator, inputDenominator)) return 1;
    if (IsNone(endNumerator, endDenominator)) return 0;
    return NotAbove(inputNumerator, endDenominator, endNumerator, inputDenominator);
}

}  // namespace kt::store
