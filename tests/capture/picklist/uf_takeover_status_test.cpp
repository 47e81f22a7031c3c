// The status of a list the framework holds and its status entry: which
// status a total and a held count give, where premise data above an empty
// list allows a partial address, when an entry is added and what it says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture/picklist/uf_takeover.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"

namespace uf_takeover_status_test {

using kt::test::LLDBuilder;
using kt::test::OwnedPicklist;
using kt::test::PicklistBuilder;

// Runs AddInformationToPicklist and PicklistStatus over tables of totals, held counts, list
// positions and session switches. A test fills the root list or a second list that reaches the
// root through ptCrude or ptParent, makes the asked list current, calls the function, and compares
// the status, the held count and the appended entry. Place says where the asked list sits and what
// data lies above it. The fixture lends its own layout and list to the session and takes the
// pointers back in TearDown. Session state lasts from one table row to the next, so the loops
// empty lists and levels before each row.
enum class Place { Crudest, Below, CrudeWithPremise, CrudeWithStreet, ParentWithStreet };

// The fields up to tooMany are the input; status and entryFlags are what must come out. A row with
// entryFlags 0 also demands that the list and the held count stay as they were.
struct StatusCase {
    const char *name;
    uint64_t total;
    uint64_t held;
    Place place;
    uint32_t partial;  // the layout allows partial addresses
    bool cancelled;
    bool tooMany;
    StatusCode status;
    uint64_t entryFlags;  // 0: no entry
};

// Short names for the expected flags. The tests compare an entry's flags for equality, so a stray
// extra bit fails as well as a missing one.
constexpr uint64_t kInfo = KT_UF_ITEM_INFORMATIONAL;
constexpr uint64_t kError = KT_UF_ITEM_ERROR_MESSAGE;
constexpr uint64_t kNoSel = KT_UF_ITEM_CANT_SELECT;

class UFTakeoverStatus : public kt::test::CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        layout_ = UFLayout{};
        // The session gets a pointer to the fixture's layout, not a copy, so a test can change
        // layout_ later and the session sees it.
        Session()->ptLayouts = &layout_;
        Session()->dwLayoutCount = 1;
        Session()->bHandling = 1;
        Session()->bInfoInPicklists = 1;
    }
    void TearDown() override {
        // The layout and list_ belong to the fixture, so the session must stop pointing at them
        // before the base class takes it down.
        Session()->ptLayouts = nullptr;
        Session()->dwLayoutCount = 0;
        Session()->ptCurrent = &Session()->tBase;
        ClearMatchHead(list_.get());
        CaptureTest::TearDown();
    }

    // The root list holds one entry with a street, and a premise when asked.
    void FillRoot(bool premise) {
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH STREET");
        if (premise) b.Object(KT_OBJ_PREMISE).Level(0, 110).Tag(0, "12");
        PicklistBuilder(&Session()->tBase).Entry("HIGH STREET").Flags(KT_UF_ITEM_BOTTOM).Refs({100}).Data(b.Build());
    }

    // Makes the list whose status is asked the session's current one.
    Picklist *Arrange(Place place) {
        // For Crudest the current list is left as it is, so the caller has to have set it to the
        // root. The other places switch the session to list_.
        Picklist *root = &Session()->tBase;
        switch (place) {
        case Place::Crudest: return root;
        case Place::Below: break;
        case Place::CrudeWithPremise: FillRoot(true); break;
        case Place::CrudeWithStreet: FillRoot(false); break;
        case Place::ParentWithStreet:
            FillRoot(false);
            // The root is linked as the parent and ptCrude is left alone. By the table a street is
            // enough to allow a partial address here, while through ptCrude a premise is needed.
            list_->ptParent = root;
            Session()->ptCurrent = list_.get();
            return list_.get();
        }
        // Below, CrudeWithPremise and CrudeWithStreet end here; they differ in what the root
        // holds, and for Below it holds nothing.
        list_->ptCrude = root;
        Session()->ptCurrent = list_.get();
        return list_.get();
    }

    UFLayout layout_{};
    OwnedPicklist list_;
};

