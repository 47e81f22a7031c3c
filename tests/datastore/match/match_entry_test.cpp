// The attempt loop of the match-to-data entry points: records that need too
// many slots or levels, input used up exactly and secondary matches, the
// merge flag, lower levels that cover the whole input, rotations after a
// house-number range, and the range texts the level matcher borrows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt_match.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;

enum class MatchMode { kMatch = 1, kSingleLine = 2, kVireon = 4 };

// One call of an entry point with the arguments the tests vary.
struct MatchCall {
    MatchMode mode = MatchMode::kMatch;
    bool stopWhenCounted = false;
    const OLT *uncounted = nullptr;
    uint32_t uncountedCount = 0;
    const OLT *termElements = nullptr;
    uint32_t termElementCount = 0;

    int Run(LLD *lld, const char *input, char *range, MatchItem *items, uint32_t capacity) const {
        switch (mode) {
        case MatchMode::kMatch:
            return KTLL2_MatchToData(lld, input, range, items, capacity, nullptr, 0, 0);
        case MatchMode::kSingleLine:
            return KTLL2_SingleLineMatchToData(lld, input, range, items, capacity, nullptr, 0, nullptr, 0, uncounted,
                                               uncountedCount, 0, stopWhenCounted ? 1 : 0);
        case MatchMode::kVireon:
            break;
        }
        return KTLL2_VireonMatchToData(lld, input, range, items, capacity, nullptr, 0, termElements,
                                       termElementCount, uncounted, uncountedCount, 0, stopWhenCounted ? 1 : 0, 0,
                                       nullptr, 0, nullptr, 0);
    }
};

constexpr uint64_t kMatched = KT_MATCH_FULL | KT_MATCH_PARTIAL | KT_MATCH_APPROX;
constexpr MatchMode kModes[] = {MatchMode::kMatch, MatchMode::kSingleLine, MatchMode::kVireon};

class MatchEntryTest : public kt::test::KernelTest {
protected:
    static constexpr uint32_t kSlots = 8;

    int Match(LLD *lld, const char *input, MatchMode mode = MatchMode::kMatch) {
        MatchCall call;
        call.mode = mode;
        range_[0] = '\0';
        return call.Run(lld, input, range_, items_, kSlots);
    }

    MatchItem items_[kSlots] = {};
    char range_[KT_MATCH_TEXT_SIZE] = {};
};

TEST_F(MatchEntryTest, TooFewSlotsOrTooManyLevelsWriteNothing) {
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 200).Tag(0, "HIGH STREET").Tag(1, "HIGH ST");
    b.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "LONDON");
    const LLDPtr lld = b.Build();
    for (MatchMode mode : kModes) {
        MatchItem items[3];
        std::memset(items, 0x5A, sizeof items);
        const std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(items),
                                          reinterpret_cast<uint8_t *>(items) + sizeof items);
        std::strcpy(range_, "kept");
        MatchCall call;
        call.mode = mode;
        EXPECT_EQ(call.Run(lld.get(), "HIGH STREET LONDON", range_, items, 2), 2);
        EXPECT_EQ(std::memcmp(items, before.data(), sizeof items), 0);
        EXPECT_STREQ(range_, "kept");
        EXPECT_NE(call.Run(lld.get(), "HIGH STREET LONDON", range_, items, 3), 2);
    }

    // The sorted level list holds 64 levels, whatever the slots.
    for (uint32_t levels : {64u, 65u}) {
        LLDBuilder many;
        for (uint32_t i = 0; i < levels; ++i) many.Object(KT_OBJ_PLACE).Level(i, 1000 + i).Tag(0, "X");
        const LLDPtr record = many.Build();
        std::vector<MatchItem> items(80);
        MatchCall call;
        EXPECT_EQ(call.Run(record.get(), "NOWHERE", range_, items.data(), 80), levels == 64 ? 1 : 2) << levels;
    }
}

