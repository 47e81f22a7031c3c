// Which member of a house-number range an address matched: the offset of
// the matched member, worked out from the match texts of the range items.
// kt-build: own-unit
#include <cstdint>
#include <limits>

#include "countrydata/formatting/fmt_range.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// The number after the leading non-digits of text; saturates instead of
// overflowing (match texts come from peer data).
int64_t NumberAfterNonDigits(const char *text) {
    while (*text != '\0' && !IsDigitChar(*text)) ++text;
    int64_t value = 0;
    for (; IsDigitChar(*text); ++text) {
        const int digit = *text - '0';
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::numeric_limits<int64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

int32_t ClampOffset(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The offset one item's match text gives.
int32_t ItemOffset(const RangeItem &item, bool blankFlag) {
    const char *match = item.psMatch;
    if (blankFlag && match[0] == ' ' && match[1] == '\0') return static_cast<int32_t>(kRangeNothing);
    // An item of step 0 has a single member, its start.
    if (item.dwStep == 0) return 0;
    const int64_t step =
        item.dwStep > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                               : static_cast<int64_t>(item.dwStep);
    if (item.bIsNumeric != 0) {
        const int64_t number = NumberAfterNonDigits(match);
        const int64_t start = item.dwNum > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                  ? std::numeric_limits<int64_t>::max()
                                  : static_cast<int64_t>(item.dwNum);
        // Both lie in 0..INT64_MAX, so the difference cannot overflow.
        return ClampOffset((number - start) / step);
    }
    const char *p = match;
    while (*p != '\0' && IsDigitChar(*p)) ++p;
    const int letter = gachAnsiUpperCase[static_cast<unsigned char>(*p)];
    const int start = gachAnsiUpperCase[static_cast<unsigned char>(KT_RANGE_ITEM_LETTER(&item))];
    return ClampOffset((letter - start) / step);
}

}  // namespace

int32_t GetOffsetFromItem(const RangeItem *first, bool blankFlag) {
    int32_t offset = static_cast<int32_t>(kRangeMatchedOrWhole);
    for (const RangeItem *item = first; item != nullptr; item = item->ptNext) {
        if (item->psMatch != nullptr) offset = ItemOffset(*item, blankFlag);
    }
    return offset;
}

}  // namespace kt::cdf
