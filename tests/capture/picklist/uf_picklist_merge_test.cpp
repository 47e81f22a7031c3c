// Merging neighbouring entries of the current pick list: texts that differ
// only in letter case, complete entries refreshed from the server's data,
// an entry without street folded into the status entry after it,
// duplicates of one data reference; and the merge of two entries itself:
// hidden elements both do not agree on, the merged postcode text, an alias
// match taking the plain match's address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/picklist/uf_picklist.h"
#include "kt_status_store.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"
#include "support/capture/uf_single_data_server.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using kt::test::PicklistBuilder;

// The low 32 bits of both are 0x10, so code that cut a reference to 32 bits would take the two for
// one data object.
constexpr uint64_t kMergeHighPos = 0x100000010ull;  // differs from kMergeLowPos only above 32 bits
constexpr uint64_t kMergeLowPos = 0x10ull;

// A street and a town, optionally a premise (a lower object).
LLDPtr MergeAddress(const char *street, const char *town, bool premise = false, uint64_t pos = 500) {
    // The objects go in from the lowest to the highest, premise, street, place. The place has
    // position pos, the street pos + 1 and the premise pos + 2, so the default gives 500, 501 and
    // 502.
    LLDBuilder b("GBR");
    if (premise) b.Object(KT_OBJ_PREMISE).Level(0, pos + 2).Tag(0, "12");
    b.Object(KT_OBJ_STREET).Level(0, pos + 1).Tag(0, street);
    b.Object(KT_OBJ_PLACE).Level(0, pos).Tag(0, town);
    return b.Build();
}

// Copies exactly dwDataObjects references, so comparing the result with a vector checks their
// number and order along with their values. An entry with no references gives an empty vector.
std::vector<uint64_t> MergeRefs(const PicklistItem &entry) {
    return {entry.pdwDataObject, entry.pdwDataObject + entry.dwDataObjects};
}

// FindDataItem turns the codes into the indexes used to reach the tag. A tag that is not there
// gives nullptr while an emptied one gives "", and EXPECT_STREQ tells the two apart. The text
// still belongs to the address and lasts only as long as it does.
const char *MergeTagText(const LLD *lld, uint32_t code, uint32_t level, uint32_t tag) {
    uint32_t o = 0, l = 0, t = 0;
    if (!kt::capture::FindDataItem(lld, code, level, tag, &o, &l, &t)) return nullptr;
    return lld->pptObj[o]->pptLevel[l]->ptTag[t].sTagData;
}

// Compares every byte of the slot, so a single pointer, count or flag left behind by an entry that
// moved down or was dropped makes the check fail.
bool MergeSlotIsZero(const PicklistItem &slot) {
    static const PicklistItem zero{};
    return std::memcmp(&slot, &zero, sizeof slot) == 0;
}

// Works on the current list of a session that is never opened: the tests fill the list by hand and
// call the merge directly, with no data set or server behind it.
class PicklistMerge : public kt::test::CaptureTest {
protected:
    // The text comparison's scratch buffers belong to the session until it
    // closes; this session is never opened, so they are given back here.
    void TearDown() override {
        // The base TearDown comes last because these lines still need the session. The pointers
        // and the size are cleared together, so that the session does not claim room in buffers
        // that are gone.
        KTFreeFixed(Session()->psCompareText1);
        KTFreeFixed(Session()->psCompareText2);
        Session()->psCompareText1 = Session()->psCompareText2 = nullptr;
        Session()->dwCompareTextSize = 0;
        CaptureTest::TearDown();
    }
    Picklist *List() { return Session()->ptCurrent; }
};