TEST_F(MatchEntryTest, InputUsedUpExactlyMakesLaterMatchesSecondary) {
    LLDBuilder b;
    b.Object(KT_OBJ_PLACE).Level(0, 300).Tag(0, "LONDON");
    b.Object(KT_OBJ_STREET).Level(0, 200).Tag(0, "HIGH STREET");
    b.Object(KT_OBJ_ORGANISATION).Level(0, 100).Tag(0, "LONDON");
    const LLDPtr lld = b.Build();
    ASSERT_EQ(Match(lld.get(), "HIGH STREET LONDON"), 0);
    EXPECT_EQ(items_[0].dwPos, 300u);
    EXPECT_EQ(items_[0].dwFlags & (kMatched | KT_MATCH_SECONDARY), KT_MATCH_FULL);
    EXPECT_EQ(items_[0].dwInputPos, 12u);
    EXPECT_EQ(items_[1].dwFlags & (kMatched | KT_MATCH_SECONDARY), KT_MATCH_FULL);
    EXPECT_EQ(items_[1].dwInputPos, 0u);
    // The organisation matched the input again after it was used up.
    EXPECT_EQ(items_[2].dwPos, 100u);
    EXPECT_EQ(items_[2].dwFlags & (kMatched | KT_MATCH_SECONDARY), KT_MATCH_FULL | KT_MATCH_SECONDARY);
    EXPECT_EQ(items_[2].dwInputPos, 12u);
    EXPECT_EQ(items_[3].dwPos, KT_MATCH_END_POS);

    int fullRange = -1;
    EXPECT_EQ(KTLL2_SecondaryMatch(items_, kSlots, &fullRange), 1);
    EXPECT_EQ(fullRange, 0);
    EXPECT_EQ(items_[0].dwFlags, 0u);
    EXPECT_EQ(items_[1].dwFlags & kMatched, KT_MATCH_FULL);
    EXPECT_EQ(items_[2].dwFlags & (kMatched | KT_MATCH_SECONDARY), KT_MATCH_FULL);
}

TEST_F(MatchEntryTest, MergeFlagHoldsBackTheLevelBelowInMatchMode) {
    struct Case {
        MatchMode mode;
        uint32_t flags;
        bool lowerTried;
    };
    const Case cases[] = {
        {MatchMode::kMatch, KT_LLD_FLAG_TO_MERGE, false},
        {MatchMode::kMatch, 0, true},
        {MatchMode::kSingleLine, KT_LLD_FLAG_TO_MERGE, true},
        {MatchMode::kVireon, KT_LLD_FLAG_TO_MERGE, true},
    };
    for (const Case &c : cases) {
        LLDBuilder b;
        b.Object(KT_OBJ_STREET).Level(1, 200).Tag(0, "HIGH STREET").Flags(c.flags);
        b.Object(KT_OBJ_STREET).Level(0, 150).Tag(0, "HIGH STREET");
        const LLDPtr lld = b.Build();
        EXPECT_EQ(Match(lld.get(), "HIGH STREET", c.mode), 0);
        EXPECT_EQ(items_[0].dwFlags & kMatched, KT_MATCH_FULL);
        if (c.lowerTried) {
            EXPECT_EQ(items_[1].dwPos, 150u);
            EXPECT_EQ(items_[1].dwFlags & (kMatched | KT_MATCH_SECONDARY), KT_MATCH_FULL | KT_MATCH_SECONDARY);
        } else {
            EXPECT_EQ(items_[1].dwPos, KT_MATCH_END_POS);
        }
    }
}

