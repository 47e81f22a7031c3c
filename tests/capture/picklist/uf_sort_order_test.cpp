// The pick-list sort: the insertion's probes and comparison counts, the
// entry rules (status entries, scores, premise texts), stability, and the
// removal of covered range entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "capture/picklist/uf_sort.h"
#include "capture/records/uf_records.h"
#include "kt_capture_sort.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "support/capture/capture_fixture.h"
#include "support/ini_text.h"
#include "support/memory_fixture.h"
#include "support/plain_memory_fixture.h"
#include "support/writers/lld_builder.h"

namespace uf_sort_order_test {

using kt::test::LLDBuilder;

// Counts and records the entry comparisons of an insertion over keys.
struct SortProbeRecorder {
    // An entry's number is its index here, so a probe or a result value can be looked up directly
    // as keys[n].
    std::vector<int> keys;
    std::vector<uint64_t> probes;  // the placed entry of each comparison
    uint64_t added = 0;            // record only probes for this entry (0: all)
    uint64_t comparisons = 0;

    static int Compare(void *user, uint64_t placed, uint64_t newEntry) {
        auto *r = static_cast<SortProbeRecorder *>(user);
        ++r->comparisons;
        if (r->added == 0 || r->added == newEntry) r->probes.push_back(placed);
        int a = r->keys[placed], b = r->keys[newEntry];
        // Positive when the placed entry sorts after the new one, and 0 on equal keys, in which
        // case the new entry goes behind the placed one.
        return (a > b) - (a < b);
    }
    std::vector<uint64_t> Run() {
        std::vector<uint64_t> index(keys.size());
        kt::capture::BuildInsertionIndex(keys.size(), index.data(), &Compare, this);
        return index;
    }
};

TEST(UFSortInsertion, EntriesInOrderCostOneComparisonEach) {
    SortProbeRecorder r;
    for (int i = 0; i < 41; ++i) r.keys.push_back(i);
    std::vector<uint64_t> index = r.Run();
    // The first entry is placed without a comparison. Each of the other 40 is compared with the
    // last placed entry only and stays behind it.
    EXPECT_EQ(r.comparisons, 40u);
    for (uint64_t i = 0; i < index.size(); ++i) EXPECT_EQ(index[i], i);
}

TEST(UFSortInsertion, AnEntryBeforeAllProbesLastThenSixteenBelowThenBisects) {
    SortProbeRecorder r;
    for (int i = 1; i <= 40; ++i) r.keys.push_back(i);
    r.keys.push_back(0);
    r.added = 40;
    std::vector<uint64_t> index = r.Run();
    // Entries 0 to 39 are already in order, so a probed number is also a position. After 39 fails,
    // 0 to 38 remain and the next probe is 38 - 16 = 22. Halving 0 to 21, 0 to 9, 0 to 3 and 0 to
    // 0 then gives 10, 4, 1 and 0.
    EXPECT_EQ(r.probes, (std::vector<uint64_t>{39, 22, 10, 4, 1, 0}));
    EXPECT_EQ(index[0], 40u);
}

TEST(UFSortInsertion, SortsLikeAStableSortWhateverTheInput) {
    std::mt19937 random(59);
    for (int size : {2, 3, 17, 33, 100, 1000}) {
        SortProbeRecorder r;
        // Only seven different keys exist, so the larger sizes are full of equal entries and any
        // loss of stability shows against std::stable_sort. The fixed seed keeps a failure
        // repeatable.
        for (int i = 0; i < size; ++i) r.keys.push_back(static_cast<int>(random() % 7));
        std::vector<uint64_t> index = r.Run();
        std::vector<uint64_t> expected(size);
        for (int i = 0; i < size; ++i) expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](uint64_t a, uint64_t b) { return r.keys[a] < r.keys[b]; });
        EXPECT_EQ(index, expected) << size;
    }
}

