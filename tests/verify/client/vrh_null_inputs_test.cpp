// The exported support functions take null texts, arrays and records as a
// caller may pass them: no crash, an answer of "nothing there".
#include <gtest/gtest.h>

#include <cstdint>

#include "kt_engine_protocol.h"
#include "kt_verify_client.h"
#include "kt_vrh_secinfo.h"
#include "kt_vrh_text.h"

namespace {

// The outputs next and single start with values other than the expected ones, so a function that
// returned without writing them would fail.
TEST(VrhNullInputs, TextScanningGivesNothingFound) {
    const char *next = "unchanged";
    int32_t value = 7;
    int single = 1;
    char letter = 'x';
    EXPECT_EQ(StrVal(nullptr, &next), 0);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(Num(nullptr, &next, &value), 0);
    EXPECT_EQ(NumAlpha(nullptr, &next, &value, &letter, &single), 0);
    EXPECT_EQ(single, 0);
    EXPECT_EQ(AlphaNum(nullptr, &next, &single), 0);
    EXPECT_EQ(Ordinal(nullptr, &next, &value), 0);
    for (auto jump : {JumpNumAlphas, JumpNonNumAlphas, JumpSpaces, JumpNonSpaces}) {
        // Each jump leaves next null, so without this reset the later rounds would pass even if a
        // function never wrote it.
        next = "unchanged";
        EXPECT_EQ(jump(nullptr, &next), nullptr);
        EXPECT_EQ(next, nullptr);
    }
    const char text[] = "ab cd";
    EXPECT_EQ(LengthOfThisWord(nullptr, text), 0u);
    EXPECT_EQ(LengthOfThisWord(text + 3, text), 0u);  // position before the start
    char buffer[8] = "x";
    // Only the returned pointer is compared; the buffer's content afterwards is not checked.
    EXPECT_EQ(StripDuplicateSpaces(nullptr, buffer), buffer);
    EXPECT_EQ(StripSpacesNumeric(nullptr), nullptr);
    EXPECT_EQ(ProcessUserChars(buffer, sizeof buffer, nullptr, nullptr), 0);
}

TEST(VrhNullInputs, ElementArraysAndGroupsChangeNothing) {
    const OLT element{1, 2, 3};
    // Starts at 9 so that the 0 expected below proves the failed search wrote it.
    uint32_t index = 9;
    uint32_t count = 0;
    EXPECT_EQ(ElementCmp(nullptr, &element), 0);
    EXPECT_EQ(FindElement(nullptr, 5, &element, &index), 0);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(FindElement(&element, 1, nullptr, &index), 0);
    // The answer is 1 although count stays 0, so the result alone does not tell that an element
    // was stored.
    EXPECT_EQ(AddElement(nullptr, &count, &element), 1);
    EXPECT_EQ(count, 0u);
    // A null array counts as sorted, even with a stated length of 3.
    EXPECT_EQ(ElementsSorted(nullptr, 3), 1);
    uint32_t groups = 0;
    GroupLineItems(KT_SECINFO_MODE_ONE_LINE, nullptr, &groups, 1, 0, nullptr, 3);
    EXPECT_EQ(groups, 0u);
    EXPECT_EQ(GroupUnusedItems(nullptr, &groups, nullptr, 4), 0u);
}

TEST(VrhNullInputs, MatchListOfNoInstance) {
    EXPECT_EQ(VRCAddMatch(nullptr, 3), KT_ERR_UF_NO_ENGINE);
    // The two destroy calls have no result checked here; they pass by returning.
    VRCDestroyMatch(nullptr, 0);
    DestroyMatches(nullptr);
    EXPECT_EQ(IsPublicAliasMatch(nullptr), 0);
}

}  // namespace
