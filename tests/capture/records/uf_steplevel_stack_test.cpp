// The shared step-level stack: pushes and pops with growth and shrinking of
// the array, error levels of failed pushes, the numbered items and their
// update actions, and the owners that use the stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kt_capture_records.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"
#include "support/plain_memory_fixture.h"

namespace {

// Holds one stack head for each test. Tests either build the stack through AddStepLevel or lay out
// a given state with MakeStack, and the teardown frees whatever array and list the head still
// refers to.
class UfStepLevelTest : public kt::test::KernelTest {
protected:
    void TearDown() override {
        // Runs before the base teardown, while the kernel is still up. Either pointer may be null
        // here, as in tests that push nothing.
        KTListDelete(head_.hPreferredPOBoxTypes);
        KTFreeFixed(head_.ptStepLevels);
        KernelTest::TearDown();
    }
    // A stack with `allocated` zeroed levels and `current` as index; level i
    // carries the refine text "L<i>".
    void MakeStack(int32_t allocated, int32_t current) {
        head_.ptStepLevels = static_cast<StepLevel *>(_AllocFixed(KT_ALLOC_ZERO, allocated * sizeof(StepLevel)));
        ASSERT_NE(head_.ptStepLevels, nullptr);
        for (int32_t i = 0; i < allocated; ++i) {
            std::snprintf(head_.ptStepLevels[i].sRefineText, KT_UF_TEXT_SIZE, "L%d", i);
        }
        // The allocated count and the index are set directly, so a test can start from states that
        // would otherwise take many pushes.
        head_.wAllocLevels = allocated;
        head_.swLevel = current;
    }

    // An index of -1 means an empty stack. The number of levels in use is therefore swLevel + 1.
    StepLevelHead head_{-1, 0, 0, nullptr, nullptr};
};

// A push copies bRetainLevelEngine, dwInternalMode and dwStage2Exists from the level below. The
// owner and step-in type come from the arguments, and the flags, counts and refine text start
// empty.
TEST_F(UfStepLevelTest, PushesZeroTheLevelAndInheritFromBelow) {
    EXPECT_EQ(GetCurrentStepLevel(&head_), nullptr);
    ASSERT_EQ(AddStepLevel(&head_, 255, 3), KT_OK);
    StepLevel *first = GetCurrentStepLevel(&head_);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(head_.swLevel, 0);
    // The first push allocates eight levels at once, so the next seven need no memory.
    EXPECT_EQ(head_.wAllocLevels, 8);
    EXPECT_EQ(first->wLibraryControl, 255u);
    EXPECT_EQ(first->dwStepInType, 3u);
    EXPECT_EQ(first->bRetainLevelEngine, 0u);
    first->bRetainLevelEngine = 1;
    first->dwInternalMode = 7;
    first->dwStage2Exists = 1;
    first->dwFlags = 0x55;
    first->dwRefineLevelCount = 4;
    first->dwInformationalsPresent = KT_UF_LEVEL_HAS_STATUS;
    std::strcpy(first->sRefineText, "HIGH");

    // A level left behind by a pop holds old values: the push clears them.
    ASSERT_EQ(AddStepLevel(&head_, 2, 9), KT_OK);
    StepLevel *second = GetCurrentStepLevel(&head_);
    second->dwFlags = 0xAA;
    std::strcpy(second->sRefineText, "OLD");
    second->dwRefineLevelCount = 6;
    // The pop only lowers the index. The array stays at eight levels, so the next push gets the
    // same slot with the old values in it.
    ASSERT_EQ(RemoveStepLevel(&head_), KT_OK);
    ASSERT_EQ(AddStepLevel(&head_, 1, 4), KT_OK);
    // Fetched again after the push, since a push that grows the array may move it and leave
    // earlier pointers dangling.
    second = GetCurrentStepLevel(&head_);
    EXPECT_EQ(head_.swLevel, 1);
    EXPECT_EQ(second->wLibraryControl, 1u);
    EXPECT_EQ(second->dwStepInType, 4u);
    EXPECT_EQ(second->bRetainLevelEngine, 1u);
    EXPECT_EQ(second->dwInternalMode, 7u);
    EXPECT_EQ(second->dwStage2Exists, 1u);
    EXPECT_EQ(second->dwFlags, 0u);
    EXPECT_EQ(second->dwRefineLevelCount, 0u);
    EXPECT_EQ(second->dwInformationalsPresent, 0u);
    EXPECT_STREQ(second->sRefineText, "");
}

// The ninth and the seventeenth push find the array full, so the capacity goes from 8 to 16 to 24.
// Seventeen levels end at index 16.
TEST_F(UfStepLevelTest, TheArrayGrowsByEightKeepingTheLevels) {
    for (uint32_t i = 0; i < 17; ++i) {
        ASSERT_EQ(AddStepLevel(&head_, 255, i), KT_OK);
        // Each level gets its own mark right after its push, so the loop below can tell whether
        // both growths carried the older levels over.
        GetCurrentStepLevel(&head_)->dwFlags = 100 + i;
    }
    EXPECT_EQ(head_.swLevel, 16);
    EXPECT_EQ(head_.wAllocLevels, 24);
    for (int32_t i = 0; i < 17; ++i) {
        EXPECT_EQ(head_.ptStepLevels[i].dwFlags, 100u + i);
        EXPECT_EQ(head_.ptStepLevels[i].dwStepInType, uint64_t(i));
    }
}

// A pop gives back eight levels if the new index is above 8 and more than eight levels are
// allocated from it up. From 24 allocated at index 16 the new index is 15, and 24 - 15 = 9, so 16
// remain. Because the difference must exceed 8, the current level still lies inside the smaller
// array.
TEST_F(UfStepLevelTest, PopsShrinkOnlyWhenMoreThanEightLevelsLieAbove) {
    struct Case {
        int32_t allocated, current, allocatedAfter;
    };
    const Case cases[] = {
        {16, 10, 16},  // new index 9, only 7 allocated from it up
        {24, 10, 16},  // 15 from it up
        {32, 10, 24},  // one step of 8 at a time
        {24, 9, 24},   // new index 8 is not above 8
        {24, 16, 16},  // new index 15: 9 from it up
        {24, 17, 24},  // new index 16: 8 from it up
        {8, 0, 8},     // the first level
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.allocated << " allocated at " << c.current);
        // MakeStack overwrites the pointer, so the array of the pass before has to be freed first.
        // On the first pass it is null.
        KTFreeFixed(head_.ptStepLevels);
        MakeStack(c.allocated, c.current);
        ASSERT_EQ(RemoveStepLevel(&head_), KT_OK);
        // For the case of eight levels at index 0 this gives -1: the stack is empty but keeps its
        // array for the next push.
        EXPECT_EQ(head_.swLevel, c.current - 1);
        EXPECT_EQ(head_.wAllocLevels, c.allocatedAfter);
        // The levels that stay keep what they hold.
        for (int32_t i = 0; i <= head_.swLevel; ++i) {
            EXPECT_EQ(std::string(head_.ptStepLevels[i].sRefineText), "L" + std::to_string(i));
        }
    }
}