// A pick list of the session's root list built entry by entry.
class UFSortList : public kt::test::CaptureTest {
protected:
    void TearDown() override {
        // The comparisons leave scratch buffers in the session. They are freed and set to null
        // while the session is still there, before the base class takes it down.
        KTFreeFixed(Session()->psCompareText1);
        KTFreeFixed(Session()->psCompareText2);
        Session()->psCompareText1 = Session()->psCompareText2 = nullptr;
        CaptureTest::TearDown();
    }
    Picklist &List() { return Session()->tBase; }
    // Appends an entry holding lld (taken over) with flags, score and text.
    PicklistItem &Add(LLD *lld, uint64_t flags = 0, uint32_t score = 0, const char *text = "") {
        Picklist &list = List();
        uint64_t n = list.dwExactMatches;
        // The array is reallocated only for the first entry or when one more entry needs a larger
        // capacity step. Growing may move the array, so a reference returned by an earlier Add is
        // not valid after a later one.
        if (n == 0 || kt::capture::PicklistCapacity(n + 1) != kt::capture::PicklistCapacity(n)) {
            auto *grown = static_cast<PicklistItem *>(
                _ReAllocFixed(list.ptItems, 0, kt::capture::PicklistCapacity(n + 1) * sizeof(PicklistItem)));
            EXPECT_NE(grown, nullptr);
            list.ptItems = grown;
        }
        PicklistItem &e = list.ptItems[n];
        // Fields not set below, such as ptHead and the child list, must start at zero, because
        // reallocated storage has no defined content.
        std::memset(&e, 0, sizeof e);
        e.ptData = lld;
        e.dwFlags = flags;
        e.wScore = score;
        std::snprintf(e.sPicklist, sizeof e.sPicklist, "%s", text);
        list.dwExactMatches = n + 1;
        list.dwMatches = n + 1;
        return e;
    }
    LLD *Premise(const char *text, uint64_t pos = 700) {
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_PREMISE).Level(0, pos).Tag(0, text);
        // Ownership leaves the builder here and passes to the list entry through Add.
        return b.Build().release();
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        // Reads as many entries as the list counts after sorting, so removed entries are missing
        // from the result as well as moved ones being visible.
        for (uint64_t i = 0; i < List().dwExactMatches; ++i) out.emplace_back(List().ptItems[i].sPicklist);
        return out;
    }
    using Texts_t = std::vector<std::string>;
};

TEST_F(UFSortList, StatusEntriesLastThenBetterScoresThenPremiseTexts) {
    Add(Premise("Flat 1"), KT_UF_ITEM_INFORMATIONAL, 100, "info");
    Add(Premise("Flat 1"), KT_UF_ITEM_ERROR_MESSAGE, 100, "error");
    Add(Premise("Flat 10"), 0, 50, "flat 10");
    Add(Premise("Flat 2"), 0, 50, "flat 2");
    Add(Premise("Zeta"), 0, 80, "80");
    Add(Premise("Alpha"), 0, 95, "95");
    Add(Premise("10A"), 0, 10, "10A");
    Add(Premise("10"), 0, 10, "10");
    Add(Premise("Annex"), 0, 10, "word");
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    // The status entries come last in spite of their score of 100, and the error precedes the
    // information although it was added later. Scores 95 and 80 lead; within score 50, Flat 2
    // precedes Flat 10 by number value; within score 10, 10 precedes 10A and both precede the
    // word.
    EXPECT_EQ(Texts(), (Texts_t{"95", "80", "flat 2", "flat 10", "10", "10A", "word", "error", "info"}));
    for (uint64_t i = 0; i < List().dwExactMatches; ++i) EXPECT_EQ(List().ptItems[i].ptHead, &List());
}

class UFSortListMemory : public kt::test::PlainAllocatorTest<UFSortList> {};

