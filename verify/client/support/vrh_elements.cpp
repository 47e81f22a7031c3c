// Sorted arrays of OLT elements (ascending by object code, level, tag):
// comparison, search for the insertion point, insertion and the order check.
#include <climits>
#include <cstdint>
#include <cstring>

#include "kt_vrh_text.h"
#include "verify/client/support/vrh_elements_add.h"

namespace kt::vrh {

namespace elements {

// The difference a - b, held to the range of an int.
inline int ElementsFieldDiff(uint32_t a, uint32_t b) {
    // Subtracting as uint32_t would wrap: 0 - 1 would give 4294967295 and lose the sign. In 64
    // bits it is -1, and 0 - 4294967295 is held at INT_MIN, still negative.
    const int64_t diff = static_cast<int64_t>(a) - static_cast<int64_t>(b);
    if (diff > INT_MAX) return INT_MAX;
    if (diff < INT_MIN) return INT_MIN;
    return static_cast<int>(diff);
}

}  // namespace elements

ElementAdd AddElementBounded(OLT *array, uint32_t *count, uint32_t capacity, const OLT &element) {
    uint32_t at = 0;
    // Presence is tested before capacity, so an element already in a full array gives kPresent,
    // not kFull.
    if (FindElement(array, *count, &element, &at)) return ElementAdd::kPresent;
    if (*count >= capacity) return ElementAdd::kFull;
    // With 5 entries and at = 2, entries 2 to 4 move to 3 to 5. The ranges overlap, hence memmove;
    // at the end of the array nothing moves.
    std::memmove(array + at + 1, array + at, (*count - at) * sizeof(OLT));
    array[at] = element;
    ++*count;
    return ElementAdd::kAdded;
}

}  // namespace kt::vrh

extern "C" KT_API int ElementCmp(const OLT *ptA, const OLT *ptB) {
    // A null argument gives the same 0 as equal elements, so callers must rule out null
    // themselves.
    if (ptA == nullptr || ptB == nullptr) return 0;
    using kt::vrh::elements::ElementsFieldDiff;
    if (ptA->wObjectCode != ptB->wObjectCode) return ElementsFieldDiff(ptA->wObjectCode, ptB->wObjectCode);
    if (ptA->wLevel != ptB->wLevel) return ElementsFieldDiff(ptA->wLevel, ptB->wLevel);
    return ElementsFieldDiff(ptA->wTag, ptB->wTag);
}

extern "C" KT_API int FindElement(const OLT *ptArray, uint32_t dwCount, const OLT *ptElement, uint32_t *pdwIndex) {
    // A null array counts as empty, giving insertion point 0.
    if (ptElement == nullptr || ptArray == nullptr) dwCount = 0;
    if (ptElement == nullptr) {
        if (pdwIndex != nullptr) *pdwIndex = 0;
        return 0;
    }
    // The scan relies on ascending order. With tags 10, 20, 30 under one object and level, 20
    // gives index 1 and returns 1; 25 gives index 2 and returns 0.
    uint32_t at = 0;
    while (at < dwCount && ElementCmp(&ptArray[at], ptElement) < 0) ++at;
    if (pdwIndex != nullptr) *pdwIndex = at;
    return (at < dwCount && ElementCmp(&ptArray[at], ptElement) == 0) ? 1 : 0;
}

extern "C" KT_API int AddElement(OLT *ptArray, uint32_t *pdwCount, const OLT *ptElement) {
    if (ptArray == nullptr || pdwCount == nullptr || ptElement == nullptr) return 1;  // nothing changed
    // The caller guarantees room for one more entry.
    const kt::vrh::ElementAdd result = kt::vrh::AddElementBounded(ptArray, pdwCount, *pdwCount + 1, *ptElement);
    return result == kt::vrh::ElementAdd::kPresent ? 1 : 0;
}

extern "C" KT_API int ElementsSorted(const OLT *ptArray, uint32_t dwCount) {
    if (ptArray == nullptr) return 1;
    for (uint32_t n = 1; n < dwCount; ++n) {
        // Equal neighbours pass as sorted, and arrays of zero or one entry never enter the loop.
        if (ElementCmp(&ptArray[n - 1], &ptArray[n]) > 0) return 0;
    }
    return 1;
}
