// Number tokens of data and input texts: a run of digits classified by what
// follows it (a number range, a letter suffix, a sub-number or nothing),
// the number modes of object codes, and digit runs compared by value.
#include "datastore/match/match_context.h"

namespace kt::store {
namespace {

const unsigned char *SkipWhite(const unsigned char *p) {
    while (IsWhite(*p)) ++p;
    return p;
}

const unsigned char *SkipDigits(const unsigned char *p) {
    while (IsDigitByte(*p)) ++p;
    return p;
}

DigitRun WithoutLeadingZeros(DigitRun run) {
    while (run.qwLength > 1 && run.psStart[0] == '0') {
        ++run.psStart;
        --run.qwLength;
    }
    return run;
}

}  // namespace

DigitRun ReadDigitRun(const char *text) {
    DigitRun run{text, 0};
    while (IsDigitByte(Byte(text[run.qwLength]))) ++run.qwLength;
    return run;
}

int CompareDigitRuns(DigitRun a, DigitRun b) {
    a = WithoutLeadingZeros(a);
    b = WithoutLeadingZeros(b);
    if (a.qwLength != b.qwLength) return a.qwLength < b.qwLength ? -1 : 1;
    for (size_t i = 0; i < a.qwLength; ++i) {
        if (a.psStart[i] != b.psStart[i]) return a.psStart[i] < b.psStart[i] ? -1 : 1;
    }
    return 0;
}

uint64_t DigitRunValue(DigitRun run) {
    uint64_t value = 0;
    for (size_t i = 0; i < run.qwLength; ++i) {
        const uint64_t digit = static_cast<uint64_t>(run.psStart[i] - '0');
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

int ScanNumberToken(const char *text, uint64_t *length, uint32_t *kind, bool dataSide, uint32_t numberMode,
                    bool rangeItemSide, bool rangeItemNumeric) {
    const auto *start = reinterpret_cast<const unsigned char *>(text);
    if (!IsDigitByte(*start)) {
        *kind = kTokenNone;
        *length = 0;
        return 0;
    }
    const unsigned char *p = SkipDigits(start);
    const unsigned char *end = nullptr;
    uint32_t found = kTokenPlain;

    // A number range: "12-14", white space allowed around the hyphen.
    const unsigned char *q = SkipWhite(p);
    if (*q == '-') {
        q = SkipWhite(q + 1);
        if (IsDigitByte(*q)) {
            end = SkipDigits(q);
            found = kTokenRange;
        }
    }
    // A letter suffix: one letter standing alone ("12A", "12 A"), or in the
    // letter number modes a run of letters after bytes 17 and white space.
    if (end == nullptr) {
        q = SkipWhite(p);
        if (IsLetterMapped(*q) && (q[1] == 0 || IsWhite(q[1]))) {
            end = q + 1;
            found = kTokenLetterSuffix;
        } else if (numberMode == kNumberModeLetters || (numberMode == kNumberModeJoined && *p == kByteJoin)) {
            q = p;
            while (*q == kByteJoin || IsWhite(*q)) ++q;
            const unsigned char *r = q;
            while (IsLetterMapped(*r) || (rangeItemSide && !rangeItemNumeric && *r == kBytePlaceholder)) ++r;
            if (r > q) {
                end = r;
                found = kTokenLetterSuffix;
            }
        }
    }
    // A sub-number: byte 17 and digits in data, white space and digits in
    // the input's sub-number mode.
    if (end == nullptr) {
        if (dataSide && *p == kByteJoin && IsDigitByte(p[1])) {
            end = SkipDigits(p + 1);
            found = kTokenSubNumber;
        } else if (!dataSide && numberMode == kNumberModeSubNumber && IsWhite(*p)) {
            q = SkipWhite(p);
            if (IsDigitByte(*q)) {
                end = SkipDigits(q);
                found = kTokenSubNumber;
            }
        }
    }
    if (end == nullptr) end = p;
    *kind = found;
    *length = static_cast<uint64_t>(end - start);
    return dataSide ? (*end == 0 ? 1 : 0) : 1;
}

uint32_t NumberModeOf(uint32_t objectCode) {
    if (objectCode == KT_OBJ_PREMISE) return kNumberModeJoined;
    if (objectCode == KT_OBJ_POBOX) return kNumberModeLetters;
    return kNumberModePlain;
}

uint32_t InputNumberMode(uint32_t dataNumberMode, uint32_t dataKind) {
    if (dataKind == kTokenLetterSuffix && (dataNumberMode == kNumberModeLetters || dataNumberMode == kNumberModeJoined)) {
        return kNumberModeLetters;
    }
    if (dataKind == kTokenSubNumber) return kNumberModeSubNumber;
    return kNumberModePlain;
}

const char *ReadNumberPair(const char *text, DigitRun *first, DigitRun *second) {
    *first = ReadDigitRun(text);
    const auto *p = SkipWhite(reinterpret_cast<const unsigned char *>(text + first->qwLength));
    if (*p == '-') p = SkipWhite(p + 1);
    *second = ReadDigitRun(reinterpret_cast<const char *>(p));
    return reinterpret_cast<const char *>(p) + second->qwLength;
}

}  // namespace kt::store
