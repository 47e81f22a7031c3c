// Range and premise-number matching (see engine_range_match.h).
#include "verify/client/support/vrh_text_chars.h"
#include "verify/engine/matching/engine_range_match.h"

#include <cstdio>
#include <cstring>

#include "kt_lld.h"
#include "kt_string.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {
namespace {

// Flag word bit: the data set's ranges are expandable.
constexpr uint32_t kRangeFlagExpandable = 0x20000;
// RangeObject types.
constexpr uint64_t kRangeTypeFraction = 1;
constexpr uint64_t kRangeTypeSuffix = 2;
// Numbers at or above this are no letters of a letter range.
constexpr int64_t kRangeLetterLimit = 100000;
// "No number yet" for the walk through an input range such as 10-16.
constexpr int64_t kRangeNoPrevious = 100000;
// Longest input range (difference of its ends) whose inner values are tried.
constexpr int64_t kRangeInnerSpan = 20;
// Numbers beyond this are clamped (the kernel reads without overflow check).
constexpr int64_t kRangeNumberLimit = 1000000000;

unsigned char RangeByte(char c) { return static_cast<unsigned char>(c); }
bool RangeIsRoman(char c) { return c != 0 && std::strchr("IVXLCDM", c) != nullptr; }
int64_t RangeUpper(int64_t value) {
    return value >= 0 && value < 256 ? gachAnsiUpperCase[static_cast<unsigned char>(value)] : value;
}

void RangeCopy(char *output, size_t size, const char *text) {
    if (size == 0) return;
    std::snprintf(output, size, "%s", text);
}

// A fraction a/b; a missing denominator counts as 1.
struct RangeFraction {
    int64_t numerator, denominator;
    int64_t Below() const { return denominator == 0 ? 1 : denominator; }
    bool None() const { return numerator == 0 && denominator == 0; }
};
// c < a by cross multiplication; every part is at most 2^32, so the
// unsigned products cannot overflow.
bool RangeFractionLess(const RangeFraction &c, const RangeFraction &a) {
    return static_cast<uint64_t>(c.numerator) * static_cast<uint64_t>(a.Below()) <
           static_cast<uint64_t>(a.numerator) * static_cast<uint64_t>(c.Below());
}

// What one range item's matching works with.
struct RangeWork {
    ItemCompareContext *context;
    RangeTextCompare compare;
    DataItem *item;
    const char *tmpl;        // the alias text
    const char *input;       // the component text
    uint64_t type;           // RangeObject type, 0 without one
    uint32_t child;
};

// Compares the template formatted with value unless value is the item's
// scan text; a comparison that wrote the cell makes value the range match
// text. Otherwise, with range retention on and the cell marked as having a
// range form before it, the input characters the cell used become the range
// match text (when fewer than 199) and the mark is cleared.
StatusCode CompareRangeText(RangeWork &work, const char *value) {
    DataItem *item = work.item;
    if (std::strcmp(value, item->rangeScanText) == 0) return KT_OK;
    char formatted[kRangeFormatSize];
    FormatRangeMatch(work.tmpl, formatted, sizeof formatted, value);
    const StatusCode status = work.compare(work.context, formatted);
    if (status != KT_OK) return status;
    MatrixCell *cell = work.context->cell;
    if (work.context->matched != 0) {
        RangeCopy(item->rangeMatchText, sizeof item->rangeMatchText, value);
    } else if (work.context->instance->settings.rangeRetention != 0 && cell->rangeFormBefore != 0) {
        const size_t length = std::strlen(work.input);
        const int64_t first = cell->firstChar;
        const int64_t last = cell->lastChar;
        if (first >= 0 && first <= last && static_cast<size_t>(last) < length &&
            last - first + 1 < static_cast<int64_t>(kRangeMatchTextSize - 1)) {
            const size_t span = static_cast<size_t>(last - first + 1);
            std::memcpy(item->rangeMatchText, work.input + first, span);
            item->rangeMatchText[span] = '\0';
        }
        cell->rangeFormBefore = 0;
    }
    return KT_OK;
}

// Compares the number n of the input number (its suffix and fraction kept)
// as the range object's type asks.
StatusCode CompareRangeNumber(RangeWork &work, const RangeInputNumber &number, int64_t n) {
    const DataItem &item = *work.item;
    const RangeItem *node = item.rangeItem;
    const int digits = node != nullptr ? node->bySize : 0;
    char plain[32];
    std::snprintf(plain, sizeof plain, "%0*lld", digits, static_cast<long long>(n));
    RangeFraction fraction{number.numerator, number.denominator};
    bool hasFraction = number.hasFraction != 0;
    bool comparePlain = true;
    const char *startSuffix = node != nullptr && node->psStartSuffix != nullptr ? node->psStartSuffix : "";
    const char *endSuffix = node != nullptr && node->psEndSuffix != nullptr ? node->psEndSuffix : "";
    const bool atStart = n == item.rangeStart;
    const bool atEnd = item.rangeEnd != 0 && n == item.rangeEnd;

    if (work.type == kRangeTypeFraction && node != nullptr) {
        const RangeFraction start{node->wStartNumerator, node->wStartDenominator};
        const RangeFraction end{node->wEndNumerator, node->wEndDenominator};
        // A start without a fraction (0/0) accepts every input as it is.
        if (atStart && !start.None()) {
            comparePlain = false;
            if (!hasFraction || RangeFractionLess(fraction, start)) {
                fraction = start;
                hasFraction = true;
            }
        }
        if (atEnd && hasFraction && !end.None() && RangeFractionLess(end, fraction)) fraction = end;
    }
    if (work.type == kRangeTypeSuffix && atStart && number.hasSuffix == 0 && startSuffix[0] != '\0')
        comparePlain = false;

    StatusCode status = KT_OK;
    if (comparePlain) status = CompareRangeText(work, plain);
    if (status != KT_OK) return status;

    char text[64];
    if (work.type == kRangeTypeFraction) {
        if (!hasFraction) return KT_OK;
        std::snprintf(text, sizeof text, "%s %lld/%lld", plain, static_cast<long long>(fraction.numerator),
                      static_cast<long long>(fraction.denominator));
        return CompareRangeText(work, text);
    }
    if (work.type == kRangeTypeSuffix) {
        if (number.hasSuffix == 0 || number.suffixLetter == 0) return KT_OK;
        const int64_t letter = RangeUpper(RangeByte(number.suffixLetter));
        const bool inside = n > item.rangeStart && (item.rangeEnd == 0 || n < item.rangeEnd);
        const bool startOk = startSuffix[0] == '\0' || letter >= RangeUpper(RangeByte(startSuffix[0]));
        const bool endOk = endSuffix[0] == '\0' || letter <= RangeUpper(RangeByte(endSuffix[0]));
        // A range of one number (12A-12F) bounds the letter at both ends.
        const bool atBound = (atStart || atEnd) && (!atStart || startOk) && (!atEnd || endOk);
        if (!inside && !atBound) return KT_OK;
        std::snprintf(text, sizeof text, "%s%c", plain, number.suffixLetter);
        return CompareRangeText(work, text);
    }
    const EngineInstance *instance = work.context->instance;
    if ((instance->settings.flagWord & kRangeFlagExpandable) != 0 ||
        std::strchr(work.tmpl, kRangePlaceholder) != nullptr)
        return KT_OK;
    text[0] = '\0';
    if (number.hasSuffix == 0 && number.hasFraction != 0) {
        std::snprintf(text, sizeof text, "%s %lld/%lld", plain, static_cast<long long>(number.numerator),
                      static_cast<long long>(number.denominator));
    } else if (number.hasSuffix != 0 && number.suffixLetter != 0) {
        std::snprintf(text, sizeof text, "%s%c", plain, number.suffixLetter);
    } else if (number.hasSuffix != 0 && instance->settings.country == kCountryDeu) {
        std::snprintf(text, sizeof text, "%s/%s", plain, number.roman);
    }
    if (text[0] == '\0') return KT_OK;
    work.context->rangeText = 1;
    status = CompareRangeText(work, text);
    work.context->rangeText = 0;
    return status;
}

// The node's fixed text: a child range without scan text compares the
// template without its placeholders; a scan text is compared formatted into
// the template.
StatusCode MatchFixedRangeText(RangeWork &work) {
    DataItem *item = work.item;
    char formatted[kRangeFormatSize];
    if (work.child != 0 && item->rangeScanText[0] == '\0') {
        size_t used = 0;
        for (const char *p = work.tmpl; *p != '\0' && used + 1 < sizeof formatted; ++p)
            if (*p != kRangePlaceholder) formatted[used++] = *p;
        formatted[used] = '\0';
    } else if (item->rangeScanText[0] != '\0') {
        FormatRangeMatch(work.tmpl, formatted, sizeof formatted, item->rangeScanText);
    } else {
        return KT_OK;
    }
    const StatusCode status = work.compare(work.context, formatted);
    if (status == KT_OK && work.context->matched != 0)
        RangeCopy(item->rangeMatchText, sizeof item->rangeMatchText, item->rangeScanText);
    return status;
}

// Each number of the component in turn: one the range holds is compared;
// after a range form (10-16) the even values between the previous number
// and one outside the range are tried.
StatusCode MatchNumericRange(RangeWork &work) {
    ItemCompareContext *context = work.context;
    int64_t previous = kRangeNoPrevious;
    RangeInputNumber number{};
    size_t from = 0;
    StatusCode status = KT_OK;
    while (status == KT_OK && FindInputNumber(work.input, from, &number) != 0) {
        context->rangeFormBefore =
            number.start > 0 && EquivIsRange(context->instance, context->token, work.input + number.start - 1) != 0
                ? 1
                : 0;
        const int64_t gap = number.number - previous;
        if (RangeHolds(*work.item, number.number) != 0) {
            status = CompareRangeNumber(work, number, number.number);
        } else if (context->rangeFormBefore != 0 && gap > 0 && gap % 2 == 0 && gap < kRangeInnerSpan) {
            for (int64_t v = previous + 2; status == KT_OK && v <= number.number; v += 2)
                if (RangeHolds(*work.item, v) != 0) status = CompareRangeNumber(work, number, v);
        }
        previous = number.number;
        from = number.end;
    }
    return status;
}

// The first lone letter of text at or after from: not followed by a
// letter, and at the start, after a non-letter, or (for a one-letter
// template) after that letter standing alone at the start or after a
// non-letter. The position, or -1.
int64_t FindLoneLetter(const char *text, size_t from, const char *tmpl) {
    const bool oneLetter = tmpl[0] != '\0' && tmpl[1] == '\0' && kt::vrh::VrhIsLetter(tmpl[0]);
    const size_t length = std::strlen(text);
    for (size_t i = from; i < length; ++i) {
        if (!kt::vrh::VrhIsLetter(text[i]) || kt::vrh::VrhIsLetter(text[i + 1])) continue;
        if (i == 0 || !kt::vrh::VrhIsLetter(text[i - 1])) return static_cast<int64_t>(i);
        if (oneLetter && RangeUpper(RangeByte(text[i - 1])) == RangeUpper(RangeByte(tmpl[0])) &&
            (i == 1 || !kt::vrh::VrhIsLetter(text[i - 2])))
            return static_cast<int64_t>(i);
    }
    return -1;
}

// The first lone letter the range holds is compared (unless it is the scan
// text); a comparison that wrote the cell makes it the range match text.
StatusCode MatchLetterRange(RangeWork &work) {
    size_t from = 0;
    for (;;) {
        const int64_t at = FindLoneLetter(work.input, from, work.tmpl);
        if (at < 0) return KT_OK;
        const char letter[2] = {work.input[at], '\0'};
        if (RangeHolds(*work.item, RangeByte(letter[0])) != 0) {
            if (std::strcmp(letter, work.item->rangeScanText) == 0) return KT_OK;
            char formatted[kRangeFormatSize];
            FormatRangeMatch(work.tmpl, formatted, sizeof formatted, letter);
            const StatusCode status = work.compare(work.context, formatted);
            if (status == KT_OK && work.context->matched != 0)
                RangeCopy(work.item->rangeMatchText, sizeof work.item->rangeMatchText, letter);
            return status;
        }
        from = static_cast<size_t>(at) + 1;
    }
}

}  // namespace

