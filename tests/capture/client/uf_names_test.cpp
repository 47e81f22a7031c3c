// Names grouping (persons under the address they belong to), range members
// under a resolved range, finding the level that resolves a range member,
// and the auto step-in advice of Count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/client/uf_names.h"
#include "kt_capture.h"
#include "kt_status_capture.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/picklist_builder.h"

namespace kt::test {
namespace {

// Builds small held lists in the session of the capture fixture, runs the grouping, range and
// advice functions on them, and checks the entries, flags and pointers they leave behind. Lists
// hang off the session's root list tBase, either as that list itself or as the child list of one
// of its entries, and the loops that rebuild it clear it first so that no entry carries over.
// Small builders supply the address, person and range member data. What a function does also
// depends on session fields such as bDataIdDiffers and bAutoStepIn, so the tests set these just
// before the call.
class UFNamesTest : public CaptureTest {
protected:
    void TearDown() override {
        // Done before the base teardown, so that the session is not cleaned up while its current
        // list still names a child list.
        Session()->ptCurrent = &Session()->tBase;
        CaptureTest::TearDown();
    }
};

// An address: street at 400, premise at 500 (leaf of the main tree).
LLDPtr NamesAddress() {
    // The address entries of the grouping tests carry reference 500, the position of the premise
    // here, so reference and data name the same deepest level.
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 400).Tag(0, "HIGH");
    b.Object(KT_OBJ_PREMISE).Level(0, 500).Tag(0, "1");
    return b.Build();
}

// A person living at that address: its own level at position.
LLDPtr NamesPerson(uint64_t position, const char *name) {
    // Street and premise repeat the positions of NamesAddress, 400 and 500. That shared part is
    // what places the person under the address, while the person level at its own position, such
    // as 600, keeps two persons of one address apart.
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 400).Tag(0, "HIGH");
    b.Object(KT_OBJ_PREMISE).Level(0, 500).Tag(0, "1");
    b.Object(KT_OBJ_PERSON).Level(0, position).Tag(0, name).Flags(KT_LLD_FLAG_PERSON);
    return b.Build();
}

// Gives the display texts in list order, so that one comparison covers which entries exist, their
// order and their number. Every entry needs a text, if only an empty one, because a string cannot
// be made from a null pointer.
std::vector<std::string> NamesTexts(const Picklist &list) {
    std::vector<std::string> texts;
    for (uint64_t i = 0; i < list.dwExactMatches; ++i) texts.emplace_back(list.ptItems[i].sPicklist);
    return texts;
}

// ---- Names grouping -------------------------------------------------------------

