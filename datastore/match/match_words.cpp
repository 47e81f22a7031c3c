// The word matcher: compares a data text from one position with the input
// from one position, with the house-number placeholder of range items, the
// word-end rule and the result table; and the word-start rules of data
// texts and the element headers of batch scan inputs.
#include <cstring>

#include "datastore/match/match_context.h"
#include "datastore/match/range_fits.h"

namespace kt::store {
namespace {

// Element header byte: the element field plus 1, or 31 for any.
constexpr unsigned char kHeaderAny = 31;

// Adding 1 keeps a field value of 0 from being stored as a zero byte, which AcceptScanTerm reads
// as the end of the text.
bool HeaderFieldFits(unsigned char byte, uint32_t value) { return byte == kHeaderAny || byte == value + 1; }

// For these objects CanStartDataWord refuses every start except the first byte of the data text.
bool IsObjectWithWholeWords(uint32_t objectCode) {
    switch (objectCode) {
    case KT_OBJ_ORGANISATION:
    case KT_OBJ_STREET:
    case KT_OBJ_POSTCODE:
    case KT_OBJ_PLACE:
    case KT_OBJ_PERSON:
        return true;
    default:
        return false;
    }
}

// The order of the arguments matters: a hyphen in the input fits a space in the data, but a space
// in the input does not fit a hyphen in the data. '?' fits any byte, even '\0', so callers test
// for the end of the data first.
bool BytesAgree(unsigned char in, unsigned char data) {
    return in == data || (in == '-' && (data == ' ' || data == kByteJoin)) || (in == ' ' && data == kByteJoin) ||
           in == '?';
}

bool OnlySpacesHyphensJoins(const char *text) {
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p != ' ' && *p != '-' && Byte(*p) != kByteJoin) return false;
    }
    return true;
}

// Also true for an empty text, so a match that reaches the end of the input gets
// KT_MATCH_SPACES_AFTER too.
bool OnlySpaces(const char *text) {
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p != ' ') return false;
    }
    return true;
}

void SkipDataSpaces(const char *data, uint64_t &d) {
    while (data[d] == ' ' || Byte(data[d]) == kByteJoin) ++d;
}

}  // namespace

// Returns false when the table is full; MatchWords turns that into its signal to stop the search.
bool AddWordResult(WordMatchContext &ctx, const WordMatchResult &result) {
    if (ctx.qwResultCount >= kMaxWordResults) return false;
    ctx.atResult[ctx.qwResultCount++] = result;
    return true;
}

// A header is a count byte followed by that many triples of object code, level and tag. The bytes
// 1, 31, 2, 31 admit level 1 of any object and tag. On 1 the cursor stands at the term's text; on
// 0 it has passed the term and stands at the next header or the end. Text without a header is
// accepted and the cursor stays.
int AcceptScanTerm(const char **cursor, uint32_t objectCode, uint32_t level, uint32_t tag) {
    const auto *p = reinterpret_cast<const unsigned char *>(*cursor);
    if (*p == 0 || !IsControlMapped(*p)) return 1;
    bool applies = false;
    while (*p != 0 && IsControlMapped(*p)) {
        const unsigned count = *p++;
        // Of several headers in a row the last one decides.
        applies = false;
        for (unsigned i = 0; i < count; ++i) {
            // A triple cut short by the terminator moves p to the end of the text, so nothing is
            // read beyond it.
            if (p[0] == 0 || p[1] == 0 || p[2] == 0) {
                p += std::strlen(reinterpret_cast<const char *>(p));
                break;
            }
            if (HeaderFieldFits(p[0], objectCode) && HeaderFieldFits(p[1], level) && HeaderFieldFits(p[2], tag)) {
                applies = true;
            }
            p += 3;
        }
    }
    if (!applies) {
        while (*p != 0 && !IsControlMapped(*p)) ++p;
    }
    *cursor = reinterpret_cast<const char *>(p);
    return applies ? 1 : 0;
}

// Beyond the first byte, a word can start after a space or join byte, at a number, or, when split
// is set, at a letter that follows a non-letter, such as the A in "12A".
bool CanStartDataWord(const char *data, uint64_t d, bool dataIsNumber, uint32_t split, uint32_t objectCode) {
    if (d == 0) return true;
    if (IsObjectWithWholeWords(objectCode)) return false;
    const unsigned char previous = Byte(data[d - 1]);
    if (previous == ' ' || previous == kByteJoin) return true;
    if (dataIsNumber) return true;
    return split != 0 && IsLetterMapped(Byte(data[d])) && !IsLetterMapped(previous);
}

