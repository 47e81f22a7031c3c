// Grouping of a server's flat entries: premise and organisation groups
// (pick-list configuration 1), entries gathered under a null object or a
// leaf (configuration 0), and the Australian removal of street entries
// that hand their ancillary data to the street stepped into.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/client/uf_group.h"
#include "capture/picklist/uf_picklist.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"
#include "support/plain_memory_fixture.h"

namespace {

using kt::capture::GroupData;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using kt::test::OwnedPicklist;
using kt::test::PicklistBuilder;

// Positions double as references here: a group's entry is checked against the position of the
// level it was formed on, so the street at 100 and the building at 200 stay clear of the flats at
// 211 and up.
constexpr uint64_t kGroupStreetPos = 100;
constexpr uint64_t kGroupBuildingPos = 200;
// The first letter lands in the highest of three bytes, so "AUS" gives 0x415553 and "GBR" gives
// 0x474252.
constexpr uint64_t kGroupAusKey = uint64_t{'A'} << 16 | uint64_t{'U'} << 8 | 'S';
constexpr uint64_t kGroupGbrKey = uint64_t{'G'} << 16 | uint64_t{'B'} << 8 | 'R';

// A street (tag 1 the locality), a building (premise level 0) and, when
// given, a flat of it (premise level 1) and an unmatched organisation.
LLDPtr GroupAddress(const char *building, const char *flat, uint64_t flatPos, const char *locality = "TOWN",
                    const char *organisation = nullptr, uint64_t organisationPos = 0) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, kGroupStreetPos).Tag(0, "HIGH STREET").Tag(1, locality);
    // Without a building there is no premise object at all, and a flat passed alongside is
    // ignored; tests use this for an address that ends at the street.
    if (building != nullptr) {
        // The handle is kept so that the flat becomes level 1 of the same premise object; a second
        // Object call would start another one.
        auto premise = b.Object(KT_OBJ_PREMISE);
        premise.Level(0, kGroupBuildingPos).Tag(0, building);
        if (flat != nullptr) premise.Level(1, flatPos).Tag(0, flat);
    }
    if (organisation != nullptr) b.Object(KT_OBJ_ORGANISATION).Level(0, organisationPos).Tag(0, organisation);
    return b.Build();
}

// Levels are matched on wLevelNum because the index in pptLevel need not equal the level number. A
// missing object and a missing level both give null, and the result points into the given address,
// so it is valid only as long as that address is.
const LLDLevel *GroupLevel(const LLD *lld, uint32_t code, uint32_t levelNum) {
    const LLDObject *object = kt::capture::FindObjectType(lld, code);
    if (object == nullptr) return nullptr;
    for (uint32_t l = 0; l < object->wLevelCount; ++l) {
        if (object->pptLevel[l]->wLevelNum == levelNum) return object->pptLevel[l];
    }
    return nullptr;
}

// Two pointers cannot convert to uint64_t, so the braces select the iterator-range constructor and
// copy the references from first to one past last; a count of 0 gives an empty vector.
std::vector<uint64_t> GroupRefs(const PicklistItem &entry) {
    return {entry.pdwDataObject, entry.pdwDataObject + entry.dwDataObjects};
}

// The text length comes from dwAncLength, not from a terminating zero. A missing level and a level
// without ancillary data both read as the empty string, so a test cannot tell these two apart by
// the result.
std::string GroupAncillary(const LLDLevel *level) {
    if (level == nullptr || level->pbyAncillary == nullptr) return "";
    return {reinterpret_cast<const char *>(level->pbyAncillary), level->dwAncLength};
}

class GroupTest : public kt::test::CaptureTest {
protected:
    // GroupData takes the session and reworks this list in place, so tests fill it beforehand and
    // read the outcome from the same place.
    Picklist *List() { return &Session()->tBase; }
    PicklistBuilder Builder() { return PicklistBuilder(List()); }