char *FormatRangeMatch(const char *tmpl, char *buffer, size_t size, const char *text) {
    if (size == 0) return buffer;
    const char *value = text != nullptr ? text : " ";
    const char *end = buffer + size - 1;
    char *out = buffer;
    bool placed = false;
    auto put = [&](const char *s) {
        while (*s != '\0' && out < end) *out++ = *s++;
    };
    for (const char *p = tmpl != nullptr ? tmpl : ""; *p != '\0' && out < end; ++p) {
        if (*p != kRangePlaceholder) {
            *out++ = *p;
        } else if (!placed) {
            put(value);
            placed = true;
        }
    }
    if (!placed) put(value);
    *out = '\0';
    return out;
}

int FindInputNumber(const char *text, size_t from, RangeInputNumber *number) {
    const size_t length = std::strlen(text);
    size_t i = from;
    while (i < length && !kt::vrh::VrhIsDigit(text[i])) ++i;
    if (i >= length) return 0;
    *number = RangeInputNumber{};
    number->start = i;
    const char *next = nullptr;
    const int64_t value = KTStrVal(text + i, &next);
    number->number = value < 0 ? 0 : (value > kRangeNumberLimit ? kRangeNumberLimit : value);
    const char *p = next > text + i ? next : text + i + 1;
    while (*p != '\0' && kt::vrh::VrhIsSpace(*p)) ++p;
    number->end = static_cast<size_t>(p - text);
    if (kt::vrh::VrhIsLetter(*p) && (p[1] == '\0' || kt::vrh::VrhIsSpace(p[1]))) {
        number->hasSuffix = 1;
        number->suffixLetter = *p;
        number->end = static_cast<size_t>(p + 1 - text);
        return 1;
    }
    const char *q = p;
    while (RangeIsRoman(*q)) ++q;
    if (q > p && (*q == '\0' || kt::vrh::VrhIsSpace(*q))) {
        number->hasSuffix = 1;
        const size_t kept = q - p < 4 ? static_cast<size_t>(q - p) : 4;
        std::memcpy(number->roman, p, kept);
        number->end = static_cast<size_t>(q - text);
        return 1;
    }
    if (kt::vrh::VrhIsDigit(*p)) {
        const char *afterNumerator = nullptr;
        const int64_t numerator = KTStrVal(p, &afterNumerator);
        if (std::memchr(p, '/', static_cast<size_t>(afterNumerator - p)) != nullptr && kt::vrh::VrhIsDigit(*afterNumerator)) {
            const char *afterDenominator = nullptr;
            const int64_t denominator = KTStrVal(afterNumerator, &afterDenominator);
            number->hasFraction = 1;
            number->numerator = numerator < 0 || numerator > kRangeNumberLimit ? 0 : numerator;
            number->denominator = denominator < 0 || denominator > kRangeNumberLimit ? 0 : denominator;
            number->end = static_cast<size_t>(afterDenominator - text);
        }
    }
    return 1;
}

