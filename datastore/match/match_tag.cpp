// One level of a record against the working input: the word groups of
// each tag (bytes 5 and 11 separate them), the search of one group over
// every word start of data and input, and the level matcher that fills the
// item slots.
#include <cstring>

#include "datastore/match/match_context.h"
#include "datastore/match/match_input_starts.h"

namespace kt::store {
namespace {

const char *PrefixText(const LevelMatchOptions &options, uint64_t index) {
    if (options.ppsPrefixes == nullptr || index >= options.dwPrefixCount) return nullptr;
    return options.ppsPrefixes[index];
}

void InitContext(WordMatchContext &ctx, char *input, uint32_t objectCode, const LevelMatchOptions &options) {
    ctx.sData[0] = '\0';
    ctx.psInput = input;
    ctx.dwRangeOption = options.dwRangeOption;
    ctx.ptRange = nullptr;
    ctx.ptItem = nullptr;
    ctx.dwMode = options.dwMode;
    ctx.qwResultCount = 0;
    ctx.dwObjectCode = objectCode;
    ctx.tSplit = SplitSubNumberState{};
}

// MatchWordGroup: the data text is the prefix and a space (when there is
// one) and the next word group of the tag text; *cursor moves to the
// group's end.
void MatchWordGroup(WordMatchContext &ctx, const char **cursor, const char *prefix, uint64_t flagsWord,
                    const OLT &element, uint32_t split) {
    size_t used = 0;
    if (prefix != nullptr) {
        CopyBounded(ctx.sData, prefix, kMatchTextSize - 1);
        used = std::strlen(ctx.sData);
        ctx.sData[used++] = ' ';
        ctx.sData[used] = '\0';
    }
    CopyAdjustingNonAlpha(ctx.sData + used, kMatchTextSize - used, cursor, 0);
    SearchWordGroup(ctx, flagsWord, element, split);
}

bool HasDigit(const char *text) {
    for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
        if (IsDigitByte(Byte(*p))) return true;
    }
    return false;
}

void SkipGroup(const char **cursor) {
    const char *p = *cursor;
    while (*p != '\0' && Byte(*p) != kByteGroupSep && Byte(*p) != kByteGroupSep11) ++p;
    *cursor = p;
}

// Matches the word groups of one tag and keeps the best group; the item
// gets flags, match number, input position and characters of that group,
// and the working input loses what the group took.
void MatchTagLevel(const LLDTag *tag, uint32_t objectCode, uint32_t levelNum, char *input, MatchItem *item,
                   uint64_t rotationOffset, const LevelMatchOptions &options) {
    const char *text = tag != nullptr && tag->sTagData != nullptr ? tag->sTagData : "";
    const OLT element{objectCode, levelNum, tag != nullptr ? tag->wTagNum : 0};
    const char *prefix = objectCode == KT_OBJ_POBOX ? PrefixText(options, element.wTag) : nullptr;
    const bool emptyInput = input[0] == '\0';
    LevelMatchBest best;
    bool ran = false;
    bool afterSep5 = false;
    uint32_t group = 0;
    const char *cursor = text;
    while (*cursor != '\0' || (objectCode == KT_OBJ_POBOX && !ran)) {
        ran = true;
        uint64_t flagsWord = 0;
        if (Byte(*cursor) == kByteGroupSep11) {
            flagsWord |= KT_MATCH_STARTS_SEP11;
            ++cursor;
        } else if (Byte(*cursor) == kByteGroupSep && group > 0) {
            afterSep5 = true;
            ++cursor;
        }
        if (afterSep5) flagsWord |= KT_MATCH_AFTER_SEP5;

        // The search only reads the input; the choice among its results
        // blanks what it takes in a copy, made only when there are results
        // (most groups find none).
        char copy[kMatchTextSize];
        uint64_t flags = 0;
        uint64_t chars = 0;
        if (emptyInput) {
            CopyBounded(copy, input, kMatchTextSize);
            flags = *cursor == '\0' ? (KT_MATCH_EMPTY_INPUT | KT_MATCH_FULL) : KT_MATCH_FULL;
            SkipGroup(&cursor);
        } else {
            WordMatchContext ctx;
            InitContext(ctx, input, objectCode, options);
            MatchWordGroup(ctx, &cursor, prefix, flagsWord, element, options.dwSplitOption);
            if (ctx.qwResultCount != 0) {
                CopyBounded(copy, input, kMatchTextSize);
                ctx.psInput = copy;
                SelectBestMatch(ctx, nullptr, &flags, &chars);
            }
        }
        if (flags != 0) KeepBestMatch(best, flags, chars, nullptr, group, copy, nullptr);
        ++group;
    }
    if (!ran) {
        item->dwFlags = emptyInput ? (KT_MATCH_EMPTY_INPUT | KT_MATCH_FULL) : 0;
        item->wMatchNum = 0;
        return;
    }
    if (best.qwFlags == 0) return;
    SetInputPosition(item, input, best.sResidual, rotationOffset);
    CopyBounded(input, best.sResidual, kMatchTextSize);
    item->dwFlags = best.qwFlags;
    item->wMatchNum = best.dwMatchNum;
    item->dwCharsMatched = best.qwChars;
}

// The data word at d against the input word start.
bool MatchAtStart(WordMatchContext &ctx, uint64_t d, uint64_t dataLength, uint32_t dataKind, bool dataIsNumber,
                  const InputStart &start, uint64_t flagsWord, uint32_t split) {
    if (dataIsNumber && start.bNumber) {
        return MatchNumberTokens(ctx, d, dataLength, dataKind, start.qwPos, start.qwLength, start.dwKind, flagsWord);
    }
    if (dataIsNumber && dataKind == kTokenLetterSuffix && split != 0 && IsLetterMapped(Byte(ctx.psInput[start.qwPos]))) {
        return MatchWords(ctx, d + ReadDigitRun(ctx.sData + d).qwLength, start.qwPos, flagsWord);
    }
    return MatchWords(ctx, d, start.qwPos, flagsWord);
}

// The input's word starts walked one by one until match answers stop.
template <typename Match>
bool WalkInputStarts(const char *input, const OLT &element, uint32_t inputMode, bool vireon, const Match &match) {
    uint64_t pos = 0;
    InputStart start;
    while (NextInputStart(input, &pos, element, inputMode, vireon, &start)) {
        if (match(start)) return true;
    }
    return false;
}

// Every data word start of the context's data text against the input's
// word starts, which startsOf gives for the input number mode of the data
// word.
template <typename StartsOf>
void SearchDataWords(WordMatchContext &ctx, uint64_t flagsWord, const OLT &element, uint32_t split,
                     StartsOf startsOf) {
    const char *data = ctx.sData;
    const uint32_t dataMode = NumberModeOf(element.wObjectCode);
    for (uint64_t d = 0; data[d] != '\0';) {
        uint64_t dataLength = 0;
        uint32_t dataKind = kTokenNone;
        const bool dataIsNumber = ScanNumberToken(data + d, &dataLength, &dataKind, true, dataMode, false, false) != 0;
        ctx.tSplit = SplitSubNumberState{};
        if (CanStartDataWord(data, d, dataIsNumber, split, element.wObjectCode)) {
            const uint32_t inputMode = InputNumberMode(dataMode, dataKind);
            const auto match = [&](const InputStart &start) {
                return MatchAtStart(ctx, d, dataLength, dataKind, dataIsNumber, start, flagsWord, split);
            };
            if (startsOf(inputMode, match)) return;
        }
        d += dataIsNumber ? dataLength : 1;
    }
}

}  // namespace