    // Three flats of building "10"; the third lies in another locality.
    void AddThreeFlats() {
        // Scores fall from 90 to 60 and each reference equals the flat's own level 1 position,
        // which lets a test tell a group's score and reference from those of its members.
        PicklistBuilder list = Builder();
        list.Entry("Flat 1").Flags(KT_UF_ITEM_BOTTOM).Score(90).Refs({211}).Data(GroupAddress("10", "FLAT 1", 211));
        list.Entry("Flat 2").Flags(KT_UF_ITEM_BOTTOM).Score(70).Refs({212}).Data(GroupAddress("10", "FLAT 2", 212));
        list.Entry("Flat 3")
            .Flags(KT_UF_ITEM_BOTTOM)
            .Score(60)
            .Refs({213})
            .Data(GroupAddress("10", "FLAT 3", 213, "VILLAGE"));
    }
};

// ---- Premise and organisation groups -----------------------------------

TEST_F(GroupTest, HierarchicalStepFromDecidesWhetherToGroup) {
    struct Case {
        const char *name;
        int stepFrom;  // 0 none, 1 without address, 2 with a premise, 3 a street only
        uint64_t entriesAfter;
    } const cases[] = {
        {"no step-from entry", 0, 1},
        {"step-from without address", 1, 3},
        {"step-from below a premise", 2, 3},
        {"step-from on a street", 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one session, so the entries grouped by the previous case have to go
        // before three new flats are added.
        ClearMatchHead(List());
        // The list stepped from lives outside the session and ends with this pass of the loop,
        // which is why ptStepFrom is set back to null at the bottom.
        OwnedPicklist parent;
        PicklistBuilder above(parent.get());
        auto from = above.Entry("from");
        // Only the presence of a premise in the address stepped from matters here: having already
        // entered building 10, its flats must not be folded into that building again, so three
        // entries remain.
        if (c.stepFrom == 2) from.Data(GroupAddress("10", nullptr, 0));
        if (c.stepFrom == 3) from.Data(GroupAddress(nullptr, nullptr, 0));
        List()->ptStepFrom = c.stepFrom == 0 ? nullptr : from.get();
        Session()->wPicklistConfig = 1;
        AddThreeFlats();
        ASSERT_EQ(GroupData(Session()), KT_OK);
        EXPECT_EQ(List()->dwExactMatches, c.entriesAfter);
        // dwMatches counts the flats and not the entries shown, so it stays 3 whether the list
        // holds one group or three single entries.
        EXPECT_EQ(List()->dwMatches, 3u);
        List()->ptStepFrom = nullptr;
    }
}

TEST_F(GroupTest, ThreeFlatsBecomeOneBuildingWithThreeChildren) {
    AddThreeFlats();
    // A matched element is put on the list so that the test can check further down that the new
    // child list carries it too.
    const UFMatchedElement matched{KT_OBJ_STREET, 0, 0};
    List()->ptMatchedElem = static_cast<UFMatchedElement *>(KTStoreFixed(&matched, sizeof matched));
    List()->dwMatchedElem = 1;
    Session()->wPicklistConfig = 1;

    ASSERT_EQ(GroupData(Session()), KT_OK);

    ASSERT_EQ(List()->dwExactMatches, 1u);
    EXPECT_EQ(List()->dwMatches, 3u);
    const PicklistItem &building = List()->ptItems[0];
    EXPECT_EQ(building.ptHead, List());
    // The group takes the best score of its members: 90 out of 90, 70 and 60.
    EXPECT_EQ(building.wScore, 90u);
    // The reference is the position of the shared premise level, 200, and not that of a flat such
    // as 211.
    EXPECT_EQ(GroupRefs(building), std::vector<uint64_t>{kGroupBuildingPos});
    // With children to step into, the group is no longer a final entry, while the flats below keep
    // their bottom flag.
    EXPECT_EQ(building.dwFlags & KT_UF_ITEM_BOTTOM, 0u);
    // Only what all three share: the street name and the building, not the
    // locality (one differs) nor the flats.
    const LLDLevel *street = GroupLevel(building.ptData, KT_OBJ_STREET, 0);
    ASSERT_NE(street, nullptr);
    // Tag 1 reads TOWN, TOWN and VILLAGE across the members, so it drops out and only tag 0 is
    // left.
    ASSERT_EQ(street->wTagCount, 1u);
    EXPECT_STREQ(street->ptTag[0].sTagData, "HIGH STREET");
    const LLDLevel *premise = GroupLevel(building.ptData, KT_OBJ_PREMISE, 0);
    ASSERT_NE(premise, nullptr);
    EXPECT_STREQ(premise->ptTag[0].sTagData, "10");
    EXPECT_EQ(GroupLevel(building.ptData, KT_OBJ_PREMISE, 1), nullptr);

    const Picklist &flats = building.tChild;
    ASSERT_EQ(flats.dwExactMatches, 3u);
    EXPECT_EQ(flats.dwMatches, 3u);
    // The child list points back at its entry's address, so the entry must already be in its final
    // slot when the links are set; an array moved afterwards would fail here.
    EXPECT_EQ(flats.ptStepFrom, &building);
    EXPECT_EQ(flats.bDataAtClient, 1u);
    ASSERT_EQ(flats.dwMatchedElem, 1u);
    EXPECT_EQ(flats.ptMatchedElem[0].dwObjectCode, KT_OBJ_STREET);
    const char *const names[] = {"FLAT 1", "FLAT 2", "FLAT 3"};
    for (uint64_t i = 0; i < 3; ++i) {
        const PicklistItem &flat = flats.ptItems[i];
        EXPECT_EQ(flat.ptHead, &flats);
        EXPECT_NE(flat.dwFlags & KT_UF_ITEM_BOTTOM, 0u);
        // Members keep their order as well as their references: index 0 holds 211, index 1 holds
        // 212 and index 2 holds 213.
        EXPECT_EQ(GroupRefs(flat), std::vector<uint64_t>{211 + i});
        const LLDLevel *own = GroupLevel(flat.ptData, KT_OBJ_PREMISE, 1);
        ASSERT_NE(own, nullptr);
        EXPECT_STREQ(own->ptTag[0].sTagData, names[i]);
    }
}

// A group of one member is shown as that member. Its references 501 and 502 survive instead of
// being replaced by the building's position 200, and no child list is made.
TEST_F(GroupTest, SingleBuildingKeepsItsFlagsAndReferences) {
    constexpr uint64_t kFlags = KT_UF_ITEM_BOTTOM | KT_UF_ITEM_ADDRESS_LEAF;
    Builder().Entry("12").Flags(kFlags).Score(55).Refs({501, 502}).Data(GroupAddress("12", nullptr, 0));
    // The suffix flag is set on the finished item directly, to show that fields beyond the flags
    // word also come through the rebuild of the list.
    List()->ptItems[0].bAllowRangeSuffix = 1;
    Session()->wPicklistConfig = 1;

    ASSERT_EQ(GroupData(Session()), KT_OK);

    ASSERT_EQ(List()->dwExactMatches, 1u);
    const PicklistItem &entry = List()->ptItems[0];
    EXPECT_EQ(entry.dwFlags, kFlags);
    EXPECT_EQ(entry.bAllowRangeSuffix, 1u);
    EXPECT_EQ(entry.wScore, 55u);
    EXPECT_EQ(GroupRefs(entry), (std::vector<uint64_t>{501, 502}));
    EXPECT_EQ(entry.tChild.dwExactMatches, 0u);
    const LLDLevel *street = GroupLevel(entry.ptData, KT_OBJ_STREET, 0);
    ASSERT_NE(street, nullptr);
    EXPECT_EQ(street->wTagCount, 2u);  // a single member keeps every tag
}

// One flat would make a step with a single choice, so the flat replaces its building: the
// reference stays 221, the flags stay as given and premise level 1 remains in the address.
TEST_F(GroupTest, BuildingWithASingleFlatShowsTheFlatItself) {
    constexpr uint64_t kFlags = KT_UF_ITEM_BOTTOM | KT_UF_ITEM_ADDRESS_LEAF;
    Builder().Entry("Flat 1").Flags(kFlags).Score(80).Refs({221}).Data(GroupAddress("12", "FLAT 1", 221));
    Session()->wPicklistConfig = 1;

    ASSERT_EQ(GroupData(Session()), KT_OK);

    ASSERT_EQ(List()->dwExactMatches, 1u);
    const PicklistItem &entry = List()->ptItems[0];
    EXPECT_EQ(entry.dwFlags, kFlags);
    EXPECT_EQ(GroupRefs(entry), std::vector<uint64_t>{221});
    EXPECT_EQ(entry.tChild.dwExactMatches, 0u);
    const LLDLevel *flat = GroupLevel(entry.ptData, KT_OBJ_PREMISE, 1);
    ASSERT_NE(flat, nullptr);
    EXPECT_STREQ(flat->ptTag[0].sTagData, "FLAT 1");
}

TEST_F(GroupTest, EntriesWithoutPremiseTextStayApartAfterTheBuildings) {
    PicklistBuilder list = Builder();
    // Both street entries have the same address and the same reference, yet must not merge, since
    // there is no premise text to group them by.
    list.Entry("street a").Flags(KT_UF_ITEM_BOTTOM).Refs({kGroupStreetPos}).Data(GroupAddress(nullptr, nullptr, 0));
    list.Entry("street b").Flags(KT_UF_ITEM_BOTTOM).Refs({kGroupStreetPos}).Data(GroupAddress(nullptr, nullptr, 0));
    list.Entry("12").Flags(KT_UF_ITEM_BOTTOM).Refs({501}).Data(GroupAddress("12", nullptr, 0));
    Session()->wPicklistConfig = 1;

    ASSERT_EQ(GroupData(Session()), KT_OK);

    ASSERT_EQ(List()->dwExactMatches, 3u);
    // The building was added last but comes out first; the input order street, street, 12 becomes
    // 12, street, street.
    EXPECT_EQ(GroupRefs(List()->ptItems[0]), std::vector<uint64_t>{501});
    for (uint64_t i = 1; i < 3; ++i) {
        EXPECT_EQ(List()->ptItems[i].tChild.dwExactMatches, 0u);
        EXPECT_EQ(List()->ptItems[i].dwFlags, KT_UF_ITEM_BOTTOM);
        EXPECT_EQ(GroupRefs(List()->ptItems[i]), std::vector<uint64_t>{kGroupStreetPos});
    }
}

// Both entries share building 10 and organisation ACME, so the premise group and the organisation
// group would have the same two members. One group is kept, with the higher of the two positions
// as its reference: 300 against 200 keeps 300, and 150 against 200 keeps 200.
TEST_F(GroupTest, TwinPremiseAndOrganisationGroupsKeepTheHigherFirstPosition) {
    // Positions compare by value: one differs from the building's only
    // above 32 bits.
    struct Case {
        const char *name;
        uint64_t organisationPos;
        uint64_t keptRef;
    } const cases[] = {
        {"organisation higher", kGroupBuildingPos + 100, kGroupBuildingPos + 100},
        {"organisation lower", kGroupBuildingPos - 50, kGroupBuildingPos},
        {"organisation higher only above 32 bits", (1ull << 32) + kGroupBuildingPos - 50,
         (1ull << 32) + kGroupBuildingPos - 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(List());
        PicklistBuilder list = Builder();
        list.Entry("a").Refs({211}).Data(GroupAddress("10", "FLAT 1", 211, "TOWN", "ACME", c.organisationPos));
        list.Entry("b").Refs({212}).Data(GroupAddress("10", "FLAT 2", 212, "TOWN", "ACME", c.organisationPos));
        Session()->wPicklistConfig = 1;

        ASSERT_EQ(GroupData(Session()), KT_OK);

        ASSERT_EQ(List()->dwExactMatches, 1u);
        EXPECT_EQ(GroupRefs(List()->ptItems[0]), std::vector<uint64_t>{c.keptRef});
        EXPECT_EQ(List()->ptItems[0].tChild.dwExactMatches, 2u);
    }
}

TEST_F(GroupTest, LongPremiseTextsShareAGroupByTheirFirst255Characters) {
    // Each text is 256 characters long and differs from the other only in the last one, just past
    // the part that is compared, so both entries fall into one group.
    const std::string common(255, 'B');
    PicklistBuilder list = Builder();
    list.Entry("a").Refs({211}).Data(GroupAddress((common + "X").c_str(), nullptr, 0));
    list.Entry("b").Refs({212}).Data(GroupAddress((common + "Y").c_str(), nullptr, 0));
    Session()->wPicklistConfig = 1;

    ASSERT_EQ(GroupData(Session()), KT_OK);

    ASSERT_EQ(List()->dwExactMatches, 1u);
    EXPECT_EQ(List()->ptItems[0].tChild.dwExactMatches, 2u);
}

// Every block comes from the heap, so that the memory limit meets each.
class GroupMemoryTest : public kt::test::PlainAllocatorTest<GroupTest> {};

TEST_F(GroupMemoryTest, HierarchicalAllocationFailureLeavesTheEntries) {
    Session()->wPicklistConfig = 1;
    // Shows that at least one limit was really too small; without it the test could pass without
    // having met a failure.
    bool failedOnce = false;
    StatusCode status = KT_ERR_NO_MEMORY;
    // Raise the limit step by step until the grouping goes through; every
    // failure before must leave the three flats as they were.
    for (uint64_t extra = 0; status == KT_ERR_NO_MEMORY && extra < 400000; extra += 1024) {
        ClearMatchHead(List());
        AddThreeFlats();
        // The limit is taken after the flats are added, so extra is the memory left for the
        // grouping alone; at 0 there is no room for growth.
        gdwMaxMemBytes = gdwUsedMemBytes + extra;
        status = GroupData(Session());
        // The limit is lifted before anything else runs, since building the next three flats needs
        // memory too.
        gdwMaxMemBytes = 0xFFFFFFFFu;
        // Success and any other error both leave the loop here; the status check after it tells
        // them apart.
        if (status != KT_ERR_NO_MEMORY) break;
        failedOnce = true;
        ASSERT_EQ(List()->dwExactMatches, 3u);
        for (uint64_t i = 0; i < 3; ++i) {
            // Reference, flat level and empty child list together show that no entry was half
            // converted before the failure.
            EXPECT_EQ(GroupRefs(List()->ptItems[i]), std::vector<uint64_t>{211 + i});
            EXPECT_NE(GroupLevel(List()->ptItems[i].ptData, KT_OBJ_PREMISE, 1), nullptr);
            EXPECT_EQ(List()->ptItems[i].tChild.dwExactMatches, 0u);
        }
    }
    EXPECT_TRUE(failedOnce);
    ASSERT_EQ(status, KT_OK);
    EXPECT_EQ(List()->dwExactMatches, 1u);
}

// ---- Gathering under the shared data object ----------------------------

TEST_F(GroupTest, NullObjectEntryGathersTheEntriesAtItsPremise) {
    struct Case {
        const char *name;
        uint64_t searchFlags;
        uint64_t children;
    } const cases[] = {{"grouped", 0, 2}, {"search flag 1: no children", 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(List());
        Session()->dwSearchFlags = c.searchFlags;
        Session()->wPicklistConfig = 0;
        Session()->dwCountryKey = kGroupGbrKey;
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, kGroupStreetPos).Tag(0, "HIGH STREET");
        b.Object(KT_OBJ_PREMISE).Level(0, 500).Tag(0, "10");
        // The null object's position 900 is the entry's first reference; grouping replaces it with
        // 500, the position of the premise above it.
        b.Object(KT_OBJ_NULL).Level(0, 900);
        PicklistBuilder list = Builder();
        list.Entry("10").Flags(KT_UF_ITEM_BOTTOM).Refs({900}).Data(b.Build());
        b.Object(KT_OBJ_STREET).Level(0, kGroupStreetPos).Tag(0, "HIGH STREET");
        auto premise = b.Object(KT_OBJ_PREMISE);
        // The same premise position 500 as in the first entry makes this flat a member, while the
        // third entry, with its building at 200, stays out.
        premise.Level(0, 500).Tag(0, "10");
        premise.Level(1, 510).Tag(0, "FLAT 1");
        list.Entry("flat").Flags(KT_UF_ITEM_BOTTOM).Refs({510}).Data(b.Build());
        list.Entry("12").Flags(KT_UF_ITEM_BOTTOM).Refs({600}).Data(GroupAddress("12", nullptr, 0));

        ASSERT_EQ(GroupData(Session()), KT_OK);

        ASSERT_EQ(List()->dwExactMatches, 3u);  // the members stay beside their copies
        const PicklistItem &entry = List()->ptItems[0];
        // These two changes to the entry take place in both cases; search flag 1 holds back only
        // the child list.
        EXPECT_EQ(entry.dwFlags & KT_UF_ITEM_BOTTOM, 0u);
        EXPECT_EQ(GroupRefs(entry), std::vector<uint64_t>{500});
        const Picklist &child = entry.tChild;
        ASSERT_EQ(child.dwExactMatches, c.children);
        if (c.children == 0) continue;
        EXPECT_EQ(child.dwMatches, 2u);
        EXPECT_EQ(child.ptStepFrom, &entry);
        EXPECT_EQ(child.ptParent, List());
        EXPECT_EQ(child.bDataAtClient, 1u);
        // The first child is a copy of the entry itself, taken with its original flags, so the
        // bottom flag is gone from the entry but still set on the copy.
        EXPECT_NE(child.ptItems[0].dwFlags & KT_UF_ITEM_BOTTOM, 0u);
        EXPECT_STREQ(child.ptItems[1].sPicklist, "flat");
        EXPECT_EQ(child.ptItems[1].ptHead, &child);
    }
    Session()->dwSearchFlags = 0;
}

TEST_F(GroupTest, LeafGathersTheEntriesBelowIt) {
    struct Case {
        const char *name;
        uint32_t organisationState;  // ADS bits 0-1 of the organisation below the leaf
        uint64_t children;
    } const cases[] = {{"matched level below", 1, 3}, {"nothing matched below", 0, 0}};
    // With state 1 the children are the leaf's own copy, acme and smith. With state 0 nothing is
    // gathered, not even smith, whose address is the same in both cases.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(List());
        Session()->wPicklistConfig = 0;
        Session()->bDataIdDiffers = 1;
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_PREMISE).Level(0, 700).Tag(0, "7");
        PicklistBuilder list = Builder();
        list.Entry("leaf").Flags(KT_UF_ITEM_BOTTOM | KT_UF_ITEM_NO_STREET_LEAF).Refs({700}).Data(b.Build());
        b.Object(KT_OBJ_PREMISE).Level(0, 700).Tag(0, "7");
        b.Object(KT_OBJ_ORGANISATION).Level(0, 800).Tag(0, "ACME").Flags(c.organisationState);
        list.Entry("acme").Flags(KT_UF_ITEM_ADDRESS_LEAF).Refs({800}).Data(b.Build());
        // The person has no premise object; the merged position 700 is what ties it to the leaf.
        b.Object(KT_OBJ_PERSON).Level(0, 850).Tag(0, "SMITH").Merged(700);
        list.Entry("smith").Refs({850}).Data(b.Build());
        b.Object(KT_OBJ_PREMISE).Level(0, 990).Tag(0, "9");
        list.Entry("other").Refs({990}).Data(b.Build());

        ASSERT_EQ(GroupData(Session()), KT_OK);

        const PicklistItem &leaf = List()->ptItems[0];
        const Picklist &child = leaf.tChild;
        ASSERT_EQ(child.dwExactMatches, c.children);
        if (c.children == 0) {
            // When nothing is gathered the leaf must keep exactly the flags it came with, the
            // bottom flag included.
            EXPECT_EQ(leaf.dwFlags, KT_UF_ITEM_BOTTOM | KT_UF_ITEM_NO_STREET_LEAF);
            continue;
        }
        EXPECT_EQ(leaf.dwFlags & KT_UF_ITEM_BOTTOM, 0u);
        // Neither the leaf nor smith is given the person flag above; grouping sets it on the
        // gathered person and on the leaf that now holds one.
        EXPECT_NE(leaf.dwFlags & KT_UF_ITEM_PERSON, 0u);
        EXPECT_EQ(child.ptStepFrom, &leaf);
        // The leaf's copy changes its kind of leaf: the no-street flag is cleared and the address
        // flag set in its place.
        EXPECT_EQ(child.ptItems[0].dwFlags & (KT_UF_ITEM_ADDRESS_LEAF | KT_UF_ITEM_NO_STREET_LEAF),
                  KT_UF_ITEM_ADDRESS_LEAF);
        EXPECT_STREQ(child.ptItems[1].sPicklist, "acme");
        EXPECT_STREQ(child.ptItems[2].sPicklist, "smith");
        EXPECT_NE(child.ptItems[2].dwFlags & KT_UF_ITEM_PERSON, 0u);
    }
    Session()->bDataIdDiffers = 0;
}