TEST_F(UFTakeoverStatus, StatusAndEntryByTotalAndHeld) {
    // A total of 1000 below the crudest list is not yet large, 1200 is; in the crudest list even
    // 1200 gives the plain status. The cancelled row also sets tooMany, which shows that
    // cancelling wins, and both override the counts, since 5 of 5 held would otherwise give KT_OK.
    const StatusCase cases[] = {
        {"all held", 5, 5, Place::Crudest, 0, false, false, KT_OK, 0},
        {"none of many, crudest", 1200, 0, Place::Crudest, 0, false, false, KT_ERR_UF_NONE_HELD, kInfo},
        {"none of many, below", 1200, 0, Place::Below, 0, false, false, KT_ERR_UF_NONE_HELD_LARGE, kInfo | kNoSel},
        {"some of many, below", 1200, 10, Place::Below, 0, false, false, KT_ERR_UF_SOME_HELD_LARGE, kInfo | kNoSel},
        {"some of many, crudest", 1200, 10, Place::Crudest, 0, false, false, KT_ERR_UF_SOME_HELD, kInfo},
        {"some of 1000, below", 1000, 10, Place::Below, 0, false, false, KT_ERR_UF_SOME_HELD, kInfo},
        {"none of 1000, below", 1000, 0, Place::Below, 0, false, false, KT_ERR_UF_NONE_HELD, kInfo},
        {"no match", 0, 0, Place::Crudest, 0, false, false, KT_ERR_UF_NO_MATCH, kError | kNoSel},
        {"partial, premise above", 0, 0, Place::CrudeWithPremise, 1, false, false, KT_ERR_UF_NO_MATCH_PARTIAL,
         kError | kNoSel},
        {"partial refused, premise above", 0, 0, Place::CrudeWithPremise, 0, false, false, KT_ERR_UF_NO_MATCH,
         kError | kNoSel},
        {"partial, only a street above", 0, 0, Place::CrudeWithStreet, 1, false, false, KT_ERR_UF_NO_MATCH,
         kError | kNoSel},
        {"partial, street in the parent", 0, 0, Place::ParentWithStreet, 1, false, false,
         KT_ERR_UF_NO_MATCH_PARTIAL, kError | kNoSel},
        {"partial, nothing above", 0, 0, Place::Crudest, 1, false, false, KT_ERR_UF_NO_MATCH, kError | kNoSel},
        {"cancelled", 5, 5, Place::Crudest, 0, true, true, KT_ERR_UF_CANCELLED, kError | kNoSel},
        {"too many", 5, 5, Place::Crudest, 0, false, true, KT_ERR_UF_TOO_MANY, kError | kNoSel},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(&Session()->tBase);
        // The list is emptied while it still knows its items. The assignment that follows then
        // also wipes the ptCrude or ptParent link an earlier row left behind.
        ClearMatchHead(list_.get());
        *list_.get() = Picklist{};
        Session()->ptCurrent = &Session()->tBase;
        layout_.bAllowPartialAddress = c.partial;
        Picklist *list = Arrange(c.place);
        // Entries are appended, so the count before the call is also the index of the new entry.
        const uint64_t before = list->dwExactMatches;

        // The function takes both counts by address and may raise held, so it works on copies and
        // the row keeps the originals for comparison.
        uint64_t total = c.total;
        uint64_t held = c.held;
        EXPECT_EQ(kt::capture::AddInformationToPicklist(Session(), &total, &held, c.cancelled, c.tooMany), c.status);
        if (c.entryFlags == 0) {
            EXPECT_EQ(list->dwExactMatches, before);
            EXPECT_EQ(held, c.held);
            continue;
        }
        ASSERT_EQ(list->dwExactMatches, before + 1);
        // The status entry counts as held but not as a match: with 1200 matches and 10 held, held
        // becomes 11 and total stays 1200.
        EXPECT_EQ(held, c.held + 1);
        EXPECT_EQ(total, c.total);
        const PicklistItem &entry = list->ptItems[before];
        EXPECT_EQ(entry.dwFlags, c.entryFlags);
        EXPECT_EQ(entry.ptData, nullptr);
        EXPECT_EQ(entry.dwDataObjects, 0u);
        EXPECT_EQ(entry.ptHead, list);
    }
}

// A list whose last entry is already a status entry gets no second one. The call answers KT_OK
// even though cancelled is passed as true, so the rule ends before the flags and counts are looked
// at.
TEST_F(UFTakeoverStatus, ALastStatusEntryEndsTheRule) {
    PicklistBuilder(&Session()->tBase).Entry("SEARCH CANCELLED").Flags(kError | kNoSel);
    uint64_t total = 0;
    uint64_t held = 1;
    EXPECT_EQ(kt::capture::AddInformationToPicklist(Session(), &total, &held, true, false), KT_OK);
    EXPECT_EQ(Session()->tBase.dwExactMatches, 1u);
}

// One row sets the switches that decide whether an entry is wanted. The held count is 0
// throughout, so total 0 means no match and total 1200 means matches that are not held.
struct WantedCase {
    const char *name;
    uint32_t info;
    uint64_t startup;
    uint32_t handling;
    uint64_t levelMarks;  // dwInformationalsPresent of a current level; ~0: no level
    uint64_t total;
    bool added;
};