// What was matched goes into ctx.atResult. The return value only tells the caller to stop
// searching: the table is full, or data and input ended together.
bool MatchWords(WordMatchContext &ctx, uint64_t dataPos, uint64_t inputPos, uint64_t flagsWord) {
    const char *data = ctx.sData;
    char *input = ctx.psInput;
    // Most word pairs differ in their first byte. Unless the data is at its
    // end or at a house-number placeholder, or the input holds a wildcard
    // there, nothing then matches: no result, and the texts do not end
    // together.
    const unsigned char first = Byte(data[dataPos]);
    if (first != '\0' && first != kBytePlaceholder && input[inputPos] != '*' &&
        (input[inputPos] == '\0' || !BytesAgree(Byte(input[inputPos]), first)))
        return false;
    uint64_t d = dataPos;
    uint64_t c = inputPos;
    uint64_t n = 0;
    // Holds the value of n at the last matched space, the point to which a match ending inside a
    // word is cut back.
    uint64_t lastSpace = kNoPos;
    uint64_t flags = 0;
    const char *numberText = nullptr;
    uint64_t numberLength = 0;
    bool letterMatched = false;

    while (input[c] != '\0' && data[d] != '\0' && BytesAgree(Byte(input[c]), Byte(data[d]))) {
        if (input[c] == ' ') lastSpace = n;
        ++c;
        ++d;
        ++n;
        // Lets the input leave out a separator that the data has: "VANDAM" fits "VAN DAM", taking
        // 6 input and 7 data bytes. If the input has its own space or hyphen here, the data
        // separator stays to be compared with it.
        if (input[c] != ' ' && input[c] != '-') SkipDataSpaces(data, d);
    }
    // The wildcard takes the rest of the data and the input up to the next white space.
    if (input[c] == '*') {
        d += std::strlen(data + d);
        while (input[c] != '\0' && !IsWhite(Byte(input[c]))) {
            ++c;
            ++n;
        }
    }
    if (data[d] == '\0') {
        flags |= KT_MATCH_FULL;
    } else if (ModeMatch(ctx.dwMode) && n > 0 && OnlySpacesHyphensJoins(input + c)) {
        // Typing ahead: the input ended inside the data.
        const uint64_t rest = std::strlen(input + c);
        // In ModeMatch "MAI " fits "MAIN": the trailing space is counted, so n is 4, and d moves
        // to the end so that the match is not marked partial below.
        c += rest;
        n += rest;
        lastSpace = n;
        d += std::strlen(data + d);
        flags |= KT_MATCH_FULL;
    }

    if (Byte(data[d]) == kBytePlaceholder && ctx.ptItem != nullptr && ctx.ptRange != nullptr) {
        // A child range whose number has not been typed yet is both full and partial, the pair
        // KTLL2_IsFullAndPartRangeMatch looks for together with KT_MATCH_RANGE.
        if (input[c] == '\0' && ctx.ptRange->bIsChildI != 0) {
            flags |= KT_MATCH_FULL | KT_MATCH_PARTIAL;
        } else {
            uint64_t k = 0;
            bool wildcard = false;
            bool noNumberText = false;
            const unsigned char at = Byte(input[c]);
            // A range that is not numeric takes a single letter. A missing letter is accepted only
            // in the modes tested here, and k then stays 0.
            if (ctx.ptItem->bIsNumeric == 0) {
                if (at == 0 || IsWhite(at) || IsControlMapped(at)) {
                    if (ModeSingleOrVireon(ctx.dwMode)) flags = KT_MATCH_SUFFIX_PASSED | KT_MATCH_FULL;
                } else if (LetterFitsRange(ctx.ptRange, ctx.ptItem, static_cast<char>(at)) != 0) {
                    k = 1;
                    flags = KT_MATCH_FULL;
                    letterMatched = true;
                }
            } else if (at != 0) {
                const bool lastPlaceholder = ctx.dwRangeOption == 0 && data[d + 1] == '\0';
                flags = MatchRangeNumber(ctx, input + c, &k, lastPlaceholder, &wildcard);
                noNumberText = ctx.dwRangeOption == 0 && HasFlag(flags, KT_MATCH_SUFFIX_PASSED);
            }
            if (k == 0) {
                // Input that goes on but does not fit the range also discards the text matched
                // before the placeholder, so no result is recorded.
                if (input[c] != '\0' && !HasFlag(flags, KT_MATCH_FULL | KT_MATCH_PARTIAL)) n = 0;
            } else {
                // Only a number really present in the input is handed on; SelectBestMatch copies
                // it to rangeText.
                if (!wildcard && !noNumberText) {
                    numberText = input + c;
                    numberLength = k;
                }
                c += k;
                n += k;
                // The placeholder is one data byte, however many input bytes the number took.
                ++d;
            }
        }
    }

    // Data after the placeholder must agree byte for byte; '?' and the hyphen rule do not apply
    // here.
    if (HasFlag(flags, KT_MATCH_FULL)) {
        while (input[c] != '\0' && data[d] != '\0' && input[c] == data[d]) {
            if (input[c] == ' ') lastSpace = n;
            ++c;
            ++n;
            ++d;
            if (input[c] != ' ') SkipDataSpaces(data, d);
        }
    }

    if (n > 0 && input[c] != '\0') {
        const unsigned char last = Byte(input[c - 1]);
        const unsigned char current = Byte(input[c]);
        const unsigned char dataByte = Byte(data[d]);
        // Digits and letters are judged apart. Data "12" against "123" stops inside a number, but
        // against "12A" it stands, since a letter may follow a digit.
        const bool insideWord =
            (IsDigitByte(last) && (IsDigitByte(dataByte) || IsDigitByte(current))) ||
            (!IsWhite(current) && !IsDigitByte(last) && !IsDigitByte(current) && !IsDigitByte(dataByte));
        if (insideWord) {
            // Data "MAIN STREET" against "MAIN STREETS" falls back to the space at 4 and becomes a
            // partial match of "MAIN". Without a matched space n is 0 and nothing is recorded.
            n = lastSpace == kNoPos ? 0 : lastSpace;
            c = inputPos + n;
            if (!(letterMatched && ModeVireon(ctx.dwMode)) && HasFlag(flags, KT_MATCH_FULL)) {
                flags = (flags & ~KT_MATCH_FULL) | KT_MATCH_PARTIAL;
            }
        }
    }

    bool full = false;
    if (n > 0) {
        // Data left over adds the partial flag without removing a full one.
        if (data[d] != '\0') flags |= KT_MATCH_PARTIAL;
        if (OnlySpaces(input + c)) flags |= KT_MATCH_SPACES_AFTER;
        const WordMatchResult result{dataPos, d, inputPos, numberText, n, numberLength, flagsWord | flags, kNoPos, 0};
        full = !AddWordResult(ctx, result);
    }
    return full || (data[d] == '\0' && input[c] == '\0');
}

}  // namespace kt::store