// ---- Australian street entries -----------------------------------------

TEST_F(GroupTest, AustralianStreetEntryHandsItsAncillaryToTheStreetSteppedInto) {
    struct Case {
        const char *name;
        uint64_t country;
        uint64_t entriesAfter;
        const char *streetAncillary;
    } const cases[] = {{"AUS", kGroupAusKey, 1, "NEW"}, {"other country", kGroupGbrKey, 2, "OLD"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(List());
        Session()->wPicklistConfig = 0;
        Session()->dwCountryKey = c.country;
        // The addresses are built as AUS in both cases, so the session's country key alone decides
        // whether the street entry is removed.
        LLDBuilder b("AUS");
        OwnedPicklist parent;
        b.Object(KT_OBJ_STREET).Level(0, kGroupStreetPos).Tag(0, "MAIN ROAD").Ancillary("OLD");
        PicklistBuilder(parent.get()).Entry("main road").Data(b.Build());
        List()->ptStepFrom = &parent->ptItems[0];

        PicklistBuilder list = Builder();
        b.Object(KT_OBJ_STREET).Level(0, kGroupStreetPos).Tag(0, "MAIN ROAD");
        b.Object(KT_OBJ_NULL).Level(0, 300).Ancillary("NEW");
        // This entry has a street and a null object but no premise, so it stands for the street
        // itself. It comes first so that its removal forces the next entry to move down a slot.
        list.Entry("street point").Refs({300}).Data(b.Build());
        b.Object(KT_OBJ_STREET).Level(0, kGroupStreetPos).Tag(0, "MAIN ROAD");
        b.Object(KT_OBJ_PREMISE).Level(0, 400).Tag(0, "4");
        // A null object alone does not cause removal: this entry has one too but also a premise,
        // and it stays in both cases.
        b.Object(KT_OBJ_NULL).Level(0, 410);
        list.Entry("4 main road").Flags(KT_UF_ITEM_BOTTOM).Refs({400}).Data(b.Build());

        ASSERT_EQ(GroupData(Session()), KT_OK);

        ASSERT_EQ(List()->dwExactMatches, c.entriesAfter);
        EXPECT_EQ(List()->dwMatches, c.entriesAfter);
        // The last remaining entry is the premise: index 0 once the street entry is gone, index 1
        // when both stay.
        EXPECT_STREQ(List()->ptItems[c.entriesAfter - 1].sPicklist, "4 main road");
        EXPECT_EQ(List()->ptItems[0].ptHead, List());
        // The data changes in the parent list's entry, outside the list being grouped: NEW
        // replaces OLD only when the street entry was removed.
        EXPECT_EQ(GroupAncillary(GroupLevel(parent->ptItems[0].ptData, KT_OBJ_STREET, 0)), c.streetAncillary);
        if (c.entriesAfter == 1) {
            EXPECT_EQ(List()->ptItems[1].ptData, nullptr);  // the freed slot is cleared
        }
        // The parent list ends with this pass, so the session's list must not go on pointing into
        // it.
        List()->ptStepFrom = nullptr;
    }
}

}  // namespace
