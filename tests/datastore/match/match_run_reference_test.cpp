// The level matcher and the attempt loop against plain references of their
// earlier forms, on seeded records and inputs: the tag matcher that copied
// the working input before every word group, and the Vireon packing over
// every slot of the caller's array. The fast forms search the input in place
// and copy it only for the choice among results, and pack only the slots an
// attempt reached; their answers must not differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "datastore/match/match_context.h"
#include "datastore/match/match_entry.h"
#include "kt_match.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::store::kMatchTextSize;
using kt::store::LevelMatchOptions;
using kt::test::LLDPtr;

// Words that agree with each other in whole, in part, as numbers and ranges
// of numbers, so that many groups find results and several compete.
const char *const kWords[] = {"7",  "12", "12A", "9-11", "2",    "HIGH", "HIGHER", "STREET", "ST",
                              "MILL", "LANE", "FLAT", "A",  "THE", "GREEN", "1",     "10",    "7B"};

std::string RandomWords(std::mt19937 &rng, int most) {
    std::string text;
    const int count = 1 + static_cast<int>(rng() % most);
    for (int w = 0; w < count; ++w) {
        if (w > 0) text += ' ';
        text += kWords[rng() % std::size(kWords)];
    }
    return text;
}

// A tag text of one to three word groups, separated by byte 5 or byte 11.
std::string RandomTag(std::mt19937 &rng) {
    std::string text = RandomWords(rng, 3);
    const int groups = static_cast<int>(rng() % 3);
    for (int g = 0; g < groups; ++g) {
        text += rng() % 2 == 0 ? '\x05' : '\x0b';
        text += RandomWords(rng, 2);
    }
    return text;
}

// An input line, sometimes with leftover blanks or a hyphen.
std::string RandomInput(std::mt19937 &rng) {
    std::string text = RandomWords(rng, 6);
    if (rng() % 5 == 0) text += "  ";
    if (rng() % 7 == 0) text = "- " + text;
    return text;
}

// What one tag left in its slot and in the working input.
struct TagOutcome {
    uint64_t flags = 0;
    uint32_t matchNum = 0;
    uint64_t inputPos = 0;
    uint64_t chars = 0;
    std::string input;
};

// The tag matcher as it was: every word group searched and chosen in a
// fresh copy of the working input, the best group kept.
TagOutcome ReferenceTagMatch(const char *tagText, uint32_t objectCode, uint32_t levelNum, uint32_t tagNum,
                             const char *inputText, const LevelMatchOptions &options) {
    char input[kMatchTextSize] = {};
    std::strncpy(input, inputText, kMatchTextSize - 1);
    MatchItem item{};
    const OLT element{objectCode, levelNum, tagNum};
    const bool emptyInput = input[0] == '\0';
    kt::store::LevelMatchBest best;
    bool ran = false;
    bool afterSep5 = false;
    uint32_t group = 0;
    const char *cursor = tagText;
    while (*cursor != '\0') {
        ran = true;
        uint64_t flagsWord = 0;
        if (*cursor == '\x0b') {
            flagsWord |= KT_MATCH_STARTS_SEP11;
            ++cursor;
        } else if (*cursor == '\x05' && group > 0) {
            afterSep5 = true;
            ++cursor;
        }
        if (afterSep5) flagsWord |= KT_MATCH_AFTER_SEP5;
        char copy[kMatchTextSize];
        kt::store::CopyBounded(copy, input, kMatchTextSize);
        uint64_t flags = 0;
        uint64_t chars = 0;
        if (emptyInput) {
            flags = *cursor == '\0' ? (KT_MATCH_EMPTY_INPUT | KT_MATCH_FULL) : KT_MATCH_FULL;
            while (*cursor != '\0' && *cursor != '\x05' && *cursor != '\x0b') ++cursor;
        } else {
            kt::store::WordMatchContext ctx;
            ctx.sData[0] = '\0';
            ctx.psInput = copy;
            ctx.dwRangeOption = options.dwRangeOption;
            ctx.dwMode = options.dwMode;
            ctx.qwResultCount = 0;
            ctx.dwObjectCode = objectCode;
            kt::store::CopyAdjustingNonAlpha(ctx.sData, kMatchTextSize, &cursor, 0);
            kt::store::SearchWordGroup(ctx, flagsWord, element, options.dwSplitOption);
            kt::store::SelectBestMatch(ctx, nullptr, &flags, &chars);
        }
        if (flags != 0) kt::store::KeepBestMatch(best, flags, chars, nullptr, group, copy, nullptr);
        ++group;
    }
    TagOutcome out;
    if (!ran) {
        out.flags = emptyInput ? (KT_MATCH_EMPTY_INPUT | KT_MATCH_FULL) : 0;
    } else if (best.qwFlags != 0) {
        kt::store::SetInputPosition(&item, input, best.sResidual, 0);
        kt::store::CopyBounded(input, best.sResidual, kMatchTextSize);
        out.flags = best.qwFlags;
        out.matchNum = best.dwMatchNum;
        out.inputPos = item.dwInputPos;
        out.chars = best.qwChars;
    }
    out.input = input;
    return out;
}

