// The member placeholder of a range item against a typed number: the typed
// number with its wildcards, whether it is or can still grow into a member,
// and the fraction and suffix details of the first and last members; the
// comparison of suffixes.
// kt-build: own-unit
#include "datastore/match/match_context.h"

namespace kt::store {
namespace {

// A typed house number may have at most this many digits and wildcards.
constexpr uint64_t kMaxTypedLength = 10;

struct TypedNumber {
    uint64_t qwLow = 0;
    uint64_t qwHigh = 0;
    uint64_t qwLength = 0;   // digits and wildcards
    uint64_t qwTyped = 0;    // value of the digits alone
    const char *psAfter = nullptr;  // first byte after the number (after a '*' run)
    bool bLeadingZero = false;
};

uint64_t SaturatingMul(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// start + (count - 1) * step + 1: one past the last member.
uint64_t RangeEnd(uint64_t start, uint64_t count, uint64_t step) {
    return SaturatingAdd(SaturatingAdd(start, SaturatingMul(count - 1, step)), 1);
}

// A member of the stepped range from start (the upper bound is the
// caller's); an item of step 0 is a range of its start alone.
bool IsStepMember(uint64_t value, uint64_t start, uint64_t step) {
    if (value < start) return false;
    if (step == 0) return value == start;
    return (value - start) % step == 0;
}

// ReadTypedNumber: the digits at text, then a run of '?' (each one digit
// from 0 to 9) or one '*' (any continuation that can still be a member).
TypedNumber ReadTypedNumber(const char *text, const RangeItem *item, uint64_t count) {
    TypedNumber typed;
    const DigitRun digits = ReadDigitRun(text);
    typed.qwTyped = DigitRunValue(digits);
    typed.qwLow = typed.qwHigh = typed.qwTyped;
    typed.bLeadingZero = text[0] == '0';
    const char *p = text + digits.qwLength;
    if (*p == '?') {
        for (; *p == '?'; ++p) {
            typed.qwLow = SaturatingMul(typed.qwLow, 10);
            typed.qwHigh = SaturatingAdd(SaturatingMul(typed.qwHigh, 10), 9);
        }
        typed.psAfter = p;
    } else if (*p == '*') {
        const uint64_t start = item->dwNum;
        const uint64_t span = (count - 1) * item->dwStep;  // wraps on purpose: "open, step 1" is all ones
        typed.qwLow = start;
        typed.qwHigh = UINT64_MAX;
        if (span != UINT64_MAX &&
            ExtraDigitMayFitRange(start, start + span + 1, item->dwStep, typed.qwTyped, item->bySize,
                                  typed.bLeadingZero) == 0) {
            typed.qwLow = UINT64_MAX;
        }
        ++p;
        const char *after = p;
        while (*after != '\0' && !IsWhite(Byte(*after))) ++after;
        typed.psAfter = after;
    } else {
        typed.psAfter = p;
    }
    typed.qwLength = static_cast<uint64_t>(p - text);
    return typed;
}

struct Fraction {
    bool bRead = false;           // numerator and denominator
    bool bNumeratorOnly = false;  // mode 1: a numerator typed alone
    uint32_t dwNumerator = 0;
    uint32_t dwDenominator = 0;
};

uint32_t FractionPart(DigitRun run) {
    const uint64_t value = DigitRunValue(run);
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// ReadFraction: after spaces, "n d" (the space becomes '/') or, in mode 1,
// a numerator that ends the input. position moves past what was read.
Fraction ReadFraction(char *&position, uint64_t &flags, uint32_t mode) {
    Fraction fraction;
    char *p = position;
    while (*p == ' ') ++p;
    const DigitRun numerator = ReadDigitRun(p);
    if (numerator.qwLength == 0) return fraction;
    char *afterNumerator = p + numerator.qwLength;
    if (*afterNumerator == ' ' && IsDigitByte(Byte(afterNumerator[1]))) {
        const DigitRun denominator = ReadDigitRun(afterNumerator + 1);
        *afterNumerator = '/';
        fraction.bRead = true;
        fraction.dwNumerator = FractionPart(numerator);
        fraction.dwDenominator = FractionPart(denominator);
        position = afterNumerator + 1 + denominator.qwLength;
    } else if (ModeMatch(mode) && OnlyWhiteFrom(afterNumerator)) {
        fraction.bNumeratorOnly = true;
        fraction.dwNumerator = FractionPart(numerator);
        flags = (flags & ~KT_MATCH_FULL) | KT_MATCH_NUMERATOR_ONLY | KT_MATCH_PARTIAL;
        position = afterNumerator;
    }
    return fraction;
}

bool LetterFollows(const char *position) {
    while (*position == ' ') ++position;
    return IsLetterMapped(Byte(*position));
}

bool HasText(const char *text) { return text != nullptr && text[0] != '\0'; }

// The typed suffix: the bytes at position up to the next white space.
void TypedSuffix(const char *position, char *suffix) {
    size_t n = 0;
    while (position[n] != '\0' && !IsWhite(Byte(position[n])) && n + 1 < kMatchTextSize) {
        suffix[n] = position[n];
        ++n;
    }
    suffix[n] = '\0';
}

bool IsPrefixNoCase(const char *prefix, const char *text) {
    for (; *prefix != '\0'; ++prefix, ++text) {
        if (gachAnsiUpperCase[Byte(*prefix)] != gachAnsiUpperCase[Byte(*text)]) return false;
    }
    return true;
}

// CheckRangeDetails: the fraction or suffix of the typed number against the
// first and last members of the range's only item. Returns the flags; k is
// set to the input bytes taken from inputStart on (left as it was when a
// fraction rejects the number).
uint64_t CheckRangeDetails(const WordMatchContext &ctx, uint64_t start, uint64_t end, uint64_t typed, char *position,
                           char *inputStart, uint64_t *k, uint64_t flags) {
    const RangeItem *item = ctx.ptItem;
    const uint32_t mode = ctx.dwMode;
    const bool mode1 = ModeMatch(mode);
    const bool entryFull = HasFlag(flags, KT_MATCH_FULL);
    const Fraction fraction = ReadFraction(position, flags, mode);
    const bool firstMember = typed == start;
    const bool lastMember = typed + 1 == end;
    const uint64_t rangeType = ctx.ptRange->dwType;

    if (entryFull && rangeType == 1) {
        const bool startFraction = item->wStartNumerator != 0 || item->wStartDenominator != 0;
        const bool endFraction = item->wEndNumerator != 0 || item->wEndDenominator != 0;
        const uint32_t num = fraction.dwNumerator;
        const uint32_t den = fraction.dwDenominator;
        if (firstMember && startFraction) {
            if (!fraction.bRead) {
                flags &= ~KT_MATCH_FULL;
                if (!LetterFollows(position)) flags |= KT_MATCH_MEMBER_ONLY | KT_MATCH_PARTIAL;
            } else if (item->wStartDenominator * num < item->wStartNumerator * den) {
                return flags & ~KT_MATCH_FULL;
            }
        } else if (lastMember && endFraction) {
            if (fraction.bNumeratorOnly) {
                flags = (flags & ~KT_MATCH_FULL) | KT_MATCH_MEMBER_ONLY | KT_MATCH_PARTIAL;
            } else if (!fraction.bRead) {
                flags |= LetterFollows(position) ? KT_MATCH_MEMBER_ONLY : KT_MATCH_MEMBER_ONLY | KT_MATCH_PARTIAL;
            } else if (item->wEndNumerator * den < item->wEndDenominator * num) {
                return flags & ~KT_MATCH_FULL;
            }
        } else {
            flags |= KT_MATCH_MEMBER_ONLY;
            if (!fraction.bRead && (*position == '\0' || IsWhite(Byte(*position)))) flags |= KT_MATCH_PARTIAL;
        }
    }
    if (entryFull && rangeType == 2) {
        char suffix[kMatchTextSize];
        TypedSuffix(position, suffix);
        if (firstMember && HasText(item->psStartSuffix)) {
            if (CompareSuffix(suffix, item->psStartSuffix) < 0) {
                flags &= ~KT_MATCH_FULL;
                if (!IsPrefixNoCase(suffix, item->psStartSuffix)) {
                    *k = 0;
                    return flags;
                }
                flags |= mode1 ? KT_MATCH_MEMBER_ONLY | KT_MATCH_PARTIAL : KT_MATCH_SUFFIX_PASSED | KT_MATCH_FULL;
            }
        } else if (lastMember) {
            int order = 1;
            if (HasText(item->psEndSuffix)) {
                order = CompareSuffix(suffix, item->psEndSuffix);
                if (order < 0 && !HasFlag(flags, KT_MATCH_PARTIAL)) flags |= KT_MATCH_MEMBER_ONLY;
                if (order == 0) flags |= KT_MATCH_MEMBER_ONLY;
            } else if (suffix[0] == '\0') {
                order = 0;
            }
            if (order > 0) {
                if (mode1) {
                    *k = 0;
                    return flags & ~KT_MATCH_FULL;
                }
                flags |= KT_MATCH_SUFFIX_PASSED;
            }
        }
    }
    if (entryFull && rangeType != 1 && !HasFlag(flags, KT_MATCH_PARTIAL) && !lastMember) {
        flags |= KT_MATCH_MEMBER_ONLY;
    }
    if (fraction.bRead) {
        flags |= KT_MATCH_FRACTION;
    } else if (ModeSingleOrVireon(mode) || HasFlag(flags, KT_MATCH_MEMBER_ONLY)) {
        while (*position != '\0' && *position != ' ' && *position != '-') ++position;
    }
    *k = static_cast<uint64_t>(position - inputStart);
    return flags;
}

}  // namespace

int CompareSuffix(const char *typed, const char *suffix) {
    const auto *p = reinterpret_cast<const unsigned char *>(typed);
    const auto *q = reinterpret_cast<const unsigned char *>(suffix);
    for (;;) {
        while (*p != 0 && *p <= ' ') ++p;
        while (*q != 0 && *q <= ' ') ++q;
        if (*p == 0 || *q == 0) break;
        const unsigned char a = gachAnsiUpperCase[*p];
        const unsigned char b = gachAnsiUpperCase[*q];
        if (a != b) return a > b ? 1 : -1;
        ++p;
        ++q;
    }
    if (!OnlyWhiteFrom(reinterpret_cast<const char *>(p))) return 1;
    if (*q != 0) return -1;
    return 0;
}

uint64_t MatchRangeNumber(WordMatchContext &ctx, char *input, uint64_t *k, bool lastPlaceholder, bool *wildcard) {
    const RangeItem *item = ctx.ptItem;
    const RangeObject *range = ctx.ptRange;
    const uint64_t start = item->dwNum;
    const uint64_t step = item->dwStep;
    const uint64_t count = range->dwCount;
    *k = 0;
    *wildcard = false;

    const TypedNumber typed = ReadTypedNumber(input, item, count);
    if (typed.qwLength < 1 || typed.qwLength > kMaxTypedLength) return 0;
    const int32_t extra = static_cast<int32_t>(typed.qwLength) - static_cast<int32_t>(item->bySize);
    if (extra > 0 && typed.bLeadingZero) return 0;
    const uint64_t end = count != 0 ? RangeEnd(start, count, step) : start;

    const unsigned char next = Byte(*typed.psAfter);
    const bool cannotGrow =
        (next != 0 && !IsWhite(next)) || (typed.qwLow >= end && count != 0) ||
        (start != end && ExtraDigitMayFitRange(start, end, step, typed.qwLow, extra, typed.bLeadingZero) == 0);
    uint64_t flags = 0;
    if (cannotGrow) {
        // A child range of one unnumbered member matches without a number.
        if (range->bIsChildI != 0 && count == 1 && start == 0) return KT_MATCH_FULL;
    } else {
        flags = KT_MATCH_PARTIAL;
    }
    if (item->wObjType == KT_OBJ_PREMISE || extra >= 0) {
        if ((typed.qwLow < end || count == 0) && typed.qwHigh >= start &&
            (IsStepMember(typed.qwLow, start, step) || IsStepMember(typed.qwHigh, start, step))) {
            flags |= KT_MATCH_FULL;
        }
    }
    if (flags == 0) return 0;

    const char *numberEnd = input + typed.qwLength;
    if (ModeSingleOrVireon(ctx.dwMode) && ctx.dwRangeOption != 0 && IsLetterMapped(Byte(numberEnd[0])) &&
        numberEnd[1] == '\0') {
        flags |= KT_MATCH_SUFFIX_PASSED;
    }
    *k = typed.qwLength;
    *wildcard = typed.qwLow != typed.qwHigh;
    if (lastPlaceholder && HasFlag(flags, KT_MATCH_FULL) && item->wObjType != KT_OBJ_POSTCODE &&
        item == &range->tFirst && item->ptNext == nullptr) {
        flags = CheckRangeDetails(ctx, start, end, typed.qwLow, input + typed.qwLength, input, k, flags);
    }
    return flags;
}

}  // namespace kt::store
