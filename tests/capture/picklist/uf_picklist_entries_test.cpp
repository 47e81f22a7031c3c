// Copies of entries and lists (deep, with children, references kept or
// replaced, a cut copy's reference), the plain copies of entries with extra
// text, back pointers and the crude chain, the data questions a list
// answers, the plus-four match and the odd/even range description.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture/picklist/uf_picklist.h"
#include "capture/records/uf_records.h"
#include "capture/uf_session_hooks.h"
#include "kt_memory.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/map_settings.h"
#include "support/memory_fixture.h"
#include "support/writers/picklist_builder.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using kt::test::OwnedPicklist;
using kt::test::PicklistBuilder;

// The place lies 400 above the street, at 900 for the default position. The street is therefore
// not the highest position in the record, which matters where a copy is cut after it.
LLDPtr EntriesStreet(const char *street, uint64_t pos = 500) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, pos).Tag(0, street);
    b.Object(KT_OBJ_PLACE).Level(0, pos + 400).Tag(0, "TOWN");
    return b.Build();
}

// Copies the references into a vector, so that count and values are compared together and a null
// array with count 0 gives an empty vector.
std::vector<uint64_t> EntriesRefs(const PicklistItem &entry) {
    return {entry.pdwDataObject, entry.pdwDataObject + entry.dwDataObjects};
}

class PicklistEntries : public kt::test::CaptureTest {};

TEST_F(PicklistEntries, CopyMatchHeadCopiesEntriesAndChildrenDeeply) {
    OwnedPicklist source;
    PicklistBuilder list(source.get());
    // The first reference needs more than 32 bits. A copy that passed it through a 32-bit value
    // would end up with 0x10.
    list.Entry("High Street").Flags(KT_UF_ITEM_BOTTOM).Score(80, 70).Refs({0x100000010ull, 7}).Extra("FLAT 1").Data(
        EntriesStreet("HIGH STREET"));
    auto parent = list.Entry("Low Road").Refs({9}).Data(EntriesStreet("LOW ROAD"));
    PicklistBuilder children(parent.Children());
    children.Entry("1 Low Road").Refs({11}).Data(EntriesStreet("LOW ROAD", 600));
    ASSERT_EQ(kt::capture::AddMatchedElement(source.get(), KT_OBJ_STREET, 0, 0), KT_OK);
    // The total differs from the two entries in the list, so the check below can tell a copied
    // value from one counted anew.
    source->dwMatches = 5;
    Picklist other{};
    // The crude link is the one pointer that is copied as it stands: source and copy both point at
    // this local list afterwards, and neither gets a list of its own.
    source->ptCrude = &other;

    OwnedPicklist copy;
    ASSERT_EQ(kt::capture::CopyMatchHead(copy.get(), source.get()), KT_OK);
    ASSERT_EQ(copy->dwExactMatches, 2u);
    EXPECT_EQ(copy->dwMatches, 5u);
    EXPECT_EQ(copy->ptCrude, &other);
    ASSERT_EQ(copy->dwMatchedElem, 1u);
    // Equal contents would not be enough here. The copy needs its own array, since both lists are
    // cleared separately and a shared one would be freed twice.
    EXPECT_NE(copy->ptMatchedElem, source->ptMatchedElem);
    const PicklistItem &first = copy->ptItems[0];
    EXPECT_EQ(first.dwFlags, KT_UF_ITEM_BOTTOM);
    EXPECT_EQ(first.wScore, 80u);
    EXPECT_EQ(first.wUnadjustedScore, 70u);
    EXPECT_STREQ(first.sExtraText, "FLAT 1");
    EXPECT_EQ(EntriesRefs(first), (std::vector<uint64_t>{0x100000010ull, 7}));
    EXPECT_NE(first.pdwDataObject, source->ptItems[0].pdwDataObject);
    // The back pointer must name the list the entry now lives in. Copied unchanged, it would still
    // lead to the source, which is cleared further down.
    EXPECT_EQ(first.ptHead, copy.get());
    ASSERT_EQ(copy->ptItems[1].tChild.dwExactMatches, 1u);
    // A child list is stored inside its entry, so the copied child has to point at the child list
    // within the copy's own array.
    EXPECT_EQ(copy->ptItems[1].tChild.ptItems[0].ptHead, &copy->ptItems[1].tChild);
    const std::string childText = kt::test::Describe(copy->ptItems[1].tChild.ptItems[0].ptData);

    // The copy lives on after the source is gone.
    ClearMatchHead(source.get());
    // The text was taken before the source was cleared. Had the copy shared a record with the
    // source, this line would read freed memory.
    EXPECT_EQ(kt::test::Describe(copy->ptItems[1].tChild.ptItems[0].ptData), childText);
    EXPECT_EQ(kt::test::Describe(copy->ptItems[0].ptData), kt::test::Describe(EntriesStreet("HIGH STREET").get()));
}

