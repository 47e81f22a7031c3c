// The requests on additional data sets: adding (the position ranges, a name
// open already, the dictionary beside the set), deleting, and the lists of
// codes 19, 20, 23 and 26.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/ads_fixture.h"

namespace {

using kt::store::AdsRecord;
using kt::store::StoreInstance;

class AdsRequests : public kt::test::AdsScenarioTest {};

// Ranges are half-open, so one set's end is the next set's first position. With a tree of 100,
// pers of 40 and notes of 30, the sets take 100 to 140 and 140 to 170. When pers is deleted and
// added again it takes 170 to 210; the gap it left is not filled.
TEST_F(AdsRequests, SetsTakeConsecutiveRangesFromTheTreeSize) {
    StoreInstance *instance = OpenOk();
    ASSERT_NE(instance, nullptr);
    AdsRecord *pers = nullptr;
    AdsRecord *notes = nullptr;
    ASSERT_EQ(AddSet(instance, "pers", &pers), KT_OK);
    ASSERT_EQ(AddSet(instance, "notes", &notes), KT_OK);
    const uint64_t size = tree_.TreeSize();
    const uint64_t persEnd = size + pers_.DataLength();
    const uint64_t notesEnd = persEnd + notes_.DataLength();
    std::vector<AdsInfoEntry> sets = Sets(instance);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].pvAds, pers);
    EXPECT_STREQ(sets[0].psName, "pers");
    EXPECT_EQ(sets[0].qwFirst, size);
    EXPECT_EQ(sets[0].qwEnd, persEnd);
    EXPECT_EQ(sets[1].pvAds, notes);
    EXPECT_EQ(sets[1].qwFirst, persEnd);
    EXPECT_EQ(sets[1].qwEnd, notesEnd);

    // Deleting the first leaves the second where it was; a set added then
    // starts at the largest end.
    EXPECT_EQ(DeleteSet(pers), KT_OK);
    sets = Sets(instance);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].qwFirst, persEnd);
    ASSERT_EQ(AddSet(instance, "pers", &pers), KT_OK);
    sets = Sets(instance);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_STREQ(sets[1].psName, "pers");
    EXPECT_EQ(sets[1].qwFirst, notesEnd);
    // The position is built from notesEnd, the new start of pers: the local offsets of its objects
    // stay the same while its range has moved.
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, notesEnd + smith_.Local()), KT_OK);
    EXPECT_EQ(CurrentCode(instance), KT_OBJ_PERSON);

    // Built while both sets are open but run after both are deleted, so the zeros describe the
    // chain at the time of the run.
    LL2Request none = Request(KT_LL2_ADS_INFO, instance);
    EXPECT_EQ(DeleteSet(pers), KT_OK);
    EXPECT_EQ(DeleteSet(notes), KT_OK);
    ASSERT_EQ(Run(none), KT_OK);
    EXPECT_EQ(KT_LL2_SLOT(&none, 5), 0u);
    EXPECT_EQ(KT_LL2_SLOT(&none, 6), 0u);
}

TEST_F(AdsRequests, AFailedAddLeavesTheChainAsItWas) {
    StoreInstance *instance = OpenWithSets("pers");
    ASSERT_NE(instance, nullptr);
    // A name that is open already has a status of its own, whereas the two adds below are only
    // required to fail.
    EXPECT_EQ(AddSet(instance, "pers"), KT_ERR_LL2_ADS_OPEN);
    std::remove(dir_.Join("notes.tpx").c_str());  // its dictionary is a file of its own
    EXPECT_NE(AddSet(instance, "notes"), KT_OK);
    EXPECT_NE(AddSet(instance, "absent"), KT_OK);
    const std::vector<AdsInfoEntry> sets = Sets(instance);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_STREQ(sets[0].psName, "pers");

    // The open request stops at the first set that fails.
    kt::store::StoreInstance *other = nullptr;
    kt::test::OpenOptions options;
    options.adsNames = "pers,notes";
    // The removed notes.tpx makes the open fail, and no instance is handed out, although pers
    // stands first in the list with its files intact.
    EXPECT_NE(Open(&other, options), KT_OK);
    EXPECT_EQ(other, nullptr);
}

