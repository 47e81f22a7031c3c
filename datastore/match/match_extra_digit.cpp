// Whether digits typed after a number can still give a member of a stepped
// house-number range.
//
// The question is a digit-by-digit search: at each further digit the typed
// number t becomes v = 10t, and the search succeeds when [v, v+9] holds a
// member (a number from start on in steps of step) once the number is at
// least as long as the range's digit width (depth >= 0), and fails for
// every v at or beyond end, or once a number typed with a leading zero grows
// beyond the width. Walking the digits one by one costs ten times more per
// digit; here each digit count is settled at once, because the numbers
// v..v+9 over all extensions of t by the same number of digits form one
// interval. The answers are those of the digit walk.
#include "datastore/match/match_level.h"
#include "kt_match.h"

namespace kt::store {
namespace {

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint64_t SaturatingMul(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// A member from start in steps of step (step 0: start alone) within [low, high].
bool HoldsMember(uint64_t low, uint64_t high, uint64_t start, uint64_t step) {
    if (low < start) low = start;
    if (low > high) return false;
    if (step == 0) return low == start;
    const uint64_t r = (low - start) % step;
    if (r == 0) return true;
    return step - r <= high - low;
}

}  // namespace

int ExtraDigitMayFitRange(uint64_t start, uint64_t end, uint64_t step, uint64_t typed, int32_t depth,
                          bool leadingZero) {
    if (end == 0) return 0;
    // v = 10u stays below end exactly when u <= maxPrefix.
    const uint64_t maxPrefix = (end - 1) / 10;
    // The numbers u whose v this digit count looks at.
    uint64_t low = typed;
    uint64_t high = typed;
    int64_t width = depth;
    for (;;) {
        ++width;
        if (leadingZero && width > 0) return 0;
        if (low > maxPrefix) return 0;
        if (width >= 0) {
            const uint64_t top = high < maxPrefix ? high : maxPrefix;
            if (HoldsMember(low * 10, SaturatingAdd(top * 10, 9), start, step)) return 1;
        }
        if (low == 0) {
            // A zero grows into 1..9 only: a leading 0 adds no digit.
            low = 1;
            high = 9;
        } else {
            low *= 10;
            high = SaturatingAdd(SaturatingMul(high, 10), 9);
        }
    }
}

}  // namespace kt::store

int KTLL2_ExtraDigitMayFitRange(uint64_t qwStart, uint64_t qwEnd, uint64_t qwStep, uint64_t qwTyped, int32_t iDepth,
                                int bLeadingZero) {
    return kt::store::ExtraDigitMayFitRange(qwStart, qwEnd, qwStep, qwTyped, iDepth, bLeadingZero != 0);
}