TEST_F(UFNamesTest, PersonsHangUnderTheirAddressOnce) {
    // The address refers to 500 and both persons have a premise at 500 in their data, so they
    // belong under the first entry. All three carry the same leaf flags; the person level in the
    // data is what sets Ann and Bob apart.
    Picklist *list = &Session()->tBase;
    PicklistBuilder b(list);
    b.Entry("1 High").Flags(KT_UF_ITEM_ADDRESS_LEAF | KT_UF_ITEM_BOTTOM).Score(90).Refs({500}).Data(NamesAddress());
    const uint64_t leaf = KT_UF_ITEM_ADDRESS_LEAF | KT_UF_ITEM_BOTTOM;
    b.Entry("Ann").Flags(leaf).Score(80).Refs({600}).Data(NamesPerson(600, "ANN"));
    b.Entry("Bob").Flags(leaf).Score(70).Refs({610}).Data(NamesPerson(610, "BOB"));

    // Without a data id that differs from the country nothing is grouped.
    EXPECT_EQ(capture::CallNamesGrouping(Session(), list, 0), KT_OK);
    // The call still reports success when it groups nothing, so only the empty child list shows
    // that it left the address alone.
    EXPECT_EQ(list->ptItems[0].tChild.dwExactMatches, 0u);

    // Switches grouping on for the second call, which works on the same untouched list.
    Session()->bDataIdDiffers = 1;
    ASSERT_EQ(capture::CallNamesGrouping(Session(), list, 0), KT_OK);
    // Bound only after the call, because grouping can append to the list and move its array, which
    // would leave an earlier reference dangling.
    const PicklistItem &address = list->ptItems[0];
    // Masking both flags checks two changes at once: the address gains PERSON and loses BOTTOM,
    // since it now has children to step into.
    EXPECT_EQ(address.dwFlags & (KT_UF_ITEM_PERSON | KT_UF_ITEM_BOTTOM), KT_UF_ITEM_PERSON);
    const Picklist &children = address.tChild;
    EXPECT_EQ(children.ptStepFrom, &address);
    ASSERT_EQ(NamesTexts(children), (std::vector<std::string>{"", "Ann", "Bob"}));
    EXPECT_EQ(children.dwMatches, 3u);
    // The address itself first, as a plain bottom entry to be formatted afresh.
    EXPECT_EQ(children.ptItems[0].dwFlags & (KT_UF_ITEM_PERSON | KT_UF_ITEM_BOTTOM), KT_UF_ITEM_BOTTOM);
    for (uint64_t i = 0; i < 3; ++i) {
        // The list scores 90, 80 and 70 are not carried over; the children start from 0.
        EXPECT_EQ(children.ptItems[i].wScore, 0u);
        EXPECT_EQ(children.ptItems[i].ptHead, &children);
        EXPECT_NE(children.ptItems[i].ptData, nullptr);
    }
    EXPECT_NE(children.ptItems[1].dwFlags & KT_UF_ITEM_PERSON, 0u);
    // The persons stay in the list, marked; their data is copied, not moved.
    EXPECT_NE(list->ptItems[1].dwFlags & KT_UF_ITEM_PERSON, 0u);
    // Separate data blocks let the list and the child list be cleared independently, without one
    // freeing what the other still uses.
    EXPECT_NE(children.ptItems[1].ptData, list->ptItems[1].ptData);
    EXPECT_EQ(list->ptItems[1].tChild.dwExactMatches, 0u);
}

// The step-from entry is appended after an entry became a parent; at 64
// entries the append moves the array, and the parent's child list must
// still name the parent.
TEST_F(UFNamesTest, ChildListsNameTheirParentAfterTheListGrows) {
    // Three entries leave room for the append, while 64 force the array to move, so the same
    // checks run with and without a move.
    for (uint64_t held : {3u, 64u}) {
        SCOPED_TRACE(held);
        Picklist *list = &Session()->tBase;
        ClearMatchHead(list);
        // Holds the step-from entry outside the list under test, so that growing the list cannot
        // move the entry that ptStepFrom names.
        OwnedPicklist above;
        PicklistBuilder up(above.get());
        auto from = up.Entry("from");
        from.Flags(KT_UF_ITEM_ADDRESS_LEAF).Refs({300}).Data(NamesAddress());
        PicklistBuilder b(list);
        const uint64_t leaf = KT_UF_ITEM_ADDRESS_LEAF | KT_UF_ITEM_BOTTOM;
        b.Entry("1 High").Flags(leaf).Score(90).Refs({500}).Data(NamesAddress());
        b.Entry("Ann").Flags(leaf).Score(80).Refs({600}).Data(NamesPerson(600, "ANN"));
        // The address and Ann are the first two entries, so the fillers start at 2: one of them
        // for a size of 3, 62 for a size of 64. They have neither flags nor data and serve only to
        // reach the size.
        for (uint64_t i = 2; i < held; ++i) b.Entry("filler").Flags(0);
        list->ptStepFrom = from.get();
        Session()->bDataIdDiffers = 1;
        ASSERT_EQ(capture::CallNamesGrouping(Session(), list, 0), KT_OK);
        // One more than before, 4 or 65: the step-from entry was appended.
        ASSERT_EQ(list->dwExactMatches, held + 1);
        ASSERT_GT(list->ptItems[0].tChild.dwExactMatches, 0u);
        // Both sides are read from the array as it is after the call. A child list that still
        // named its parent's old place would differ here once the array had moved.
        EXPECT_EQ(list->ptItems[0].tChild.ptStepFrom, &list->ptItems[0]);
        for (uint64_t i = 0; i < list->dwExactMatches; ++i) EXPECT_EQ(list->ptItems[i].ptHead, list);
        // Clears the list while the step-from entry still exists, since that entry is destroyed at
        // the end of this pass.
        ClearMatchHead(list);
    }
}