void SearchWordGroupWalking(WordMatchContext &ctx, uint64_t flagsWord, const OLT &element, uint32_t split) {
    const bool vireon = ModeVireon(ctx.dwMode);
    SearchDataWords(ctx, flagsWord, element, split, [&](uint32_t inputMode, const auto &match) {
        return WalkInputStarts(ctx.psInput, element, inputMode, vireon, match);
    });
}

void SearchWordGroup(WordMatchContext &ctx, uint64_t flagsWord, const OLT &element, uint32_t split) {
    const bool vireon = ModeVireon(ctx.dwMode);
    SearchDataWords(ctx, flagsWord, element, split, [&](uint32_t inputMode, const auto &match) {
        const InputStarts *starts = FindInputStarts(ctx.psInput, element, inputMode, vireon);
        if (starts == nullptr) return WalkInputStarts(ctx.psInput, element, inputMode, vireon, match);
        for (uint32_t i = 0; i < starts->dwCount; ++i) {
            if (match(starts->atStart[i].Expanded())) return true;
        }
        return false;
    });
}

uint32_t MatchToObjectLevel(LLDLevel *level, uint32_t objectCode, char *input, MatchItem *item, char *rangeText,
                            uint64_t rotationOffset, uint64_t inputLength, const LevelMatchOptions &options,
                            RangeTextLink *link) {
    constexpr uint32_t kLevelPerson = 0x4000;
    constexpr uint32_t kLevel0400 = 0x400;
    if (link != nullptr) *link = RangeTextLink{};
    item->dwPos = level->dwPos;
    auto levelFlags = [level]() {
        uint64_t flags = 0;
        if ((level->wAdsFlags & kLevelPerson) != 0) flags |= KT_MATCH_LEVEL_PERSON;
        if ((level->wAdsFlags & kLevel0400) != 0) flags |= KT_MATCH_LEVEL_0400;
        return flags;
    };
    if (level->ptRange != nullptr) {
        item->wMatchNum = 0;
        MatchRangeLevel(level->ptRange, input, item, rangeText, rotationOffset, options, link);
        item->dwFlags |= levelFlags();
        return 1;
    }
    uint32_t counted = 0;
    MatchItem *slot = item;
    const bool hasTags = level->wTagCount != 0 && level->ptTag != nullptr;
    const uint32_t passes = hasTags ? level->wTagCount : 1;
    for (uint32_t t = 0; t < passes; ++t) {
        const LLDTag *tag = hasTags ? &level->ptTag[t] : nullptr;
        slot->tElement = OLT{objectCode, level->wLevelNum, tag != nullptr ? tag->wTagNum : 0};
        slot->dwFlags = 0;
        slot->wMatchNum = 0;
        const bool wordGroups =
            options.dwTermElementCount == 0 ||
            (IsMatchingElement(&slot->tElement, options.ptTermElements, options.dwTermElementCount) == 0 &&
             (tag == nullptr || HasDigit(tag->sTagData)));
        if (wordGroups) {
            MatchTagLevel(tag, objectCode, level->wLevelNum, input, slot, rotationOffset, options);
        } else {
            MatchTermLevel(tag, input, slot, options);
        }
        if (inputLength != 0) slot->dwInputPos %= inputLength;
        slot->dwFlags |= levelFlags();
        if (HasFlag(slot->dwFlags, KT_MATCH_FULL | KT_MATCH_PARTIAL | KT_MATCH_APPROX)) {
            if (ModeVireon(options.dwMode)) slot->dwPos = level->dwPos;
            ++counted;
            ++slot;
        }
    }
    return counted;
}

}  // namespace kt::store