TEST_F(MatchEntryTest, LowerLevelCoveringTheWholeInputTakesItOver) {
    for (uint32_t placeFlags : {0u, KT_LLD_FLAG_TO_MERGE}) {
        LLDBuilder b;
        b.Object(KT_OBJ_PLACE).Level(0, 300).Tag(0, "LONDON").Flags(placeFlags);
        b.Object(KT_OBJ_STREET).Level(0, 200).Tag(0, "LONDON ROAD");
        const LLDPtr lld = b.Build();
        for (MatchMode mode : kModes) {
            EXPECT_EQ(Match(lld.get(), "LONDON ROAD", mode), 0);
            EXPECT_EQ(items_[0].dwPos, 300u);
            EXPECT_EQ(items_[0].dwFlags & kMatched, 0u);
            EXPECT_EQ(items_[1].dwPos, 200u);
            EXPECT_EQ(items_[1].dwFlags & (kMatched | KT_MATCH_SECONDARY), KT_MATCH_FULL);
        }
    }
    // A lower level that leaves input over withdraws nothing.
    LLDBuilder b;
    b.Object(KT_OBJ_PLACE).Level(0, 300).Tag(0, "LONDON");
    b.Object(KT_OBJ_STREET).Level(0, 200).Tag(0, "ROAD");
    const LLDPtr lld = b.Build();
    EXPECT_EQ(Match(lld.get(), "LONDON ROAD"), 0);
    EXPECT_EQ(items_[0].dwFlags & kMatched, KT_MATCH_FULL);
    EXPECT_EQ(items_[1].dwFlags & kMatched, KT_MATCH_FULL);
}

// A place, a street and a range of even house numbers 2 to 20.
LLDPtr StreetWithNumbers(bool withRange) {
    LLDBuilder b;
    b.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "LONDON");
    b.Object(KT_OBJ_STREET).Level(0, 200).Tag(0, "HIGH STREET");
    if (withRange) {
        b.Object(KT_OBJ_RANGE).Level(0, 300).Range(0, 10).Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 0);
    }
    return b.Build();
}

TEST_F(MatchEntryTest, InputLeftOverAfterARangeIsRotated) {
    // "HIGH STR" typed after the place is partial until a rotation puts it at
    // the end of the input, where a typed start of a word is a full match.
    const LLDPtr withRange = StreetWithNumbers(true);
    EXPECT_EQ(Match(withRange.get(), "LONDON 12 HIGH STR X"), 1);
    EXPECT_STREQ(range_, "12");
    EXPECT_EQ(items_[0].dwFlags & (kMatched | KT_MATCH_RANGE), KT_MATCH_FULL | KT_MATCH_RANGE);
    EXPECT_EQ(items_[1].dwFlags & kMatched, KT_MATCH_FULL);
    // Input positions of the rotated attempt point into the input as typed.
    EXPECT_EQ(items_[0].dwInputPos, 7u);
    EXPECT_EQ(items_[1].dwInputPos, 10u);
    EXPECT_EQ(items_[2].dwInputPos, 0u);

    // Without a range matched there is no rotation.
    const LLDPtr withoutRange = StreetWithNumbers(false);
    EXPECT_EQ(Match(withoutRange.get(), "LONDON 12 HIGH STR X"), 1);
    EXPECT_EQ(items_[0].dwFlags & kMatched, KT_MATCH_PARTIAL);
    EXPECT_STREQ(range_, "");
}

TEST_F(MatchEntryTest, StopWhenCountedAndUncountedElements) {
    const LLDPtr lld = StreetWithNumbers(true);
    const OLT all[] = {{KT_OBJ_PREMISE, 0, 0}, {KT_OBJ_STREET, 0xffff, 0xffff}, {KT_OBJ_PLACE, 0, 0}};
    struct Case {
        MatchMode mode;
        bool stop;
        uint32_t uncounted;
        int result;
    };
    const Case cases[] = {
        {MatchMode::kSingleLine, false, 0, 1},  // rotations, input left over
        {MatchMode::kSingleLine, true, 0, 0},   // the range counted: no rotation
        {MatchMode::kSingleLine, true, 3, 1},   // nothing counts
        {MatchMode::kSingleLine, true, 1, 0},   // the place and the street still count
        {MatchMode::kVireon, true, 1, 0},
        {MatchMode::kVireon, true, 3, 0},  // every element uncounted: all count again
    };
    for (const Case &c : cases) {
        MatchCall call;
        call.mode = c.mode;
        call.stopWhenCounted = c.stop;
        call.uncounted = all;
        call.uncountedCount = c.uncounted;
        EXPECT_EQ(call.Run(lld.get(), "LONDON 12 HIGH STREET X", range_, items_, kSlots), c.result)
            << static_cast<int>(c.mode) << " " << c.stop << " " << c.uncounted;
    }
}

