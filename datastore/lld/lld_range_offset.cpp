// Which member of a house-number range a set of tags names. A member's text
// is the text of its item's first tag with the member's value standing for
// every byte 7 (or following the text when it has none), or the value alone
// for an item without tags; a tag names the member when its number is the
// item's element tag number and its text equals the member's text.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "datastore/lld/lld_combine.h"

namespace kt::store {
namespace {

constexpr char kMemberMark = '\x07';
// Letters repeat after 256 members: the first 256 hold every letter a
// range item can have.
constexpr uint64_t kLetterPeriod = 256;
// Room for a decimal value with up to 255 leading zeros.
constexpr size_t kValueRoom = 300;

struct Template {
    std::string_view text;  // the first tag's text; empty without tags
    size_t marks = 0;       // bytes 7 in it
};

Template TemplateOf(const RangeItem &item) {
    Template t;
    if (item.wTagCount != 0 && item.ptTag != nullptr && item.ptTag[0].sTagData != nullptr) {
        t.text = item.ptTag[0].sTagData;
        t.marks = static_cast<size_t>(std::count(t.text.begin(), t.text.end(), kMemberMark));
    }
    return t;
}

uint32_t ElementTagNumber(const RangeItem &item) {
    const bool hasTags = item.wTagCount != 0 && item.ptTag != nullptr;
    return item.wTagNumber + (hasTags ? item.ptTag[0].wTagNum : 0);
}

// True when text is the member text of the template for value.
bool IsMemberText(std::string_view text, const Template &t, std::string_view value) {
    size_t at = 0;
    const auto take = [&](std::string_view piece) {
        if (text.substr(at, piece.size()) != piece) return false;
        at += piece.size();
        return true;
    };
    for (const char &c : t.text) {
        if (!take(c == kMemberMark ? value : std::string_view(&c, 1))) return false;
    }
    if (t.marks == 0 && !take(value)) return false;
    return at == text.size();
}

// The part of text that stands where the template puts the value, when text
// has the length of a member text; empty otherwise.
std::string_view ValuePart(std::string_view text, const Template &t) {
    if (t.marks == 0) return text.starts_with(t.text) ? text.substr(t.text.size()) : std::string_view();
    const size_t fixed = t.text.size() - t.marks;
    if (text.size() <= fixed || (text.size() - fixed) % t.marks != 0) return {};
    return text.substr(t.text.find(kMemberMark), (text.size() - fixed) / t.marks);
}

// The value whose decimal text, with leading zeros to size digits, is
// digits; false when there is none.
bool ParseMemberValue(std::string_view digits, uint8_t size, uint64_t *value) {
    if (digits.empty() || digits.size() >= kValueRoom ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const size_t significant = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    if (digits.size() - significant > 20) return false;
    uint64_t parsed = 0;
    for (char c : digits.substr(significant)) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (parsed > (UINT64_MAX - digit) / 10) return false;
        parsed = parsed * 10 + digit;
    }
    char written[kValueRoom];
    const int length = std::snprintf(written, sizeof written, "%0*llu", int{size},
                                     static_cast<unsigned long long>(parsed));
    if (length < 0 || std::string_view(written, static_cast<size_t>(length)) != digits) return false;
    *value = parsed;
    return true;
}

// The index of the member of a numeric item whose value is value.
uint64_t NumericIndex(const RangeItem &item, uint64_t count, uint64_t value) {
    if (value < item.dwNum) return KT_LLD_NONE;
    const uint64_t distance = value - item.dwNum;
    uint64_t index = 0;
    if (item.dwStep == 0) {
        if (distance != 0) return KT_LLD_NONE;
    } else {
        if (distance % item.dwStep != 0) return KT_LLD_NONE;
        index = distance / item.dwStep;
    }
    return index < count ? index : KT_LLD_NONE;
}

// Numeric items: the value of each fitting tag is read back from its text,
// so that the work does not grow with the member count.
uint64_t NumericMember(const RangeItem &item, uint64_t count, const LLDTag *tags, uint32_t tagCount) {
    const Template t = TemplateOf(item);
    const uint32_t element = ElementTagNumber(item);
    uint64_t lowest = KT_LLD_NONE;
    for (uint32_t k = 0; k < tagCount; ++k) {
        if (tags[k].wTagNum != element || tags[k].sTagData == nullptr) continue;
        const std::string_view text = tags[k].sTagData;
        const std::string_view digits = ValuePart(text, t);
        uint64_t value = 0;
        if (!ParseMemberValue(digits, item.bySize, &value) || !IsMemberText(text, t, digits)) continue;
        lowest = std::min(lowest, NumericIndex(item, count, value));
    }
    return lowest;
}

// Letter items: the member's letter is the low byte of "c" + i x "dwStep";
// a member whose letter would be the byte 0 names nothing.
uint64_t LetterMember(const RangeItem &item, uint64_t count, const LLDTag *tags, uint32_t tagCount) {
    const Template t = TemplateOf(item);
    const uint32_t element = ElementTagNumber(item);
    const uint64_t tried = std::min(count, kLetterPeriod);
    for (uint64_t i = 0; i < tried; ++i) {
        const char letter = static_cast<char>((item.dwNum + i * item.dwStep) & 0xffu);
        if (letter == '\0') continue;
        for (uint32_t k = 0; k < tagCount; ++k) {
            if (tags[k].wTagNum == element && tags[k].sTagData != nullptr &&
                IsMemberText(tags[k].sTagData, t, std::string_view(&letter, 1))) {
                return i;
            }
        }
    }
    return KT_LLD_NONE;
}

}  // namespace

uint64_t ComputeRangeOffset(const LLDTag *tags, uint32_t tagCount, const RangeObject *range) {
    if (range == nullptr || tags == nullptr || tagCount == 0) return KT_LLD_NONE;
    // An index must stay below the value that stands for none.
    const uint64_t count = std::min<uint64_t>(range->dwCount, KT_LLD_NONE);
    for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
        const uint64_t found =
            item->bIsNumeric ? NumericMember(*item, count, tags, tagCount) : LetterMember(*item, count, tags, tagCount);
        if (found != KT_LLD_NONE) return found;
    }
    return KT_LLD_NONE;
}

}  // namespace kt::store
