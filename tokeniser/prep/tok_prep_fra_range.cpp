// French pre-processing, premise range: the last token written as two
// house numbers joined by a separator ("12-16 RUE X") is split after the
// separator, the first half keeping the first number and the second half
// the second number with the rest of the text. When the two numbers cannot
// be the ends of one range of house numbers on one side of the street, the
// second number is set aside as an extra string of the instance.
#include <cstdio>
#include <cstring>

#include "kt_cdf_settings.h"
#include "kt_engine_log.h"
#include "kt_status_kernel.h"
#include "tokeniser/prep/tok_prep_fra.h"

namespace kt::tokeniser::fra {
namespace {

constexpr size_t kRangeSuffixEntrySize = 256;   // premise suffix entries hold at most 255 characters
constexpr uint64_t kRangeMaxStep = 8;            // numbers further apart are no range

// A premise number recognised as ending at a digit.
struct RangeNumberEnd {
    bool found = false;
    size_t end = 0;        // position behind the number and its suffix
    bool suffix = false;   // a letter or premise suffix follows the digits
};

// Whether the text at the position begins with the part after the first
// comma of a premise suffix entry (case-insensitive); *pLength gets the
// part's length. Entries without that part are passed over.
StatusCode RangeMatchSuffix(CountryData *cd, const char *text, bool *pFound, size_t *pLength) {
    *pFound = false;
    uint64_t count = 0;
    StatusCode status = KTCDF_PremiseSuffixCount(cd, &count);
    if (status != KT_OK) return status;
    char entry[kRangeSuffixEntrySize];
    for (uint64_t n = 0; n < count; ++n) {
        status = KTCDF_GetPremiseSuffix(cd, n, entry, sizeof entry);
        if (status != KT_OK) return status;
        const char *comma = std::strchr(entry, ',');
        if (comma == nullptr) continue;
        const char *part = comma + 1;
        const char *partEnd = std::strchr(part, ',');
        const size_t length = partEnd != nullptr ? static_cast<size_t>(partEnd - part) : std::strlen(part);
        if (length == 0 || _StrNICmp(text, part, length) != 0) continue;
        *pFound = true;
        *pLength = length;
        return KT_OK;
    }
    return KT_OK;
}

// Whether a premise number ends at position p of the text: its last digit
// is at p and what follows ends it (the end, punctuation, a blank) or is a
// suffix ("12B", "12 B", a premise suffix; a lone E is no suffix).
StatusCode RangeNumberEndsAt(CountryData *cd, const char *text, size_t p, RangeNumberEnd *pOut) {
    *pOut = RangeNumberEnd{};
    if (!FraIsDigit(text[p])) return KT_OK;
    const char next = text[p + 1];
    if (next == '\0' || (!FraIsAlphanumeric(next) && !FraIsBlank(next))) {
        *pOut = {true, p + 1, false};
        return KT_OK;
    }
    if (FraIsDigit(next)) return KT_OK;
    const size_t l = FraIsBlank(next) ? 2 : 1;
    const char c = text[p + l];
    if (c == '\0') {
        *pOut = {true, p + 1, false};
        return KT_OK;
    }
    if (FraIsLetter(c)) {
        const char after = text[p + l + 1];
        if (after == '\0' || FraIsBlank(after)) {
            if (c != 'E' && c != 'e') {
                *pOut = {true, p + l + 1, true};
                return KT_OK;
            }
        } else if (FraIsLetter(after)) {
            bool found = false;
            size_t length = 0;
            const StatusCode status = RangeMatchSuffix(cd, text + p + l, &found, &length);
            if (status != KT_OK) return status;
            if (found) {
                *pOut = {true, p + l + length, true};
                return KT_OK;
            }
        }
    }
    if (l == 2) *pOut = {true, p + 1, false};
    return KT_OK;
}

// Searches backwards from position from (inclusive) for the end of a
// premise number; *pAt gets the position of its last digit.
StatusCode RangeFindNumberBefore(CountryData *cd, const char *text, size_t from, RangeNumberEnd *pOut, size_t *pAt) {
    for (size_t p = from + 1; p-- > 0;) {
        const StatusCode status = RangeNumberEndsAt(cd, text, p, pOut);
        if (status != KT_OK) return status;
        if (pOut->found) {
            *pAt = p;
            return KT_OK;
        }
    }
    *pOut = RangeNumberEnd{};
    return KT_OK;
}

size_t RangeDigitsStart(const char *text, size_t last) {
    size_t start = last;
    while (start > 0 && FraIsDigit(text[start - 1])) --start;
    return start;
}

// A premise range inside one normalised text.
struct PremiseRange {
    bool found = false;
    size_t start = 0;            // the first number's first digit
    size_t separatorLast = 0;    // the separator's last character
    size_t secondStart = 0;      // the second number's first digit
    size_t end = 0;              // behind the second number and its suffix
    bool secondSuffix = false;
};

// Looks for the last premise range of the text.
StatusCode RangeFind(CountryData *cd, const char *text, PremiseRange *pRange) {
    *pRange = PremiseRange{};
    const size_t length = std::strlen(text);
    if (length == 0) return KT_OK;
    size_t from = length - 1;
    for (;;) {
        RangeNumberEnd second;
        size_t secondLast = 0;
        StatusCode status = RangeFindNumberBefore(cd, text, from, &second, &secondLast);
        if (status != KT_OK || !second.found) return status;
        const size_t secondStart = RangeDigitsStart(text, secondLast);
        if (secondStart == 0) return KT_OK;
        const size_t before = secondStart - 1;
        if (FraIsLetter(text[before])) {
            if (before == 0) return KT_OK;
            from = before - 1;
            continue;
        }
        size_t separatorStart = before;
        while (separatorStart > 0 && !FraIsAlphanumeric(text[separatorStart - 1])) --separatorStart;
        if (separatorStart == 0) return KT_OK;
        from = separatorStart - 1;   // where every further search begins

        RangeNumberEnd first;
        size_t firstLast = 0;
        status = RangeFindNumberBefore(cd, text, separatorStart - 1, &first, &firstLast);
        if (status != KT_OK) return status;
        if (!first.found || first.end < separatorStart) continue;
        const size_t firstStart = RangeDigitsStart(text, firstLast);
        const bool accepted = firstStart == 0 || (FraIsBlank(text[firstStart - 1]) && !FraIsBlank(text[before]) &&
                                                  FraIsBlank(text[second.end]));
        if (!accepted) continue;
        *pRange = {true, firstStart, before, secondStart, second.end, second.suffix};
        return KT_OK;
    }
}

// The trace line of a range found.
void RangeTrace(EngineLog *log, const char *text, const PremiseRange &r) {
    char line[3 * KT_TOK_TEXT_SIZE];
    std::snprintf(line, sizeof line, "Identified premise range '%.*s', replacing with '%.*s'\n\n",
                  static_cast<int>(r.end - r.start), text + r.start, static_cast<int>(r.separatorLast + 1 - r.start),
                  text + r.start);
    LogPrintEnc(log, line);
}

// The two numbers do not bound a range of one side of the street: their
// parity differs, the second is not above the first or is too far above.
bool RangeSetsSecondAside(const char *text, const PremiseRange &r) {
    const auto a = static_cast<uint64_t>(KTStrVal(text + r.start, nullptr));
    const auto b = static_cast<uint64_t>(KTStrVal(text + r.secondStart, nullptr));
    return (a % 2) != (b % 2) || b <= a || b - a > kRangeMaxStep;
}

// Where the text after the first word begins: characters that are not
// letters or digits, the first word, then blanks are passed over.
uint32_t RangeSecondWordOffset(const char *text) {
    size_t n = 0;
    while (text[n] != '\0' && !FraIsAlphanumeric(text[n])) ++n;
    while (text[n] != '\0' && !FraIsBlank(text[n])) ++n;
    while (FraIsBlank(text[n])) ++n;
    return static_cast<uint32_t>(n);
}

// Tokens that cannot hold the range: with a token standing for a premise
// only, every other token; and a token whose engine or fixed list is
// restricted to elements without the premise object.
bool RangePassesOver(const Token &t, bool premiseOnlyExists) {
    const auto restrictedWithoutPremise = [](uint64_t mask) {
        return mask != KT_TOK_ANY_ELEMENT && mask != 0 && (mask & kFraPremiseBit) == 0;
    };
    if (premiseOnlyExists && t.qwEngineMask != kFraPremiseBit && t.qwFixedMask != kFraPremiseBit) return true;
    return restrictedWithoutPremise(t.qwEngineMask) || restrictedWithoutPremise(t.qwFixedMask);
}

}  // namespace

StatusCode FraSplitPremiseRange(TokeniserInstance &inst) {
    TokenisedAddress &a = inst.tAddress;
    const uint32_t count = a.dwTokenCount < KT_TOK_MAX_TOKENS ? a.dwTokenCount : KT_TOK_MAX_TOKENS;
    bool premiseOnlyExists = false;
    for (uint32_t n = 0; n < count; ++n) {
        const Token &t = a.atTokens[n];
        if ((t.qwEngineMask | t.qwFixedMask) == kFraPremiseBit) premiseOnlyExists = true;
    }
    for (uint32_t i = count; i-- > 0;) {
        Token &t = a.atTokens[i];
        if (RangePassesOver(t, premiseOnlyExists)) continue;
        PremiseRange range;
        StatusCode status = RangeFind(inst.ptCountryData, t.sNormalised, &range);
        if (status != KT_OK) return status;
        if (!range.found) continue;

        if (a.dwTrace != 0) RangeTrace(inst.ptEngineLog, t.sNormalised, range);
        if (!range.secondSuffix && RangeSetsSecondAside(t.sNormalised, range)) {
            char second[KT_TOK_TEXT_SIZE];
            const size_t length = range.end - (range.separatorLast + 1);
            std::memcpy(second, t.sNormalised + range.separatorLast + 1, length);
            second[length] = '\0';
            status = TOKAddExtraString(&inst, second);
            if (status != KT_OK) return status;
        }

        t.sNormalised[range.separatorLast] = ' ';
        const ElementSet keep{0, 0, nullptr};
        uint32_t done = 0;
        status = SplitToken(&a, i, static_cast<uint32_t>(range.separatorLast + 1), FraListKind(t), &keep, &keep,
                            &done);
        if (status != KT_OK || done == 0) return status;

        Token &first = a.atTokens[i];
        first.qwEngineMask &= ~(kFraStreetBit | kFraPlaceBit);
        first.qwFixedMask &= ~(kFraStreetBit | kFraPlaceBit);
        Token &rest = a.atTokens[i + 1];
        const OLT premise{KT_OBJ_PREMISE, 0, 0};
        TOKRemoveElement(rest.atEngineElements, &rest.dwEngineCount, &rest.qwEngineMask, &premise);
        TOKRemoveElement(rest.atFixedElements, &rest.dwFixedCount, &rest.qwFixedMask, &premise);
        rest.qwEngineMask &= ~kFraPremiseBit;
        rest.qwFixedMask &= ~kFraPremiseBit;
        rest.dwRangeSkip = RangeSecondWordOffset(rest.sNormalised);
        return KT_OK;
    }
    return KT_OK;
}

}  // namespace kt::tokeniser::fra