int RangeHolds(const DataItem &item, int64_t value) {
    const int64_t step = item.rangeStep;
    if (item.numericRange != 0) {
        if (value < item.rangeStart || (item.rangeEnd != 0 && value > item.rangeEnd)) return 0;
        return step == 0 ? (value == item.rangeStart ? 1 : 0) : ((value - item.rangeStart) % step == 0 ? 1 : 0);
    }
    if (value >= kRangeLetterLimit) return 0;
    const int64_t letter = RangeUpper(value);
    const int64_t start = RangeUpper(item.rangeStart);
    const int64_t end = RangeUpper(item.rangeEnd);
    if (letter < start || (end != 0 && letter > end)) return 0;
    return step == 0 ? (letter == start ? 1 : 0) : ((letter - start) % step == 0 ? 1 : 0);
}

void CopyScanMatchRangeString(EngineInstance *, uint32_t numeric, const char *match, char *output, size_t size) {
    if (size == 0) return;
    output[0] = '\0';
    if (match == nullptr) return;
    if (numeric == 0) {
        if (kt::vrh::VrhIsLetter(match[0]) && match[1] == '\0') RangeCopy(output, size, match);
        return;
    }
    RangeInputNumber number{};
    if (FindInputNumber(match, 0, &number) != 0 && number.end == std::strlen(match)) RangeCopy(output, size, match);
}

StatusCode CompareRangeItemWith(ItemCompareContext *context, RangeTextCompare compare) {
    DataItem *item = context->item;
    const RangeObject *range = item->level != nullptr ? item->level->ptRange : nullptr;
    RangeWork work{context, compare, item, context->aliasText, context->token->text,
                   range != nullptr ? range->dwType : 0, range != nullptr ? range->bIsChildI : 0};
    context->matchFlags = 0;
    context->privateFlags = 0;
    StatusCode status = MatchFixedRangeText(work);
    if (status != KT_OK) return status;
    status = item->numericRange != 0 ? MatchNumericRange(work) : MatchLetterRange(work);
    context->rangeFormBefore = 0;
    return status;
}

StatusCode CompareRangeItem(ItemCompareContext *context) { return CompareRangeItemWith(context, CompareItemText); }

}  // namespace kt::engine
