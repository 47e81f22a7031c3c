// Token edits: setting lists, element list operations, splitting a token
// and moving a token to the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kt_memory.h"
#include "support/kernel_fixture.h"
#include "tests/tokeniser/tok_core_fixture.h"

namespace kt::test {
namespace {

// Writes each element as code.level.tag with a blank between elements, so a whole list and its
// order can be compared as one text. An empty list gives an empty text, and a tag of 0xffff is
// printed as 65535.
std::string TokEditList(const OLT *list, uint32_t count) {
    std::string out;
    for (uint32_t n = 0; n < count; ++n) {
        out += (n ? " " : "") + std::to_string(list[n].wObjectCode) + "." + std::to_string(list[n].wLevel) + "." +
               std::to_string(list[n].wTag);
    }
    return out;
}

// The order is by code, then level, then tag: 3.0.65535 comes before 3.1.0 because the level is
// compared before the tag. The mask has 64 bits, so code 70 lands on bit 70 - 64 = 6 and shares it
// with code 6. Setting the engine list also empties the fixed list and its mask.
TEST(TokTokenEdit, SetTokenSortsStablyAndRebuildsTheMask) {
    auto a = TokCoreNewAddress();
    Token &t = a->atTokens[0];
    t.dwFixedCount = 3;
    t.qwFixedMask = 0xff;
    OLT elements[] = {{6, 0, 1}, {3, 1, 0}, {6, 0, 0}, {3, 0, 0xffff}, {70, 0, 0}};
    const ElementSet set{1, 5, elements};
    SetToken(&t, KT_TOK_KIND_ENGINE, &set);
    EXPECT_EQ(TokEditList(t.atEngineElements, t.dwEngineCount), "3.0.65535 3.1.0 6.0.0 6.0.1 70.0.0");
    EXPECT_EQ(t.qwEngineMask, (uint64_t{1} << 3) | (uint64_t{1} << 6) | (uint64_t{1} << 6));
    EXPECT_EQ(t.dwFixedCount, 0u);
    EXPECT_EQ(t.qwFixedMask, 0u);

    // A null set is allowed and means no elements. Although the kind is fixed here, the engine
    // list set above is emptied as well.
    SetToken(&t, KT_TOK_KIND_FIXED, nullptr);
    EXPECT_EQ(t.dwEngineCount, 0u);
    EXPECT_EQ(t.qwEngineMask, 0u);
    EXPECT_EQ(t.dwFixedCount, 0u);
}

// One insert or remove on a sorted list. The list and mask fields are the state expected after the
// operation, not before it.
struct ElementOpCase {
    const char *name;
    std::vector<OLT> start;
    OLT element;
    bool insert;   // else remove
    std::string list;
    uint64_t mask;
};

class TokElementOps : public KernelTest, public ::testing::WithParamInterface<ElementOpCase> {};

TEST_P(TokElementOps, KeepListSortedAndMaskTrue) {
    const ElementOpCase &c = GetParam();
    // TOKInsertElement takes the address of the list pointer and can therefore put another block
    // in its place, so the list comes from the library's allocator and is freed through the same
    // variable at the end. The one extra element keeps the size above zero when the start list is
    // empty.
    auto *list = static_cast<OLT *>(_AllocFixed(KT_ALLOC_ZERO, (c.start.size() + 1) * sizeof(OLT)));
    ASSERT_NE(list, nullptr);
    if (!c.start.empty()) std::memcpy(list, c.start.data(), c.start.size() * sizeof(OLT));
    uint32_t count = static_cast<uint32_t>(c.start.size());
    // The operation updates an existing mask, so it has to start from one that matches the list.
    uint64_t mask = kt::tokeniser::MaskOf(list, count);
    if (c.insert) {
        EXPECT_EQ(TOKInsertElement(&list, &count, &mask, &c.element), KT_OK);
    } else {
        TOKRemoveElement(list, &count, &mask, &c.element);
    }
    EXPECT_EQ(TokEditList(list, count), c.list);
    EXPECT_EQ(mask, c.mask);
    uint32_t index = 99;
    EXPECT_EQ(TOKFindElement(list, count, &c.element, &index), c.insert ? 1 : 0);
    KTFreeFixed(list);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TokElementOps,
    ::testing::Values(ElementOpCase{"InsertMiddle", {{3, 0, 0}, {6, 0, 0}}, {4, 0, 0}, true, "3.0.0 4.0.0 6.0.0", 0x58},
                      ElementOpCase{"InsertIntoEmpty", {}, {7, 0, 0}, true, "7.0.0", 0x80},
                      ElementOpCase{"InsertPresent", {{3, 0, 0}}, {3, 0, 0}, true, "3.0.0", 0x8},
                      ElementOpCase{"RemoveKeepsSharedBit", {{3, 0, 0}, {3, 1, 0}}, {3, 0, 0}, false, "3.1.0", 0x8},
                      ElementOpCase{"RemoveClearsBit", {{3, 0, 0}, {6, 0, 0}}, {6, 0, 0}, false, "3.0.0", 0x8},
                      ElementOpCase{"RemoveAbsent", {{3, 0, 0}}, {6, 0, 0}, false, "3.0.0", 0x8}),
    [](const ::testing::TestParamInfo<ElementOpCase> &info) { return std::string(info.param.name); });

TEST(TokTokenEdit, FindGivesTheInsertionPoint) {
    const OLT list[] = {{3, 0, 0}, {3, 2, 0}, {6, 0, 0}};
    const OLT key{3, 1, 0};
    uint32_t index = 0;
    EXPECT_EQ(TOKFindElement(list, 3, &key, &index), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(TOKFindElement(list, 0, &key, &index), 0);
    EXPECT_EQ(index, 0u);
}

// The second 3.0.0 takes no room, so 6, 3 and 4 fill the three places and 7 is dropped without
// setting its bit. The starting mask that admits any element is replaced by the true one, 0x58,
// rather than added to.
TEST(TokTokenEdit, InsertTokenElementsStopsAtCapacity) {
    OLT list[3] = {};
    uint32_t count = 0;
    uint64_t mask = KT_TOK_ANY_ELEMENT;
    const OLT add[] = {{6, 0, 0}, {3, 0, 0}, {3, 0, 0}, {4, 0, 0}, {7, 0, 0}};
    TOKInsertTokenElements(list, 3, &count, &mask, add, 5);
    EXPECT_EQ(TokEditList(list, count), "3.0.0 4.0.0 6.0.0");
    EXPECT_EQ(mask, 0x58u);
}

// Three tokens "HIGH STREET", "TOWN", "AB1 2CD" with engine elements.
std::unique_ptr<TokenisedAddress> TokEditThree() {
    auto a = TokCoreNewAddress();
    TOKFullParse(a.get(), nullptr, "HIGH STREET,TOWN,AB1 2CD", 0);
    return a;
}

// Token 0 is cut at the blank, offset 4, and everything behind it moves up one place. What
// belonged to the end of the old token, such as the open quote and the run after it, goes to the
// second half. The postcode index goes from 2 to 3 and the split list from 0, 2 to 0, 1, 3.
TEST(TokTokenEdit, SplitMakesTheSecondHalfAndMovesIndexes) {
    auto a = TokEditThree();
    a->dwPostcodeToken = 2;
    a->adwSplitAfterTokens[0] = 0;
    a->adwSplitAfterTokens[1] = 2;
    a->dwSplitAfterCount = 2;
    a->atTokens[0].dwPreFlags = 0x40;
    a->atTokens[0].iInQuote = 1;
    // Slot 1 is where the new token will be built, so text left there by its former owner must not
    // show up in it.
    std::strcpy(a->atTokens[1].sWordRule1, "STALE");
    a->atRuns[0].dwFlags = KT_TOK_RUN_AFTER;
    a->atRuns[0].dwFirstAfter = 4;
    a->atRuns[0].dwLastAfter = 5;
    a->atRuns[2].dwFlags = KT_TOK_RUN_BEFORE;

    OLT street{3, 0, 0};
    // A set that begins with 1 replaces the element list; one that begins with 0 takes the named
    // elements away. The empty second set therefore leaves the new token as open to any element as
    // the parse made it.
    const ElementSet first{1, 1, &street};
    const ElementSet second{0, 0, nullptr};
    uint32_t done = 9;
    SplitToken(a.get(), 0, 4, KT_TOK_KIND_ENGINE, &first, &second, &done);
    EXPECT_EQ(done, 1u);
    ASSERT_EQ(a->dwTokenCount, 4u);
    const Token &t = a->atTokens[0];
    const Token &n = a->atTokens[1];
    EXPECT_STREQ(t.sText, "HIGH");
    EXPECT_STREQ(t.sNormalised, "HIGH");
    EXPECT_STREQ(n.sText, "STREET");
    EXPECT_STREQ(n.sNormalised, "STREET");
    EXPECT_EQ(t.iWasSplit, 1);
    EXPECT_EQ(n.iWasSplit, 0);
    EXPECT_EQ(t.iInQuote, 0);
    EXPECT_EQ(n.iInQuote, 1);
    EXPECT_EQ(n.dwPreFlags, 0x40u);
    EXPECT_STREQ(n.sWordRule1, "");
    EXPECT_EQ(n.dwTokenNumber, 1u);
    EXPECT_EQ(a->atTokens[2].dwTokenNumber, 2u);
    EXPECT_STREQ(a->atTokens[2].sText, "TOWN");
    EXPECT_EQ(n.qwEngineMask, KT_TOK_ANY_ELEMENT);
    EXPECT_EQ(TokEditList(t.atEngineElements, t.dwEngineCount), "3.0.0");
    EXPECT_EQ(a->dwPostcodeToken, 3u);
    EXPECT_EQ(a->dwSplitAfterCount, 3u);
    EXPECT_EQ(a->adwSplitAfterTokens[0], 0u);
    EXPECT_EQ(a->adwSplitAfterTokens[1], 1u);
    EXPECT_EQ(a->adwSplitAfterTokens[2], 3u);
    EXPECT_EQ(a->atRuns[0].dwFlags, 0u);
    EXPECT_EQ(a->atRuns[1].dwFlags, KT_TOK_RUN_AFTER);
    EXPECT_EQ(a->atRuns[1].dwFirstAfter, 4u);
    EXPECT_EQ(a->atRuns[3].dwFlags, KT_TOK_RUN_BEFORE);
}

// The second half starts with a copy of the fixed list and then loses 6.0.0, which leaves code 3
// and the mask 0x8. The first half keeps both elements because its set names nothing to remove.
TEST(TokTokenEdit, SecondHalfLosesWhatTheSetNames) {
    auto a = TokEditThree();
    OLT both[] = {{3, 0, 0}, {6, 0, 0}};
    const ElementSet all{1, 2, both};
    SetToken(&a->atTokens[0], KT_TOK_KIND_FIXED, &all);
    OLT place{6, 0, 0};
    const ElementSet keep{0, 0, nullptr};
    const ElementSet lose{0, 1, &place};
    uint32_t done = 0;
    SplitToken(a.get(), 0, 5, KT_TOK_KIND_FIXED, &keep, &lose, &done);
    ASSERT_EQ(done, 1u);
    EXPECT_EQ(TokEditList(a->atTokens[0].atFixedElements, a->atTokens[0].dwFixedCount), "3.0.0 6.0.0");
    EXPECT_EQ(TokEditList(a->atTokens[1].atFixedElements, a->atTokens[1].dwFixedCount), "3.0.0");
    EXPECT_EQ(a->atTokens[1].qwFixedMask, 0x8u);
}

TEST(TokTokenEdit, SplitRefusals) {
    // Only blanks and punctuation behind the position: no split, set A applied.
    auto a = TokCoreNewAddress();
    TOKFullParse(a.get(), nullptr, "HIGH ST - .", 0);
    OLT street{3, 0, 0};
    const ElementSet first{1, 1, &street};
    const ElementSet second{1, 0, nullptr};
    uint32_t done = 9;
    SplitToken(a.get(), 0, 7, KT_TOK_KIND_ENGINE, &first, &second, &done);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(a->dwTokenCount, 1u);
    EXPECT_EQ(a->atTokens[0].dwEngineCount, 1u);
    // Without the check it splits.
    SplitTokenEx(a.get(), 0, 7, KT_TOK_KIND_ENGINE, &first, &second, &done, 0);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(a->dwTokenCount, 2u);

    // With 32 tokens nothing changes at all.
    std::string text;
    for (int n = 0; n < 32; ++n) text += std::string(n ? "," : "") + "AB CD";
    // The address is parsed again in place. The zero element count expected below depends on the
    // parse clearing the street element that the case above put on token 0.
    TOKFullParse(a.get(), nullptr, text.c_str(), 0);
    SplitToken(a.get(), 0, 3, KT_TOK_KIND_ENGINE, &first, &second, &done);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(a->dwTokenCount, 32u);
    EXPECT_EQ(a->atTokens[0].qwEngineMask, KT_TOK_ANY_ELEMENT);
    EXPECT_EQ(a->atTokens[0].dwEngineCount, 0u);

    // An index behind the last token changes nothing.
    TOKFullParse(a.get(), nullptr, "AB CD", 0);
    SplitToken(a.get(), 5, 3, KT_TOK_KIND_ENGINE, &first, &second, &done);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(a->dwTokenCount, 1u);
}

}  // namespace
}  // namespace kt::test