TEST_F(PicklistEntries, CopyMatchKeepsOwnReferencesOrCutsTheReferenceToTheCopy) {
    OwnedPicklist list;
    PicklistBuilder build(list.get());
    build.Entry("High Street").Refs({0x100000010ull, 5}).Data(EntriesStreet("HIGH STREET", 500));
    build.Entry("target").Refs({42});
    build.Entry("single").Refs({0x100000900ull}).Data(EntriesStreet("HIGH STREET", 500));
    build.Entry("cut");

    // Without references the target's own array and count stay.
    PicklistItem *target = &list->ptItems[1];
    // The third argument says whether the references are copied. With 0 the name and data are
    // replaced while the target's 42 stays, although the source entry has two references of its
    // own.
    ASSERT_EQ(kt::capture::CopyMatch(target, &list->ptItems[0], 0, kt::capture::kAnyCode, kt::capture::kAnyCode, 0, 0),
              KT_OK);
    EXPECT_EQ(EntriesRefs(*target), std::vector<uint64_t>{42});
    EXPECT_STREQ(target->sPicklist, "High Street");

    // A copy that stops after the street takes the street's position as
    // its single reference.
    PicklistItem *cut = &list->ptItems[3];
    ASSERT_EQ(kt::capture::CopyMatch(cut, &list->ptItems[2], 1, kt::capture::kAnyCode, KT_OBJ_STREET, 0, 0), KT_OK);
    // The cut record holds the street at 500 and no longer the place at 900. The source's
    // reference 0x100000900 stands for the whole record and would not fit the shorter copy, so the
    // street's position takes its place.
    EXPECT_EQ(EntriesRefs(*cut), std::vector<uint64_t>{500});
}

TEST_F(PicklistEntries, EntriesWithExtraTextGetPlainCopiesAppended) {
    OwnedPicklist list;
    PicklistBuilder build(list.get());
    // 64 entries fill the first array; the copies make it grow.
    for (int i = 0; i < 64; ++i) {
        auto entry = build.Entry("Street " + std::to_string(i)).Refs({static_cast<uint64_t>(i)});
        // The 32 even entries get extra text, a score of 90 and an unadjusted score that differs
        // from entry to entry. The odd ones have no extra text and must not be copied.
        if (i % 2 == 0)
            entry.Extra("FLAT").Flags(KT_UF_ITEM_INCLUDES_USER_DATA | KT_UF_ITEM_BOTTOM).Score(90, 60 + i);
    }
    PicklistBuilder children(&list->ptItems[0].tChild);
    children.Entry("child").Refs({1000});
    ASSERT_EQ(kt::capture::AddEntriesWithoutExtraText(list.get()), KT_OK);
    // The 64 entries and 32 copies make 96, so the array had to grow beyond its first 64 places.
    // The total in dwMatches stays at 64, since the copies are not additional matches.
    ASSERT_EQ(list->dwExactMatches, 96u);
    EXPECT_EQ(list->dwMatches, 64u);
    // Copy n sits at 64 + n and comes from entry 2n. For n = 3 that is place 67, with the name
    // "Street 6", the reference 6 and the score 66.
    for (uint64_t n = 0; n < 32; ++n) {
        const PicklistItem &copy = list->ptItems[64 + n];
        EXPECT_STREQ(copy.sPicklist, ("Street " + std::to_string(2 * n)).c_str());
        EXPECT_STREQ(copy.sExtraText, "");
        // The copy has lost the extra text, so its score is the source's unadjusted one, 60 + 2n,
        // and not the 90 given for the entry with it.
        EXPECT_EQ(copy.wScore, 60 + 2 * n);
        // Only the flag for included user data goes away along with the text. The other flag is
        // kept.
        EXPECT_EQ(copy.dwFlags, KT_UF_ITEM_BOTTOM);
        EXPECT_EQ(EntriesRefs(copy), std::vector<uint64_t>{2 * n});
        EXPECT_EQ(copy.ptHead, list.get());
    }
    // Children are copied, and every child list points at its own place.
    ASSERT_EQ(list->ptItems[64].tChild.dwExactMatches, 1u);
    EXPECT_EQ(list->ptItems[64].tChild.ptItems[0].ptHead, &list->ptItems[64].tChild);
    // Entry 0 was not copied over, but the growth moved it together with the child list inside it.
    // Without new back pointers its child would still point into the old array.
    EXPECT_EQ(list->ptItems[0].tChild.ptItems[0].ptHead, &list->ptItems[0].tChild);
    EXPECT_STREQ(list->ptItems[0].sExtraText, "FLAT");
}