TEST_F(UFSortListMemory, AnIndexArrayThatCannotBeMadeLeavesTheOrder) {
    Add(Premise("B"), 0, 50, "b");
    Add(Premise("A"), 0, 50, "a");
    // The limit is set to what is in use once the entries exist, so the next allocation from this
    // heap, made by the sort, fails.
    kt::test::SetHeapLimit(kt::test::Usage().qwHeapBytes);
    StatusCode status = SortAddresses(Session(), &List(), nullptr, 0, 0);
    kt::test::SetHeapLimit(0xFFFFFFFFu);
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    EXPECT_EQ(Texts(), (Texts_t{"b", "a"}));
    // The back pointer to the list is set even when the sort fails.
    EXPECT_EQ(List().ptItems[1].ptHead, &List());
}

TEST_F(UFSortList, ScoresCompareByValue) {
    Add(Premise("A"), 0, 0, "zero");
    // A difference of these two scores read as a signed 32-bit number would be negative and put
    // the higher score last, so the values themselves must be compared.
    Add(Premise("A"), 0, 0x80000001u, "high");
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    EXPECT_EQ(Texts(), (Texts_t{"high", "zero"}));
}

TEST_F(UFSortList, EqualEntriesKeepTheirOrder) {
    for (const char *t : {"a", "b", "c", "d"}) Add(Premise("Same"), 0, 60, t);
    Add(Premise("Same"), 0, 70, "best");
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    EXPECT_EQ(Texts(), (Texts_t{"best", "a", "b", "c", "d"}));
}

TEST_F(UFSortList, ResortPutsBorderingLocalityAndAliasMatchesLast) {
    Add(Premise("A"), KT_UF_ITEM_ALIAS_MATCH, 50, "alias");
    Add(Premise("A"), KT_UF_ITEM_BORDERING_LOCALITY, 50, "bordering");
    Add(Premise("B"), 0, 50, "plain");
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    // Without the resort argument the two flags have no effect: the premise texts decide, and the
    // two equal A entries keep the order in which they were added.
    EXPECT_EQ(Texts(), (Texts_t{"alias", "bordering", "plain"}));
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 1), KT_OK);
    // With the resort argument the flags outrank the premise text, so B comes before both A
    // entries. Those two still tie and keep their order.
    EXPECT_EQ(Texts(), (Texts_t{"plain", "alias", "bordering"}));
}

TEST_F(UFSortList, ListsOfNoneOrOneEntryAreLeftAlone) {
    // The list has no entries at this point, and the call must still succeed.
    EXPECT_EQ(SortAddresses(Session(), &List(), nullptr, 1, 0), KT_OK);
    Add(Premise("A"), 0, 1, "only");
    EXPECT_EQ(SortAddresses(Session(), &List(), nullptr, 1, 0), KT_OK);
    EXPECT_EQ(Texts(), (Texts_t{"only"}));
    EXPECT_EQ(List().ptItems[0].ptHead, &List());
}

LLD *SortStreet(const char *text, const char *place = "TOWN") {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, text);
    b.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, place);
    return b.Build().release();
}

