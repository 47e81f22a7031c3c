// The choice among the results of one word group or range item (and the
// removal of the input they took), the choice among the candidates of one
// level, and the input position of a matched item.
#include <cstring>

#include "datastore/match/match_context.h"

namespace kt::store {
namespace {

constexpr size_t kNoChoice = SIZE_MAX;

// A result may take a second stretch of input; its length counts when qwSecondStart is set, so 5
// characters and a second stretch of 3 give 8.
uint64_t ResultLength(const WordMatchResult &r) {
    return r.qwInputChars + (r.qwSecondStart != kNoPos ? r.qwSecondLength : 0);
}

// The first choice needs some flag set. After that a candidate with a decisive flag beats a choice
// without one, and a candidate without KT_MATCH_SPACES_AFTER beats a choice with it if it is at
// least as long. Otherwise the earlier result stays.
bool Replaces(const WordMatchResult &candidate, const WordMatchResult *choice) {
    constexpr uint64_t kDecisive = KT_MATCH_FULL | KT_MATCH_NUMBER_RANGE;
    if (choice == nullptr) return candidate.qwFlags != 0;
    if (HasFlag(candidate.qwFlags, kDecisive) && !HasFlag(choice->qwFlags, kDecisive)) return true;
    if (candidate.qwFlags != 0 && choice->qwFlags == 0) return true;
    return !HasFlag(candidate.qwFlags, KT_MATCH_SPACES_AFTER) && HasFlag(choice->qwFlags, KT_MATCH_SPACES_AFTER) &&
           ResultLength(candidate) >= ResultLength(*choice);
}

// The span is clipped to textSize. Callers here pass kMatchTextSize - 1, which keeps the last byte
// of the buffer, and so a terminator there, out of reach.
void Fill(char *text, size_t textSize, uint64_t start, uint64_t length, char value) {
    if (start >= textSize) return;
    const uint64_t end = start + length < textSize ? start + length : textSize;
    for (uint64_t i = start; i < end; ++i) text[i] = value;
}

// Bytes of a span still free: counted up to length or the first stop byte;
// a span cut short by a stop byte counts up to its last space only.
uint64_t FreeLength(const char *text, uint64_t start, uint64_t length, char stop) {
    uint64_t count = 0;
    uint64_t lastSpace = 0;
    for (; count < length; ++count) {
        const char b = text[start + count];
        // For "AB CD" with the D already taken, the stop is met at 4 and the result is 2, the
        // offset of the space. With no space before the stop the result is 0. Data texts use '\0'
        // as stop, so there this test also catches the text's own end.
        if (b == stop) return lastSpace;
        if (b == '\0') break;
        if (b == ' ') lastSpace = count;
    }
    return count;
}

}  // namespace

// Works on ctx.psInput and ctx.sData in place: taken input ends up as spaces and taken data as
// '\0', so sData is no longer one whole string afterwards. A caller that still needs its input
// passes a copy, as MatchTagLevel does. When nothing is chosen, both texts stay as they were and
// *flags and *chars are 0.
void SelectBestMatch(WordMatchContext &ctx, char *rangeText, uint64_t *flags, uint64_t *chars) {
    char *input = ctx.psInput;
    size_t choice = kNoChoice;
    for (size_t i = 0; i < ctx.qwResultCount; ++i) {
        if (Replaces(ctx.atResult[i], choice == kNoChoice ? nullptr : &ctx.atResult[choice])) choice = i;
    }
    *flags = 0;
    *chars = 0;
    if (rangeText != nullptr) rangeText[0] = '\0';
    if (choice == kNoChoice) return;
    const WordMatchResult &chosen = ctx.atResult[choice];
    const uint64_t length = ResultLength(chosen);
    // Outside ModeMatch a merely partial choice takes nothing; the outputs keep the zeros set
    // above.
    if (length == 0 || (!ModeMatch(ctx.dwMode) && !HasFlag(chosen.qwFlags, KT_MATCH_FULL | KT_MATCH_NUMBER_RANGE))) {
        return;
    }
    // MatchWords points psNumber into the input it searched, so the number has to be copied before
    // the Fill below overwrites those bytes. rangeText needs room for kMatchTextSize bytes.
    if (rangeText != nullptr && chosen.psNumber != nullptr) {
        const uint64_t n = chosen.qwNumberLength < kMatchTextSize - 1 ? chosen.qwNumberLength : kMatchTextSize - 1;
        std::memcpy(rangeText, chosen.psNumber, n);
        rangeText[n] = '\0';
    }
    *flags = chosen.qwFlags;
    *chars = length;
    Fill(input, kMatchTextSize - 1, chosen.qwInputStart, chosen.qwInputChars, static_cast<char>(kByteConsumed));
    if (chosen.qwSecondStart != kNoPos) {
        Fill(input, kMatchTextSize - 1, chosen.qwSecondStart, chosen.qwSecondLength, static_cast<char>(kByteConsumed));
    }
    Fill(ctx.sData, kMatchTextSize - 1, chosen.qwDataStart, chosen.qwDataEnd - chosen.qwDataStart, '\0');
    uint64_t earliest = chosen.qwDataStart;

    // Further results that fit into the input left over are taken as well.
    for (;;) {
        // Each round takes the longest result still free and marks its bytes, which shortens the
        // results that overlap it. A taken result then starts on a stop byte and measures 0, so it
        // is not picked again and the loop ends.
        uint64_t best = 0;
        size_t pick = kNoChoice;
        for (size_t i = 0; i < ctx.qwResultCount; ++i) {
            if (i == choice) continue;
            const WordMatchResult &r = ctx.atResult[i];
            // Another result from the same input start makes the match partial as well, whether or
            // not that result is taken later.
            if (ModeMatch(ctx.dwMode) && r.qwInputStart == chosen.qwInputStart) *flags |= KT_MATCH_PARTIAL;
            const uint64_t inputFree = FreeLength(input, r.qwInputStart, r.qwInputChars, static_cast<char>(kByteConsumed));
            const uint64_t dataFree = FreeLength(ctx.sData, r.qwDataStart, r.qwDataEnd - r.qwDataStart, '\0');
            // The free input and free data must be equally long, because the same count blanks
            // both texts below. On equal lengths the earlier result wins.
            if (inputFree == dataFree && inputFree != 0 && inputFree > best) {
                best = inputFree;
                pick = i;
            }
        }
        if (pick == kNoChoice) break;
        const WordMatchResult &r = ctx.atResult[pick];
        Fill(input, kMatchTextSize - 1, r.qwInputStart, best, static_cast<char>(kByteConsumed));
        Fill(ctx.sData, kMatchTextSize - 1, r.qwDataStart, best, '\0');
        if (r.qwDataStart < earliest) earliest = r.qwDataStart;
    }

    // Every span taken starts at or after earliest, so the data before it is still intact and its
    // separators can be counted. In "NEW YORK CITY" a start at 4 has one separator before it and
    // gives KT_MATCH_SECOND_WORD; a start at 9 has two and gives KT_MATCH_THIRD_WORD, as does any
    // count other than 1.
    if (earliest != 0) {
        uint64_t separators = 0;
        for (uint64_t i = 0; i < earliest && i < kMatchTextSize; ++i) {
            if (ctx.sData[i] == ' ' || Byte(ctx.sData[i]) == kByteJoin) ++separators;
        }
        *flags |= separators == 1 ? KT_MATCH_SECOND_WORD : KT_MATCH_THIRD_WORD;
    }
    // The marks become spaces only now, since FreeLength had to tell taken bytes from real spaces.
    // Replacing byte for byte keeps the length, so SetInputPosition can compare the texts by
    // index.
    for (char *p = input; *p != '\0'; ++p) {
        if (Byte(*p) == kByteConsumed) *p = ' ';
    }
}

// An empty best takes whatever comes first. MatchTagLevel calls this once for each word group that
// matched, so on a tie the earlier group is kept.
void KeepBestMatch(LevelMatchBest &best, uint64_t flags, uint64_t chars, RangeItem *item, uint32_t matchNum,
                   const char *residual, const char *rangeText) {
    constexpr uint64_t kWordPlace = KT_MATCH_THIRD_WORD | KT_MATCH_SECOND_WORD;
    bool replace = true;
    if (best.qwFlags != 0) {
        // A partial best yields at once to a full match, unless the newcomer leaves input over
        // where the best left none.
        const bool kept = !HasFlag(best.qwFlags, KT_MATCH_PARTIAL) || !HasFlag(flags, KT_MATCH_FULL) ||
                          (!IsEmptyString(residual) && IsEmptyString(best.sResidual));
        if (kept) {
            constexpr uint64_t kFullPartial = KT_MATCH_FULL | KT_MATCH_PARTIAL;
            if ((best.qwFlags & kFullPartial) != (flags & kFullPartial)) {
                replace = false;
            } else {
                // Within the same class any one of these is enough: the newcomer starts at the
                // first data word and the best does not, it starts at the second word instead of
                // the third, or it matched more characters.
                replace = (HasFlag(best.qwFlags, kWordPlace) && !HasFlag(flags, kWordPlace)) ||
                          (HasFlag(best.qwFlags, KT_MATCH_THIRD_WORD) && HasFlag(flags, KT_MATCH_SECOND_WORD)) ||
                          chars > best.qwChars;
            }
        }
    }
    if (!replace) return;
    best.qwFlags = flags;
    best.qwChars = chars;
    best.ptItem = item;
    best.dwMatchNum = matchNum;
    CopyBounded(best.sResidual, residual, kMatchTextSize);
    CopyBounded(best.sRangeText, rangeText != nullptr ? rangeText : "", kMatchTextSize);
}

// The taken bytes are spaces in residual, so the first difference marks where the match began.
// With working "12 MAIN" and "MAIN" blanked, i is 3; a rotation offset of 5 gives 8, and 8 % 7 is
// 1. Texts without a difference give the offset modulo the length.
void SetInputPosition(MatchItem *item, const char *working, const char *residual, uint64_t rotationOffset) {
    uint64_t i = 0;
    while (working[i] != '\0' && working[i] == residual[i]) ++i;
    const uint64_t length = std::strlen(working);
    uint64_t position = i + rotationOffset;
    // An empty working text would otherwise divide by zero.
    if (length != 0) position %= length;
    item->dwInputPos = position;
}

}  // namespace kt::store
