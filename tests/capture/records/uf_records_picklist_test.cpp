// Pick lists: the growth rule of entry arrays, the clearing of entries and
// of whole list trees, and the step-out to the root list. Everything that
// the clearing frees is allocated as the framework allocates it, so the
// sanitizer's leak check finds what is not freed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "capture/records/uf_records.h"
#include "capture/uf_instance.h"
#include "kt_format.h"
#include "kt_memory.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::capture::PicklistCapacity;
using kt::capture::ResetToBase;

// A nonzero count gets at least 64 slots, and past that the capacity goes up by half: 65 entries
// need 64 + 32 = 96 slots, and 97 need 96 + 48 = 144. An empty list gets no array.
TEST(UfPicklistCapacity, FollowsTheGrowthRule) {
    struct Case {
        uint64_t count, capacity;
    };
    const Case cases[] = {{0, 0},     {1, 64},    {64, 64},   {65, 96},   {96, 96},
                          {97, 144},  {144, 144}, {145, 216}, {217, 324}, {325, 486}};
    for (const Case &c : cases) EXPECT_EQ(PicklistCapacity(c.count), c.capacity) << c.count;
    // Growing by half would pass the 64-bit range before it reached this count, so the rule ends
    // at the count itself instead of wrapping to a small capacity.
    EXPECT_EQ(PicklistCapacity(UINT64_MAX), UINT64_MAX);
}

class UfPicklistTest : public kt::test::KernelTest {
protected:
    // An entry array of count entries, each owning an LLD, a formatted
    // address and two data references, as the framework fills them.
    static PicklistItem *MakeItems(Picklist &list, uint64_t count) {
        // The array holds the capacity, not the count: three entries get 64 slots, and those after
        // the third stay zero.
        auto *items = static_cast<PicklistItem *>(
            _AllocFixed(KT_ALLOC_ZERO, PicklistCapacity(count) * sizeof(PicklistItem)));
        for (uint64_t i = 0; i < count; ++i) {
            PicklistItem &item = items[i];
            FillItem(item);
            // The child list is embedded in the entry, not allocated. Both back links point to the
            // list that holds the entry, so that list must stay in place while its entries exist.
            item.ptHead = &list;
            item.tChild.ptParent = &list;
            std::snprintf(item.sPicklist, KT_UF_TEXT_SIZE, "ENTRY %u", unsigned(i));
        }
        list.ptItems = items;
        // Only dwExactMatches equals the number of filled entries. Three entries give the counts 3
        // and 13, so a mix-up of the two would show.
        list.dwExactMatches = count;
        list.dwMatches = count + 10;
        return items;
    }
    // Every pointer set here is owned by the entry. The entry itself must be zeroed beforehand,
    // because fields not named here keep their values.
    static void FillItem(PicklistItem &item) {
        kt::test::LLDBuilder builder("TST");
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET");
        // release() hands the LLD over to the entry. Without it the builder's result would be
        // destroyed at the end of this statement and ptData would dangle.
        item.ptData = builder.Build().release();
        item.pvFormattedAddress =
            static_cast<FormattedAddress *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedAddress)));
        item.pdwDataObject = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(uint64_t)));
        item.dwDataObjects = 2;
        item.dwFlags = KT_UF_ITEM_BOTTOM;
        // Fills positions 0 to 18 with 1000 to 1018. Position 19 keeps its zero, which marks the
        // end of the filled part for the checks.
        for (uint32_t i = 0; i < 19; ++i) item.adwOVRef[i] = 1000 + i;
    }
    // Gives the fields that a clear must reset a value other than zero, so that ExpectEmptied
    // can't pass on a list that was never touched. The matched elements are a separate allocation
    // that the list owns.
    static void FillListState(Picklist &list) {
        std::strcpy(list.sSearch, "HIGH ST");
        std::strcpy(list.sRangeMatch, "12");
        list.bDataAtClient = list.bMoreAtServer = list.bShowAll = list.bFakedStepIn = 1;
        list.dwMatchedElem = 2;
        list.ptMatchedElem =
            static_cast<UFMatchedElement *>(_AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(UFMatchedElement)));
    }
    // Checks only what a clear resets. The search text and the links to other lists are left out
    // because ClearMatchHead keeps them, and the caller checks those.
    static void ExpectEmptied(const Picklist &list) {
        EXPECT_EQ(list.dwMatches, 0u);
        EXPECT_EQ(list.dwExactMatches, 0u);
        EXPECT_EQ(list.ptItems, nullptr);
        EXPECT_EQ(list.dwMatchedElem, 0u);
        EXPECT_EQ(list.ptMatchedElem, nullptr);
        EXPECT_STREQ(list.sRangeMatch, "");
        EXPECT_EQ(list.ptRefine, nullptr);
        // The flags are joined by OR, so a single one left set fails the check.
        EXPECT_EQ(list.bDataAtClient | list.bMoreAtServer | list.bShowAll | list.bFakedStepIn, 0u);
    }
};

