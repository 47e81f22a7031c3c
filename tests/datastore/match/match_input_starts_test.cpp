// The word-group search with the input's word starts taken from the
// thread's memory of recent inputs, against the same search walking the
// input afresh for every data word (the way the search always read it):
// seeded inputs with element headers, numbers, ranges, sub-numbers and
// suffixes, met again and again in varying order, elements and modes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "datastore/match/match_context.h"
#include "datastore/match/match_input_starts.h"

namespace {

using kt::store::WordMatchContext;

// Pieces of texts: words, numbers in the forms the number tokens know,
// white space, hyphens, byte 17 joins, '*' and '?', and element headers
// (a count, then object code, level and tag plus one each, or 31 for any).
const char *const kStartsInputPieces[] = {
    "HIGH", "STREET", "A", "B", "12", "3", "14", "012", " ", " ", "-", " - ", "\x11", "*", "?",
    "\x01\x1f\x1f\x1f", "\x01\x01\x1f\x1f", "\x01\x04\x1f\x1f", "\x02\x06\x1f\x1f\x01\x02\x03", "\x01\x1f\x1f",
};
const char *const kStartsDataPieces[] = {"HIGH", "STREET", "A", "12", "3", "14", " ", "-", "\x11", "12-14", ("12\x11" "3")};

template <size_t N>
std::string ComposeStartsText(std::mt19937 &random, const char *const (&pieces)[N], size_t most) {
    std::string text;
    const size_t count = 1 + random() % most;
    for (size_t i = 0; i < count; ++i) text += pieces[random() % N];
    return text;
}

struct StartsSearch {
    std::string data;
    OLT element;
    uint32_t mode;
    uint32_t split;
    uint64_t flagsWord;
};

WordMatchContext RunStartsSearch(const StartsSearch &search, const std::string &input, bool remembered) {
    WordMatchContext ctx;
    kt::store::CopyBounded(ctx.sData, search.data.c_str(), kt::store::kMatchTextSize);
    char copy[kt::store::kMatchTextSize];
    kt::store::CopyBounded(copy, input.c_str(), sizeof copy);
    ctx.psInput = copy;
    ctx.dwMode = search.mode;
    ctx.dwObjectCode = search.element.wObjectCode;
    if (remembered) {
        kt::store::SearchWordGroup(ctx, search.flagsWord, search.element, search.split);
    } else {
        kt::store::SearchWordGroupWalking(ctx, search.flagsWord, search.element, search.split);
    }
    EXPECT_STREQ(copy, input.c_str()) << "the search leaves its input as it was";
    ctx.psInput = nullptr;
    return ctx;
}

void ExpectSameWordResults(const WordMatchContext &got, const WordMatchContext &want, const std::string &what) {
    ASSERT_EQ(got.qwResultCount, want.qwResultCount) << what;
    for (uint64_t i = 0; i < want.qwResultCount; ++i) {
        const auto &a = got.atResult[i];
        const auto &b = want.atResult[i];
        EXPECT_EQ(a.qwDataStart, b.qwDataStart) << what;
        EXPECT_EQ(a.qwDataEnd, b.qwDataEnd) << what;
        EXPECT_EQ(a.qwInputStart, b.qwInputStart) << what;
        EXPECT_EQ(a.psNumber == nullptr, b.psNumber == nullptr) << what;
        EXPECT_EQ(a.qwInputChars, b.qwInputChars) << what;
        EXPECT_EQ(a.qwNumberLength, b.qwNumberLength) << what;
        EXPECT_EQ(a.qwFlags, b.qwFlags) << what;
        EXPECT_EQ(a.qwSecondStart, b.qwSecondStart) << what;
        EXPECT_EQ(a.qwSecondLength, b.qwSecondLength) << what;
    }
    EXPECT_EQ(got.tSplit.bFirstFound, want.tSplit.bFirstFound) << what;
    EXPECT_EQ(got.tSplit.bSecondFound, want.tSplit.bSecondFound) << what;
    EXPECT_EQ(got.tSplit.qwFirstStart, want.tSplit.qwFirstStart) << what;
    EXPECT_EQ(got.tSplit.qwSecondStart, want.tSplit.qwSecondStart) << what;
}

std::string StartsPrintable(const std::string &text) {
    std::string out;
    for (unsigned char b : text) out += b >= 32 && b < 127 ? std::string(1, static_cast<char>(b)) : "\\" + std::to_string(b);
    return out;
}

TEST(MatchInputStarts, RememberedWordStartsGiveTheWalkingSearchsResults) {
    const OLT elements[] = {{KT_OBJ_PREMISE, 0, 0}, {KT_OBJ_PREMISE, 1, 2}, {KT_OBJ_POBOX, 0, 0},
                            {KT_OBJ_STREET, 0, 0},  {KT_OBJ_STREET, 5, 0},  {3, 1, 2}};
    const uint32_t modes[] = {kt::store::kModeMatch, kt::store::kModeVireon, kt::store::kModeSingleLine,
                              kt::store::kModeMatch | kt::store::kModeVireon, 0};
    std::mt19937 random(20261217);
    // Twelve inputs, more than the thread remembers, so that inputs are
    // forgotten and met again.
    std::vector<std::string> inputs;
    for (int i = 0; i < 12; ++i) inputs.push_back(ComposeStartsText(random, kStartsInputPieces, 10));
    uint64_t withResults = 0;
    for (int round = 0; round < 6000; ++round) {
        const std::string &input = inputs[random() % inputs.size()];
        const StartsSearch search{ComposeStartsText(random, kStartsDataPieces, 3), elements[random() % std::size(elements)],
                            modes[random() % std::size(modes)], static_cast<uint32_t>(random() % 2),
                            random() % 2 == 0 ? 0 : KT_MATCH_AFTER_SEP5};
        const WordMatchContext want = RunStartsSearch(search, input, false);
        const WordMatchContext got = RunStartsSearch(search, input, true);
        ExpectSameWordResults(got, want, "input '" + StartsPrintable(input) + "' data '" + StartsPrintable(search.data) + "'");
        if (want.qwResultCount != 0) ++withResults;
        if (HasFailure()) return;
    }
    // The inputs and data texts are made so that most searches find something.
    EXPECT_GT(withResults, 1000u);
}

TEST(MatchInputStarts, WordStartsFollowTheElementHeadersAndTheNumberMode) {
    struct Case {
        const char *input;
        OLT element;
        uint32_t inputMode;
        bool vireon;
        std::vector<uint64_t> starts;
    };
    // "\x01\x01\x1f\x1f": one header for object code 0 of any level and tag.
    // A number stepped over whole takes a letter after it ("14 X") along.
    const Case cases[] = {
        {"12 HIGH", {KT_OBJ_PREMISE, 0, 0}, kt::store::kNumberModePlain, false, {0, 3}},
        {"12A B", {KT_OBJ_PREMISE, 0, 0}, kt::store::kNumberModePlain, false, {0, 2, 4}},
        {"12A B", {KT_OBJ_PREMISE, 0, 0}, kt::store::kNumberModePlain, true, {0, 4}},
        {"12-14 X", {KT_OBJ_PREMISE, 0, 0}, kt::store::kNumberModePlain, true, {0, 3}},
        {"\x01\x01\x1f\x1f" "12 X", {KT_OBJ_PREMISE, 0, 0}, kt::store::kNumberModePlain, false, {4, 7}},
        {"\x01\x01\x1f\x1f" "12 X", {KT_OBJ_STREET, 0, 0}, kt::store::kNumberModePlain, false, {}},
        {"12 3 X", {KT_OBJ_PREMISE, 0, 0}, kt::store::kNumberModeSubNumber, true, {0, 5}},
        {"12 3 X", {KT_OBJ_PREMISE, 0, 0}, kt::store::kNumberModePlain, true, {0, 3}},
    };
    for (const Case &c : cases) {
        // Asked twice: the second answer comes from the thread's memory.
        for (int ask = 0; ask < 2; ++ask) {
            const kt::store::InputStarts *starts = kt::store::FindInputStarts(c.input, c.element, c.inputMode, c.vireon);
            ASSERT_NE(starts, nullptr);
            std::vector<uint64_t> positions;
            for (uint32_t i = 0; i < starts->dwCount; ++i) positions.push_back(starts->atStart[i].wPos);
            EXPECT_EQ(positions, c.starts) << StartsPrintable(c.input) << " object " << c.element.wObjectCode
                                           << " mode " << c.inputMode << " vireon " << c.vireon;
        }
    }
}

TEST(MatchInputStarts, AnInputWithoutEndWithinTheTextSizeIsNotRemembered) {
    std::string input(kt::store::kMatchTextSize, 'A');
    EXPECT_EQ(kt::store::FindInputStarts(input.c_str(), {KT_OBJ_STREET, 0, 0}, 0, false), nullptr);
}

}  // namespace
