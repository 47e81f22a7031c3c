// The equivalence look-up judged against the reference look-up (the walk
// as it was before it translated each character once): two stores built
// from the same lines, one asked through GetEquivalence and the other
// through the reference, walk the same texts form by form, in both modes
// and with each look-up flag, and must give the same results, cursors and
// statuses; the numbers the texts hold make fresh classes in both stores
// alike. Texts: a table of edge cases (blanks and signs after a form,
// characters the table ignores, user range characters, numbers after and
// before forms, accents) and a seeded sweep.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "support/kernel_fixture.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "engine_equiv_lookup_reference.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EquivResult;

const std::vector<std::string> kLookupLines = {
    "STREET,ST,STR", "SAINT,ST,SNT", "FLAT #,FLT #", "~,TILDE", "*,STAR", "[256],XYZ",
    "!1,RULED", "# ANS,# BIS", "[512],# TER", "+ABC", "SAINT+S", "A\\+B", "NO\\#", "UNIT @",
    "[8192],REP", "[32768],HUND", "ROAD,RD", "HIGH,HI", "[16384],SAME,ONE", "[16384],SAME,[0],ST"};

// An instance with the lines above, range characters "-" and user range
// characters "/".
struct LookupStore {
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    std::unique_ptr<kt::engine::EngineToken> token = std::make_unique<kt::engine::EngineToken>();
    StatusCode status = KT_OK;

    LookupStore() {
        instance->settings.country = kt::engine::kCountryGbr;
        std::strcpy(instance->settings.baseRangeChars, "-");
        std::strcpy(instance->settings.userRangeChars, "/");
        instance->equiv.ruleCount = 1;
        instance->equiv.rules = static_cast<kt::engine::EquivalenceRule *>(
            _AllocFixed(KT_ALLOC_ZERO, sizeof(kt::engine::EquivalenceRule)));
        std::string text;
        for (const std::string &line : kLookupLines) text.append(line).push_back('\0');
        status = kt::engine::AddAllEquivalences(instance.get(), text.data(), text.size());
        if (status == KT_OK) status = kt::engine::CreateReuseEquivStore(&instance->equiv.reuse);
    }
    ~LookupStore() {
        KTFreeFixed(token->classCounts);
        KTFreeFixed(token->classSizes);
        KTFreeFixed(token->classStarts);
        kt::engine::ReleaseEngineInstance(instance.get());
    }
};