TEST_F(UFNamesTest, LeafWithoutPersonsListsItsStepFromEntry) {
    PicklistBuilder root(&Session()->tBase);
    // The pointer stays good because nothing more is added to the root list; another entry could
    // move the array and with it the child list used below.
    PicklistItem *from =
        root.Entry("1 High").Flags(KT_UF_ITEM_ADDRESS_LEAF | KT_UF_ITEM_PERSON).Refs({500}).Data(NamesAddress()).get();
    Picklist *list = &from->tChild;
    list->ptStepFrom = from;
    PicklistBuilder b(list);
    b.Entry("Shop").Flags(KT_UF_ITEM_BOTTOM).Refs({700}).Data(NamesAddress());
    Session()->bDataIdDiffers = 1;
    ASSERT_EQ(capture::CallNamesGrouping(Session(), list, 0), KT_OK);
    // Shop is no address leaf and there are no persons to group, yet the step-from entry is still
    // listed, after the existing entry and with its text left empty.
    ASSERT_EQ(NamesTexts(*list), (std::vector<std::string>{"Shop", ""}));
    EXPECT_EQ(list->ptItems[1].dwFlags & (KT_UF_ITEM_PERSON | KT_UF_ITEM_BOTTOM), KT_UF_ITEM_BOTTOM);
    // Reference 500 shows that the added entry stands for the step-from entry and not for Shop,
    // which has 700.
    EXPECT_EQ(list->ptItems[1].pdwDataObject[0], 500u);

    // With flag 1 an entry with the step-from entry's reference already
    // stands for it: nothing is added.
    ClearMatchHead(list);
    list->ptStepFrom = from;
    PicklistBuilder again(list);
    again.Entry("Same").Flags(KT_UF_ITEM_BOTTOM).Refs({500}).Data(NamesAddress());
    // The held entry refers to 500, just as the step-from entry does, so with flag 1 the list
    // stays at one entry.
    ASSERT_EQ(capture::CallNamesGrouping(Session(), list, 1), KT_OK);
    EXPECT_EQ(NamesTexts(*list), (std::vector<std::string>{"Same"}));
}

// ---- Range members --------------------------------------------------------------

// A child below a range: a level merged into the range at 700 for member
// offset `member`, itself at `position`.
LLDPtr NamesMember(uint64_t position, uint64_t member) {
    // The member is an offset counted from 0. In the range 1, 3, 5 used below, offset 1 is house 3
    // and offset 2 is house 5.
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 400).Tag(0, "HIGH");
    b.Object(KT_OBJ_PREMISE).Level(0, position).Tag(0, "X").Flags(KT_LLD_FLAG_TO_MERGE).Merged(700, member);
    return b.Build();
}

