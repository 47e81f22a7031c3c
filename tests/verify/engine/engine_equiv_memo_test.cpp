// The cut of a data text kept for the next cut of the same text: a cut
// read back must be the cut the look-ups give. Two instances with the same
// store run the same cuts in the same order; the reference instance drops
// the kept cut before each of its cuts, so every one of its cuts asks the
// store. Data texts with words that are split when the token lacks them,
// numbers that take fresh classes, ranges, misspellings; both tokens back
// to back, both builder flags, small form blocks, new searches; and forms
// stored after a cut was kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kt_list.h"
#include "support/kernel_fixture.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/equiv/engine_equiv_lines.h"
#include "verify/engine/equiv/engine_equiv_memo.h"
#include "verify/engine/equiv/engine_form_align.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matrix/engine_item_support.h"

namespace {

using kt::engine::DataForm;
using kt::engine::EngineInstance;
using kt::engine::EngineToken;

constexpr uint32_t kMemoTestTokens = 2;
constexpr uint32_t kMemoTestForms = 256;

// One cut: its forms and letter counts.
struct MemoTestCut {
    StatusCode status = KT_OK;
    std::vector<DataForm> forms;
    uint32_t total = 0;
    uint32_t counted = 0;
};

// An instance with its store, tokens and form block.
struct MemoTestEngine {
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    std::unique_ptr<EngineToken[]> tokens{new EngineToken[kMemoTestTokens]()};
    std::vector<DataForm> block = std::vector<DataForm>(kMemoTestForms);

    void Start() {
        instance->settings.country = kt::engine::kCountryGbr;
        std::strcpy(instance->settings.baseRangeChars, "-");
        // The [8448] words are split into their letters where the input
        // lacks them.
        const std::vector<std::string> lines = {"STREET,ST,STR", "[256],HIGH,HI", "[256],ROAD,RD", "[8448],ABBA",
                                                "[8448],NOON",   "[8448],QXQ",    "FLAT #"};
        std::string text;
        for (const std::string &line : lines) text.append(line).push_back('\0');
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance.get(), text.data(), text.size()), KT_OK);
        ASSERT_EQ(kt::engine::CreateReuseEquivStore(&instance->equiv.reuse), KT_OK);
        instance->compare.inputWords = _ListCreate(0, nullptr, sizeof(kt::engine::InputWordEntry), nullptr);
        ASSERT_NE(instance->compare.inputWords, nullptr);
    }
    void Stop() {
        kt::engine::DeleteTokenList(tokens.get(), kMemoTestTokens);
        kt::engine::ReleaseEngineInstance(instance.get());
    }
    // A new search: the fresh number classes handed back, the tokens' texts
    // and base tables made anew.
    void NewSearch(const std::string &first, const std::string &second) {
        ASSERT_EQ(kt::engine::RecycleEquivalences(instance->equiv.reuse), KT_OK);
        instance->input.letterUsed = 0;
        if (instance->compare.inputWords != nullptr) KTListReset(instance->compare.inputWords);
        const std::string *texts[kMemoTestTokens] = {&first, &second};
        for (uint32_t k = 0; k < kMemoTestTokens; ++k) {
            std::memset(tokens[k].text, 0, sizeof tokens[k].text);
            std::strncpy(tokens[k].text, texts[k]->c_str(), sizeof tokens[k].text - 1);
            ASSERT_EQ(kt::engine::CreateBaseTable(instance.get(), &tokens[k], k), KT_OK);
        }
    }
    MemoTestCut Cut(const std::string &text, uint32_t token, uint32_t flags, uint32_t capacity, bool forget) {
        if (forget) kt::engine::EquivMemoForget(instance.get());
        MemoTestCut cut;
        uint32_t n = 0;
        cut.status = kt::engine::BuildDataForms(instance.get(), &tokens[token], text.c_str(), flags, block.data(),
                                                capacity, &n, &cut.total, &cut.counted);
        cut.forms.assign(block.begin(), block.begin() + n);
        return cut;
    }
};

class EngineEquivMemo : public kt::test::KernelTest {
protected:
    MemoTestEngine engine;
    MemoTestEngine reference;

