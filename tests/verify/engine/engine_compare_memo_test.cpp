// The memo of item comparisons by text: which keys and starting states it
// tells apart, that it forgets everything once the retention list it
// follows is reset, that it stays bounded, and that a token's print follows
// every field a comparison reads (and, inside a token scope, is made once),
// and that a scope under other scoring settings starts afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/kernel_fixture.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_compare_memo.h"

namespace {

using kt::engine::CompareMemo;
using kt::engine::CompareMemoKey;
using kt::engine::CompareMemoOutcome;
using kt::engine::CompareMemoTokenPrint;
using kt::engine::EngineToken;
using kt::engine::kItemStateSize;

// A token as the tokeniser leaves "17 STATION ROAD": three words.
std::unique_ptr<EngineToken[]> Tokens() {
    std::unique_ptr<EngineToken[]> tokens(new EngineToken[2]());
    std::strcpy(tokens[0].text, "17 STATION ROAD");
    tokens[0].wordCount = 3;
    const int32_t starts[] = {0, 3, 11, 15};
    for (int w = 0; w < 4; ++w) tokens[0].wordPositions[w][0] = starts[w];
    for (int w = 0; w < 3; ++w) {
        tokens[0].formCount[w] = 1;
        tokens[0].inputWeight[w] = 1;
    }
    tokens[0].classSequenceCount = 3;
    tokens[0].classSequence[0] = 40;
    tokens[0].classSequence[1] = 812;
    tokens[0].classSequence[2] = 77;
    std::strcpy(tokens[1].text, "KINGSTON UPON THAMES");
    tokens[1].wordCount = 3;
    return tokens;
}

CompareMemoKey Key(const EngineToken *tokens, const char *text) {
    CompareMemoKey key{};
    key.tokens = tokens;
    key.tokenIndex = 0;
    key.tokenPrint = CompareMemoTokenPrint(tokens[0]);
    key.objectCode = 3;
    key.text = text;
    return key;
}

CompareMemoOutcome Outcome(uint32_t score) {
    CompareMemoOutcome outcome{};
    outcome.cell.score = score;
    outcome.itemState[0] = static_cast<uint8_t>(score);
    return outcome;
}

// The score of the outcome held for key and state, -1 when none.
int64_t Held(const CompareMemo &memo, const CompareMemoKey &key, const uint8_t *state) {
    const CompareMemoOutcome *held = memo.Find(key, state);
    return held == nullptr ? int64_t{-1} : static_cast<int64_t>(held->cell.score);
}

class EngineCompareMemo : public kt::test::KernelTest {
protected:
    std::unique_ptr<EngineToken[]> tokens = Tokens();
    uint8_t state[kItemStateSize] = {};
};

// Every field of the key and every byte of the starting state tells two
// comparisons apart; the same key and state give the outcome remembered.
TEST_F(EngineCompareMemo, KeysAndStatesThatDifferInOneFieldAreApart) {
    CompareMemo memo;
    const CompareMemoKey base = Key(tokens.get(), "STATION\x11ROAD");
    ASSERT_TRUE(memo.Add(base, state, Outcome(91)));
    EXPECT_EQ(Held(memo, base, state), 91);
    const std::string copy = "STATION\x11ROAD";  // another buffer, the same text
    CompareMemoKey same = base;
    same.text = copy.c_str();
    EXPECT_EQ(Held(memo, same, state), 91);

    struct Case {
        const char *name;
        void (*change)(CompareMemoKey &);
    };
    const Case cases[] = {
        {"token place", [](CompareMemoKey &k) { k.tokenIndex = 1; }},
        {"token print", [](CompareMemoKey &k) { k.tokenPrint ^= 1; }},
        {"object code", [](CompareMemoKey &k) { k.objectCode = 6; }},
        {"level", [](CompareMemoKey &k) { k.level = 1; }},
        {"tag", [](CompareMemoKey &k) { k.tag = 1; }},
        {"sub-item", [](CompareMemoKey &k) { k.instance = 1; }},
        {"excluded start", [](CompareMemoKey &k) { k.excludedStart = 1; }},
        {"excluded end", [](CompareMemoKey &k) { k.excludedEnd = 2; }},
        {"caller's flag", [](CompareMemoKey &k) { k.ambiguousBefore = 1; }},
        {"alias mode", [](CompareMemoKey &k) { k.aliasMode = 1; }},
        {"text cut short", [](CompareMemoKey &k) { k.text = "STATION"; }},
        {"text one letter apart", [](CompareMemoKey &k) { k.text = "STATION\x11ROAF"; }},
        {"text longer", [](CompareMemoKey &k) { k.text = "STATION\x11ROADS"; }},
    };
    for (const Case &c : cases) {
        CompareMemoKey changed = base;
        c.change(changed);
        EXPECT_EQ(Held(memo, changed, state), -1) << c.name;
    }
    // An empty text (an item without one) is a text like any other.
    const CompareMemoKey empty = Key(tokens.get(), "");
    EXPECT_EQ(Held(memo, empty, state), -1);
    ASSERT_TRUE(memo.Add(empty, state, Outcome(0)));
    EXPECT_EQ(Held(memo, empty, state), 0);
    EXPECT_EQ(Held(memo, base, state), 91);

    CompareMemoKey otherTokens = base;
    const std::unique_ptr<EngineToken[]> copyOfTokens = Tokens();
    otherTokens.tokens = copyOfTokens.get();
    EXPECT_EQ(Held(memo, otherTokens, state), -1) << "another token array";

    for (size_t byte : {size_t{0}, kItemStateSize / 2, kItemStateSize - 1}) {
        uint8_t other[kItemStateSize] = {};
        other[byte] = 1;
        EXPECT_EQ(Held(memo, base, other), -1) << "state byte " << byte;
    }
}

// A reset of the retention list (fewer entries than last seen) empties the
// memo; growth keeps it.
TEST_F(EngineCompareMemo, ForgetsEverythingWhenTheRetentionListIsReset) {
    CompareMemo memo;
    const CompareMemoKey flat = Key(tokens.get(), "FLAT");
    const CompareMemoKey number = Key(tokens.get(), "17");
    memo.Sync(0);
    ASSERT_TRUE(memo.Add(flat, state, Outcome(40)));
    memo.Sync(1);
    ASSERT_TRUE(memo.Add(number, state, Outcome(100)));
    memo.Sync(2);
    EXPECT_EQ(Held(memo, flat, state), 40);
    EXPECT_EQ(Held(memo, number, state), 100);
    memo.Sync(0);
    EXPECT_EQ(memo.Size(), 0u);
    EXPECT_EQ(Held(memo, flat, state), -1);
    EXPECT_EQ(Held(memo, number, state), -1);
    ASSERT_TRUE(memo.Add(number, state, Outcome(55)));
    EXPECT_EQ(Held(memo, number, state), 55);
}

// The memo keeps at most its bound of comparisons; every one kept is found
// with its own outcome, those past the bound are not.
TEST_F(EngineCompareMemo, StaysBoundedAndFindsEveryKeptComparison) {
    CompareMemo memo;
    std::vector<std::string> texts;
    for (uint64_t i = 0; i < kt::engine::kCompareMemoMaxEntries + 10; ++i) texts.push_back("FLAT " + std::to_string(i));
    uint64_t kept = 0;
    for (uint64_t i = 0; i < texts.size(); ++i) {
        if (memo.Add(Key(tokens.get(), texts[i].c_str()), state, Outcome(static_cast<uint32_t>(i % 101)))) ++kept;
    }
    EXPECT_EQ(kept, kt::engine::kCompareMemoMaxEntries);
    for (uint64_t i = 0; i < texts.size(); ++i) {
        const int64_t expected = i < kept ? static_cast<int64_t>(i % 101) : -1;
        ASSERT_EQ(Held(memo, Key(tokens.get(), texts[i].c_str()), state), expected) << texts[i];
    }
    // Emptied after a large search, it remembers again from nothing.
    memo.Sync(kept);
    memo.Sync(0);
    EXPECT_EQ(memo.Size(), 0u);
    EXPECT_EQ(Held(memo, Key(tokens.get(), texts[0].c_str()), state), -1);
    ASSERT_TRUE(memo.Add(Key(tokens.get(), texts[1].c_str()), state, Outcome(1)));
    EXPECT_EQ(Held(memo, Key(tokens.get(), texts[1].c_str()), state), 1);
}

// The print changes with each field a comparison reads of the token; inside
// a token scope the memo makes it once, outside it follows every change.
TEST_F(EngineCompareMemo, TokenPrintFollowsWhatAComparisonReads) {
    const uint64_t print = CompareMemoTokenPrint(tokens[0]);
    struct Case {
        const char *name;
        void (*change)(EngineToken &);
    };
    const Case cases[] = {
        {"text", [](EngineToken &t) { t.text[3] = 'T'; }},
        {"word count", [](EngineToken &t) { t.wordCount = 2; }},
        {"user bits", [](EngineToken &t) { t.userBits = 4; }},
        {"word position", [](EngineToken &t) { t.wordPositions[1][0] = 4; }},
        {"end of the last word", [](EngineToken &t) { t.wordPositions[3][0] = 16; }},
        {"word flags", [](EngineToken &t) { t.wordFlags[2] = 1; }},
        {"input weight", [](EngineToken &t) { t.inputWeight[0] = 2; }},
        {"class sequence", [](EngineToken &t) { t.classSequence[2] = 78; }},
    };
    for (const Case &c : cases) {
        std::unique_ptr<EngineToken[]> changed = Tokens();
        c.change(changed[0]);
        EXPECT_NE(CompareMemoTokenPrint(changed[0]), print) << c.name;
    }

    CompareMemo memo;
    EXPECT_EQ(memo.TokenPrint(tokens.get(), 0), print);
    tokens[0].text[0] = '7';
    const uint64_t changed = CompareMemoTokenPrint(tokens[0]);
    EXPECT_EQ(memo.TokenPrint(tokens.get(), 0), changed);
    memo.OpenTokenScope(1);
    EXPECT_EQ(memo.TokenPrint(tokens.get(), 0), changed);
    EXPECT_EQ(memo.TokenPrint(tokens.get(), 1), CompareMemoTokenPrint(tokens[1]));
    tokens[0].text[0] = '1';
    EXPECT_EQ(memo.TokenPrint(tokens.get(), 0), changed) << "made once in the scope";
    memo.CloseTokenScope();
    EXPECT_FALSE(memo.InScope());
    EXPECT_EQ(memo.TokenPrint(tokens.get(), 0), print);
}

// A scope opened under the same settings keeps what was remembered; under
// other settings (another print) the memo starts empty.
TEST_F(EngineCompareMemo, OtherScoringSettingsEmptyTheMemo) {
    CompareMemo memo;
    const CompareMemoKey flat = Key(tokens.get(), "FLAT");
    memo.OpenTokenScope(7);
    EXPECT_TRUE(memo.InScope());
    ASSERT_TRUE(memo.Add(flat, state, Outcome(40)));
    memo.CloseTokenScope();
    memo.OpenTokenScope(7);
    EXPECT_EQ(Held(memo, flat, state), 40);
    memo.CloseTokenScope();
    memo.OpenTokenScope(8);
    EXPECT_EQ(Held(memo, flat, state), -1);
    memo.CloseTokenScope();
}

}  // namespace