// The plain allocator, so that the heap limit meets every allocation.
class PicklistEntriesMemory : public PicklistEntries {
protected:
    // The test framework constructs the fixture before it calls SetUp, so the setting is in place
    // by the time the base class sets up.
    PicklistEntriesMemory() { plain_.Set("MemAllocator", "Plain"); }

private:
    // As a member it lasts until the fixture is destroyed, which is after TearDown, so the setting
    // holds for the whole test.
    kt::test::MapSettings plain_;
};

// Every allocation of a copy may fail (each entry array takes 64 entries,
// some 70 kB): the copy then answers -1001 and
// what it made so far is held by the target, freed whole by ClearMatchHead
// (the sanitizers report anything freed twice or left behind).
TEST_F(PicklistEntriesMemory, CopiesThatRunOutOfMemoryGiveNoMemoryAndStayFreeable) {
    OwnedPicklist source;
    PicklistBuilder build(source.get());
    build.Entry("a").Refs({1, 2}).Extra("FLAT 1").Data(EntriesStreet("HIGH STREET"));
    auto parent = build.Entry("b").Refs({3}).Extra("FLAT 2").Data(EntriesStreet("LOW ROAD"));
    PicklistBuilder(parent.Children()).Entry("b1").Refs({4}).Data(EntriesStreet("LOW ROAD", 600));
    ASSERT_EQ(kt::capture::AddMatchedElement(source.get(), KT_OBJ_STREET, 0, 0), KT_OK);

    // The original limit is kept, because it has to be put back after each round.
    const uint64_t limit = kt::test::Usage().qwLimit;
    bool copied = false;
    bool appended = false;
    int failures = 0;
    // Stops at the first round in which the copy and the appending both succeed. If the upper
    // bound is reached first, one of the two flags is still false and the check after the loop
    // fails.
    for (uint64_t room = 0; room <= 400000 && !(copied && appended); room += 64) {
        // The list is local to the round, so whatever a failed copy left in it is released before
        // the next round begins.
        OwnedPicklist copy;
        // The usage is read anew in each round, so the room counts from the bytes in use at that
        // moment.
        kt::test::SetHeapLimit(kt::test::Usage().qwHeapBytes + room);
        const StatusCode copyStatus = kt::capture::CopyMatchHead(copy.get(), source.get());
        // Appending is tried only on a complete copy. After a failed one the step counts as out of
        // memory too, which keeps the failure count below at one per round.
        const StatusCode appendStatus =
            copyStatus == KT_OK ? kt::capture::AddEntriesWithoutExtraText(copy.get()) : KT_ERR_NO_MEMORY;
        kt::test::SetHeapLimit(limit);
        ASSERT_TRUE(copyStatus == KT_OK || copyStatus == KT_ERR_NO_MEMORY) << copyStatus;
        ASSERT_TRUE(appendStatus == KT_OK || appendStatus == KT_ERR_NO_MEMORY) << appendStatus;
        copied = copyStatus == KT_OK;
        appended = appendStatus == KT_OK;
        if (!appended) ++failures;
        if (appended) {
            EXPECT_EQ(copy->dwExactMatches, 4u);
        } else if (copied) {
            // Both source entries have extra text, so complete appending gives four entries. If it
            // fails, the two originals must remain, and at most one finished copy may stand behind
            // them.
            EXPECT_GE(copy->dwExactMatches, 2u);
            EXPECT_LE(copy->dwExactMatches, 3u);
        }
    }
    EXPECT_TRUE(copied && appended);
    EXPECT_GT(failures, 10);
}

