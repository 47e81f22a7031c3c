// The printable text of a house-number range item: one member, the whole
// range (first member, " ... ", last member), or the marker of a member
// that is not known, put into the template text of the element.
// kt-build: own-unit
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "countrydata/cdf_component.h"
#include "countrydata/cdf_record.h"
#include "countrydata/formatting/fmt_range.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr std::string_view kRangeJoin = " ... ";
constexpr uint32_t kRangeWithoutCountText = 0;  // "CDFText" text for an open-ended range
constexpr uint64_t kTypeFractions = 0x1;
constexpr uint64_t kTypeSuffixes = 0x2;

// A text growing in a caller's buffer; every append is cut to the room left.
class BoundedText {
public:
    BoundedText(char *out, size_t size) : out_(out), size_(std::min(size, kRangeTextSize)) {
        if (size_ != 0) out_[0] = '\0';
    }
    void Append(std::string_view text) {
        if (size_ == 0) return;
        const size_t n = std::min(text.size(), size_ - 1 - length_);
        if (n == 0) return;
        std::memcpy(out_ + length_, text.data(), n);
        length_ += n;
        out_[length_] = '\0';
    }
    void Append(char c) { Append(std::string_view(&c, 1)); }

private:
    char *out_;
    size_t size_;
    size_t length_ = 0;
};

bool BeginsWithLetterOrDigit(const char *text) {
    const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(text[0])];
    return (gabyAsciiAttr[folded] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

// A member number, zero-padded to the item's digit count.
void AppendNumber(BoundedText &text, const RangeItem &item, uint64_t number) {
    char digits[kRangeTextSize];
    std::snprintf(digits, sizeof digits, "%0*" PRIu64, static_cast<int>(item.bySize), number);
    text.Append(digits);
}

// " n/d" when the fraction has a denominator and the range prints fractions.
void AppendFraction(BoundedText &text, const RangeObject &range, uint32_t numerator, uint32_t denominator) {
    if (denominator == 0 || (range.dwType & kTypeFractions) == 0) return;
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, " %u/%u", numerator, denominator);
    text.Append(fraction);
}

void AppendSuffix(BoundedText &text, const RangeObject &range, const char *suffix) {
    if (suffix == nullptr || suffix[0] == '\0' || (range.dwType & kTypeSuffixes) == 0) return;
    text.Append(suffix);
}

// Member number o of an item; unsigned arithmetic, so that offsets and
// steps from peer data wrap instead of overflowing.
uint64_t MemberNumber(const RangeItem &item, uint64_t o) { return item.dwStep * o + item.dwNum; }
char MemberLetter(const RangeItem &item, uint64_t o) {
    return static_cast<char>(static_cast<unsigned char>(item.dwNum + item.dwStep * o));
}

// Member o's share of the level's ancillary bytes: the bytes divided evenly
// by the member count. Only a member of the range (0 <= o < count) has one.
StatusCode CopyMemberBytes(const LLDLevel *level, const RangeObject &range, int64_t o, RangeMemberBytes *bytes) {
    if (bytes == nullptr || level == nullptr || range.dwCount == 0) return KT_OK;
    if (o < 0 || static_cast<uint64_t>(o) >= range.dwCount) return KT_OK;
    if (level->pbyAncillary == nullptr) return KT_OK;
    const uint64_t share = level->dwAncLength / range.dwCount;
    if (share == 0) return KT_OK;
    auto *copy = static_cast<uint8_t *>(_AllocFixed(0, share));
    if (copy == nullptr) return KT_ERR_NO_MEMORY;
    std::memcpy(copy, level->pbyAncillary + share * static_cast<uint64_t>(o), share);
    bytes->pbyBytes = copy;
    bytes->qwLength = share;
    return KT_OK;
}

void AppendWholeNumeric(BoundedText &text, const RangeObject &range, const RangeItem &item, std::string_view before) {
    const bool child = range.bIsChildI != 0;
    if (!child) {
        AppendNumber(text, item, item.dwNum);
        AppendFraction(text, range, item.wStartNumerator, item.wStartDenominator);
        AppendSuffix(text, range, item.psStartSuffix);
    }
    text.Append(kRangeJoin);
    if (child) text.Append(before);
    if (range.dwCount == 0) {
        char open[kRangeTextSize];
        _ResStringX(CountryDataTextModule(), kRangeWithoutCountText, open, sizeof open);
        text.Append(open);
    } else if (!child) {
        AppendNumber(text, item, MemberNumber(item, range.dwCount - 1));
    }
    AppendFraction(text, range, item.wEndNumerator, item.wEndDenominator);
    AppendSuffix(text, range, item.psEndSuffix);
}

void AppendWholeLetters(BoundedText &text, const RangeObject &range, const RangeItem &item, std::string_view before) {
    const bool child = range.bIsChildI != 0;
    if (!child) text.Append(KT_RANGE_ITEM_LETTER(&item));
    text.Append(kRangeJoin);
    if (child) text.Append(before);
    text.Append(MemberLetter(item, range.dwCount - 1));
}

}  // namespace

StatusCode BuildRangeString(const CountryData *cd, const LLDLevel *level, const RangeObject *range,
                            const RangeItem *item, const char *templateText, int64_t offset, bool noNumbers,
                            char *out, size_t size, RangeMemberBytes *bytes) {
    if (bytes != nullptr) *bytes = RangeMemberBytes{nullptr, 0};
    BoundedText text(out, size);
    if (offset == kRangeMatchedOrUnknown) {
        // The first tag text up to its placeholder: the member is unknown,
        // and the placeholder byte itself is no text to print.
        if (item->wTagCount != 0 && item->ptTag[0].sTagData != nullptr) {
            const std::string_view first = item->ptTag[0].sTagData;
            text.Append(first.substr(0, first.find(kRangePlaceholder)));
        }
        text.Append(kUnknownRangeMarker);
        return KT_OK;
    }

    const std::string_view whole = templateText != nullptr ? templateText : "";
    const size_t placeholder = whole.find(kRangePlaceholder);
    const std::string_view before = whole.substr(0, placeholder);
    const std::string_view after = placeholder == std::string_view::npos ? std::string_view{} : whole.substr(placeholder + 1);
    text.Append(before);

    StatusCode status = KT_OK;
    if (offset >= 0) {
        const char *match = item->psMatch;
        if (match != nullptr && BeginsWithLetterOrDigit(match) && (cd->bExpandableRanges == 0 || noNumbers)) {
            text.Append(match);
        } else if (item->bIsNumeric != 0) {
            AppendNumber(text, *item, MemberNumber(*item, static_cast<uint64_t>(offset)));
        } else {
            text.Append(MemberLetter(*item, static_cast<uint64_t>(offset)));
        }
        status = CopyMemberBytes(level, *range, offset, bytes);
    } else if (offset == kRangeNothing || noNumbers) {
        return KT_OK;
    } else if (item->bIsNumeric != 0) {
        AppendWholeNumeric(text, *range, *item, before);
    } else {
        AppendWholeLetters(text, *range, *item, before);
    }
    text.Append(after);
    return status;
}

}  // namespace kt::cdf