TEST_F(UFTakeoverStatus, WhenAnEntryIsAdded) {
    const WantedCase cases[] = {
        {"information asked", 1, 0, 1, ~0ull, 0, true},
        {"not asked", 0, 0, 1, ~0ull, 0, false},
        {"not asked, start-up flag 2 for no match", 0, 2, 1, ~0ull, 0, true},
        {"start-up flag 2 is only for no match", 0, 2, 1, ~0ull, 1200, false},
        {"the engine holds the results", 1, 0, 0, ~0ull, 0, false},
        {"a dummy PO box entry stands for no match", 1, 0, 1, KT_UF_LEVEL_HAS_DUMMY_PO_BOX, 0, false},
        {"the dummy PO box does not hide other statuses", 1, 0, 1, KT_UF_LEVEL_HAS_DUMMY_PO_BOX, 1200, true},
        {"an empty list shows its entry though the level has one", 1, 0, 1, KT_UF_LEVEL_HAS_STATUS, 0, true},
    };
    for (const WantedCase &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(&Session()->tBase);
        // Drops the level an earlier row pushed together with its marks; otherwise a row that
        // wants no level would still find one.
        ResetStepLevels(&Session()->tStepLevelHead);
        if (c.levelMarks != ~0ull) {
            ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, KT_UF_ENGINE_FRAMEWORK, 0), KT_OK);
            UpdateStepLevelInformation(&Session()->tStepLevelHead, KT_UF_LEVEL_INFORMATIONALS, KT_UF_UPDATE_SET,
                                       c.levelMarks);
        }
        Session()->bInfoInPicklists = c.info;
        Session()->dwStartupFlags = c.startup;
        Session()->bHandling = c.handling;
        uint64_t total = c.total;
        uint64_t held = 0;
        kt::capture::AddInformationToPicklist(Session(), &total, &held, false, false);
        EXPECT_EQ(Session()->tBase.dwExactMatches, c.added ? 1u : 0u);
        // An added entry must be recorded on the level, as the mark and as bit 2 of its flags. In
        // the last row the mark was set beforehand, so there the flag bit is what shows the
        // recording.
        if (c.added && c.levelMarks != ~0ull) {
            uint64_t marks = 0;
            uint64_t flags = 0;
            GetStepLevelInformation(&Session()->tStepLevelHead, KT_UF_LEVEL_INFORMATIONALS, &marks);
            GetStepLevelInformation(&Session()->tStepLevelHead, KT_UF_LEVEL_FLAGS, &flags);
            EXPECT_NE(marks & KT_UF_LEVEL_HAS_STATUS, 0u);
            EXPECT_NE(flags & 2u, 0u);
        }
    }
}

// The counterpart of the last row above: the level has the same mark, but the list holds a real
// entry, so no second status entry is added. The status itself is still worked out and returned,
// and held stays 1.
TEST_F(UFTakeoverStatus, ALevelShowsOneStatusEntryBesideEntries) {
    PicklistBuilder(&Session()->tBase).Entry("HIGH STREET").Flags(KT_UF_ITEM_BOTTOM);
    ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, KT_UF_ENGINE_FRAMEWORK, 0), KT_OK);
    UpdateStepLevelInformation(&Session()->tStepLevelHead, KT_UF_LEVEL_INFORMATIONALS, KT_UF_UPDATE_SET,
                               KT_UF_LEVEL_HAS_STATUS);
    uint64_t total = 1200;
    uint64_t held = 1;
    EXPECT_EQ(kt::capture::AddInformationToPicklist(Session(), &total, &held, false, false), KT_ERR_UF_SOME_HELD);
    EXPECT_EQ(Session()->tBase.dwExactMatches, 1u);
    EXPECT_EQ(held, 1u);
}

// For the partial status the session's own message, when it has one, becomes the text of the
// entry.
TEST_F(UFTakeoverStatus, PartialEntryTakesTheNoMatchesMessage) {
    std::strcpy(Session()->sNoMatchesMessage, "Accept as typed");
    layout_.bAllowPartialAddress = 1;
    Picklist *list = Arrange(Place::CrudeWithPremise);
    uint64_t total = 0;
    uint64_t held = 0;
    EXPECT_EQ(kt::capture::AddInformationToPicklist(Session(), &total, &held, false, false),
              KT_ERR_UF_NO_MATCH_PARTIAL);
    ASSERT_EQ(list->dwExactMatches, 1u);
    EXPECT_STREQ(list->ptItems[0].sPicklist, "Accept as typed");
}

