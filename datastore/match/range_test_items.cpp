// Request code 11: which items of a range object an input text fits, and
// the match text each fitting item keeps.
#include <cstring>

#include "datastore/match/range_fits.h"
#include "datastore/store_codes.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

constexpr char kMemberMark = 7;
constexpr char kWordSpace = 17;
constexpr uint32_t kMaskBits = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters from the first byte 7 of the item's tags to the end of
// that tag text; 1 when no tag holds one.
uint64_t MarkedLength(const RangeItem *item) {
    if (item->ptTag == nullptr) return 1;
    for (uint32_t i = 0; i < item->wTagCount; ++i) {
        const char *text = item->ptTag[i].sTagData;
        const char *mark = text != nullptr ? std::strchr(text, kMemberMark) : nullptr;
        if (mark != nullptr) return std::strlen(mark);
    }
    return 1;
}

// The part of the input that the item's membership test reads: for a
// letter item its last characters (as many as follow the member mark of
// its tag), for a numeric item everything from the first digit on. None
// when the input cannot fit the item at all.
const char *TestedPart(const RangeItem *item, const char *input, uint64_t length) {
    if (item->bIsNumeric == 0) {
        if (length == 0) return nullptr;
        uint64_t tail = MarkedLength(item);
        if (tail >= length) tail = 1;
        return input + length - tail;
    }
    for (const char *p = input; *p != '\0'; ++p) {
        if (IsDigit(*p)) return p;
    }
    return nullptr;
}

// The text ahead of the tested part must belong to the item: nothing at
// all, or text found in one of its tags.
bool PrefixBelongs(const RangeItem *item, const char *input, const char *part) {
    if (part == input) return true;
    if (item->wTagCount == 0 || item->ptTag == nullptr) return input[0] == '\0';
    const auto n = static_cast<uint64_t>(part - input);
    for (uint32_t i = 0; i < item->wTagCount; ++i) {
        if (FindPrefixInTag(item->ptTag[i].sTagData, input, n) != 0) return true;
    }
    return false;
}

int ItemFits(const RangeObject *range, const RangeItem *item, const char *part, const char **residue) {
    if (item->bIsNumeric != 0) {
        return NumberFits(part, item->dwNum, range->dwCount, item->dwStep, item->psStartSuffix, item->psEndSuffix,
                          item->wStartNumerator, item->wStartDenominator, item->wEndNumerator,
                          item->wEndDenominator, nullptr, residue);
    }
    return CharFits(part, KT_RANGE_ITEM_LETTER(item), range->dwCount, item->dwStep, item->psStartSuffix,
                    item->psEndSuffix, item->wStartNumerator, item->wStartDenominator, item->wEndNumerator,
                    item->wEndDenominator, nullptr);
}

// The item owns its match text: it gets a copy, never the caller's buffer.
StatusCode KeepMatch(RangeItem *item, const char *part) {
    KTFreeFixed(item->psMatch);
    item->psMatch = static_cast<char *>(KTStoreFixed(part, std::strlen(part) + 1));
    if (item->psMatch == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "TestRangeItems", 1);
    return KT_OK;
}

}  // namespace

int FindPrefixInTag(const char *tagText, const char *input, uint64_t n) {
    if (n == 0) return 1;
    if (tagText == nullptr || input == nullptr) return 0;
    for (const char *start = tagText; *start != '\0'; ++start) {
        uint64_t agreed = 0;
        while (agreed < n) {
            const char t = start[agreed];
            const char c = input[agreed];
            if (t == '\0' || c == '\0' || (t != c && !(t == kWordSpace && c == ' '))) break;
            ++agreed;
        }
        if (agreed == n) return 1;
    }
    return 0;
}

StatusCode TestRangeItems(LL2Request *request) {
    auto *range = static_cast<RangeObject *>(request->pvInstance);
    const auto *input = reinterpret_cast<const char *>(KT_LL2_SLOT(request, 5));
    const uint64_t mask = KT_LL2_SLOT(request, 6);
    KT_LL2_SLOT(request, 7) = 0;
    KT_LL2_SLOT(request, 6) = 0;
    if (range == nullptr || input == nullptr) return KT_OK;

    const uint64_t length = std::strlen(input);
    uint64_t fitting = 0;
    const char *residue = nullptr;
    uint32_t index = 0;
    StatusCode status = KT_OK;
    for (RangeItem *item = &range->tFirst; item != nullptr && index < kMaskBits;
         item = item->ptNext, ++index) {
        const uint64_t bit = uint64_t{1} << index;
        if ((mask & bit) == 0) continue;
        const char *part = TestedPart(item, input, length);
        const char *candidate = "";
        if (part == nullptr || ItemFits(range, item, part, &candidate) == 0) continue;
        if (!PrefixBelongs(item, input, part)) continue;
        status = KeepMatch(item, part);
        if (status != KT_OK) break;
        fitting |= bit;
        if (residue == nullptr || std::strlen(residue) > std::strlen(candidate)) residue = candidate;
    }
    KT_LL2_SLOT(request, 6) = fitting;
    KT_LL2_SLOT(request, 7) = reinterpret_cast<uint64_t>(residue);
    return status;
}

}  // namespace kt::store