TEST_F(UfPicklistTest, ClearMatchItemFreesWhatTheEntryOwnsOnly) {
    // The entry is a local variable, so ClearMatchItem may free what hangs from it but not the
    // entry itself.
    PicklistItem item{};
    FillItem(item);
    // Static storage that never came from the allocator: the entry only borrows it, and freeing it
    // would be an error.
    static const MatchInfoValue engineInfo[1] = {};
    item.dwMatchInfo = 1;
    item.ptMatchInfo = engineInfo;
    std::strcpy(item.sPicklist, "HIGH STREET");
    ClearMatchItem(&item);
    EXPECT_EQ(item.ptData, nullptr);
    EXPECT_EQ(item.pvFormattedAddress, nullptr);
    EXPECT_EQ(item.pdwDataObject, nullptr);
    EXPECT_EQ(item.dwDataObjects, 0u);
    // The engine's lists, the text, flags and Overlay positions stay.
    EXPECT_EQ(item.ptMatchInfo, engineInfo);
    EXPECT_EQ(item.dwMatchInfo, 1u);
    EXPECT_STREQ(item.sPicklist, "HIGH STREET");
    EXPECT_EQ(item.dwFlags, uint64_t{KT_UF_ITEM_BOTTOM});
    EXPECT_EQ(item.adwOVRef[18], 1018u);
    EXPECT_EQ(item.adwOVRef[19], 0u);
    ClearMatchItem(&item);  // a cleared entry clears again
    ClearMatchItem(nullptr);
}

TEST_F(UfPicklistTest, ClearMatchHeadEmptiesTheWholeTreeAndKeepsTheLinks) {
    // These three locals are mere link targets. The clear must neither free them nor follow the
    // links to empty them.
    Picklist parent{};
    Picklist crude{};
    PicklistItem from{};
    // The root list belongs to the unique_ptr, so ClearMatchHead must empty it and leave the
    // structure itself allocated.
    auto list = std::make_unique<Picklist>();
    FillListState(*list);
    list->ptParent = &parent;
    list->ptCrude = &crude;
    list->ptStepFrom = &from;
    list->dwStepFromOffset = 3;
    PicklistItem *items = MakeItems(*list, 3);
    // Children two deep under the second entry, and a refinement with
    // entries of its own under the first child.
    PicklistItem *children = MakeItems(items[1].tChild, 2);
    // The child list now owns matched elements as well. It lies inside the root's entry array, so
    // whatever it owns has to be freed before that array is.
    FillListState(items[1].tChild);
    MakeItems(children[0].tChild, 1);
    // Unlike an embedded child list, a refinement is an allocation of its own: its entries and
    // then the structure have to be freed. It hangs from the root list and carries a second
    // refinement, so the clear must follow the whole chain.
    auto *refine = static_cast<Picklist *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(Picklist)));
    MakeItems(*refine, 4);
    refine->ptRefine = static_cast<Picklist *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(Picklist)));
    MakeItems(*refine->ptRefine, 1);
    list->ptRefine = refine;

    ClearMatchHead(list.get());
    // Only the root can be inspected here. The children and refinements are gone with their
    // memory, and the leak check covers them.
    ExpectEmptied(*list);
    EXPECT_STREQ(list->sSearch, "HIGH ST");
    EXPECT_EQ(list->ptParent, &parent);
    EXPECT_EQ(list->ptCrude, &crude);
    EXPECT_EQ(list->ptStepFrom, &from);
    EXPECT_EQ(list->dwStepFromOffset, 3u);

    ClearMatchHead(list.get());  // an empty list clears again
    ClearMatchHead(nullptr);
}

// ---- step-out to the root ----------------------------------------------------------

class UfResetToBaseTest : public UfPicklistTest {
protected:
    void SetUp() override {
        UfPicklistTest::SetUp();
        session_ = std::make_unique<UFInstance>();
        // Three different search texts show which list a reset took its text from, or that it left
        // the typed one alone.
        std::strcpy(session_->sSearch, "TYPED");
        std::strcpy(session_->tBase.sSearch, "BASE");
        std::strcpy(saved_.sSearch, "SAVED");
        session_->bSavedHandling = 1;
    }
    std::unique_ptr<UFInstance> session_;
    Picklist refined_{};
    Picklist saved_{};
};

// When the crudest list is already the root there is nothing to step out of: the root loses its
// entries and bHandling drops to 0, though bSavedHandling is 1. The current list and the typed
// text stay.
TEST_F(UfResetToBaseTest, TheRootAsCrudestListIsEmptiedAndHandlingEnds) {
    UFInstance &s = *session_;
    MakeItems(s.tBase, 2);
    s.ptCrude = &s.tBase;
    s.ptCurrent = &refined_;
    s.ptSavedPicklist = &saved_;
    s.bHandling = 1;
    ResetToBase(&s);
    ExpectEmptied(s.tBase);
    EXPECT_EQ(s.bHandling, 0u);
    EXPECT_EQ(s.ptCrude, &s.tBase);
    EXPECT_EQ(s.ptCurrent, &refined_);
    EXPECT_STREQ(s.sSearch, "TYPED");
}

// The crudest list is emptied, the root takes its place, and the saved list becomes current and
// supplies the search text. bHandling comes back as 1 from bSavedHandling if the saved list is not
// the root, and is 0 if it is.
TEST_F(UfResetToBaseTest, AnotherCrudestListReturnsToTheSavedList) {
    struct Case {
        bool savedIsBase;
        uint32_t handling;
        const char *search;
    };
    for (const Case &c : {Case{false, 1, "SAVED"}, Case{true, 0, "BASE"}}) {
        SCOPED_TRACE(c.search);
        UFInstance &s = *session_;
        // Filled again on each pass, because the reset in the pass before freed the entries.
        MakeItems(refined_, 2);
        s.ptCrude = &refined_;
        s.ptCurrent = &refined_;
        s.ptSavedPicklist = c.savedIsBase ? &s.tBase : &saved_;
        // The first case leaves this at 1, so it is put back to keep the second case independent.
        s.bHandling = 0;
        ResetToBase(&s);
        ExpectEmptied(refined_);
        EXPECT_EQ(s.ptCrude, &s.tBase);
        EXPECT_EQ(s.ptCurrent, s.ptSavedPicklist);
        EXPECT_EQ(s.bHandling, c.handling);
        EXPECT_STREQ(s.sSearch, c.search);
    }
}

}  // namespace