TEST_F(UFTakeoverStatus, SelectablePartialEntryCarriesTheTypedText) {
    layout_.bAllowPartialAddress = 1;
    // With 0x100 set the partial entry can be selected: it gets KT_UF_ITEM_BOTTOM in place of
    // KT_UF_ITEM_CANT_SELECT, and it carries the typed text and data references.
    Session()->dwSearchFlags = 0x100;
    // The blanks at both ends must be gone from the entry's extra text, which is expected to be
    // "FLAT 3".
    std::strcpy(Session()->sSearch, "  FLAT 3  ");
    Picklist *list = Arrange(Place::CrudeWithPremise);
    // Stepped into an entry whose highest level is a range: the reference
    // to it is replaced by the highest position below it.
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH STREET");
    b.Object(KT_OBJ_PLACE).Level(0, 40).Tag(0, "TOWN");
    b.Object(KT_OBJ_RANGE).Level(0, 300).Range(0, 10).Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0);
    OwnedPicklist parent;
    // Of the references 7, 300, 300 the first 300 names the range and becomes 100, the street,
    // which is the highest position below 300 (the place is at 40). The 7 and the second 300 stay,
    // giving 7, 100, 300.
    PicklistBuilder(parent.get()).Entry("2-20 HIGH STREET").Refs({7, 300, 300}).Data(b.Build());
    list->ptStepFrom = &parent->ptItems[0];

    uint64_t total = 0;
    uint64_t held = 0;
    EXPECT_EQ(kt::capture::AddInformationToPicklist(Session(), &total, &held, false, false),
              KT_ERR_UF_NO_MATCH_PARTIAL);
    ASSERT_EQ(list->dwExactMatches, 1u);
    const PicklistItem &entry = list->ptItems[0];
    EXPECT_EQ(entry.dwFlags, KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_BOTTOM);
    EXPECT_STREQ(entry.sExtraText, "FLAT 3");
    ASSERT_EQ(entry.dwDataObjects, 3u);
    EXPECT_EQ(entry.pdwDataObject[0], 7u);
    EXPECT_EQ(entry.pdwDataObject[1], 100u);
    EXPECT_EQ(entry.pdwDataObject[2], 300u);
    // The parent list is local to this test while list_ lives until TearDown, so the link into its
    // entries is cut before it goes out of scope.
    list->ptStepFrom = nullptr;
}

// Here the test sets no ptStepFrom; the crude list's only entry is marked as an artificial range
// instead. The new entry must get one reference, the street's 100 and not the premise's 110.
TEST_F(UFTakeoverStatus, SelectablePartialEntryFromAnArtificialRange) {
    layout_.bAllowPartialAddress = 1;
    Session()->dwSearchFlags = 0x100;
    Picklist *list = Arrange(Place::CrudeWithPremise);
    Session()->tBase.ptItems[0].dwFlags |= KT_UF_ITEM_ARTIFICIAL_RANGE;
    uint64_t total = 0;
    uint64_t held = 0;
    kt::capture::AddInformationToPicklist(Session(), &total, &held, false, false);
    ASSERT_EQ(list->dwExactMatches, 1u);
    ASSERT_EQ(list->ptItems[0].dwDataObjects, 1u);
    EXPECT_EQ(list->ptItems[0].pdwDataObject[0], 100u);
}

// Stage-two mode needs a current level with a stage-two value, here 0x200, besides the engine and
// drill-down mode 3. The test adds these one by one and then takes the mode back to 1, which ends
// it although the level is unchanged.
TEST_F(UFTakeoverStatus, StageTwoModeOfTheDrillDownEngine) {
    Session()->dwCurrentEngineID = KT_UF_ENGINE_SIEVE;
    Session()->dwSVMode = 3;
    EXPECT_FALSE(kt::capture::IsSieveStage2Mode(Session()));  // no level
    ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, KT_UF_ENGINE_SIEVE, 0), KT_OK);
    EXPECT_FALSE(kt::capture::IsSieveStage2Mode(Session()));
    UpdateStepLevelInformation(&Session()->tStepLevelHead, KT_UF_LEVEL_STAGE2_EXISTS, KT_UF_UPDATE_SET, 0x200);
    EXPECT_TRUE(kt::capture::IsSieveStage2Mode(Session()));
    // The crudest list of the drill-down engine is never small by being crudest.
    EXPECT_EQ(kt::capture::PicklistStatus(Session(), 1200, 10, false), KT_ERR_UF_SOME_HELD_LARGE_STAGE2);
    EXPECT_EQ(kt::capture::PicklistStatus(Session(), 100, 10, false), KT_ERR_UF_SOME_HELD_STAGE2);
    Session()->dwSVMode = 1;
    EXPECT_FALSE(kt::capture::IsSieveStage2Mode(Session()));
}

}  // namespace uf_takeover_status_test