// The references of the first two entries differ in full, so they can only become one through
// their texts. The third entry matches neither; it shows that the rest of the list moves down
// after a merge.
TEST_F(PicklistMerge, NeighboursDifferingOnlyInCaseBecomeOneEntry) {
    const struct {
        const char *second;
        bool premise;
        // How many of the first two entries are left: 1 when they merge, 2 when both stay. The
        // unrelated third entry is added in the checks, which makes 2 or 3 in all.
        uint64_t held;
    } cases[] = {
        {"HIGH STREET, TOWN", false, 1},
        {"High Street, Towns", false, 2},  // another text
        {"HIGH STREET, TOWN", true, 2},    // the second has a premise
    };
    for (const auto &c : cases) {
        // Drops the entries of the previous case, so each case starts from an empty list.
        ClearMatchHead(List());
        PicklistBuilder list(List());
        list.Entry("High Street, Town").Refs({kMergeLowPos}).Data(MergeAddress("HIGH STREET", "TOWN"));
        list.Entry(c.second).Refs({kMergeHighPos}).Data(MergeAddress("HIGH STREET", "TOWN", c.premise));
        list.Entry("Low Road, Town").Refs({3}).Data(MergeAddress("LOW ROAD", "TOWN"));

        ASSERT_EQ(kt::capture::MergePicklist(Session()), KT_OK) << c.second;
        // A fatal check, because the lines below index the slots by this count.
        ASSERT_EQ(List()->dwExactMatches, c.held + 1) << c.second;
        // A merge by text lowers the total as well as the held count, unlike the removal of a
        // duplicate, which leaves the total alone.
        EXPECT_EQ(List()->dwMatches, c.held + 1) << c.second;
        if (c.held == 1) {
            // The second entry absorbed the first and took its slot.
            const PicklistItem &kept = List()->ptItems[0];
            EXPECT_STREQ(kept.sPicklist, "HIGH STREET, TOWN");
            // The absorbing entry's own reference stays in front and the absorbed one is added
            // behind it, though the absorbed entry stood first in the list.
            EXPECT_EQ(MergeRefs(kept), (std::vector<uint64_t>{kMergeHighPos, kMergeLowPos}));
            EXPECT_STREQ(List()->ptItems[1].sPicklist, "Low Road, Town");
            EXPECT_TRUE(MergeSlotIsZero(List()->ptItems[2]));
        }
        // Checked in every case, since an entry that was moved to another slot must still point to
        // the list that holds it.
        for (uint64_t i = 0; i < List()->dwExactMatches; ++i) EXPECT_EQ(List()->ptItems[i].ptHead, List());
    }
}

// Entries "a" and "b" share one full reference but differ in text and street, so it is the
// reference that makes them duplicates. With "x" before them the pair starts at slot 1, and "c"
// shows that the entries behind close the gap.
TEST_F(PicklistMerge, DuplicatesKeepTheBetterScoreInTheFirstSlot) {
    // In the first case 0 - 0x80000001 wraps to 0x7FFFFFFF in 32 bits, which is positive as a
    // signed number and would wrongly put "a" ahead. The second case is the mirror image: its
    // difference is negative when signed, though "a" has the higher score.
    const struct {
        uint32_t first;
        uint32_t second;
        const char *kept;
    } cases[] = {
        {0, 0x80000001u, "b"},  // compared by value, not by a 32-bit difference
        {0x80000001u, 0, "a"},
        {50, 50, "b"},  // a tie keeps the later one
    };
    for (const auto &c : cases) {
        ClearMatchHead(List());
        PicklistBuilder list(List());
        list.Entry("x").Refs({1}).Data(MergeAddress("X ROAD", "TOWN"));
        list.Entry("a").Refs({kMergeHighPos}).Score(c.first).Data(MergeAddress("A ROAD", "TOWN"));
        list.Entry("b").Refs({kMergeHighPos}).Score(c.second).Data(MergeAddress("B ROAD", "TOWN"));
        list.Entry("c").Refs({3}).Data(MergeAddress("C ROAD", "TOWN"));

        ASSERT_EQ(kt::capture::MergePicklist(Session()), KT_OK);
        ASSERT_EQ(List()->dwExactMatches, 3u);
        EXPECT_EQ(List()->dwMatches, 4u);  // only the held count drops
        EXPECT_STREQ(List()->ptItems[1].sPicklist, c.kept);
        // The address has to come from the same entry as the text; one winner's text over the
        // other's address would pass the check before this one.
        EXPECT_STREQ(MergeTagText(List()->ptItems[1].ptData, KT_OBJ_STREET, 0, 0),
                     std::string(c.kept) == "a" ? "A ROAD" : "B ROAD");
        EXPECT_STREQ(List()->ptItems[2].sPicklist, "c");
        EXPECT_TRUE(MergeSlotIsZero(List()->ptItems[3]));
    }
}