TEST_F(MatchEntryTest, BorrowedRangeTextsAreGivenBack) {
    LLDBuilder b;
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 500).Range(0, 5);
    range.Item().Numeric(10, 2).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Match("12");
    range.Item().Numeric(30, 2).Step(2).Element(KT_OBJ_PREMISE, 0, 1);
    const LLDPtr lld = b.Build();
    RangeItem *first = &lld->pptObj[0]->pptLevel[0]->ptRange->tFirst;
    char *const ownMatch = first->psMatch;
    for (MatchMode mode : kModes) {
        for (const char *input : {"12", "34"}) {
            EXPECT_EQ(Match(lld.get(), input, mode), 0);
            EXPECT_STREQ(range_, input);
            EXPECT_EQ(first->psMatch, ownMatch);
            EXPECT_STREQ(first->psMatch, "12");
            EXPECT_EQ(first->ptNext->psMatch, nullptr);
        }
    }
}

TEST_F(MatchEntryTest, LongInputIsCutToTheWorkingSize) {
    const LLDPtr lld = StreetWithNumbers(true);
    std::string input;
    while (input.size() < 400) input += "12 HIGH STREET LONDON ";
    for (MatchMode mode : kModes) {
        EXPECT_EQ(Match(lld.get(), input.c_str(), mode), 1);
        EXPECT_EQ(items_[0].dwFlags & kMatched, KT_MATCH_FULL);
    }
}

// What one mode makes of one input: the flags of one item (under a mask
// of the bits that tell the modes apart), the result and the range text.
struct ModeCase {
    MatchMode mode;
    const char *input;
    uint32_t item;
    uint64_t flags;
    int result;
    const char *rangeText;
};

constexpr uint64_t kModeBits = KT_MATCH_FULL | KT_MATCH_PARTIAL | KT_MATCH_SECOND_WORD | KT_MATCH_FRACTION |
                               KT_MATCH_SUFFIX_PASSED | KT_MATCH_NUMBER_PREFIX;

TEST_F(MatchEntryTest, ModesDifferOnWordsAndNumbers) {
    LLDBuilder b;
    b.Object(KT_OBJ_PREMISE).Level(0, 400).Tag(0, "ROSE COTTAGE");
    b.Object(KT_OBJ_PREMISE).Level(1, 300).Tag(0, "123");
    const LLDPtr lld = b.Build();
    const ModeCase cases[] = {
        // A premise matched from its second word.
        {MatchMode::kMatch, "COTTAGE", 0, KT_MATCH_FULL | KT_MATCH_SECOND_WORD, 0, ""},
        {MatchMode::kSingleLine, "COTTAGE", 0, KT_MATCH_FULL | KT_MATCH_SECOND_WORD, 0, ""},
        {MatchMode::kVireon, "COTTAGE", 0, KT_MATCH_FULL | KT_MATCH_SECOND_WORD, 0, ""},
        // The start of a number typed.
        {MatchMode::kMatch, "12", 1, KT_MATCH_PARTIAL | KT_MATCH_NUMBER_PREFIX, 0, ""},
        {MatchMode::kSingleLine, "12", 1, 0, 1, ""},
        {MatchMode::kVireon, "12", 1, 0, 1, ""},
        // A letter typed after the number: passed over, or left as input.
        {MatchMode::kMatch, "123A", 1, KT_MATCH_FULL, 1, ""},
        {MatchMode::kSingleLine, "123A", 1, KT_MATCH_FULL | KT_MATCH_SUFFIX_PASSED, 0, ""},
        {MatchMode::kVireon, "123A", 1, KT_MATCH_FULL | KT_MATCH_SUFFIX_PASSED, 0, ""},
    };
    for (const ModeCase &c : cases) {
        EXPECT_EQ(Match(lld.get(), c.input, c.mode), c.result) << static_cast<int>(c.mode) << " " << c.input;
        EXPECT_EQ(items_[c.item].dwFlags & kModeBits, c.flags) << static_cast<int>(c.mode) << " " << c.input;
    }
}