TEST_F(AdsRequests, DeletingASetTakesItsObjectsOffThePositionStack) {
    StoreInstance *instance = OpenWithSets();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, InPers(smithNote_)), KT_OK);
    // Before this call the stack holds the note, SMITH, and then premise 1 with its ancestors. The
    // delete drops the two objects of pers and leaves premise 1 on top.
    EXPECT_EQ(DeleteSet(SetNamed(instance, "pers")), KT_OK);
    // Held tag streams name the set's freed objects and blocks: a later
    // object at the same addresses must not take them for its own.
    for (const auto &slot : instance->tTagStreams.atStream) EXPECT_EQ(slot.ptOwner, nullptr);
    EXPECT_EQ(Current(instance), one_.Position());
    EXPECT_EQ(Move(instance, KT_LL2_CHILD), KT_OK);
    EXPECT_EQ(Current(instance), InNotes(note1_));
}

TEST_F(AdsRequests, ObjectInfoTellsTheKindAndTheMainTreeObjectAbove) {
    StoreInstance *instance = OpenWithSets();
    ASSERT_NE(instance, nullptr);
    struct Case {
        uint64_t at;
        uint64_t kind;
        const char *set;
        uint64_t main;
    };
    // The last value is the nearest main-tree object up the stack: from smithNote_ the way leads
    // over smith_ to premise 1, so a nested object gives the same answer as its parent.
    const Case cases[] = {
        {one_.Position(), 0, nullptr, one_.Position()},
        {InPers(smith_), 1, "pers", one_.Position()},
        {InPers(smithNote_), 4, "pers", one_.Position()},
        {InNotes(flat_), 2, "notes", two_.Position()},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Move(instance, KT_LL2_POSITION, c.at), KT_OK) << c.at;
        // These arguments fill slots 5 to 7 beforehand. As ~0 differs from the expected kinds,
        // even a kind of 0 has to be written by the request.
        LL2Request request = Request(KT_LL2_ADS_OBJECT_INFO, instance, {~0ull, 0x1234, 0});
        ASSERT_EQ(Run(request), KT_OK);
        EXPECT_EQ(KT_LL2_SLOT(&request, 5), c.kind) << c.at;
        EXPECT_EQ(KT_LL2_SLOT(&request, 7), c.main) << c.at;
        if (c.set == nullptr) {
            // For a main-tree object slot 6 keeps what the caller put there and does not become
            // null, so the kind has to be read before the slot is used as a pointer.
            EXPECT_EQ(KT_LL2_SLOT(&request, 6), 0x1234u);
        } else {
            const auto *entry = reinterpret_cast<const AdsInfoEntry *>(KT_LL2_SLOT(&request, 6));
            ASSERT_NE(entry, nullptr);
            EXPECT_STREQ(entry->psName, c.set);
            EXPECT_EQ(entry->pvAds, SetNamed(instance, c.set));
        }
    }
}

TEST_F(AdsRequests, FlagsAndChildSetsOfAPosition) {
    StoreInstance *instance = OpenWithSets();
    ASSERT_NE(instance, nullptr);
    LL2Request flags = Request(KT_LL2_ADS_FLAGS, instance);
    ASSERT_EQ(Run(flags), KT_OK);
    EXPECT_EQ(KT_LL2_SLOT(&flags, 5), 5u);

    struct Case {
        uint64_t position;
        std::vector<std::string> sets;
    };
    // A set is named once however many blocks it has there: pers has two below premise 1. Only
    // blocks directly below the position count, so LONDON gives none although objects further down
    // have some.
    const Case cases[] = {
        {one_.Position(), {"pers", "notes"}},
        {acme_.Position(), {"pers"}},
        {high_.Position(), {"notes"}},
        {london_.Position(), {}},
    };
    for (const Case &c : cases) {
        // The position travels in the request and no move comes first, so the answer does not hang
        // on where the instance stands.
        LL2Request request = Request(KT_LL2_ADS_CHILD_SET, instance, {c.position});
        ASSERT_EQ(Run(request), KT_OK);
        const auto *entries = reinterpret_cast<const AdsInfoEntry *>(KT_LL2_SLOT(&request, 7));
        std::vector<std::string> names;
        for (uint64_t i = 0; i < KT_LL2_SLOT(&request, 6); ++i) names.emplace_back(entries[i].psName);
        EXPECT_EQ(names, c.sets) << c.position;
    }
}

}  // namespace
