// Shared parts of the scoring settings: the compare functions
// of the unique lists, element arrays, comma-separated element lists and
// the whole-word compare of the French preposition forms.
#include <cstring>

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"
#include "kt_cdf_scoring.h"

namespace kt::cdf {
namespace scoring {
namespace {

constexpr uint32_t kElementGrowth = 10;  // records added when an element array grows
constexpr size_t kFieldLength = 3;       // element fields keep object, level and item

template <class Value>
int Order(Value a, Value b) {
    // Comparing, not subtracting, keeps the sign right where a difference would wrap: for the
    // uint32_t values 1 and 2 this gives -1, while 1 - 2 would be a huge unsigned number.
    return a < b ? -1 : a > b ? 1 : 0;
}

int OrderElements(const OLT &a, const OLT &b) {
    int order = Order(a.wObjectCode, b.wObjectCode);
    if (order == 0) order = Order(a.wLevel, b.wLevel);
    if (order == 0) order = Order(a.wTag, b.wTag);
    return order;
}

}  // namespace

int CompareElements(const void *key, const void *entry, void *) {
    return OrderElements(*static_cast<const OLT *>(key), *static_cast<const OLT *>(entry));
}

// The flags take part in the order, so one element with two different flag values makes two
// distinct entries.
int ComparePrivateAliases(const void *key, const void *entry, void *) {
    const auto &a = *static_cast<const PrivateAlias *>(key);
    const auto &b = *static_cast<const PrivateAlias *>(entry);
    const int order = OrderElements(a.tElement, b.tElement);
    return order != 0 ? order : Order(a.iFlags, b.iFlags);
}

// The order within a pair matters: A,B and B,A compare as different.
int CompareElementPairs(const void *key, const void *entry, void *) {
    const auto &a = *static_cast<const ElementPair *>(key);
    const auto &b = *static_cast<const ElementPair *>(entry);
    const int order = OrderElements(a.tFirst, b.tFirst);
    return order != 0 ? order : OrderElements(a.tSecond, b.tSecond);
}

int CompareObjectCodes(const void *key, const void *entry, void *) {
    return Order(*static_cast<const uint32_t *>(key), *static_cast<const uint32_t *>(entry));
}

int ComparePartialSearches(const void *key, const void *entry, void *) {
    const auto &a = *static_cast<const PartialPostcodeSearch *>(key);
    const auto &b = *static_cast<const PartialPostcodeSearch *>(entry);
    int order = OrderElements(a.tElement, b.tElement);
    if (order == 0) order = Order(a.iStart, b.iStart);
    if (order == 0) order = Order(a.iEnd, b.iEnd);
    return order;
}

}  // namespace scoring

using namespace scoring;

// Elements are appended to what the array already holds. The first field without an object code
// ends the list quietly with KT_OK, whereas AddElementFields rejects such a field.
StatusCode CreateElementList(const char *text, ElementArray *array) {
    const char *p = text;
    while (p != nullptr && *p != '\0') {
        const OLT element = ParseElement(p);
        if (!HasObject(element)) break;
        if (array->dwCount >= array->dwCapacity) {
            // The capacity goes 0, 10, 20 and so on, so only one append in ten reallocates. The
            // sum is made in 64 bits so that it cannot wrap.
            const uint64_t capacity = static_cast<uint64_t>(array->dwCapacity) + kElementGrowth;
            void *grown = _ReAllocFixed(array->ptElements, KT_ALLOC_ZERO, capacity * sizeof(OLT));
            if (grown == nullptr) return SettingNoMemory("CDF: failed to alloc textual elements");
            array->ptElements = static_cast<OLT *>(grown);
            array->dwCapacity = static_cast<uint32_t>(capacity);
        }
        array->ptElements[array->dwCount++] = element;
        // The search for the comma skips whatever follows the parsed element in its field. Without
        // a further comma p becomes null and the loop ends.
        p = std::strchr(p, ',');
        if (p != nullptr) ++p;
    }
    return KT_OK;
}

// Resetting the capacity with the pointer matters: otherwise the next CreateElementList would see
// room and write without allocating.
void ClearElementArray(ElementArray *array) {
    KTFreeFixed(array->ptElements);
    *array = ElementArray{};
}

// A bad field stops the loop, but elements added from earlier fields stay in the list. A null text
// adds nothing.
StatusCode AddElementFields(HLIST list, const char *text, const char *failureText) {
    const char *next = text;
    while (next != nullptr) {
        char field[kSettingsLineSize];
        next = KTStrCpyDelim(field, next, sizeof field, ',');
        const OLT element = ParseElementCut(field, kFieldLength);
        if (!HasObject(element)) return SettingMalformed(failureText);
        const StatusCode status = _ListAdd(list, &element, nullptr);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Only the key is folded to lower case, so entries must be stored in lower case. Key "De Paris"
// matches entry "de", because the entry ends where the key has a space. Key "des" does not: the
// result is 0 - 115 = -115.
int WordCmp(const void *key, const void *entry, void *) {
    const auto *k = static_cast<const unsigned char *>(key);
    const auto *e = static_cast<const unsigned char *>(entry);
    while (*k != '\0' && *e != '\0' && gachAnsiLowerCase[*k] == *e) {
        ++k;
        ++e;
    }
    if (*e == '\0' && (*k == '\0' || (gabyAsciiAttr[*k] & KT_ATTR_SPACE) != 0)) return 0;
    return static_cast<int>(*e) - static_cast<int>(gachAnsiLowerCase[*k]);
}

}  // namespace kt::cdf