TEST_F(UFSortList, StreetsCompareTheirElementsAfterTheElementSortRules) {
    kt::test::IniText cdf("[GBR]\n" + kt::test::CaptureCountryData());
    CountryData *cd = nullptr;
    ASSERT_EQ(kt::cdf::CreateCountryData(&cd, cdf.get(), "GBR", nullptr, 0, nullptr), KT_OK);
    // The session only borrows the country data. The test detaches it before deleting it, so the
    // session never holds a freed pointer.
    Session()->hCDF = cd;
    Add(SortStreet("rue Dupont"), 0, 50, "rue Dupont");
    Add(SortStreet("avenue Martin"), 0, 50, "avenue Martin");
    Add(SortStreet("boulevard Albert"), 0, 50, "boulevard Albert");
    Add(SortStreet("avenue Martin", "ALPHA"), 0, 50, "avenue Martin, ALPHA");
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    // Places first in the root list's order, then the street texts.
    EXPECT_EQ(Texts(), (Texts_t{"avenue Martin, ALPHA", "avenue Martin", "boulevard Albert", "rue Dupont"}));
    ElementSortOrder words{};
    words.dwObject = KT_OBJ_STREET;
    words.adwOperations[0] = KT_CDF_SORT_OP_WORDS;
    words.dwOperationCount = 1;
    // The rule starts each street comparison after the first word, so the three TOWN streets
    // compare as Albert, Dupont and Martin. The ALPHA entry stays first because places are
    // compared before streets.
    words.dwWords = 1;
    ElementSortOrder *rules[] = {&words};
    Session()->ptElementSortRules = rules;
    Session()->dwElementSortRules = 1;
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    EXPECT_EQ(Texts(), (Texts_t{"avenue Martin, ALPHA", "boulevard Albert", "rue Dupont", "avenue Martin"}));
    // The rule and the array of rules are locals, so the session must drop them before the test
    // returns.
    Session()->ptElementSortRules = nullptr;
    Session()->dwElementSortRules = 0;
    Session()->hCDF = nullptr;
    KTCDF_Delete(cd);
}

LLD *SortStreetOnly(const char *text) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, text);
    return b.Build().release();
}

LLD *SortPlace(const char *text, uint32_t matchNum) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, text, matchNum);
    return b.Build().release();
}

TEST_F(UFSortList, ResortPutsATagMatchedOnItsMainTextBeforeOneMatchedOnAnAlias) {
    Add(SortPlace("ZED", 0), 0, 50, "main");
    Add(SortPlace("ALPHA\x05" "BETA\x05" "GAMMA", 2), 0, 50, "alias");   // alias 2 reads otherwise
    Add(SortPlace("ACORN\x05" "ACORN", 1), 0, 50, "same alias");         // alias 1 reads the same: rank 0
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    // Without resorting, only the main texts count: ACORN, ALPHA, ZED.
    EXPECT_EQ(Texts(), (Texts_t{"same alias", "alias", "main"}));
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 1), KT_OK);
    // GAMMA differs from its main text ALPHA, so that entry falls behind ZED. ACORN was also
    // matched on an alias, but one that reads the same, so it ranks with the main matches and
    // leads them by text.
    EXPECT_EQ(Texts(), (Texts_t{"same alias", "main", "alias"}));
}

TEST_F(UFSortList, ADummyPOBoxEntryComesBeforeAnEntryWithoutStreet) {
    Add(Premise("1"), 0, 50, "real");
    Add(Premise("1"), KT_UF_ITEM_DUMMY_PO_BOX, 50, "#dummy");
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    EXPECT_EQ(Texts(), (Texts_t{"#dummy", "real"}));
    // Empties the list so that the next group of entries starts again from index 0.
    ClearMatchHead(&List());
    // Against a street, the dummy's text from its second character decides.
    Add(SortStreetOnly("MILL LANE"), KT_UF_ITEM_DUMMY_PO_BOX, 50, "#PO BOX");
    Add(SortStreetOnly("HIGH STREET"), 0, 50, "HIGH STREET");
    Add(SortStreetOnly("ZULU ROAD"), 0, 50, "ZULU ROAD");
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    // The dummy is compared as PO BOX, without its leading character, and so falls between HIGH
    // STREET and ZULU ROAD.
    EXPECT_EQ(Texts(), (Texts_t{"HIGH STREET", "#PO BOX", "ZULU ROAD"}));
    ClearMatchHead(&List());
    // A real entry holding an object of the order that the dummy lacks puts the dummy last.
    Add(SortStreet("MILL LANE"), KT_UF_ITEM_DUMMY_PO_BOX, 50, "#PO BOX");
    Add(SortStreet("HIGH STREET"), 0, 50, "HIGH STREET");
    Add(SortStreet("ZULU ROAD"), 0, 50, "ZULU ROAD");
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    // The places make the difference from the group before. The dummy's own address holds the same
    // TOWN, yet the dummy still goes last.
    EXPECT_EQ(Texts(), (Texts_t{"HIGH STREET", "ZULU ROAD", "#PO BOX"}));
}