TEST_F(UFNamesTest, RangeChildrenKeepOnlyTheResolvedMember) {
    PicklistBuilder b(&Session()->tBase);
    // The source range (members 1, 3, 5, ...) with its children.
    LLDBuilder range;
    range.Object(KT_OBJ_RANGE).Level(0, 700).Range().Item().Numeric(1).Step(2).Element(KT_OBJ_PREMISE, 0);
    b.Entry("range").Flags(KT_UF_ITEM_RANGE).Refs({700}).Data(range.Build());
    // The refined entry: member "5", offset 2.
    LLDBuilder resolved;
    // The matched text gives the offset: (5 - 1) / 2 = 2, which is the member number that a child
    // must be merged with to be kept.
    resolved.Object(KT_OBJ_RANGE).Level(0, 700).Range().Item().Numeric(1).Step(2).Element(KT_OBJ_PREMISE, 0).Match("5");
    b.Entry("5").Flags(KT_UF_ITEM_RANGE | KT_UF_ITEM_RESOLVED_RANGE).Refs({700}).Data(resolved.Build());
    // Taken only after both entries are in the list, since adding the second could have moved the
    // first.
    PicklistItem *source = &Session()->tBase.ptItems[0];
    PicklistItem *entry = &Session()->tBase.ptItems[1];
    PicklistBuilder children(&source->tChild);
    children.Entry("member 3").Flags(KT_UF_ITEM_BOTTOM).Score(60).Refs({801}).Data(NamesMember(801, 1));
    children.Entry("member 5").Flags(KT_UF_ITEM_BOTTOM).Score(60).Refs({802}).Data(NamesMember(802, 2));
    // This child has no level merged into the range at 700, so it belongs to no member and must be
    // left out as well.
    children.Entry("unmerged").Flags(KT_UF_ITEM_BOTTOM).Refs({803}).Data(NamesAddress());

    ASSERT_EQ(capture::CopyRangeChildren(Session(), entry, source), KT_OK);
    // The entry came in with the reference of the whole range, 700. It now has that of the child
    // merged at offset 2, so it stands for house 5 alone.
    EXPECT_EQ(entry->pdwDataObject[0], 802u);
    const Picklist &copied = entry->tChild;
    EXPECT_EQ(copied.ptStepFrom, entry);
    ASSERT_EQ(NamesTexts(copied), (std::vector<std::string>{"member 5", ""}));
    // The added entry stands for the resolved house itself, so it must be a bottom entry and no
    // longer count as a range.
    EXPECT_EQ(copied.ptItems[1].dwFlags & (KT_UF_ITEM_RANGE | KT_UF_ITEM_BOTTOM), KT_UF_ITEM_BOTTOM);
    EXPECT_EQ(copied.ptItems[0].wScore, 0u);
    EXPECT_EQ(source->tChild.dwExactMatches, 3u);  // the source keeps its children
}

// ---- Resolving a range member ---------------------------------------------------

TEST_F(UFNamesTest, ResolvingLevelMatchesPositionAndOffset) {
    // Two levels are merged into 900 with different offsets and one into 901, so a search must
    // compare both numbers: 900 with offset 4 is the level at 11, and 901 with offset 3 is none.
    // KT_LLD_NONE as the offset accepts any member, which for 900 gives the first level, at 10.
    LLDBuilder b;
    b.Object(KT_OBJ_PREMISE).Level(0, 10).Merged(900, 3);
    b.Object(KT_OBJ_PREMISE).Level(1, 11).Merged(900, 4);
    b.Object(KT_OBJ_PERSON).Level(0, 12).Merged(901, 4);
    PicklistBuilder list(&Session()->tBase);
    // Comes first and has no merged level, so the list search has to pass over it to reach the
    // second entry.
    list.Entry("other").Data(NamesAddress());
    list.Entry("resolving").Data(b.Build());
    const LLD *lld = Session()->tBase.ptItems[1].ptData;

    const struct {
        uint64_t position, offset;
        int64_t found;  // the level's position, -1 none
    } cases[] = {
        {900, 4, 11},  {900, 3, 10}, {900, KT_LLD_NONE, 10},
        {901, KT_LLD_NONE, 12}, {901, 3, -1}, {902, KT_LLD_NONE, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(c.offset));
        const LLDLevel *level = capture::FindResolvingLevel(lld, c.position, c.offset);
        EXPECT_EQ(level != nullptr ? static_cast<int64_t>(level->dwPos) : -1, c.found);
        // Starts at 0 because a search without a result is expected to give 0 here, along with a
        // null entry.
        uint64_t position = 0;
        PicklistItem *entry = capture::FindResolvingMatch(&Session()->tBase, c.position, c.offset, &position);
        EXPECT_EQ(entry, c.found < 0 ? nullptr : &Session()->tBase.ptItems[1]);
        EXPECT_EQ(position, c.found < 0 ? 0u : static_cast<uint64_t>(c.found));
    }
}

// ---- Auto step-in advice --------------------------------------------------------