// Popping with no levels succeeds and the index doesn't fall below -1, so a surplus pop can't
// upset the next push.
TEST_F(UfStepLevelTest, AnEmptyStackStaysEmptyOnRemove) {
    EXPECT_EQ(RemoveStepLevel(&head_), KT_OK);
    EXPECT_EQ(head_.swLevel, -1);
    EXPECT_EQ(head_.wErrorLevels, 0);
}

// The text is copied from the level directly below into the current one. Level 0 has none below it
// and keeps its own; at index 2 the text "L2" becomes "L1", and the source stays as it was.
TEST_F(UfStepLevelTest, CopyPreviousLevelRefineText) {
    MakeStack(8, 0);
    CopyPreviousLevelRefineText(&head_);
    EXPECT_STREQ(head_.ptStepLevels[0].sRefineText, "L0");
    head_.swLevel = 2;
    CopyPreviousLevelRefineText(&head_);
    EXPECT_STREQ(head_.ptStepLevels[2].sRefineText, "L1");
    EXPECT_STREQ(head_.ptStepLevels[1].sRefineText, "L1");
}

// The state amounts to 14 single pops: two for the error levels and twelve for the levels 11 down
// to 0. The reset has to clear both kinds, and also set the list handle to null so that the
// teardown doesn't delete the list twice.
TEST_F(UfStepLevelTest, ResetPopsEverythingAndDeletesThePOBoxTypes) {
    MakeStack(16, 11);
    head_.wErrorLevels = 2;
    head_.hPreferredPOBoxTypes = _ListCreate(0, nullptr, sizeof(uint32_t), nullptr);
    ASSERT_NE(head_.hPreferredPOBoxTypes, nullptr);
    ResetStepLevels(&head_);
    EXPECT_EQ(head_.swLevel, -1);
    EXPECT_EQ(head_.wErrorLevels, 0);
    EXPECT_EQ(head_.hPreferredPOBoxTypes, nullptr);
    EXPECT_EQ(GetCurrentStepLevel(&head_), nullptr);
    // The head stays usable after a reset: the next push starts again at index 0.
    ASSERT_EQ(AddStepLevel(&head_, 255, 0), KT_OK);
    EXPECT_EQ(head_.swLevel, 0);
}