TEST_F(PicklistEntries, BackPointersAndCrudestList) {
    OwnedPicklist list;
    PicklistBuilder build(list.get());
    build.Entry("a");
    auto parent = build.Entry("b");
    PicklistBuilder(parent.Children()).Entry("b1");
    PicklistBuilder(&parent.get()->tChild.ptItems[0].tChild).Entry("b11");
    // The pointers are cleared at three depths: the list, its child list and the child list below
    // that. All are set again by one call on the top list, so the call has to go down through the
    // children.
    list->ptItems[0].ptHead = nullptr;
    parent.get()->tChild.ptItems[0].ptHead = nullptr;
    parent.get()->tChild.ptItems[0].tChild.ptItems[0].ptHead = nullptr;
    kt::capture::SetBackPointers(list.get());
    EXPECT_EQ(list->ptItems[0].ptHead, list.get());
    EXPECT_EQ(parent.get()->tChild.ptItems[0].ptHead, &parent.get()->tChild);
    EXPECT_EQ(parent.get()->tChild.ptItems[0].tChild.ptItems[0].ptHead, &parent.get()->tChild.ptItems[0].tChild);

    // The array moves (as when it grows): the child list and its
    // refinement follow their entry.
    parent.get()->tChild.ptStepFrom = parent.get();
    // The refinement is allocated and not a local variable, because it is linked into the list
    // below and the test does not free it itself.
    auto *refine = static_cast<Picklist *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(Picklist)));
    ASSERT_NE(refine, nullptr);
    refine->ptStepFrom = parent.get();
    refine->ptCrude = &parent.get()->tChild;
    parent.get()->tChild.ptRefine = refine;
    // The size follows from the capacity for the number of entries, not from that number. The new
    // array thus keeps the spare room that the list counts on when entries are added later.
    const uint64_t bytes = kt::capture::PicklistCapacity(list->dwExactMatches) * sizeof(PicklistItem);
    auto *moved = static_cast<PicklistItem *>(_AllocFixed(0, bytes));
    ASSERT_NE(moved, nullptr);
    // The copy takes over every pointer byte for byte. ptStepFrom, the refinement's ptCrude and
    // the children's ptHead still lead into the old array, which the next line frees, and stay
    // unusable until SetBackPointers has run.
    std::memcpy(moved, list->ptItems, bytes);
    KTFreeFixed(list->ptItems);
    list->ptItems = moved;
    kt::capture::SetBackPointers(list.get());
    EXPECT_EQ(moved[1].tChild.ptStepFrom, &moved[1]);
    EXPECT_EQ(moved[1].tChild.ptRefine->ptStepFrom, &moved[1]);
    EXPECT_EQ(moved[1].tChild.ptRefine->ptCrude, &moved[1].tChild);
    EXPECT_EQ(moved[1].tChild.ptItems[0].ptHead, &moved[1].tChild);

    Picklist root{}, middle{}, top{};
    // The chain runs from top through middle to root. The function follows ptCrude until a list
    // has none, so root gives itself, and a null list gives null.
    middle.ptCrude = &root;
    top.ptCrude = &middle;
    EXPECT_EQ(kt::capture::CrudestMatchHead(&top), &root);
    EXPECT_EQ(kt::capture::CrudestMatchHead(&root), &root);
    EXPECT_EQ(kt::capture::CrudestMatchHead(nullptr), nullptr);
}

TEST_F(PicklistEntries, ListsTellWhichDataTheirEntriesHold) {
    auto premise = [] {
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_PREMISE).Level(0, 10).Tag(0, "12");
        return b.Build();
    };
    auto placeOnly = [] {
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_PLACE).Level(0, 10).Tag(0, "TOWN");
        return b.Build();
    };
    auto person = [] {
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_PERSON).Level(0, 10).Tag(0, "SMITH");
        return b.Build();
    };
    // This record has no premise object. It counts as one because its range item stands for the
    // premise element.
    auto rangeOfPremises = [] {
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_RANGE).Level(0, 10).Range(0, 5).Item().Numeric(1).Step(2).Element(KT_OBJ_PREMISE, 0);
        return b.Build();
    };
    // The three numbers are the expected answers in the order of the checks below. The premise of
    // a status entry is ignored by the first two questions, but PicklistContainsObject does not
    // look at that flag and still answers 1.
    struct Row {
        const char *what;
        uint64_t flags;
        std::function<LLDPtr()> data;
        int premise, premiseOrStreet, premiseOrPerson;
    };
    const Row rows[] = {
        {"premise", 0, premise, 1, 1, 1},
        {"premise of a status entry", KT_UF_ITEM_INFORMATIONAL, premise, 0, 0, 1},
        {"street", 0, [] { return EntriesStreet("ROAD"); }, 0, 1, 0},
        {"place", 0, placeOnly, 0, 0, 0},
        {"person", 0, person, 0, 0, 1},
        {"range of premises", 0, rangeOfPremises, 1, 1, 1},
    };
    for (const Row &row : rows) {
        OwnedPicklist list;
        PicklistBuilder build(list.get());
        // The first entry holds only a place and answers none of the questions. A result of 1 must
        // therefore come from looking on to the second entry.
        build.Entry("town").Data(placeOnly());
        build.Entry(row.what).Flags(row.flags).Data(row.data());
        EXPECT_EQ(kt::capture::HasPremiseData(list.get()), row.premise) << row.what;
        EXPECT_EQ(kt::capture::HasPremiseOrStreetData(list.get()), row.premiseOrStreet) << row.what;
        EXPECT_EQ(kt::capture::PicklistContainsObject(list.get(), 0x801), row.premiseOrPerson) << row.what;
    }
}