TEST_F(UFSortList, SubPremisesGoToTheTopWhenTheListMatchedAPremise) {
    kt::test::IniText cdf("[GBR]\n" + kt::test::CaptureCountryData() + "SortPremisesByLevelCount=1\nSubPremisesFirst=1\n");
    CountryData *cd = nullptr;
    ASSERT_EQ(kt::cdf::CreateCountryData(&cd, cdf.get(), "GBR", nullptr, 0, nullptr), KT_OK);
    // Confirms that the setting was read from the text; otherwise the orders below would say
    // nothing about it.
    ASSERT_EQ(KTCDF_SortPremisesByLevelCount(cd), 1u);
    Session()->hCDF = cd;
    LLDBuilder b("GBR");
    auto premise = b.Object(KT_OBJ_PREMISE);
    premise.Level(0, 701).Tag(0, "Flat 1");
    premise.Level(1, 700).Tag(0, "Mill House");
    Add(b.Build().release(), 0, 50, "two levels");
    LLDBuilder c("GBR");
    c.Object(KT_OBJ_PREMISE).Level(1, 700).Tag(0, "Mill House");
    Add(c.Build().release(), 0, 50, "one level");
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    // No premise is among the list's matched elements yet, so the entry with fewer premise levels
    // comes first.
    EXPECT_EQ(Texts(), (Texts_t{"one level", "two levels"}));
    // One matched premise element on the list is enough to reverse the order. The array is a local
    // and is detached again below, before anything can treat it as the list's own.
    UFMatchedElement matched[] = {{KT_OBJ_PREMISE, 0, 0}};
    List().ptMatchedElem = matched;
    List().dwMatchedElem = 1;
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
    EXPECT_EQ(Texts(), (Texts_t{"two levels", "one level"}));
    List().ptMatchedElem = nullptr;
    List().dwMatchedElem = 0;
    Session()->hCDF = nullptr;
    KTCDF_Delete(cd);
}

// A street with number 12 as a real premise, and the same street with a
// range whose item matched "12" (or another text).
LLD *CoveredReal(uint64_t premisePos = 700) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH");
    b.Object(KT_OBJ_PREMISE).Level(0, premisePos).Tag(0, "12");
    return b.Build().release();
}

LLD *CoveredRange(const char *match) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH");
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 10);
    // The item's matched text is what gets compared with the real entry's premise: a match of 12
    // on the same street makes this entry covered by CoveredReal.
    range.Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Match(match);
    return b.Build().release();
}

TEST_F(UFSortList, ACoveredRangeEntryIsRemovedWhenDeduplicating) {
    Add(CoveredRange("12"), KT_UF_ITEM_RANGE, 90, "range");
    Add(CoveredReal(), 0, 90, "real");
    ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 1, 0), KT_OK);
    EXPECT_EQ(Texts(), (Texts_t{"real"}));
    // Both counts must follow the removal, not only dwExactMatches.
    EXPECT_EQ(List().dwMatches, 1u);
}