class MatchRunReferenceTest : public kt::test::KernelTest {};

TEST_F(MatchRunReferenceTest, TagMatcherAgreesWithTheCopyPerGroupReference) {
    const uint32_t codes[] = {KT_OBJ_PREMISE, KT_OBJ_STREET, KT_OBJ_PLACE, KT_OBJ_ORGANISATION};
    const uint32_t modes[] = {kt::store::kModeMatch, kt::store::kModeSingleLine, kt::store::kModeVireon};
    std::mt19937 rng(20261217);
    int matched = 0;
    int kept = 0;
    for (int round = 0; round < 6000; ++round) {
        const std::string tag = rng() % 40 == 0 ? std::string() : RandomTag(rng);
        const std::string inputText = rng() % 40 == 0 ? std::string() : RandomInput(rng);
        const uint32_t code = codes[rng() % std::size(codes)];
        LevelMatchOptions options;
        options.dwMode = modes[rng() % std::size(modes)];
        options.dwSplitOption = rng() % 2;
        SCOPED_TRACE("round " + std::to_string(round) + " tag '" + tag + "' input '" + inputText + "' mode " +
                     std::to_string(options.dwMode));

        kt::test::LLDBuilder builder;
        LLDLevel *level = builder.Object(code).Level(0, 100).Tag(3, tag).get();
        const LLDPtr lld = builder.Build();
        char work[kMatchTextSize] = {};
        std::strncpy(work, inputText.c_str(), kMatchTextSize - 1);
        MatchItem items[2];
        items[0] = MatchItem{KT_MATCH_END_POS, {}, 0, 0, 0, 0};
        items[1] = items[0];
        const uint64_t length = std::strlen(work);
        const uint32_t written =
            kt::store::MatchToObjectLevel(level, code, work, items, nullptr, 0, length, options);

        const TagOutcome want = ReferenceTagMatch(tag.c_str(), code, 0, 3, inputText.c_str(), options);
        EXPECT_EQ(items[0].dwFlags, want.flags);
        EXPECT_EQ(items[0].wMatchNum, want.matchNum);
        EXPECT_EQ(items[0].dwInputPos, length != 0 ? want.inputPos % length : want.inputPos);
        EXPECT_EQ(items[0].dwCharsMatched, want.chars);
        EXPECT_EQ(std::string(work), want.input);
        EXPECT_EQ(written, (want.flags & (KT_MATCH_FULL | KT_MATCH_PARTIAL | KT_MATCH_APPROX)) != 0 ? 1u : 0u);
        if (want.flags != 0) ++matched;
        if (want.input != inputText) ++kept;
        if (HasFailure()) return;
    }
    // The seeds reach both sides of every branch: groups that match and
    // take input, and groups that find nothing.
    EXPECT_GT(matched, 1000);
    EXPECT_GT(kept, 500);
}

// The packing of the Vireon mode as it was: over every slot of the array,
// each end marker moved behind the real items that follow it.
void ReferencePack(MatchItem *items, uint32_t capacity) {
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (uint32_t i = 0; i + 1 < capacity; ++i) {
            if (items[i].dwPos == KT_MATCH_END_POS && items[i + 1].dwPos != KT_MATCH_END_POS) {
                std::swap(items[i], items[i + 1]);
                swapped = true;
            }
        }
    }
}