enum NamesData { kNoData, kOrgNoStreet, kOrgWithStreet, kOrgWithPoBox, kPlainAddress };

LLDPtr NamesAutoData(NamesData kind) {
    LLDBuilder b;
    if (kind == kOrgWithStreet || kind == kPlainAddress) b.Object(KT_OBJ_STREET).Level(0, 400).Tag(0, "HIGH");
    // Here the street object exists but its text is empty, whereas kOrgWithPoBox has no street
    // object at all. An organisation counts as streetless by the missing text, not by the missing
    // object.
    if (kind == kOrgNoStreet) b.Object(KT_OBJ_STREET).Level(0, 400).Tag(0, "");
    if (kind != kPlainAddress) b.Object(KT_OBJ_ORGANISATION).Level(0, 450).Tag(0, "ACME");
    if (kind == kOrgWithPoBox) b.Object(KT_OBJ_POBOX).Level(0, 460).Tag(0, "12");
    return b.Build();
}

// The flags, score and data of one list entry; kNoData leaves the entry without any address data.
struct AutoEntry {
    uint64_t flags;
    uint32_t score;
    NamesData data;
};

struct AutoCase {
    const char *name;
    uint64_t engine;
    uint32_t navigation;
    // Passed to the call as the status of the preceding step. The same two entries give advice
    // with KT_ERR_UF_SOME_HELD_STAGE2 and none with 0.
    StatusCode warning;
    std::vector<AutoEntry> entries;
    // In these cases 2 means that the first entry alone has the full score among several, and 1
    // that the only entry, or the first one given what follows it, can be stepped into.
    uint32_t advice;
    // Kept apart from the advice because the two can differ: after a refine the advice is 0 but
    // the flag stays 1, while an unsuitable list gives 0 and clears the flag.
    uint32_t autoStepInAfter;
};

constexpr uint64_t kVerify = KT_UF_ENGINE_VERIFY;
constexpr uint64_t kSieve = KT_UF_ENGINE_SIEVE;
constexpr uint32_t kSearch = KT_UF_FN_SEARCH;
constexpr uint32_t kStepIn = KT_UF_FN_STEP_IN;
constexpr uint64_t kBottom = KT_UF_ITEM_BOTTOM;