TEST_F(PicklistMerge, EntriesThatAreNotDuplicatesStay) {
    // Builds a street with one range item. A null match leaves the match text out altogether,
    // which the last case needs in order to set a range with a text against one without.
    auto ranged = [](const char *match) {
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, 501).Tag(0, "HIGH STREET");
        auto item = b.Object(KT_OBJ_RANGE).Level(0, 502).Range(0, 10).Item();
        item.Numeric(10).Step(2).Element(KT_OBJ_PREMISE, 0);
        if (match != nullptr) item.Match(match);
        return b.Build();
    };
    // Each case departs from a true duplicate in one respect only, named in why, so a failure
    // points to the comparison that was missed.
    const struct {
        const char *why;
        uint64_t secondRef;
        const char *secondExtra;
        const char *firstMatch;
        const char *secondMatch;
    } cases[] = {
        {"references equal in the low 32 bits only", kMergeLowPos, "", "12", "12"},
        {"another extra text", kMergeHighPos, "FLAT 1", "12", "12"},
        {"other range match texts", kMergeHighPos, "", "12", "14"},
        {"a range match text on one side only", kMergeHighPos, "", "12", nullptr},
    };
    for (const auto &c : cases) {
        ClearMatchHead(List());
        PicklistBuilder list(List());
        // The texts differ in the house number, so the entries cannot merge by text either. With
        // scores of 90 and 10, a pair wrongly taken for duplicates would lose one entry and leave
        // a count of 1.
        list.Entry("12 High Street").Refs({kMergeHighPos}).Score(90).Data(ranged(c.firstMatch));
        list.Entry("14 High Street").Refs({c.secondRef}).Extra(c.secondExtra).Score(10).Data(ranged(c.secondMatch));
        ASSERT_EQ(kt::capture::MergePicklist(Session()), KT_OK) << c.why;
        EXPECT_EQ(List()->dwExactMatches, 2u) << c.why;
    }
}

TEST_F(PicklistMerge, EntryWithoutStreetFoldsIntoTheStatusEntryAfterIt) {
    PicklistBuilder list(List());
    // This entry has an empty street in its address but not the no-street flag, and it stays
    // although an entry without street follows it.
    list.Entry("Town").Refs({5}).Data(MergeAddress("", "TOWN"));
    list.Entry("Streets of Town").Flags(KT_UF_ITEM_NO_STREET).Refs({kMergeHighPos, 7});
    list.Entry("More matches").Flags(KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_CANT_SELECT).Refs({7});
    list.Entry("Other Town").Flags(KT_UF_ITEM_NO_STREET).Refs({8});
    list.Entry("Road, Town").Refs({9}).Data(MergeAddress("ROAD", "TOWN"));

    ASSERT_EQ(kt::capture::MergePicklist(Session()), KT_OK);
    ASSERT_EQ(List()->dwExactMatches, 4u);
    EXPECT_EQ(List()->dwMatches, 4u);
    EXPECT_STREQ(List()->ptItems[1].sPicklist, "More matches");
    // The status entry keeps its own 7 in front and gains only the reference it did not have. The
    // 7 that both entries held is listed once.
    EXPECT_EQ(MergeRefs(List()->ptItems[1]), (std::vector<uint64_t>{7, kMergeHighPos}));
    // An entry without street before a normal entry stays.
    EXPECT_STREQ(List()->ptItems[2].sPicklist, "Other Town");
    EXPECT_STREQ(List()->ptItems[3].sPicklist, "Road, Town");
    EXPECT_TRUE(MergeSlotIsZero(List()->ptItems[4]));
}