TEST_F(PicklistEntries, PlusFourMatchCompletesEntriesAndChildren) {
    auto postcodeRange = [] {
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_POSTCODE).Level(0, 10).Tag(0, "12345");
        b.Object(KT_OBJ_RANGE).Level(1, 11).Range(0, 100).Item().Numeric(1000, 4).Element(KT_OBJ_POSTCODE, 1);
        return b.Build();
    };
    OwnedPicklist list;
    PicklistBuilder build(list.get());
    build.Entry("range").Flags(KT_UF_ITEM_CANT_SELECT | KT_UF_ITEM_RANGE).Data(postcodeRange());
    auto parent = build.Entry("parent").Flags(KT_UF_ITEM_CANT_SELECT).Data(EntriesStreet("ROAD"));
    PicklistBuilder(parent.Children()).Entry("child").Flags(KT_UF_ITEM_CANT_SELECT).Data(postcodeRange());

    // Entries whose range stands for the postcode at level 1 receive the text and become final:
    // the flag against selection is exchanged for the bottom flag, while the range flag stays.
    kt::capture::ApplyPlusFourMatchToPicklist(list.get(), "1234");
    EXPECT_EQ(list->ptItems[0].dwFlags, KT_UF_ITEM_BOTTOM | KT_UF_ITEM_RANGE);
    ASSERT_NE(kt::capture::FindRange(list->ptItems[0].ptData), nullptr);
    EXPECT_STREQ(kt::capture::FindRange(list->ptItems[0].ptData)->psMatch, "1234");
    // The parent's own data has no such range, so its flag stays. Its children are visited all the
    // same, and the child with a range is completed.
    EXPECT_EQ(list->ptItems[1].dwFlags, KT_UF_ITEM_CANT_SELECT);
    EXPECT_EQ(list->ptItems[1].tChild.ptItems[0].dwFlags, KT_UF_ITEM_BOTTOM);
}

class PicklistRangeDescription : public kt::test::CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // The session registers the framework, which makes its texts
        // available.
        kt::capture::RegisterCaptureFramework();
    }
};

TEST_F(PicklistRangeDescription, UnresolvedStepTwoRangesAreDescribed) {
    // The table keeps a pointer into this string, so the string has to outlive the table.
    const std::string longText(150, 'x');
    // A description needs step 2, no match text and no flag for a missing street. The first number
    // decides between odd and even. Where the text has a tab, the description goes in front of it
    // so that the postcode column stays last. A text with no room left for the description is kept
    // unchanged, not cut.
    const struct {
        const char *text;
        uint64_t first;
        uint64_t step;
        const char *match;
        uint64_t flags;
        std::string expected;
    } cases[] = {
        {"High Street", 1, 2, nullptr, 0, "High Street   (odd numbers)"},
        {"High Street", 2, 2, nullptr, 0, "High Street   (even numbers)"},
        {"High Street\tAB1 2CD", 1, 2, nullptr, 0, "High Street   (odd numbers)\tAB1 2CD"},
        {"High Street", 1, 1, nullptr, 0, "High Street"},
        {"High Street", 1, 2, "7", 0, "High Street"},
        {"High Street", 1, 2, nullptr, KT_UF_ITEM_NO_STREET, "High Street"},
        {longText.c_str(), 1, 2, nullptr, 0, longText},  // does not fit
    };
    for (const auto &c : cases) {
        LLDBuilder b("GBR");
        auto item = b.Object(KT_OBJ_RANGE).Level(0, 10).Range(0, 8).Item();
        item.Numeric(c.first).Step(c.step).Element(KT_OBJ_PREMISE, 0);
        if (c.match != nullptr) item.Match(c.match);
        OwnedPicklist list;
        auto entry = PicklistBuilder(list.get()).Entry(c.text).Flags(c.flags).Data(b.Build());
        kt::capture::AddRangeDescription(entry.get());
        EXPECT_EQ(std::string(entry.get()->sPicklist), c.expected) << c.text << " " << c.first << " " << c.step;
    }
}

}  // namespace