TEST(UfStepLevelOwners, OnlyTheDrillDownClientAndTheFrameworkUseLevels) {
    // The ids next to 2 and 255 are refused, and so is 0x1FF. Its low byte is 255, so the id must
    // be compared in full and not cut to eight bits.
    for (uint64_t id : {0u, 1u, 3u, 4u, 5u, 6u, 254u, 256u, 0x1FFu}) {
        EXPECT_FALSE(StepLevelEnabledEngine(id)) << id;
    }
    EXPECT_TRUE(StepLevelEnabledEngine(2));
    EXPECT_TRUE(StepLevelEnabledEngine(255));
}

// ---- failed growth -------------------------------------------------------------

using UfStepLevelMemoryTest = kt::test::PlainAllocatorTest<UfStepLevelTest>;

// A failed push adds no level but is counted, so code that pops once for every push stays
// balanced. The pops use up the error levels first and leave the real levels alone until then.
TEST_F(UfStepLevelMemoryTest, AFailedPushCountsAnErrorLevelThatTheNextPopTakesOff) {
    // Fills all eight allocated levels, so that the next push has to grow the array.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(AddStepLevel(&head_, 255, 0), KT_OK);
    ASSERT_EQ(head_.wAllocLevels, 8);
    // With a limit of one byte the growth can't be served. The limit is lifted again after the
    // failing pushes so that later allocations work.
    gdwMaxMemBytes = 1;
    EXPECT_EQ(AddStepLevel(&head_, 1, 5), KT_ERR_NO_MEMORY);
    EXPECT_EQ(AddStepLevel(&head_, 1, 5), KT_ERR_NO_MEMORY);
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_EQ(head_.swLevel, 7);
    EXPECT_EQ(head_.wAllocLevels, 8);
    EXPECT_EQ(head_.wErrorLevels, 2);

    EXPECT_EQ(RemoveStepLevel(&head_), KT_OK);
    EXPECT_EQ(head_.wErrorLevels, 1);
    EXPECT_EQ(head_.swLevel, 7);
    EXPECT_EQ(RemoveStepLevel(&head_), KT_OK);
    EXPECT_EQ(head_.wErrorLevels, 0);
    EXPECT_EQ(head_.swLevel, 7);
    // Both error levels are used up, so this third pop is the first to take off a real level, from
    // index 7 to 6.
    EXPECT_EQ(RemoveStepLevel(&head_), KT_OK);
    EXPECT_EQ(head_.swLevel, 6);
}

// Even without an array the failure is counted, while the index stays at -1 and the pointer null.
// The reset must therefore clear the error count when there are no levels to pop.
TEST_F(UfStepLevelMemoryTest, AFailedFirstPushLeavesTheStackEmpty) {
    gdwMaxMemBytes = 1;
    EXPECT_EQ(AddStepLevel(&head_, 255, 0), KT_ERR_NO_MEMORY);
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_EQ(head_.swLevel, -1);
    EXPECT_EQ(head_.ptStepLevels, nullptr);
    EXPECT_EQ(GetCurrentStepLevel(&head_), nullptr);
    EXPECT_EQ(head_.wErrorLevels, 1);
    ResetStepLevels(&head_);
    EXPECT_EQ(head_.wErrorLevels, 0);
}

// ---- numbered items --------------------------------------------------------------

// The field of each item number, written out independently of the library.
uint64_t UfStepField(const StepLevel &level, uint32_t item) {
    switch (item) {
        case 0: return level.dwFlags;
        case 1: return level.dwInformationalsPresent;
        case 2: return level.dwInternalMode;
        case 3: return level.dwStage2Exists;
        case 4: return level.dwStepInType;
        case 5: return level.dwRefineLevelCount;
        case 6: return level.wLibraryControl;
    }
    // Reports an unknown number without ending the test, so the function still has to return a
    // value.
    ADD_FAILURE() << "no item " << item;
    return 0;
}

// Gives all seven numbered fields the same value, so a write to the wrong one stands out. The
// owner field is narrower than the others and takes only the low 32 bits.
void UfStepFillAll(StepLevel &level, uint64_t value) {
    level.dwFlags = level.dwInformationalsPresent = level.dwInternalMode = level.dwStage2Exists = value;
    level.dwStepInType = level.dwRefineLevelCount = value;
    level.wLibraryControl = static_cast<uint32_t>(value);
}