// Calls the merge of two entries directly. The kept address is compared tag by tag with the other
// one, and a tag that differs or has no counterpart loses its text unless the entry shows it.
TEST_F(PicklistMerge, InvisibleElementsThatDifferAreEmptied) {
    PicklistBuilder list(List());
    LLDBuilder a("GBR");
    a.Object(KT_OBJ_STREET).Level(0, 501).Tag(0, "HIGH STREET").Tag(1, "NORTH");
    a.Object(KT_OBJ_PLACE).Level(0, 500).Tag(0, "TOWN");
    a.Object(KT_OBJ_PLACE).Level(1, 499).Tag(0, "DISTRICT A");
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 601).Tag(0, "High Street").Tag(1, "SOUTH");
    b.Object(KT_OBJ_PLACE).Level(0, 600).Tag(0, "TOWN");
    auto kept = list.Entry("High Street, Town").Refs({1}).Data(a.Build());
    // The second street word is shown: it stays even though it differs.
    kept.Visible({{KT_OBJ_STREET, 0, 1, const_cast<char *>("NORTH")}});
    auto merged = list.Entry("HIGH STREET, TOWN").Refs({kMergeHighPos}).Data(b.Build());

    ASSERT_EQ(kt::capture::MergeMatchEntries(Session(), kept.get(), merged.get()), KT_OK);
    const LLD *lld = kept.get()->ptData;
    // The kept entry's spelling survives; "High Street" from the other entry is not copied over
    // it.
    EXPECT_STREQ(MergeTagText(lld, KT_OBJ_STREET, 0, 0), "HIGH STREET");  // equal ignoring case
    EXPECT_STREQ(MergeTagText(lld, KT_OBJ_STREET, 0, 1), "NORTH");
    EXPECT_STREQ(MergeTagText(lld, KT_OBJ_PLACE, 0, 0), "TOWN");
    // The tag itself stays in the address with an empty text. Had it been removed, the lookup
    // would give nullptr and this check would fail.
    EXPECT_STREQ(MergeTagText(lld, KT_OBJ_PLACE, 1, 0), "");  // missing in the other
    EXPECT_EQ(MergeRefs(*kept.get()), (std::vector<uint64_t>{1, kMergeHighPos}));
    // The merged entry ends up with neither address nor references, so clearing the list
    // afterwards finds nothing of them in its slot.
    EXPECT_EQ(merged.get()->ptData, nullptr);
    EXPECT_EQ(merged.get()->pdwDataObject, nullptr);
}

TEST_F(PicklistMerge, DifferingPostcodeSetsTheMergedPostcodeText) {
    constexpr uint32_t kMatched = 1;
    // The kept entry's own postcode is used only when it is unmatched and the other's is matched.
    // If the other's is unmatched, the other's text is used whatever the kept one is; if both are
    // matched, the other's merged text is carried on. "OLD" survives in none of these cases.
    const struct {
        uint32_t matchA;
        uint32_t matchB;
        const char *merged;
    } cases[] = {
        {kMatched, kMatched, "AB1 9ZZ"},                    // the other's merged text
        {KT_LLD_UNMATCHED, kMatched, "AB1 2CD"},            // the kept one's own text
        {kMatched, KT_LLD_UNMATCHED, "AB1 2CE"},            // the other's text
        {KT_LLD_UNMATCHED, KT_LLD_UNMATCHED, "AB1 2CE"},    // the other's text
    };
    for (const auto &c : cases) {
        ClearMatchHead(List());
        PicklistBuilder list(List());
        LLDBuilder a("GBR");
        a.Object(KT_OBJ_POSTCODE).Level(0, 501).Tag(0, "AB1 2CD", c.matchA);
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_POSTCODE).Level(0, 601).Tag(0, "AB1 2CE", c.matchB);
        auto kept = list.Entry("Town").Refs({1}).Data(a.Build()).MergedPostcode("OLD");
        auto merged = list.Entry("TOWN").Refs({2}).Data(b.Build()).MergedPostcode("AB1 9ZZ");
        ASSERT_EQ(kt::capture::MergeMatchEntries(Session(), kept.get(), merged.get()), KT_OK);
        EXPECT_STREQ(kept.get()->sMergedPostcodeExactMatch, c.merged) << c.matchA << " " << c.matchB;
        // The postcodes differ and are not shown, so the one in the address is emptied; the merged
        // text checked above is then where the entry still has a postcode.
        EXPECT_STREQ(MergeTagText(kept.get()->ptData, KT_OBJ_POSTCODE, 0, 0), "");
    }
    // Equal postcodes leave both the text and the merged text alone.
    ClearMatchHead(List());
    PicklistBuilder list(List());
    LLDBuilder a("GBR");
    a.Object(KT_OBJ_POSTCODE).Level(0, 501).Tag(0, "AB1 2CD");
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_POSTCODE).Level(0, 601).Tag(0, "AB1 2CD");
    auto kept = list.Entry("Town").Refs({1}).Data(a.Build()).MergedPostcode("OLD");
    auto merged = list.Entry("TOWN").Refs({2}).Data(b.Build());
    ASSERT_EQ(kt::capture::MergeMatchEntries(Session(), kept.get(), merged.get()), KT_OK);
    EXPECT_STREQ(kept.get()->sMergedPostcodeExactMatch, "OLD");
    EXPECT_STREQ(MergeTagText(kept.get()->ptData, KT_OBJ_POSTCODE, 0, 0), "AB1 2CD");
}

