// Data numbers against typed numbers: plain numbers and letter suffixes,
// stored number ranges ("12-14"), sub-numbers ("12" byte 17 "3") and, in
// the verification engine's mode, the two numbers of a sub-number found at
// two places of the input.
#include <cstring>

#include "datastore/match/match_context.h"

namespace kt::store {
namespace {

// The outcome of one number comparison before it goes into the table.
struct NumberOutcome {
    // Stays zero while nothing has matched; AddOutcome then leaves the table alone.
    uint64_t qwFlags = 0;
    // A length counted from inputPos, whereas qwDataEnd is a position in ctx.sData.
    uint64_t qwConsumed = 0;
    uint64_t qwDataEnd = 0;
    // kNoPos means there is no second span; MatchSplitSubNumber is what sets one.
    uint64_t qwSecondStart = kNoPos;
    uint64_t qwSecondLength = 0;
};

bool PrefixNoCase(const char *data, const char *typed, uint64_t length) { return _StrNICmp(data, typed, length) == 0; }

// The input ends right after the digits (nothing but white space follows).
bool EndsAfter(const char *text) { return OnlyWhiteFrom(text); }

// Adds a non-empty outcome to the result table, with the caller's flagsWord mixed into its flags.
// True tells the caller to stop searching; false covers both "no match" and "added, go on".
bool AddOutcome(WordMatchContext &ctx, uint64_t dataPos, uint64_t inputPos, uint64_t flagsWord,
                const NumberOutcome &outcome) {
    if (outcome.qwFlags == 0) return false;
    const WordMatchResult result{dataPos, outcome.qwDataEnd, inputPos, nullptr, outcome.qwConsumed, 0,
                                 flagsWord | outcome.qwFlags, outcome.qwSecondStart, outcome.qwSecondLength};
    const bool full = !AddWordResult(ctx, result);
    // Stop when the table takes no more, or when the match ends exactly at the end of both texts,
    // so that nothing longer can follow. Data "12" against input "12" stops; input "12 " does not,
    // because a space is left.
    return full || (ctx.sData[outcome.qwDataEnd] == '\0' && ctx.psInput[inputPos + outcome.qwConsumed] == '\0');
}

// Verification engine mode: remembers where the input holds the first and
// the second number of the data sub-number; once both are known the current
// input number is a full match with the other as its second span.
void MatchSplitSubNumber(WordMatchContext &ctx, const char *dataToken, uint64_t inputPos, NumberOutcome &outcome) {
    const DigitRun typed = ReadDigitRun(ctx.psInput + inputPos);
    if (typed.qwLength == 0) return;
    const DigitRun first = ReadDigitRun(dataToken);
    // The 1 steps over the single byte that joins the two numbers.
    const DigitRun second = ReadDigitRun(dataToken + first.qwLength + 1);
    // The state lives in the context, not in this call, because the two numbers are met in
    // separate calls at different input positions.
    SplitSubNumberState &split = ctx.tSplit;
    // Each slot is filled once. With equal numbers, as in "5" byte 17 "5", the first typed 5 takes
    // this slot and a later one falls through to the second.
    if (!split.bFirstFound && CompareDigitRuns(typed, first) == 0) {
        split.bFirstFound = true;
        split.qwFirstStart = inputPos;
        split.qwFirstLength = typed.qwLength;
        // For data "12" byte 17 "3" and input "3 Main 12", the call at 3 only fills the second
        // slot. The call at 12 then reports the full match, with 12 as the main span and position
        // 0, length 1 as the second span.
        if (split.bSecondFound) {
            outcome.qwFlags = KT_MATCH_FULL;
            outcome.qwConsumed = typed.qwLength;
            outcome.qwSecondStart = split.qwSecondStart;
            outcome.qwSecondLength = split.qwSecondLength;
        }
    } else if (!split.bSecondFound && CompareDigitRuns(typed, second) == 0) {
        split.bSecondFound = true;
        split.qwSecondStart = inputPos;
        split.qwSecondLength = typed.qwLength;
        if (split.bFirstFound) {
            outcome.qwFlags = KT_MATCH_FULL;
            outcome.qwConsumed = typed.qwLength;
            outcome.qwSecondStart = split.qwFirstStart;
            outcome.qwSecondLength = split.qwFirstLength;
        }
    }
}

// Compares a stored range with a typed range or a single typed number. Equal ends on both sides
// are a full match; one equal end, or a beginning still being typed, is a partial one.
bool MatchNumberRangeToken(WordMatchContext &ctx, uint64_t dataPos, uint64_t dataLength, uint64_t inputPos,
                           uint64_t inputLength, uint32_t inputKind, uint64_t flagsWord) {
    const char *dataToken = ctx.sData + dataPos;
    const char *typed = ctx.psInput + inputPos;
    DigitRun d1;
    DigitRun d2;
    ReadNumberPair(dataToken, &d1, &d2);
    NumberOutcome outcome;
    outcome.qwDataEnd = dataPos + dataLength;
    outcome.qwConsumed = inputLength;
    const bool mode1 = ModeMatch(ctx.dwMode);
    if (inputKind == kTokenRange) {
        DigitRun i1;
        DigitRun i2;
        ReadNumberPair(typed, &i1, &i2);
        const bool firstEqual = CompareDigitRuns(i1, d1) == 0;
        const bool secondEqual = CompareDigitRuns(i2, d2) == 0;
        if (firstEqual && secondEqual) {
            outcome.qwFlags = KT_MATCH_FULL;
        } else if (ModeSingleOrVireon(ctx.dwMode)) {
            // One equal end is enough here if the typed range ascends. Data "12-14" against
            // "12-16" is a partial match on the first number; against "16-14" it is none, although
            // the second number agrees.
            if (CompareDigitRuns(i1, i2) < 0 && (firstEqual || secondEqual)) {
                outcome.qwFlags = KT_MATCH_NUMBER_RANGE | KT_MATCH_PARTIAL;
            }
        } else if (mode1 && EndsAfter(typed + inputLength) && inputLength < dataLength &&
                   PrefixNoCase(dataToken, typed, inputLength)) {
            // Typing is still under way: "12-1" is 4 bytes against the 5 of "12-14" and begins it.
            outcome.qwFlags = KT_MATCH_PARTIAL;
        }
        // Records which end agreed, for partial matches alone. The first number is asked first, so
        // it wins if both would do.
        if (HasFlag(outcome.qwFlags, KT_MATCH_PARTIAL)) {
            if (firstEqual) {
                outcome.qwFlags |= KT_MATCH_RANGE_FIRST;
            } else if (secondEqual) {
                outcome.qwFlags |= KT_MATCH_RANGE_SECOND;
            }
        }
    } else {
        const DigitRun number = ReadDigitRun(typed);
        // Only the digits are taken, so whatever else the input token holds stays in the input for
        // later matching.
        outcome.qwConsumed = number.qwLength;
        // A stored range with two equal ends reports the first, since the second is compared only
        // afterwards.
        if (CompareDigitRuns(number, d1) == 0) {
            outcome.qwFlags = KT_MATCH_RANGE_FIRST | KT_MATCH_NUMBER_RANGE | KT_MATCH_PARTIAL;
        } else if (CompareDigitRuns(number, d2) == 0) {
            outcome.qwFlags = KT_MATCH_RANGE_SECOND | KT_MATCH_NUMBER_RANGE | KT_MATCH_PARTIAL;
        } else if (mode1 && EndsAfter(typed + number.qwLength) && number.qwLength < dataLength) {
            // Typed "1" begins "12-14" directly. Against "22-14" it fails here and is tried behind
            // the hyphen. The search for the hyphen runs on through the rest of the data, so its
            // position has to be checked against the token's length.
            if (PrefixNoCase(dataToken, typed, number.qwLength)) {
                outcome.qwFlags = KT_MATCH_PARTIAL;
            } else if (const char *hyphen = std::strchr(dataToken, '-');
                       hyphen != nullptr && static_cast<uint64_t>(hyphen - dataToken) < dataLength &&
                       PrefixNoCase(hyphen + 1, typed, number.qwLength)) {
                outcome.qwFlags = KT_MATCH_PARTIAL;
                // The data end moves to just behind the hyphen instead of the end of the token.
                outcome.qwDataEnd = static_cast<uint64_t>(hyphen + 1 - ctx.sData);
            }
        }
    }
    return AddOutcome(ctx, dataPos, inputPos, flagsWord, outcome);
}

// Compares a stored sub-number with the typed token. A typed pair is compared number by number; a
// lone number is either remembered for the split match or, in the matching mode, accepted as the
// beginning of the pair.
bool MatchSubNumberToken(WordMatchContext &ctx, uint64_t dataPos, uint64_t dataLength, uint64_t inputPos,
                         uint64_t inputLength, uint32_t inputKind, uint64_t flagsWord) {
    const char *dataToken = ctx.sData + dataPos;
    const char *typed = ctx.psInput + inputPos;
    NumberOutcome outcome;
    outcome.qwDataEnd = dataPos + dataLength;
    const bool mode1 = ModeMatch(ctx.dwMode);
    // A typed range is handled like a typed sub-number because the separator itself is never
    // compared: "12-3" matches data "12" byte 17 "3" in full.
    if (inputKind == kTokenSubNumber || inputKind == kTokenRange) {
        const DigitRun d1 = ReadDigitRun(dataToken);
        const DigitRun i1 = ReadDigitRun(typed);
        if (CompareDigitRuns(d1, i1) == 0) {
            const char *dataRest = dataToken + d1.qwLength + 1;
            const char *typedRest = typed + i1.qwLength + 1;
            while (IsWhite(Byte(*typedRest))) ++typedRest;
            const DigitRun d2 = ReadDigitRun(dataRest);
            const DigitRun i2 = ReadDigitRun(typedRest);
            const uint64_t typedEnd = inputLength;
            // The length test keeps an input whose second number has not been typed yet from
            // becoming a full match.
            if (i2.qwLength != 0 && CompareDigitRuns(d2, i2) == 0) {
                outcome.qwFlags = KT_MATCH_FULL;
                // Measured from the pointers, so that the separator and any white space skipped
                // after it are counted: "12-3" takes 4 bytes.
                outcome.qwConsumed = static_cast<uint64_t>(typedRest + i2.qwLength - typed);
                outcome.qwDataEnd = static_cast<uint64_t>(dataRest + d2.qwLength - ctx.sData);
            } else if (mode1 && EndsAfter(typed + typedEnd) && inputLength < dataLength &&
                       typed + typedEnd >= typedRest &&
                       PrefixNoCase(dataRest, typedRest, static_cast<uint64_t>(typed + typedEnd - typedRest))) {
                // Data "12" byte 17 "34" against "12-3": the first numbers agree and the remaining
                // "3" begins "34". Skipping white space can carry typedRest beyond the token,
                // hence the pointer comparison ahead of the unsigned length.
                outcome.qwFlags = KT_MATCH_PARTIAL;
                outcome.qwConsumed = inputLength;
            }
        }
        // The split search is a fallback; a pair already matched side by side must not be replaced
        // by it.
        if (outcome.qwFlags == 0 && ModeVireon(ctx.dwMode)) MatchSplitSubNumber(ctx, dataToken, inputPos, outcome);
    } else if (ModeVireon(ctx.dwMode)) {
        MatchSplitSubNumber(ctx, dataToken, inputPos, outcome);
    } else if (mode1 && IsDigitByte(Byte(*typed)) && inputLength < dataLength &&
               PrefixNoCase(dataToken, typed, inputLength)) {
        // Data "12" byte 17 "3" is 4 bytes long, so typed "1" and typed "12" both count as its
        // beginning.
        outcome.qwFlags = KT_MATCH_PARTIAL;
        outcome.qwConsumed = inputLength;
    }
    return AddOutcome(ctx, dataPos, inputPos, flagsWord, outcome);
}

// Both tokens carry letter suffixes: the data skips white space and bytes
// 17 between the letters, the input white space inside its token.
void CompareSuffixes(const WordMatchContext &ctx, uint64_t dataPos, uint64_t dataLength, uint64_t inputPos,
                     uint64_t inputLength, NumberOutcome &outcome) {
    const char *data = ctx.sData;
    const char *input = ctx.psInput;
    const uint64_t dataEnd = dataPos + dataLength;
    const uint64_t inputEnd = inputPos + inputLength;
    // Both cursors start behind the digits, which the caller has already found equal.
    uint64_t d = dataPos + ReadDigitRun(data + dataPos).qwLength;
    uint64_t c = inputPos + ReadDigitRun(input + inputPos).qwLength;
    uint64_t matched = 0;
    for (;;) {
        while (d < dataEnd && (IsWhite(Byte(data[d])) || Byte(data[d]) == kByteJoin)) ++d;
        while (c < inputEnd && IsWhite(Byte(input[c]))) ++c;
        // The skipping above comes before this test, so a token that ends in white space or byte
        // 17 still counts as used up.
        if (d >= dataEnd || c >= inputEnd) break;
        if (gachAnsiUpperCase[Byte(data[d])] != gachAnsiUpperCase[Byte(input[c])]) break;
        ++d;
        ++c;
        ++matched;
    }
    // Used-up data is a full match in every mode, even with typed letters left over: data "12A"
    // against "12AB" takes 3 bytes and leaves the "B".
    if (d >= dataEnd) {
        outcome.qwFlags = KT_MATCH_FULL;
        outcome.qwConsumed = c - inputPos;
        outcome.qwDataEnd = dataEnd;
    } else if (c >= inputEnd && ModeMatch(ctx.dwMode)) {
        // Data "12AB" against "12A" is partial, with the data end at 3, before the "B". Equal
        // suffixes never get here because the data was tested first.
        outcome.qwFlags = KT_MATCH_PARTIAL;
        outcome.qwConsumed = inputLength;
        outcome.qwDataEnd = d;
    } else if (matched > 0 && ModeVireon(ctx.dwMode)) {
        // One agreeing letter is enough in this mode: data "12AB" against "12AC" is full with 3
        // bytes taken. "12A" against "12B" agrees in none, so the flags stay zero.
        outcome.qwFlags = KT_MATCH_FULL;
        outcome.qwConsumed = c - inputPos;
        outcome.qwDataEnd = d;
    }
}

}  // namespace

// Stored ranges and sub-numbers go to their own functions; plain numbers and letter suffixes are
// decided here. The order of the branches matters: those after the number comparison rely on the
// numbers being equal.
bool MatchNumberTokens(WordMatchContext &ctx, uint64_t dataPos, uint64_t dataLength, uint32_t dataKind,
                       uint64_t inputPos, uint64_t inputLength, uint32_t inputKind, uint64_t flagsWord) {
    if (dataKind == kTokenRange) {
        return MatchNumberRangeToken(ctx, dataPos, dataLength, inputPos, inputLength, inputKind, flagsWord);
    }
    if (dataKind == kTokenSubNumber) {
        return MatchSubNumberToken(ctx, dataPos, dataLength, inputPos, inputLength, inputKind, flagsWord);
    }
    const char *dataToken = ctx.sData + dataPos;
    const char *typed = ctx.psInput + inputPos;
    const DigitRun dataNumber = ReadDigitRun(dataToken);
    const DigitRun typedNumber = ReadDigitRun(typed);
    const bool mode1 = ModeMatch(ctx.dwMode);
    const bool singleOrVireon = ModeSingleOrVireon(ctx.dwMode);
    NumberOutcome outcome;
    outcome.qwDataEnd = dataPos + dataLength;
    // By default the digits alone are taken; branches that use more of the token overwrite this.
    outcome.qwConsumed = typedNumber.qwLength;

    if (inputKind == kTokenRange && singleOrVireon) {
        DigitRun i1;
        DigitRun i2;
        ReadNumberPair(typed, &i1, &i2);
        // The whole typed range is taken even though one of its ends is all that can agree: data
        // "12" against "12-14" uses 5 bytes.
        outcome.qwConsumed = inputLength;
        if (CompareDigitRuns(dataNumber, i1) == 0) {
            outcome.qwFlags = KT_MATCH_RANGE_FIRST | KT_MATCH_NUMBER_RANGE | KT_MATCH_PARTIAL;
        } else if (CompareDigitRuns(dataNumber, i2) == 0) {
            outcome.qwFlags = KT_MATCH_RANGE_SECOND | KT_MATCH_NUMBER_RANGE | KT_MATCH_PARTIAL;
        }
    } else if (CompareDigitRuns(dataNumber, typedNumber) != 0 ||
               (ctx.dwObjectCode == KT_OBJ_POSTCODE && dataToken[0] == '0' &&
                dataNumber.qwLength != typedNumber.qwLength)) {
        // Typing the start of a longer number.
        if (mode1 && EndsAfter(typed + typedNumber.qwLength) && inputLength < dataLength &&
            PrefixNoCase(dataToken, typed, inputLength)) {
            // Data "123" against a final "12" lands here. So does a postcode with a leading zero
            // whose digit count differs from the typed one, even if the two numbers compare as
            // equal.
            outcome.qwFlags = KT_MATCH_NUMBER_PREFIX | KT_MATCH_PARTIAL;
            outcome.qwConsumed = inputLength;
        }
    } else if (dataKind == kTokenLetterSuffix && inputKind == kTokenLetterSuffix) {
        CompareSuffixes(ctx, dataPos, dataLength, inputPos, inputLength, outcome);
    } else if (dataKind == kTokenLetterSuffix) {
        if (singleOrVireon) {
            // Data "12A" against "12": the missing letter is forgiven and the data end stays
            // behind the "A".
            outcome.qwFlags = KT_MATCH_SUFFIX_PASSED | KT_MATCH_FULL;
        } else {
            outcome.qwFlags = KT_MATCH_PARTIAL;
            // In the other modes the data end is put before the suffix, at 2 for "12A", which
            // leaves the letter unmatched.
            outcome.qwDataEnd = dataPos + dataNumber.qwLength;
        }
    } else if (inputKind == kTokenLetterSuffix && singleOrVireon) {
        // The typed letter after a number without suffix is passed over.
        uint64_t c = typedNumber.qwLength;
        while (c < inputLength && !IsLetterMapped(Byte(typed[c]))) ++c;
        outcome.qwFlags = KT_MATCH_SUFFIX_PASSED | KT_MATCH_FULL;
        // Takes everything up to and including the first letter: 3 bytes of "12A". Without a
        // letter the whole token is taken.
        outcome.qwConsumed = c < inputLength ? c + 1 : inputLength;
    } else if (!(inputKind == kTokenRange && mode1)) {
        // Equal numbers. A typed range that gets this far in the matching mode is left without
        // flags and so adds nothing.
        outcome.qwFlags = KT_MATCH_FULL;
    }
    return AddOutcome(ctx, dataPos, inputPos, flagsWord, outcome);
}

}  // namespace kt::store