TEST_F(MatchEntryTest, ModesDifferOnHouseNumberRanges) {
    // Two-digit numbers from 10 in steps of 2, five members; the last one
    // with the end fraction 1/2.
    for (uint64_t type : {0u, 1u}) {
        LLDBuilder b;
        b.Object(KT_OBJ_RANGE).Level(0, 500).Range(type, 5).Item().Numeric(10, 2).Step(2).Element(
            KT_OBJ_PREMISE, 0, 0).Fractions(0, 0, 1, 2);
        const LLDPtr lld = b.Build();
        std::vector<ModeCase> cases;
        for (MatchMode mode : kModes) {
            const bool match = mode == MatchMode::kMatch;
            cases.push_back({mode, "14", 0, KT_MATCH_FULL | (type == 1 ? KT_MATCH_PARTIAL : 0), 0, "14"});
            cases.push_back({mode, "1", 0, match ? KT_MATCH_PARTIAL : 0, match ? 0 : 1, match ? "1" : ""});
            cases.push_back({mode, "15", 0, 0, 1, ""});
            // A wildcard digit stands for 10 to 19 and leaves no number text.
            cases.push_back({mode, "1?", 0, KT_MATCH_FULL | (type == 1 ? KT_MATCH_PARTIAL : 0), 0, ""});
            if (type == 1) {
                cases.push_back({mode, "18 1 4", 0, KT_MATCH_FULL | KT_MATCH_FRACTION, 0, "18 1/4"});
                cases.push_back({mode, "18 3 4", 0, 0, 1, ""});
            }
        }
        for (const ModeCase &c : cases) {
            const std::string what = std::to_string(static_cast<int>(c.mode)) + " " + c.input + " type " +
                                     std::to_string(type);
            EXPECT_EQ(Match(lld.get(), c.input, c.mode), c.result) << what;
            EXPECT_EQ(items_[0].dwFlags & kModeBits, c.flags) << what;
            EXPECT_EQ((items_[0].dwFlags & KT_MATCH_RANGE) != 0, c.flags != 0) << what;
            EXPECT_STREQ(range_, c.rangeText) << what;
        }
        // Too few slots in every mode.
        for (MatchMode mode : kModes) {
            MatchCall call;
            call.mode = mode;
            EXPECT_EQ(call.Run(lld.get(), "14", range_, items_, 0), 2);
        }
    }
}

TEST_F(MatchEntryTest, TermElementsAreMatchedApproximately) {
    const LLDPtr lld = StreetWithNumbers(false);
    EXPECT_EQ(Match(lld.get(), "HIGH STR LONDON", MatchMode::kVireon), 1);
    EXPECT_EQ(items_[0].dwFlags & kMatched, 0u);
    EXPECT_EQ(items_[1].dwFlags & kMatched, KT_MATCH_FULL);
    // With term elements the listed street, and the place whose text holds
    // no digit, are matched approximately.
    const OLT street{KT_OBJ_STREET, 0, 0};
    MatchCall call;
    call.mode = MatchMode::kVireon;
    call.termElements = &street;
    call.termElementCount = 1;
    EXPECT_EQ(call.Run(lld.get(), "HIGH STR LONDON", range_, items_, kSlots), 0);
    EXPECT_EQ(items_[0].dwPos, 200u);
    EXPECT_EQ(items_[0].dwFlags & kMatched, KT_MATCH_APPROX);
    EXPECT_EQ(items_[1].dwPos, 100u);
    EXPECT_EQ(items_[1].dwFlags & kMatched, KT_MATCH_APPROX);
}

}  // namespace