// An alias match merged with a plain one gives up its own address and its alias mark. Two alias
// matches follow the ordinary rule for hidden elements instead.
TEST_F(PicklistMerge, AliasMatchTakesThePlainMatchsAddress) {
    PicklistBuilder list(List());
    LLDPtr plain = MergeAddress("NEW ROAD", "TOWN", false, 700);
    // Described before the address is moved into the list below, after which plain no longer holds
    // it.
    const std::string plainText = kt::test::Describe(plain.get());
    auto kept = list.Entry("Old Road, Town")
                    .Flags(KT_UF_ITEM_ALIAS_MATCH | KT_UF_ITEM_BOTTOM)
                    .Refs({1})
                    .Data(MergeAddress("OLD ROAD", "TOWN"));
    auto merged = list.Entry("New Road, Town").Refs({2}).Data(std::move(plain));
    ASSERT_EQ(kt::capture::MergeMatchEntries(Session(), kept.get(), merged.get()), KT_OK);
    // Only the alias mark goes; the other flag of the kept entry is untouched.
    EXPECT_EQ(kept.get()->dwFlags, KT_UF_ITEM_BOTTOM);
    EXPECT_EQ(kt::test::Describe(kept.get()->ptData), plainText);
    EXPECT_EQ(merged.get()->ptData, nullptr);

    // Both alias matches: the kept one keeps its address and its mark, and
    // loses the hidden street that differs.
    ClearMatchHead(List());
    PicklistBuilder both(List());
    auto keptAlias =
        both.Entry("a").Flags(KT_UF_ITEM_ALIAS_MATCH).Refs({1}).Data(MergeAddress("OLD ROAD", "TOWN"));
    auto mergedAlias =
        both.Entry("b").Flags(KT_UF_ITEM_ALIAS_MATCH).Refs({2}).Data(MergeAddress("NEW ROAD", "TOWN"));
    ASSERT_EQ(kt::capture::MergeMatchEntries(Session(), keptAlias.get(), mergedAlias.get()), KT_OK);
    EXPECT_EQ(keptAlias.get()->dwFlags, KT_UF_ITEM_ALIAS_MATCH);
    EXPECT_STREQ(MergeTagText(keptAlias.get()->ptData, KT_OBJ_STREET, 0, 0), "");
    EXPECT_STREQ(MergeTagText(keptAlias.get()->ptData, KT_OBJ_PLACE, 0, 0), "TOWN");
}

// Complete entries are refreshed from the server's data through the
// session's single-line layout; the session is opened as a host opens it.
class PicklistMergeRefresh : public kt::test::CaptureOpenTest {
protected:
    // GoogleTest runs this even when a test stops at a failed ASSERT, so registered data does not
    // outlive the test that needed it.
    void TearDown() override {
        kt::test::ClearSingleDataForTests();
        CaptureOpenTest::TearDown();
    }
};