TEST_F(UfStepLevelTest, EveryActionOnEveryItemChangesThatItemOnly) {
    struct Case {
        uint32_t action;
        uint64_t expected;  // from 0b1100 with the value 0b1010
    };
    // Starting from 12 with the value 10, add gives 22 and subtract 2. Clear removes the bits set
    // in the value: of 0b1100 only 0b0100 is left. The six results all differ, so no action can
    // pass for another.
    const Case cases[] = {{KT_UF_UPDATE_SET, 0b1010}, {KT_UF_UPDATE_ADD, 22}, {KT_UF_UPDATE_SUBTRACT, 2},
                          {KT_UF_UPDATE_AND, 0b1000}, {KT_UF_UPDATE_OR, 0b1110}, {KT_UF_UPDATE_CLEAR, 0b0100}};
    ASSERT_EQ(AddStepLevel(&head_, 255, 0), KT_OK);
    StepLevel &level = *GetCurrentStepLevel(&head_);
    for (uint32_t item = 0; item <= 6; ++item) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "item " << item << " action " << c.action);
            // Refilled for every action, because the one before has changed the item under test.
            UfStepFillAll(level, 0b1100);
            EXPECT_EQ(UpdateStepLevelInformation(&head_, item, c.action, 0b1010), c.expected);
            for (uint32_t other = 0; other <= 6; ++other) {
                EXPECT_EQ(UfStepField(level, other), other == item ? c.expected : 0b1100u) << "field " << other;
            }
            // No case expects 99, so a getter that returns the value but doesn't write it fails
            // the second check.
            uint64_t read = 99;
            EXPECT_EQ(GetStepLevelInformation(&head_, item, &read), c.expected);
            EXPECT_EQ(read, c.expected);
        }
    }
}

TEST_F(UfStepLevelTest, TheOwnerKeepsThirtyTwoBits) {
    ASSERT_EQ(AddStepLevel(&head_, 255, 0), KT_OK);
    // The owner is stored in 32 bits, so the bit above them is lost and 2 remains. The return
    // value is what was stored, not what was passed in.
    EXPECT_EQ(UpdateStepLevelInformation(&head_, KT_UF_LEVEL_LIBRARY_CONTROL, KT_UF_UPDATE_SET, 0x100000002ull), 2u);
    EXPECT_EQ(GetCurrentStepLevel(&head_)->wLibraryControl, 2u);
}

// An unknown item returns 0, as there is no field to read. An unknown action on a known item
// returns that item's present value, here 5. Each call has its own log capture, so one message
// can't hide in another's text.
TEST_F(UfStepLevelTest, UnknownItemsAndActionsAreLoggedAndChangeNothing) {
    ASSERT_EQ(AddStepLevel(&head_, 255, 0), KT_OK);
    StepLevel &level = *GetCurrentStepLevel(&head_);
    UfStepFillAll(level, 5);
    {
        kt::test::LogCapture log;
        EXPECT_EQ(UpdateStepLevelInformation(&head_, 7, KT_UF_UPDATE_SET, 1), 0u);
        EXPECT_EQ(log.Joined(), "Error: Invalid step level information item\n");
    }
    {
        kt::test::LogCapture log;
        EXPECT_EQ(UpdateStepLevelInformation(&head_, KT_UF_LEVEL_FLAGS, 6, 1), 5u);
        EXPECT_EQ(log.Joined(), "Error: Invalid step level update action\n");
    }
    {
        kt::test::LogCapture log;
        uint64_t read = 77;
        EXPECT_EQ(GetStepLevelInformation(&head_, 0xFFFFFFFFu, &read), 0u);
        // The output variable is written only for a known item, so it keeps the caller's 77.
        EXPECT_EQ(read, 77u);
        EXPECT_EQ(log.Joined(), "Error: Invalid step level information item\n");
    }
    for (uint32_t item = 0; item <= 6; ++item) EXPECT_EQ(UfStepField(level, item), 5u) << item;
}

// With no current level both functions return 0, which is also a possible stored value. Only the
// untouched output variable tells the two apart, so it has to be set before the call.
TEST_F(UfStepLevelTest, ItemsOfAnEmptyStackAreZeroAndNothingIsWritten) {
    uint64_t read = 77;
    EXPECT_EQ(GetStepLevelInformation(&head_, KT_UF_LEVEL_FLAGS, &read), 0u);
    EXPECT_EQ(read, 77u);
    EXPECT_EQ(UpdateStepLevelInformation(&head_, KT_UF_LEVEL_FLAGS, KT_UF_UPDATE_SET, 1), 0u);
}

}  // namespace