// A record of one to four levels of one or two tags each, some with equal
// positions, under several object codes. A level at the position of the end
// marker fills its slot with what looks like one: the Vireon packing moves
// it behind the real items that follow.
kt::test::LLDPtr RandomRecord(std::mt19937 &rng, bool *markerBeforeReal) {
    const uint32_t codes[] = {KT_OBJ_PREMISE, KT_OBJ_STREET, KT_OBJ_PLACE, KT_OBJ_POSTCODE, KT_OBJ_ORGANISATION};
    kt::test::LLDBuilder builder;
    const int levels = 1 + static_cast<int>(rng() % 4);
    bool marker = false;
    for (int l = 0; l < levels; ++l) {
        const uint64_t pos = rng() % 6 == 0 ? KT_MATCH_END_POS : 100 * (1 + rng() % 4);
        marker = marker || pos == KT_MATCH_END_POS;
        auto level = builder.NewObject(codes[rng() % std::size(codes)]).Level(l, pos);
        const int tags = 1 + static_cast<int>(rng() % 2);
        for (int t = 0; t < tags; ++t) level.Tag(t, RandomTag(rng));
        if (rng() % 6 == 0) level.Flags(KT_LLD_FLAG_TO_MERGE);
    }
    *markerBeforeReal = marker && levels > 1;
    return builder.Build();
}