TEST_F(PicklistMergeRefresh, BottomNeighbourIsRefreshedAndBothStay) {
    OpenSession();
    // A fatal failure inside a helper only leaves the helper, so the test has to ask for it and
    // stop here itself.
    ASSERT_FALSE(HasFatalFailure());
    LLDPtr fresh = MergeAddress("NEW ROAD", "NEWTOWN", false, 900);
    // Registered under the reference the bottom entry carries, which is how the refresh finds it.
    // The test still owns fresh and compares the refreshed entry with it at the end.
    ASSERT_EQ(kt::test::RegisterSingleDataForTests(Session(), kMergeHighPos, fresh.get()), KT_OK);
    Picklist *current = Session()->ptCurrent;
    ASSERT_NE(current, nullptr);
    PicklistBuilder list(current);
    // The two texts differ only in case, as in the pair that becomes one entry when neither is at
    // the bottom. Here the first is refreshed and the count stays at 2.
    list.Entry("High Street, Town").Flags(KT_UF_ITEM_BOTTOM).Refs({kMergeHighPos}).Data(
        MergeAddress("HIGH STREET", "TOWN"));
    list.Entry("HIGH STREET, TOWN").Refs({kMergeLowPos}).Data(MergeAddress("HIGH STREET", "TOWN"));

    ASSERT_EQ(kt::capture::MergePicklist(Session()), KT_OK);
    ASSERT_EQ(current->dwExactMatches, 2u);
    EXPECT_EQ(current->dwMatches, 2u);
    // One data request went to the server, for the bottom entry.
    EXPECT_EQ(kt::test::SingleDataRequestsForTests(), 1u);
    const PicklistItem &refreshed = current->ptItems[0];
    EXPECT_EQ(kt::test::Describe(refreshed.ptData), kt::test::Describe(fresh.get()));
    ASSERT_NE(refreshed.pvFormattedAddress, nullptr);
    // Searches for the street instead of comparing the whole line, because the session's layout
    // decides what else stands in the text.
    EXPECT_NE(std::string(refreshed.sPicklist).find("NEW ROAD"), std::string::npos) << refreshed.sPicklist;
    // The neighbour is not at the bottom, so its address and text stay as they were.
    EXPECT_STREQ(MergeTagText(current->ptItems[1].ptData, KT_OBJ_STREET, 0, 0), "HIGH STREET");
    EXPECT_STREQ(current->ptItems[1].sPicklist, "HIGH STREET, TOWN");
}

TEST_F(PicklistMergeRefresh, FailedRefreshStopsTheMergeWithTheListKept) {
    OpenSession();
    ASSERT_FALSE(HasFatalFailure());
    // The server is attached but nothing is registered for kMergeHighPos, so the refresh of the
    // middle entry fails and the merge returns that error.
    ASSERT_EQ(kt::test::AttachSingleDataForTests(Session()), KT_OK);
    Picklist *current = Session()->ptCurrent;
    PicklistBuilder list(current);
    list.Entry("High Street, Town").Refs({1}).Data(MergeAddress("HIGH STREET", "TOWN"));
    list.Entry("HIGH STREET, TOWN").Flags(KT_UF_ITEM_BOTTOM).Refs({kMergeHighPos}).Data(
        MergeAddress("HIGH STREET", "TOWN"));
    list.Entry("high street, town").Refs({3}).Data(MergeAddress("HIGH STREET", "TOWN"));

    EXPECT_EQ(kt::capture::MergePicklist(Session()), KT_ERR_LL2_NO_OBJECT);
    ASSERT_EQ(current->dwExactMatches, 3u);
    // The old address is still there after the failed request, so a new address must not replace
    // it before the data has arrived.
    EXPECT_STREQ(MergeTagText(current->ptItems[1].ptData, KT_OBJ_STREET, 0, 0), "HIGH STREET");
    for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(current->ptItems[i].ptHead, current);
}