class EngineEquivLookup : public kt::test::KernelTest {
protected:
    // Walks text form by form in both stores (as the data-form builder
    // does: each look-up from the character after the last one matched),
    // with the token or without, and expects the same answers.
    void ExpectSameAsReference(LookupStore &got, LookupStore &want, const std::string &text, uint32_t mode,
                               uint32_t flags, bool withToken) {
        SCOPED_TRACE("\"" + text + "\" mode " + std::to_string(mode) + " flags " + std::to_string(flags) +
                     (withToken ? " with token" : ""));
        const char *start = text.c_str();
        const char *p = start;
        while (*p != '\0' && !HasFailure()) {
            EquivResult a{}, b{};
            const char *cursorA = p;
            const char *cursorB = p;
            const StatusCode statusA = kt::engine::GetEquivalence(got.instance.get(), withToken ? got.token.get() : nullptr,
                                                                  &cursorA, &a, mode, 1, flags);
            const StatusCode statusB = kt::engine::lookup_reference::ReferenceGetEquivalence(
                want.instance.get(), withToken ? want.token.get() : nullptr, &cursorB, &b, mode, 1, flags);
            const auto at = static_cast<size_t>(p - start);
            ASSERT_EQ(statusA, statusB) << "at " << at;
            ASSERT_EQ(cursorA - start, cursorB - start) << "at " << at;
            EXPECT_EQ(a.equivClass, b.equivClass) << "at " << at;
            EXPECT_EQ(a.secondClass, b.secondClass) << "at " << at;
            EXPECT_EQ(a.numeric, b.numeric) << "at " << at;
            EXPECT_EQ(a.tilde, b.tilde) << "at " << at;
            EXPECT_EQ(a.star, b.star) << "at " << at;
            EXPECT_EQ(a.numberBefore, b.numberBefore) << "at " << at;
            EXPECT_EQ(a.attr9, b.attr9) << "at " << at;
            EXPECT_EQ(a.attr13, b.attr13) << "at " << at;
            EXPECT_EQ(a.attr8, b.attr8) << "at " << at;
            EXPECT_EQ(a.state, b.state) << "at " << at;
            EXPECT_EQ(a.length, b.length) << "at " << at;
            EXPECT_EQ(a.letterCount, b.letterCount) << "at " << at;
            EXPECT_EQ(a.ruleNumber, b.ruleNumber) << "at " << at;
            EXPECT_EQ(a.formNumber, b.formNumber) << "at " << at;
            ASSERT_EQ(a.extraCount, b.extraCount) << "at " << at;
            for (uint32_t k = 0; k < a.extraCount; ++k) {
                EXPECT_EQ(a.extraClasses[k], b.extraClasses[k]) << "at " << at;
                EXPECT_EQ(a.extraRules != nullptr ? a.extraRules[k] : 0, b.extraRules != nullptr ? b.extraRules[k] : 0);
            }
            if (statusA != KT_OK) break;
            const char *next = cursorA >= p ? cursorA + 1 : p + 1;
            if (*cursorA == '\0') next = cursorA;
            if (next <= p) next = p + 1;
            p = next;
        }
        EXPECT_EQ(got.instance->equiv.nextClass, want.instance->equiv.nextClass);
    }
    void ExpectTextsSame(const std::vector<std::string> &texts) {
        LookupStore got, want;
        ASSERT_EQ(got.status, KT_OK);
        ASSERT_EQ(want.status, KT_OK);
        const uint32_t flagSets[] = {0, kt::engine::kEquivLookupFirstOnly, kt::engine::kEquivStateSecondNotLetter,
                                     0x1000 | 4096};
        for (const std::string &text : texts) {
            for (uint32_t mode = 0; mode < 2; ++mode)
                for (const uint32_t flags : flagSets)
                    for (const bool withToken : {false, true}) ExpectSameAsReference(got, want, text, mode, flags, withToken);
            // As after a search: the fresh number classes go back.
            ASSERT_EQ(kt::engine::RecycleEquivalences(got.instance->equiv.reuse),
                      kt::engine::RecycleEquivalences(want.instance->equiv.reuse));
            if (HasFailure()) break;
        }
    }
};

TEST_F(EngineEquivLookup, EdgeCasesLookUpAsTheReference) {
    ExpectTextsSame({"STREET", "ST", "ST ", "ST  JOHN", "ST. JOHN", "ST.JOHN", "STREET-", "ST/5", "S T R",
                     "FLAT 5", "FLAT  5", "FLT 5A", "FLATS 5", "FLAT A5", "12 FLAT", "0007 HIGH ROAD",
                     "12-14 HIGH", "UNIT 3", "3 ANS", "3 BIS", "5 TER", "SAINTS", "SAINT S", "ABC", "+ABC",
                     "A+B", "NO#", "NO# 5", "X.YZ", "X.YZ ", "X.YZ-", "X.YZ/", "X.Y.Z.", "S.T. JOHN", "REP", "HUND", "TILDE", "SAME", "RULED", "RD\x01X",
                     "\xC9TAGE ST\xC9", "HIGH\tROAD", "H", "", " ", "-", "/", "#5", "5#", "ROAD/"});
}

// Seeded: texts of one to six pieces drawn from the store's forms, their
// prefixes, numbers, letters, signs, blanks and accented letters.
TEST_F(EngineEquivLookup, RandomTextsLookUpAsTheReference) {
    std::mt19937 random(20261217);
    const std::vector<std::string> pieces = {"STREET", "STR", "ST",  "SAINT", "SNT",   "FLAT", "FLT",  "UNIT", "ANS",
                                             "BIS",    "TER", "ABC", "A",     "B",     "NO",   "XYZ",  "X.YZ", "REP",
                                             "HUND",   "ROAD", "RD", "HIGH",  "HI",    "SAME", "ONE",  "TILDE", "STAR",
                                             "RULED",  "12",  "0",   "007",   "5A",    " ",    "  ",   "-",    "/",
                                             "+",      "#",   ".",   "'",     "\xC9",  "\xE8", "~",    "*",    "@"};
    std::vector<std::string> texts;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (uint32_t k = 0, count = 1 + random() % 6; k < count; ++k) text += pieces[random() % pieces.size()];
        texts.push_back(text);
    }
    ExpectTextsSame(texts);
}

}  // namespace