    void SetUp() override {
        KernelTest::SetUp();
        engine.Start();
        reference.Start();
    }
    void TearDown() override {
        engine.Stop();
        reference.Stop();
        KernelTest::TearDown();
    }
    void NewSearch(const std::string &first, const std::string &second) {
        engine.NewSearch(first, second);
        reference.NewSearch(first, second);
    }
    // Cuts text on both instances and expects the same forms, field by
    // field (the extra classes by their values: each store has its own).
    void ExpectSameCut(const std::string &text, uint32_t token, uint32_t flags = kt::engine::kItemFormsSplit,
                       uint32_t capacity = kMemoTestForms) {
        SCOPED_TRACE("\"" + text + "\" against \"" + engine.tokens[token].text + "\" flags " +
                     std::to_string(flags) + " block " + std::to_string(capacity));
        const MemoTestCut got = engine.Cut(text, token, flags, capacity, false);
        const MemoTestCut want = reference.Cut(text, token, flags, capacity, true);
        ASSERT_EQ(got.status, want.status);
        ASSERT_EQ(got.forms.size(), want.forms.size());
        EXPECT_EQ(got.total, want.total);
        EXPECT_EQ(got.counted, want.counted);
        for (size_t k = 0; k < got.forms.size(); ++k) {
            const DataForm &g = got.forms[k];
            const DataForm &w = want.forms[k];
            SCOPED_TRACE("form " + std::to_string(k));
            EXPECT_EQ(g.equiv.equivClass, w.equiv.equivClass);
            EXPECT_EQ(g.equiv.secondClass, w.equiv.secondClass);
            EXPECT_EQ(g.equiv.numeric, w.equiv.numeric);
            EXPECT_EQ(g.equiv.tilde, w.equiv.tilde);
            EXPECT_EQ(g.equiv.star, w.equiv.star);
            EXPECT_EQ(g.equiv.numberBefore, w.equiv.numberBefore);
            EXPECT_EQ(g.equiv.attr9, w.equiv.attr9);
            EXPECT_EQ(g.equiv.attr13, w.equiv.attr13);
            EXPECT_EQ(g.equiv.attr8, w.equiv.attr8);
            EXPECT_EQ(g.equiv.state, w.equiv.state);
            EXPECT_EQ(g.equiv.length, w.equiv.length);
            EXPECT_EQ(g.equiv.letterCount, w.equiv.letterCount);
            EXPECT_EQ(g.equiv.ruleNumber, w.equiv.ruleNumber);
            EXPECT_EQ(g.equiv.formNumber, w.equiv.formNumber);
            ASSERT_EQ(g.equiv.extraCount, w.equiv.extraCount);
            for (uint32_t e = 0; e < g.equiv.extraCount; ++e) {
                EXPECT_EQ(g.equiv.extraClasses[e], w.equiv.extraClasses[e]);
                EXPECT_EQ(g.equiv.extraRules[e], w.equiv.extraRules[e]);
            }
            EXPECT_EQ(g.dataWord, w.dataWord);
            EXPECT_EQ(g.groupSize, w.groupSize);
        }
    }
};

// A text cut against one token and then the other, as the item comparison
// cuts a street's text against the street and then the place: a word the
// second token lacks is split there, one it holds stays whole, and the
// numbers of a text take the classes the store gives them.
TEST_F(EngineEquivMemo, TextCutAgainstEachTokenInTurn) {
    NewSearch("12 ABBA HIGH STREET", "NOON ROAD 7");
    const std::vector<std::string> texts = {"ABBA HIGH",   "NOON ROAD",  "HIGH STREET", "ABBA NOON QXQ", "HIGHER ROD",
                                            "12 ABBA",     "FLAT 2345",  "3-5 HIGH",    "HIGH ST",       "",
                                            "QXQ",         "ABBA-NOON",  "FLAT",        "X Y Z",         "ROAD 99999"};
    for (const std::string &text : texts) {
        ExpectSameCut(text, 0);
        ExpectSameCut(text, 1);
        ExpectSameCut(text, 1);
        ExpectSameCut(text, 0);
        ExpectSameCut(text, 0, kt::engine::kItemFormsKeepUnclassified);
        ExpectSameCut(text, 0, 0, 2);
    }
}

// A form stored after a cut was kept changes the next cut of the text.
TEST_F(EngineEquivMemo, FormStoredAfterTheCutIsRead) {
    NewSearch("GARDEN HIGH", "ROAD");
    ExpectSameCut("GARDEN HIGH", 0);
    const MemoTestCut before = engine.Cut("GARDEN HIGH", 1, kt::engine::kItemFormsSplit, kMemoTestForms, false);
    EXPECT_EQ(before.forms.size(), 7u);  // the letters of GARDEN, then HIGH
    const char line[] = "GARDEN,GDN";
    ASSERT_EQ(kt::engine::AddEquivalenceLines(engine.instance.get(), line, sizeof line), KT_OK);
    ASSERT_EQ(kt::engine::AddEquivalenceLines(reference.instance.get(), line, sizeof line), KT_OK);
    ExpectSameCut("GARDEN HIGH", 1);
    EXPECT_EQ(engine.Cut("GARDEN HIGH", 1, kt::engine::kItemFormsSplit, kMemoTestForms, false).forms.size(), 2u);
}

// A seeded sweep over searches: each cuts texts drawn from the store's
// words, split words, numbers, ranges and misspellings against both tokens
// back to back, now and then with the other flags or a small block.
TEST_F(EngineEquivMemo, SeededCutsAsTheStoreGivesThem) {
    std::mt19937 random(20261217);
    const std::vector<std::string> vocabulary = {"ABBA", "NOON", "QXQ",  "HIGH", "HI",  "STREET", "ST",  "ROAD",
                                                 "RD",   "FLAT", "12",   "2345", "3-5", "-",      "A",   "BA",
                                                 "NO",   "QQX",  "77A",  "X",    "ON",  "HIGHST", "ABAB"};
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    auto word = [&]() {
        std::string w = vocabulary[pick(static_cast<uint32_t>(vocabulary.size()))];
        if (w.size() >= 2 && pick(3) == 0) std::swap(w[0], w[1]);
        return w;
    };
    auto phrase = [&](uint32_t most) {
        std::string text;
        for (uint32_t k = 0, count = 1 + pick(most); k < count; ++k) text += (text.empty() ? "" : " ") + word();
        return text;
    };
    for (int search = 0; search < 60 && !HasFailure(); ++search) {
        NewSearch(phrase(4), phrase(3));
        for (int round = 0; round < 25 && !HasFailure(); ++round) {
            const std::string text = phrase(3);
            const uint32_t flags = pick(6) == 0 ? kt::engine::kItemFormsKeepUnclassified : kt::engine::kItemFormsSplit;
            const uint32_t capacity = pick(8) == 0 ? 1 + pick(4) : kMemoTestForms;
            const uint32_t first = pick(2);
            ExpectSameCut(text, first, flags, capacity);
            ExpectSameCut(text, 1 - first, flags, capacity);
            if (pick(2) == 0) ExpectSameCut(text, first, flags);
        }
    }
}

}  // namespace
