// Range levels against the working input: every item of the house-number
// range is tried on its own copy of the input, through its match text when
// the range matching of the scans left one, else through its tag text with
// the member placeholder; the best item gives the level's one item slot.
#include <cstring>

#include "datastore/match/match_context.h"

namespace kt::store {
namespace {

// Only the first tag is looked at; null stands for an item without usable tag text.
const char *ItemTagText(const RangeItem *item) {
    if (item->wTagCount == 0 || item->ptTag == nullptr || item->ptTag[0].sTagData == nullptr) return nullptr;
    return item->ptTag[0].sTagData;
}

// The prefix and a space of a PO box item; returns the bytes written.
size_t WritePoBoxPrefix(char *data, const RangeItem *item, const LevelMatchOptions &options) {
    // Emptied first, so that a return of 0 still leaves a valid string for the caller to append
    // to.
    data[0] = '\0';
    if (item->wObjType != KT_OBJ_POBOX || options.ppsPrefixes == nullptr) return 0;
    // The first tag's number is the base and the item's own number the offset: 1 and 2 select
    // prefix 3. An index outside the table, or an empty slot, means no prefix rather than an
    // error.
    const uint64_t index = uint64_t{item->wTagCount != 0 ? item->ptTag[0].wTagNum : 0} + item->wTagNumber;
    if (index >= options.dwPrefixCount || options.ppsPrefixes[index] == nullptr) return 0;
    // The bound is two short of the buffer, which leaves room for the space and the closing zero.
    CopyBounded(data, options.ppsPrefixes[index], kMatchTextSize - 2);
    size_t used = std::strlen(data);
    data[used++] = ' ';
    data[used] = '\0';
    return used;
}

// Prepares the context for one item. The context points at the caller's input and does not copy
// it, so that buffer has to outlive the search.
void InitRangeContext(WordMatchContext &ctx, char *input, const RangeObject *range, const RangeItem *item,
                      const LevelMatchOptions &options) {
    ctx.sData[0] = '\0';
    ctx.psInput = input;
    ctx.dwRangeOption = options.dwRangeOption;
    ctx.ptRange = range;
    ctx.ptItem = item;
    ctx.dwMode = options.dwMode;
    ctx.qwResultCount = 0;
    ctx.dwObjectCode = item->wObjType;
    // Cleared per item; otherwise a number found for one item could complete the sub-number of the
    // next.
    ctx.tSplit = SplitSubNumberState{};
}

// Items that are not numeric ignore the caller's option and always let a letter start a word
// behind another kind of character.
uint32_t ItemSplitOption(const RangeItem *item, const LevelMatchOptions &options) {
    return item->bIsNumeric != 0 ? options.dwSplitOption : 1;
}

// The item's tag text with each placeholder replaced by the match text (the
// match text appended when there is none), normalised.
void MatchRangeItemText(const RangeObject *range, const RangeItem *item, char *input,
                        const LevelMatchOptions &options, uint64_t *flags, uint64_t *chars) {
    WordMatchContext ctx;
    InitRangeContext(ctx, input, range, item, options);
    const size_t used = WritePoBoxPrefix(ctx.sData, item, options);
    char raw[kMatchTextSize];
    size_t out = 0;
    auto put = [&raw, &out](const char *text) {
        for (; *text != '\0' && out + 1 < kMatchTextSize; ++text) raw[out++] = *text;
    };
    const char *match = item->psMatch != nullptr ? item->psMatch : "";
    const char *tagText = ItemTagText(item);
    if (tagText == nullptr) {
        put(match);
    } else {
        bool replaced = false;
        // With match text "12", a tag text of "No " and a placeholder becomes "No 12". Each
        // placeholder is replaced, and text beyond the buffer is cut off.
        for (const char *p = tagText; *p != '\0' && out + 1 < kMatchTextSize; ++p) {
            if (Byte(*p) == kBytePlaceholder) {
                put(match);
                replaced = true;
            } else {
                raw[out++] = *p;
            }
        }
        // Appended without a space between, so a tag text that needs one has to bring it along.
        if (!replaced) put(match);
    }
    raw[out] = '\0';
    const char *cursor = raw;
    CopyAdjustingNonAlpha(ctx.sData + used, kMatchTextSize - used, &cursor, 0);
    SearchWordGroup(ctx, 0, RangeItemElement(item), ItemSplitOption(item, options));
    // No range text is asked for, because MatchRangeLevel takes the item's own match text in this
    // case.
    SelectBestMatch(ctx, nullptr, flags, chars);
}

// BuildRangeItemText: the PO box prefix, then the item's normalised tag
// text with a placeholder appended when it holds none (the placeholder
// alone for an item without tags).
void BuildRangeItemText(char *data, const RangeItem *item, const LevelMatchOptions &options) {
    size_t used = WritePoBoxPrefix(data, item, options);
    const char *tagText = ItemTagText(item);
    if (tagText != nullptr) {
        const char *cursor = tagText;
        // One byte stays free for an appended placeholder.
        CopyAdjustingNonAlpha(data + used, kMatchTextSize - 1 - used, &cursor, 0);
        used += std::strlen(data + used);
        // The search covers the PO box prefix as well, so a placeholder there also prevents a
        // second one.
        if (std::memchr(data, kBytePlaceholder, used) != nullptr) return;
    }
    data[used++] = static_cast<char>(kBytePlaceholder);
    data[used] = '\0';
}

// Decides whether a data word may begin at i. The placeholder stands for a digit in a numeric item
// and for a letter in any other, since that is what will replace it.
bool CanStartRangeWord(const RangeItem *item, const char *data, uint64_t i, uint32_t split) {
    if (i == 0) return true;
    const unsigned char previous = Byte(data[i - 1]);
    const unsigned char current = Byte(data[i]);
    if (previous == ' ' || previous == kByteJoin) return true;
    const bool digitLike = IsDigitByte(current) || (current == kBytePlaceholder && item->bIsNumeric != 0);
    if (digitLike && !IsDigitByte(previous)) return true;
    // Without the split option a letter straight after a digit starts nothing: in "12A" the "A" is
    // a start only when split is set, whereas the "1" of "Flat12" is one either way.
    if (split == 0) return false;
    const bool letterLike = IsLetterMapped(current) || (current == kBytePlaceholder && item->bIsNumeric == 0);
    return letterLike && !IsLetterMapped(previous);
}

// Every input word start against the data from position i; true answers stop.
bool MatchRangeAt(WordMatchContext &ctx, uint64_t i, uint32_t split, uint32_t dataMode, uint32_t dataKind) {
    if (!CanStartRangeWord(ctx.ptItem, ctx.sData, i, split)) return false;
    const OLT element = RangeItemElement(ctx.ptItem);
    const uint32_t inputMode = InputNumberMode(dataMode, dataKind);
    const bool vireon = ModeVireon(ctx.dwMode);
    char *input = ctx.psInput;
    bool first = true;
    for (uint64_t c = 0; input[c] != '\0';) {
        const char *term = input + c;
        const int applies = AcceptScanTerm(&term, element.wObjectCode, element.wLevel, element.wTag);
        // The loop has no step of its own. For a term that does not apply, progress comes solely
        // from AcceptScanTerm having moved the pointer on.
        c = static_cast<uint64_t>(term - input);
        if (applies == 0 || input[c] == '\0') continue;
        uint64_t inputLength = 0;
        uint32_t inputKind = kTokenNone;
        const bool inputIsNumber =
            ScanNumberToken(input + c, &inputLength, &inputKind, false, inputMode, false, false) != 0;
        const unsigned char current = Byte(input[c]);
        const unsigned char previous = c > 0 ? Byte(input[c - 1]) : 0;
        const bool wordStart = c == 0 || (!first && IsWhite(previous)) ||
                               (IsDigitByte(current) && (first || !IsDigitByte(previous))) ||
                               (split != 0 && IsLetterMapped(current) && (first || !IsLetterMapped(previous))) ||
                               current == '?';
        // Cleared only once a term has been accepted, so the first applicable term counts as a
        // start even if skipped bytes stand before it.
        first = false;
        if (wordStart && MatchWords(ctx, i, c, 0)) return true;
        // In the verification engine's mode a number is stepped over whole, so "123" is not tried
        // again at "23". A range advances by one byte, which keeps the second number of "12-14"
        // reachable.
        c += inputIsNumber && vireon && inputKind != kTokenRange ? inputLength : 1;
    }
    return false;
}

// Handles an item without match text: each possible word start in the data, with its placeholder,
// is tried against the input words, and the best result also supplies the range text.
void MatchRangeItemNumber(const RangeObject *range, const RangeItem *item, char *input,
                          const LevelMatchOptions &options, uint64_t *flags, uint64_t *chars, char *rangeText) {
    WordMatchContext ctx;
    InitRangeContext(ctx, input, range, item, options);
    BuildRangeItemText(ctx.sData, item, options);
    const uint32_t dataMode = NumberModeOf(item->wObjType);
    const uint32_t split = ItemSplitOption(item, options);
    const bool vireon = ModeVireon(options.dwMode);
    for (uint64_t i = 0; ctx.sData[i] != '\0';) {
        uint64_t length = 0;
        uint32_t kind = kTokenNone;
        const bool isNumber =
            ScanNumberToken(ctx.sData + i, &length, &kind, true, dataMode, true, item->bIsNumeric != 0) != 0;
        // True means that the table is full or both texts are used up, so later data positions are
        // not tried.
        if (MatchRangeAt(ctx, i, split, dataMode, kind)) break;
        i += isNumber && vireon && kind != kTokenRange ? length : 1;
    }
    SelectBestMatch(ctx, rangeText, flags, chars);
}

}  // namespace

// The tag is the sum of the item's number and its first tag's number, the same sum that selects
// the PO box prefix.
OLT RangeItemElement(const RangeItem *item) {
    const uint32_t tagNumber = item->wTagCount != 0 && item->ptTag != nullptr ? item->ptTag[0].wTagNum : 0;
    return OLT{item->wObjType, item->wLevelNum, item->wTagNumber + tagNumber};
}

void MatchRangeLevel(RangeObject *range, char *input, MatchItem *item, char *rangeText, uint64_t rotationOffset,
                     const LevelMatchOptions &options, RangeTextLink *link) {
    // With no input left the level matches in full on its first item. Only the element and the
    // flags are set; the other fields and rangeText keep their values.
    if (input[0] == '\0') {
        item->tElement = RangeItemElement(&range->tFirst);
        item->dwFlags = KT_MATCH_RANGE | KT_MATCH_FULL;
        return;
    }
    LevelMatchBest best;
    for (RangeItem *candidate = &range->tFirst; candidate != nullptr; candidate = candidate->ptNext) {
        char copy[kMatchTextSize];
        // Matching may write into the input, for example a '/' for the space of a typed fraction,
        // so each item needs a fresh copy.
        CopyBounded(copy, input, kMatchTextSize);
        char text[kMatchTextSize];
        text[0] = '\0';
        uint64_t flags = 0;
        uint64_t chars = 0;
        if (candidate->psMatch != nullptr) {
            MatchRangeItemText(range, candidate, copy, options, &flags, &chars);
            CopyBounded(text, candidate->psMatch, kMatchTextSize);
        } else {
            MatchRangeItemNumber(range, candidate, copy, options, &flags, &chars, text);
        }
        // If the best item so far could still be completed, a full match found now is marked
        // partial too. Typing "1" may match one item in full while an earlier one is waiting for
        // "12".
        if (HasFlag(best.qwFlags, KT_MATCH_PARTIAL) && HasFlag(flags, KT_MATCH_FULL)) flags |= KT_MATCH_PARTIAL;
        // A fraction match counts only for input that has not been rotated.
        if (HasFlag(flags, KT_MATCH_FRACTION) && rotationOffset != 0) continue;
        if (flags != 0) KeepBestMatch(best, flags, chars, candidate, 0, copy, text);
    }
    // Leaving here keeps the input unchanged and ensures that best.ptItem is set for everything
    // below.
    if (best.qwFlags == 0) {
        item->tElement = RangeItemElement(&range->tFirst);
        item->dwFlags = 0;
        return;
    }
    // Has to come before the copy below, because it needs the old input as well as what the best
    // item left of it.
    SetInputPosition(item, input, best.sResidual, rotationOffset);
    CopyBounded(input, best.sResidual, kMatchTextSize);
    if (rangeText != nullptr) {
        // The old match text pointer is saved before it is replaced, so that the caller can
        // restore it.
        if (link != nullptr) *link = RangeTextLink{best.ptItem, best.ptItem->psMatch};
        // The item now points into the caller's buffer, which must live as long as the item uses
        // it. A further call would take this item through MatchRangeItemText.
        best.ptItem->psMatch = rangeText;
        CopyBounded(rangeText, best.sRangeText, kMatchTextSize);
    }
    item->tElement = RangeItemElement(best.ptItem);
    item->dwFlags = best.qwFlags | KT_MATCH_RANGE;
    item->dwCharsMatched = best.qwChars;
}

}  // namespace kt::store