// Scores decide the plain lists: 100 before 80 and 80 gives advice, but two scores of 100, or 100
// in second place, do not. A single entry passes with 100 or with no score, but not with 99. For
// the special first entries the data of the others decides, and one that does not fit is enough to
// withhold the advice.
TEST_F(UFNamesTest, AutoStepInAdvice) {
    const AutoCase cases[] = {
        {"one full score among lower ones", kVerify, kSearch, 0,
         {{0, 100, kPlainAddress}, {0, 80, kPlainAddress}, {0, 80, kPlainAddress}}, 2, 1},
        {"two full scores", kVerify, kSearch, 0, {{0, 100, kPlainAddress}, {0, 100, kPlainAddress}}, 0, 0},
        {"full score not first", kVerify, kSearch, 0, {{0, 80, kPlainAddress}, {0, 100, kPlainAddress}}, 0, 0},
        {"single entry of full score", kVerify, kSearch, 0, {{0, 100, kPlainAddress}}, 1, 1},
        {"single entry without score", kVerify, kStepIn, 0, {{0, 0, kPlainAddress}}, 1, 1},
        {"single entry of 99", kVerify, kSearch, 0, {{0, 99, kPlainAddress}}, 0, 0},
        {"after a refine: no advice, flag kept", kVerify, KT_UF_FN_REFINE, 0, {{0, 100, kPlainAddress}}, 0, 1},
        {"drill-down after a search: no advice", kSieve, kSearch, 0, {{0, 100, kPlainAddress}}, 0, 1},
        {"first cannot be selected", kVerify, kSearch, 0, {{KT_UF_ITEM_CANT_SELECT, 100, kPlainAddress}}, 0, 0},
        {"first an unresolved range", kVerify, kSearch, 0, {{KT_UF_ITEM_RANGE, 100, kPlainAddress}}, 0, 0},
        {"dummy PO box over organisations with boxes", kVerify, kStepIn, 0,
         {{KT_UF_ITEM_DUMMY_PO_BOX, 50, kNoData}, {kBottom, 50, kOrgWithPoBox}, {kBottom, 50, kOrgWithPoBox}}, 1, 1},
        {"dummy PO box over an organisation without box", kVerify, kStepIn, 0,
         {{KT_UF_ITEM_DUMMY_PO_BOX, 50, kNoData}, {kBottom, 50, kOrgWithPoBox}, {kBottom, 50, kOrgNoStreet}}, 0, 0},
        {"no street over streetless organisations", kVerify, kStepIn, 0,
         {{KT_UF_ITEM_NO_STREET, 50, kNoData}, {kBottom, 50, kOrgNoStreet}, {kBottom, 50, kOrgNoStreet}}, 1, 1},
        {"no street over an organisation with street", kVerify, kStepIn, 0,
         {{KT_UF_ITEM_NO_STREET, 50, kNoData}, {kBottom, 50, kOrgNoStreet}, {kBottom, 50, kOrgWithStreet}}, 0, 0},
        {"matched street over organisations with street", kSieve, kStepIn, 0,
         {{KT_UF_ITEM_MATCHED_STREET, 0, kNoData},
          {kBottom | KT_UF_ITEM_MATCHED_ORG, 0, kOrgWithStreet},
          {kBottom | KT_UF_ITEM_MATCHED_ORG, 0, kOrgWithStreet}},
         1, 1},
        {"two entries in the second stage", kSieve, kStepIn, KT_ERR_UF_SOME_HELD_STAGE2,
         {{KT_UF_ITEM_MATCHED_STREET, 0, kNoData}, {0, 0, kPlainAddress}}, 1, 1},
        {"two entries, other warning", kSieve, kStepIn, 0,
         {{KT_UF_ITEM_MATCHED_STREET, 0, kNoData}, {0, 0, kPlainAddress}}, 0, 0},
    };
    for (const AutoCase &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(&Session()->tBase);
        PicklistBuilder list(&Session()->tBase);
        for (const AutoEntry &e : c.entries) {
            auto entry = list.Entry("e").Flags(e.flags).Score(e.score);
            // The check is needed because NamesAutoData would build an organisation even for
            // kNoData.
            if (e.data != kNoData) entry.Data(NamesAutoData(e.data));
        }
        Session()->dwCurrentEngineID = c.engine;
        Session()->dwLastNavigation = c.navigation;
        // Set before every call, since the call clears the flag in some cases and the next one
        // would otherwise start from 0.
        Session()->bAutoStepIn = 1;
        EXPECT_EQ(capture::GetAutoStepInFlags(Session(), c.warning), c.advice);
        EXPECT_EQ(Session()->bAutoStepIn, c.autoStepInAfter);
    }
}

// Starts with the flag at 0, unlike the table above, so a flag of 1 afterwards can only have been
// set by the call.
TEST_F(UFNamesTest, AutoStepInIsSetAtTheRootOfADrillDownSession) {
    PicklistBuilder list(&Session()->tBase);
    list.Entry("only").Score(100);
    Session()->dwCurrentEngineID = KT_UF_ENGINE_SIEVE;
    Session()->dwLastNavigation = KT_UF_FN_STEP_IN;
    Session()->bAutoStepIn = 0;
    EXPECT_EQ(capture::GetAutoStepInFlags(Session(), 0), 1u);
    EXPECT_EQ(Session()->bAutoStepIn, 1u);

    Session()->tStepLevelHead.swLevel = 0;  // below the root the flag is not set again
    // The first call left the flag at 1, so it is cleared again; otherwise the second call would
    // not show whether level 0 sets it.
    Session()->bAutoStepIn = 0;
    EXPECT_EQ(capture::GetAutoStepInFlags(Session(), 0), 0u);
    // Puts back -1, the level that stands for the root.
    Session()->tStepLevelHead.swLevel = -1;
}

}  // namespace
}  // namespace kt::test