// Empties a slot of a hand-made address for a test's span and puts its
// record back before the address is freed.
template <typename Record>
class MergeEmptiedSlot {
public:
    // The pointer is saved in the initialiser list, before the body clears the slot.
    explicit MergeEmptiedSlot(Record *&slot) : slot_(slot), saved_(slot) { slot = nullptr; }
    // Without this the record would be unreachable from its address and would not be freed with
    // it.
    ~MergeEmptiedSlot() { slot_ = saved_; }
    // A copy would write the saved pointer back a second time, at a moment of its own.
    MergeEmptiedSlot(const MergeEmptiedSlot &) = delete;
    MergeEmptiedSlot &operator=(const MergeEmptiedSlot &) = delete;

private:
    Record *&slot_;
    Record *saved_;
};

// Addresses may hold empty object and level slots: the merge, the object
// question of a list and the matched elements pass over them as the
// finders do.
TEST_F(PicklistMerge, EmptyObjectAndLevelSlotsArePassedOver) {
    PicklistBuilder list(List());
    LLDBuilder a("GBR");
    a.Object(KT_OBJ_PREMISE).Level(0, 502).Tag(0, "12");
    a.Object(KT_OBJ_PLACE).Level(0, 500).Tag(0, "TOWN");
    a.Object(KT_OBJ_PLACE).Level(1, 499).Tag(0, "DISTRICT");
    a.Object(KT_OBJ_STREET).Level(0, 501).Tag(0, "HIGH STREET");
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 601).Tag(0, "HIGH STREET");
    b.Object(KT_OBJ_PLACE).Level(0, 600).Tag(0, "OTHER TOWN");
    auto kept = list.Entry("High Street, Town").Refs({1}).Data(a.Build());
    auto merged = list.Entry("High Street, Other Town").Refs({2}).Data(b.Build());
    LLD *lld = kept.get()->ptData;
    // Four Object calls give three objects, because the two place levels share one. The slots are
    // therefore premise 0, place 1 and street 2, and the indexes below depend on that.
    ASSERT_EQ(lld->wObjCount, 3u);
    MergeEmptiedSlot<LLDObject> premise(lld->pptObj[0]);
    ASSERT_EQ(lld->pptObj[1]->wLevelCount, 2u);
    // The counts stay at 3 objects and 2 levels while one slot of each is null, so code that
    // trusts the counts alone would follow a null pointer.
    MergeEmptiedSlot<LLDLevel> district(lld->pptObj[1]->pptLevel[1]);

    // The question is asked with one bit per object code. The only premise of the list is in the
    // emptied slot, so the answer is 0, while the street behind that slot is still found.
    EXPECT_EQ(kt::capture::PicklistContainsObject(List(), 1u << KT_OBJ_PREMISE), 0);
    EXPECT_EQ(kt::capture::PicklistContainsObject(List(), 1u << KT_OBJ_STREET), 1);

    kt::test::OwnedPicklist elements;
    ASSERT_EQ(kt::capture::BuildMatchedElementArray(Session(), elements.get(), lld), KT_OK);
    // The place's level 0 and the street remain, in the order of the address; the premise and the
    // district behind the emptied slots add nothing.
    ASSERT_EQ(elements->dwMatchedElem, 2u);
    EXPECT_EQ(elements->ptMatchedElem[0].dwObjectCode, uint32_t{KT_OBJ_PLACE});
    EXPECT_EQ(elements->ptMatchedElem[1].dwObjectCode, uint32_t{KT_OBJ_STREET});

    ASSERT_EQ(kt::capture::MergeMatchEntries(Session(), kept.get(), merged.get()), KT_OK);
    // "TOWN" and "OTHER TOWN" differ, so the text is emptied. The pointer taken before the merge
    // still serves here, as the kept entry holds on to its own address.
    EXPECT_STREQ(MergeTagText(lld, KT_OBJ_PLACE, 0, 0), "");  // differs and is not shown
    EXPECT_STREQ(MergeTagText(lld, KT_OBJ_STREET, 0, 0), "HIGH STREET");
}

}  // namespace