TEST_F(MatchRunReferenceTest, AttemptLoopClearsEverySlotAndPacksAsOverTheWholeArray) {
    constexpr uint32_t kSlots = 32;
    const OLT uncounted[] = {{KT_OBJ_PLACE, KT_LLD_UNMATCHED, KT_LLD_UNMATCHED}};
    std::mt19937 rng(1712);
    int fullMatches = 0;
    int packedRounds = 0;
    for (int round = 0; round < 3000; ++round) {
        bool markerBeforeReal = false;
        const LLDPtr lld = RandomRecord(rng, &markerBeforeReal);
        const std::string input = RandomInput(rng);
        const int mode = static_cast<int>(rng() % 3);
        const bool stop = rng() % 2 == 0;
        const bool withUncounted = rng() % 2 == 0;
        const bool withRangeText = rng() % 5 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + " input '" + input + "' mode " + std::to_string(mode));

        // The same call on two arrays filled with different leftovers: the
        // slots every attempt clears must come out the same.
        MatchItem items[2][kSlots];
        std::string range[2];
        int result[2] = {};
        for (int copy = 0; copy < 2; ++copy) {
            std::memset(items[copy], copy == 0 ? 0x5A : 0xA5, sizeof items[copy]);
            char rangeText[KT_MATCH_TEXT_SIZE] = {};
            if (withRangeText) std::strcpy(rangeText, "12");
            const OLT *list = withUncounted ? uncounted : nullptr;
            const uint32_t listCount = withUncounted ? 1 : 0;
            switch (mode) {
            case 0:
                result[copy] = KTLL2_MatchToData(lld.get(), input.c_str(), rangeText, items[copy], kSlots, nullptr, 0, 0);
                break;
            case 1:
                result[copy] = KTLL2_SingleLineMatchToData(lld.get(), input.c_str(), rangeText, items[copy], kSlots,
                                                           nullptr, 0, nullptr, 0, list, listCount, 0, stop ? 1 : 0);
                break;
            default:
                result[copy] = KTLL2_VireonMatchToData(lld.get(), input.c_str(), rangeText, items[copy], kSlots,
                                                       nullptr, 0, nullptr, 0, list, listCount, 0, stop ? 1 : 0, 0,
                                                       nullptr, 0, nullptr, 0);
                break;
            }
            range[copy] = rangeText;
        }
        ASSERT_NE(result[0], 2);
        EXPECT_EQ(result[0], result[1]);
        EXPECT_EQ(range[0], range[1]);
        if (result[0] == 0) ++fullMatches;
        for (uint32_t s = 0; s < kSlots; ++s) {
            SCOPED_TRACE("slot " + std::to_string(s));
            const MatchItem &a = items[0][s];
            const MatchItem &b = items[1][s];
            EXPECT_EQ(a.dwPos, b.dwPos);
            EXPECT_EQ(a.dwFlags, b.dwFlags);
            EXPECT_EQ(a.dwInputPos, b.dwInputPos);
            EXPECT_EQ(a.dwCharsMatched, b.dwCharsMatched);
        }
        if (mode == 2) {
            // Packing over the whole array must find nothing left to move.
            MatchItem packed[kSlots];
            std::memcpy(packed, items[0], sizeof packed);
            ReferencePack(packed, kSlots);
            EXPECT_EQ(std::memcmp(packed, items[0], sizeof packed), 0);
            if (markerBeforeReal) ++packedRounds;
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(fullMatches, 100);
    // Records whose first slot the packing has to move.
    EXPECT_GT(packedRounds, 100);
}

// Slots that a caller hands over as end markers are not cleared again by
// the first attempt: every slot, the answer and the range text must be
// those of the exported entry, which clears them at every attempt, on the
// same slots. Rounds with a range text run further attempts (rotations),
// which must still clear what the earlier ones wrote.
// Every field of each of the count slots of got as in want.
void ExpectSameSlots(const MatchItem *got, const MatchItem *want, uint32_t count) {
    for (uint32_t slot = 0; slot < count; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(got[slot].dwPos, want[slot].dwPos);
        EXPECT_EQ(got[slot].tElement.wObjectCode, want[slot].tElement.wObjectCode);
        EXPECT_EQ(got[slot].tElement.wLevel, want[slot].tElement.wLevel);
        EXPECT_EQ(got[slot].tElement.wTag, want[slot].tElement.wTag);
        EXPECT_EQ(got[slot].dwFlags, want[slot].dwFlags);
        EXPECT_EQ(got[slot].wMatchNum, want[slot].wMatchNum);
        EXPECT_EQ(got[slot].dwInputPos, want[slot].dwInputPos);
        EXPECT_EQ(got[slot].dwCharsMatched, want[slot].dwCharsMatched);
    }
}

TEST_F(MatchRunReferenceTest, ClearedSlotsMatchLikeTheEntryThatClearsThem) {
    constexpr uint32_t kSlots = 32;
    const OLT uncounted[] = {{KT_OBJ_PLACE, KT_LLD_UNMATCHED, KT_LLD_UNMATCHED}};
    std::mt19937 rng(2604);
    int rotatedRounds = 0;
    int fullMatches = 0;
    for (int round = 0; round < 3000; ++round) {
        bool markerBeforeReal = false;
        const LLDPtr lld = RandomRecord(rng, &markerBeforeReal);
        const std::string input = RandomInput(rng);
        const bool stop = rng() % 2 == 0;
        const bool withUncounted = rng() % 2 == 0;
        const bool withRangeText = rng() % 3 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + " input '" + input + "'");
        const OLT *list = withUncounted ? uncounted : nullptr;
        const uint32_t listCount = withUncounted ? 1 : 0;

        MatchItem items[2][kSlots];
        char rangeText[2][KT_MATCH_TEXT_SIZE] = {};
        int result[2] = {};
        for (int way = 0; way < 2; ++way) {
            for (MatchItem &item : items[way]) item = MatchItem{KT_MATCH_END_POS, {}, 0, 0, 0, 0};
            if (withRangeText) std::strcpy(rangeText[way], "12");
        }
        result[0] = KTLL2_VireonMatchToData(lld.get(), input.c_str(), rangeText[0], items[0], kSlots, nullptr, 0,
                                            nullptr, 0, list, listCount, 0, stop ? 1 : 0, 0, nullptr, 0, nullptr, 0);
        result[1] = kt::store::VireonMatchToClearedSlots(lld.get(), input.c_str(), rangeText[1], items[1], kSlots,
                                                         nullptr, 0, nullptr, 0, list, listCount, 0, stop ? 1 : 0,
                                                         0, nullptr, 0, nullptr, 0);
        ASSERT_EQ(result[1], result[0]);
        EXPECT_STREQ(rangeText[1], rangeText[0]);
        if (result[0] == 0) ++fullMatches;
        if (withRangeText && result[0] != 2) ++rotatedRounds;
        ExpectSameSlots(items[1], items[0], kSlots);
        if (HasFailure()) return;
    }
    EXPECT_GT(fullMatches, 100);
    EXPECT_GT(rotatedRounds, 500);
}