TEST_F(UFSortList, RangeEntriesStayWhenNotCoveredOrNotAsked) {
    struct Case {
        const char *match;
        int deduplicate;
        uint32_t expandRanges;
        uint64_t realPremisePos;
    } cases[] = {
        {"14", 1, 0, 700},           // another number
        {"12", 0, 0, 700},           // not asked
        {"12", 1, 1, 700},           // ranges expanded by the session
        {"12", 1, 0, 0x100000258},   // positions compare as 64-bit values
    };
    for (const Case &c : cases) {
        // Each case starts from an empty list, since the entries of the case before would
        // otherwise be sorted along.
        ClearMatchHead(&List());
        Session()->bExpandRanges = c.expandRanges;
        Add(CoveredRange(c.match), KT_UF_ITEM_RANGE, 90, "range");
        Add(CoveredReal(c.realPremisePos), 0, 90, "real");
        if (c.realPremisePos != 700) {
            // The real premise at 0x100000258 must not pass for the range level at 0x258.
            List().ptItems[0].ptData->pptObj[1]->pptLevel[0]->dwPos = 0x258;
            // Turns the matched text 12 into X2, so the texts no longer agree. Only positions cut
            // to 32 bits could now make the range look covered.
            List().ptItems[0].ptData->pptObj[1]->pptLevel[0]->ptRange->tFirst.psMatch[0] = 'X';
        }
        ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, c.deduplicate, 0), KT_OK);
        EXPECT_EQ(List().dwExactMatches, 2u) << c.match << " " << c.deduplicate << " " << c.expandRanges;
    }
    Session()->bExpandRanges = 0;
}

// One level of a hand-made object: its number and its tags (number, text),
// both in the order they are stored.
struct SortStoredLevel {
    uint32_t level;
    std::vector<std::pair<uint32_t, const char *>> tags;
};

LLD *SortStoredObject(uint32_t code, const std::vector<SortStoredLevel> &levels) {
    LLDBuilder b("GBR");
    auto object = b.Object(code);
    // Positions rise in stored order and not by level number, so sorting by position would not
    // give the ascending numbers the comparison needs.
    uint64_t pos = 100;
    for (const SortStoredLevel &l : levels) {
        auto level = object.Level(l.level, pos++);
        for (const auto &[number, text] : l.tags) level.Tag(number, text);
    }
    return b.Build().release();
}

// Levels and tags arrive in any order; the comparison takes them in
// ascending number, so storing them reversed changes nothing.
TEST_F(UFSortList, LevelsAndTagsAreTakenInAscendingNumberWhateverTheirStoredOrder) {
    struct Case {
        const char *what;
        uint32_t code;
        // In the place tags case, stored order would compare Z with B and put second in front. By
        // tag number, A meets B and first wins.
        std::vector<SortStoredLevel> first, second;  // first sorts before second
    } cases[] = {
        {"place levels", KT_OBJ_PLACE, {{0, {{0, "A"}}}, {1, {{0, "X"}}}}, {{1, {{0, "X"}}}, {0, {{0, "B"}}}}},
        {"place tags", KT_OBJ_PLACE, {{0, {{2, "Z"}, {1, "A"}}}}, {{0, {{1, "B"}, {2, "Z"}}}}},
        {"premise levels", KT_OBJ_PREMISE, {{0, {{0, "1"}}}, {1, {{0, "X"}}}}, {{1, {{0, "X"}}}, {0, {{0, "2"}}}}},
        {"premise tags", KT_OBJ_PREMISE, {{0, {{2, "Z"}, {1, "1"}}}}, {{0, {{1, "2"}, {2, "Z"}}}}},
    };
    for (const Case &c : cases) {
        // Both orders of adding are tried because the sort is stable: if the two entries wrongly
        // compared equal, they would keep the order they were added in, and one of the two runs
        // would fail.
        for (bool secondAddedFirst : {true, false}) {
            ClearMatchHead(&List());
            if (secondAddedFirst) Add(SortStoredObject(c.code, c.second), 0, 5, "second");
            Add(SortStoredObject(c.code, c.first), 0, 5, "first");
            if (!secondAddedFirst) Add(SortStoredObject(c.code, c.second), 0, 5, "second");
            ASSERT_EQ(SortAddresses(Session(), &List(), nullptr, 0, 0), KT_OK);
            EXPECT_EQ(Texts(), (Texts_t{"first", "second"})) << c.what;
        }
    }
}

}  // namespace uf_sort_order_test