// The scan makes only the record's own slots (one per tag of each level,
// one for a level without tags) end markers before it matches, and the
// rest once the items go to its callback. Behind the record's slots the
// matcher may only clear (position, flags, input position, characters, to
// what an end marker holds): with those slots made end markers after the
// run, every slot must be as in a run on an array of end markers.
TEST_F(MatchRunReferenceTest, SlotsBehindTheRecordsOwnTakeNothingButClearing) {
    constexpr uint32_t kSlots = 32;
    constexpr uint8_t kLeftover = 0x5A;
    const MatchItem marker{KT_MATCH_END_POS, {}, 0, 0, 0, 0};
    std::mt19937 rng(3119);
    int rotatedRounds = 0;
    int fullMatches = 0;
    for (int round = 0; round < 3000; ++round) {
        bool markerBeforeReal = false;
        const LLDPtr lld = RandomRecord(rng, &markerBeforeReal);
        const std::string input = RandomInput(rng);
        const int mode = static_cast<int>(rng() % 3);
        const bool withRangeText = rng() % 3 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + " input '" + input + "' mode " + std::to_string(mode));
        uint32_t own = 0;
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            for (uint32_t l = 0; l < lld->pptObj[o]->wLevelCount; ++l) {
                own += std::max<uint32_t>(lld->pptObj[o]->pptLevel[l]->wTagCount, 1);
            }
        }
        ASSERT_LT(own, kSlots);

        // Way 0: every slot an end marker; way 1: only the record's own,
        // the others hold leftovers.
        MatchItem items[2][kSlots];
        char rangeText[2][KT_MATCH_TEXT_SIZE] = {};
        int result[2] = {};
        for (int way = 0; way < 2; ++way) {
            std::memset(items[way], kLeftover, sizeof items[way]);
            for (uint32_t slot = 0; slot < (way == 0 ? kSlots : own); ++slot) items[way][slot] = marker;
            if (withRangeText) std::strcpy(rangeText[way], "12");
            switch (mode) {
            case 0:
                result[way] = KTLL2_MatchToData(lld.get(), input.c_str(), rangeText[way], items[way], kSlots, nullptr,
                                                0, 0);
                break;
            case 1:
                result[way] = KTLL2_SingleLineMatchToData(lld.get(), input.c_str(), rangeText[way], items[way],
                                                          kSlots, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1);
                break;
            default:
                result[way] = kt::store::VireonMatchToClearedSlots(lld.get(), input.c_str(), rangeText[way],
                                                                   items[way], kSlots, nullptr, 0, nullptr, 0,
                                                                   nullptr, 0, 0, 1, 0, nullptr, 0, nullptr, 0);
                break;
            }
        }
        ASSERT_NE(result[0], 2);
        ASSERT_EQ(result[1], result[0]);
        EXPECT_STREQ(rangeText[1], rangeText[0]);
        if (result[0] == 0) ++fullMatches;
        if (withRangeText) ++rotatedRounds;
        for (uint32_t slot = own; slot < kSlots; ++slot) {
            SCOPED_TRACE("slot behind " + std::to_string(slot));
            MatchItem &item = items[1][slot];
            MatchItem leftover;
            std::memset(&leftover, kLeftover, sizeof leftover);
            EXPECT_EQ(std::memcmp(&item.tElement, &leftover.tElement, sizeof item.tElement), 0);
            EXPECT_EQ(item.wMatchNum, leftover.wMatchNum);
            EXPECT_TRUE(item.dwPos == leftover.dwPos || item.dwPos == KT_MATCH_END_POS);
            EXPECT_TRUE(item.dwFlags == leftover.dwFlags || item.dwFlags == 0);
            item = marker;
        }
        ExpectSameSlots(items[1], items[0], kSlots);
        if (HasFailure()) return;
    }
    EXPECT_GT(fullMatches, 100);
    EXPECT_GT(rotatedRounds, 500);
}

}  // namespace
