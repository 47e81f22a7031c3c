// The match record and its map: life cycle and ownership, storing maps,
// look-ups over a map, the item-order check, unresolved ranges and the
// country rules that keep a candidate despite its score.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "support/engine/engine_tokens.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/plain_memory_fixture.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::MapElement;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;

// Exercises match records from creation to release, together with the functions that store,
// search, edit, sort and judge their maps. Tests build small maps with RecEntry and either hand
// them straight to a map function or have StoreMap copy them into a record. The fixture supplies
// an engine instance whose map limit is this constant, and releases it before the kernel goes
// down. Ownership runs through the record tests: BlankMatch drops pointers without freeing,
// ResetMatch frees first, and a block reachable from two records may be freed through only one of
// them.
constexpr uint32_t kRecTestMaxMap = 8;

// Both `first` and `last` are inclusive character positions in the token's text: in "12 HIGH
// STREET" the word STREET is 8 to 13. Fields without a parameter, such as matchMode and
// unmatchedNumber, start at zero and are set by the tests that need them.
MapEntry RecEntry(uint32_t token, int32_t first, int32_t last, uint32_t object, uint32_t level, uint32_t tag,
                  uint32_t instance = 0) {
    MapEntry entry{};
    entry.token = token;
    entry.first = first;
    entry.last = last;
    entry.objectCode = object;
    entry.level = level;
    entry.tag = tag;
    entry.instance = instance;
    return entry;
}

class EngineMatchRecords : public kt::test::KernelTest {
protected:
    // The kernel fixture comes up first and goes down last, because the instance and the records
    // use its allocator.
    void SetUp() override {
        kt::test::KernelTest::SetUp();
        instance_ = std::make_unique<EngineInstance>();
        instance_->settings.maxMapEntries = kRecTestMaxMap;
    }
    void TearDown() override {
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_.reset();
        kt::test::KernelTest::TearDown();
    }
    // A record owning an LLD, a map of two entries and a second map of one.
    void Fill(MatchRecord *record) {
        // Blanking first means the previous content is overwritten, not freed, so call this only
        // on a record that owns nothing; filling the same record twice would leak its blocks.
        kt::engine::BlankMatch(record);
        kt::test::LLDBuilder builder("REC");
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH STREET");
        // release() passes ownership from the smart pointer to the record, so from here
        // ResetMatch, or the release of the instance that holds the record, has to free the LLD.
        record->lld = builder.Build().release();
        const MapEntry entries[] = {RecEntry(0, 0, 3, 3, 0, 0), RecEntry(1, 0, 5, 6, 0, 0)};
        // The last argument of StoreMap picks the target: 0 for the main map, 1 for the second
        // map.
        ASSERT_EQ(kt::engine::StoreMap(instance_.get(), record, 2, entries, 0), KT_OK);
        ASSERT_EQ(kt::engine::StoreMap(instance_.get(), record, 1, entries, 1), KT_OK);
        record->score = 87;
        record->mismatch = 2;
        record->suffixCount = 1;
        record->suffixes[0] = {'A', 12, 0, 0, 1};
        record->suffixes[1] = {'Z', 99, 0, 0, 1};  // beyond the count
    }
    std::unique_ptr<EngineInstance> instance_;
};

TEST_F(EngineMatchRecords, BlankAndResetLeaveAnEmptyRecordWithoutCeiling) {
    MatchRecord record;
    // The pattern makes any field that BlankMatch fails to set stand out. It also means the
    // pointers are garbage at that moment, so BlankMatch must not try to free them.
    std::memset(static_cast<void *>(&record), 0xAB, sizeof record);
    kt::engine::BlankMatch(&record);
    // The ceiling is the one field checked here whose empty value is not zero, so clearing the
    // record's bytes alone would not be enough.
    EXPECT_EQ(record.confidenceCeiling, 9u);
    EXPECT_EQ(record.score, 0u);
    EXPECT_EQ(record.mapCount, 0u);
    EXPECT_EQ(record.map, nullptr);
    EXPECT_EQ(record.categories.blocks[kt::engine::kCategoryOrganisation].score, 0u);
    EXPECT_EQ(record.DEUPremiseExact, 0u);

    Fill(&record);
    kt::engine::ResetMatch(&record);  // the sanitizer reports any block left behind
    EXPECT_EQ(record.lld, nullptr);
    EXPECT_EQ(record.map, nullptr);
    EXPECT_EQ(record.secondMap, nullptr);
    EXPECT_EQ(record.secondMapCount, 0u);
    EXPECT_EQ(record.confidenceCeiling, 9u);
}

// The final argument of CopyVOVMatch decides ownership. With 0 the plain values are copied while
// the LLD and both maps stay null with zero counts, so the copy can be reset without touching the
// source.
TEST_F(EngineMatchRecords, CopyWithoutSharingOwnsNothingOfTheSource) {
    MatchRecord source;
    Fill(&source);
    MatchRecord copy;
    kt::engine::BlankMatch(&copy);
    kt::engine::CopyVOVMatch(&copy, &source, 1, 0);
    EXPECT_EQ(copy.score, 87u);
    EXPECT_EQ(copy.mismatch, 2u);
    EXPECT_EQ(copy.lld, nullptr);
    EXPECT_EQ(copy.map, nullptr);
    EXPECT_EQ(copy.mapCount, 0u);
    EXPECT_EQ(copy.secondMap, nullptr);  // not shared either
    EXPECT_EQ(copy.secondMapCount, 0u);
    ASSERT_EQ(copy.suffixCount, 1u);
    EXPECT_EQ(copy.suffixes[0].premiseNumber, 12u);
    // The source has 99 in this slot although its suffixCount is 1, so copying the whole array
    // instead of the counted part would be caught here.
    EXPECT_EQ(copy.suffixes[1].premiseNumber, 0u);  // only up to the count
    // The caller stores what it keeps; both records then reset on their own.
    ASSERT_EQ(kt::engine::StoreMap(instance_.get(), &copy, source.secondMapCount, source.secondMap, 1), KT_OK);
    // A distinct block is what makes the two resets below valid: with a common pointer the second
    // reset would free it again.
    EXPECT_NE(copy.secondMap, source.secondMap);
    kt::engine::ResetMatch(&copy);
    kt::engine::ResetMatch(&source);
}

TEST_F(EngineMatchRecords, CopyWithSharingHandsOverTheLLDAndMaps) {
    MatchRecord source;
    Fill(&source);
    MatchRecord copy;
    Fill(&copy);  // freed first
    kt::engine::CopyVOVMatch(&copy, &source, 1, 1);
    EXPECT_EQ(copy.lld, source.lld);
    EXPECT_EQ(copy.map, source.map);
    EXPECT_EQ(copy.mapCount, 2u);
    EXPECT_EQ(copy.secondMap, source.secondMap);
    EXPECT_EQ(copy.secondMapCount, 1u);
    // Resetting the destination frees the source's blocks: the source may
    // only be blanked.
    kt::engine::ResetMatch(&copy);
    // BlankMatch only forgets the pointers. ResetMatch here would free the blocks that went with
    // the reset of the copy a second time.
    kt::engine::BlankMatch(&source);
}

TEST_F(EngineMatchRecords, StoreMapAllocatesOnceAndRefusesMoreThanItsCapacity) {
    MatchRecord record;
    kt::engine::BlankMatch(&record);
    const MapEntry entries[] = {RecEntry(0, 0, 1, 3, 0, 0), RecEntry(0, 3, 4, 0, 0, 0), RecEntry(1, 0, 2, 6, 0, 0),
                                RecEntry(1, 4, 6, 6, 1, 0), RecEntry(2, 0, 6, 4, 0, 0)};
    ASSERT_EQ(kt::engine::StoreMap(instance_.get(), &record, 3, entries, 0), KT_OK);
    MapEntry *const first = record.map;
    // One entry goes into a block already allocated for the main map. The pointer must stay the
    // same, while the count drops from 3 to 1 and slot 0 now holds the entry with object code 4.
    ASSERT_EQ(kt::engine::StoreMap(instance_.get(), &record, 1, entries + 4, 0), KT_OK);
    EXPECT_EQ(record.map, first);  // kept and reused
    EXPECT_EQ(record.mapCount, 1u);
    EXPECT_EQ(record.map[0].objectCode, 4u);
    // Beyond the capacities (maximum map size, 4 for the second map).
    EXPECT_EQ(kt::engine::StoreMap(instance_.get(), &record, 5, entries, 1), KT_ERR_VOV_INVALID_VALUE);
    // The array has five entries but the call claims nine, so the size must be refused before any
    // entry is read.
    EXPECT_EQ(kt::engine::StoreMap(instance_.get(), &record, kRecTestMaxMap + 1, entries, 0),
              KT_ERR_VOV_INVALID_VALUE);
    // A refused call changes nothing: the main map keeps its single entry and no second map has
    // been allocated.
    EXPECT_EQ(record.mapCount, 1u);
    EXPECT_EQ(record.secondMap, nullptr);
    // Exactly four entries still fit the second map, so the capacity itself is allowed and only a
    // larger count is refused.
    ASSERT_EQ(kt::engine::StoreMap(instance_.get(), &record, 4, entries, 1), KT_OK);
    EXPECT_EQ(record.secondMap[3].level, 1u);
    kt::engine::ResetMatch(&record);
}

using EngineMatchRecordsMemory = kt::test::PlainAllocatorTest<EngineMatchRecords>;

TEST_F(EngineMatchRecordsMemory, StoreMapFailingKeepsTheRecordsMaps) {
    MatchRecord record;
    kt::engine::BlankMatch(&record);
    const MapEntry entries[] = {RecEntry(0, 0, 1, 3, 0, 0), RecEntry(1, 0, 2, 6, 0, 0)};
    // Only the second map is stored beforehand. The main map therefore still needs a new block
    // below; had it been allocated already, StoreMap would reuse it and the memory limit would
    // never be tested.
    ASSERT_EQ(kt::engine::StoreMap(instance_.get(), &record, 2, entries, 1), KT_OK);
    // Setting the limit to what is already in use makes the next allocation fail.
    gdwMaxMemBytes = gdwUsedMemBytes;
    EXPECT_EQ(kt::engine::StoreMap(instance_.get(), &record, 1, entries, 0), KT_ERR_NO_MEMORY);
    // The limit is lifted straight after the failing call, so that the checks and the clean-up
    // that follow do not run short of memory.
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_NE(kt::test::NewestErrorTexts(2).find("VOV: Unable to allocate map"), std::string::npos);
    EXPECT_EQ(record.map, nullptr);
    EXPECT_EQ(record.mapCount, 0u);
    ASSERT_NE(record.secondMap, nullptr);
    EXPECT_EQ(record.secondMapCount, 2u);
    EXPECT_EQ(record.secondMap[1].objectCode, 6u);
    kt::engine::ResetMatch(&record);
}

// An instance of 5 or more in the element being looked for acts as a wildcard, while 0 to 4 must
// match exactly. The entry has instance 4, so 4 and 5 find it and 3 does not. The wildcard covers
// the instance alone: with 255 the last element still fails because another of its numbers
// differs.
TEST_F(EngineMatchRecords, AnyInstanceIsAboveFour) {
    EXPECT_FALSE(kt::engine::IsAnyInstance(4));
    EXPECT_TRUE(kt::engine::IsAnyInstance(5));
    const MapEntry entry = RecEntry(0, 0, 1, 3, 0, 0, 4);
    EXPECT_TRUE(kt::engine::MapEntryMatches(entry, {3, 0, 0, 4}));
    EXPECT_TRUE(kt::engine::MapEntryMatches(entry, {3, 0, 0, 5}));
    EXPECT_FALSE(kt::engine::MapEntryMatches(entry, {3, 0, 0, 3}));
    EXPECT_FALSE(kt::engine::MapEntryMatches(entry, {3, 0, 1, 255}));
}

TEST_F(EngineMatchRecords, DeleteMapEntryRemovesEveryMatchingEntry) {
    struct Case {
        const char *name;
        MapElement element;
        // Object 4 with instance 1 becomes 41, and the map below in full reads 30, 31, 60, 0, 41.
        // Comparing the whole list also proves that the surviving entries keep their order.
        std::vector<uint32_t> kept;  // objectCode * 10 + instance of what stays
    };
    const Case cases[] = {
        {"two neighbours both go", {3, 0, 0, 255}, {60, 0, 41}},
        {"one instance only", {3, 0, 0, 1}, {30, 60, 0, 41}},
        {"trailing entry", {4, 0, 0, 1}, {30, 31, 60, 0}},
        {"nothing matches", {2, 0, 0, 255}, {30, 31, 60, 0, 41}},
    };
    for (const Case &c : cases) {
        // Built anew for each case because DeleteMapEntry edits the array and its count in place.
        // The two object 3 entries are neighbours on purpose: a loop that moves on after closing a
        // gap would skip the second one.
        MapEntry map[] = {RecEntry(0, 0, 1, 3, 0, 0, 0), RecEntry(0, 3, 5, 3, 0, 0, 1), RecEntry(1, 0, 4, 6, 0, 0),
                          RecEntry(1, 6, 7, 0, 0, 0), RecEntry(2, 0, 4, 4, 0, 0, 1)};
        uint32_t count = 5;
        kt::engine::DeleteMapEntry(map, &count, c.element);
        std::vector<uint32_t> kept;
        for (uint32_t i = 0; i < count; ++i) kept.push_back(map[i].objectCode * 10 + map[i].instance);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST_F(EngineMatchRecords, FindInMapCollectsTheSpansWithinTheBuffer) {
    const std::string longText(90, 'A');
    ASSERT_EQ(kt::test::SetEngineTokens(instance_.get(), {{.search = "12 HIGH STREET"}, {.search = longText.c_str()},
                                                          {.search = "LONDON"}}),
              KT_OK);
    // Record 1 belongs to token 1. The wildcard look-up below matches on tokens 0 and 1 and must
    // bring back this number.
    instance_->input.address.records[1].componentNumber = 7;
    // Street on token 0 ("HIGH" through 'H', the run continues to the
    // blank); premise "12" beside it, and a long street sub-item on token 1.
    const MapEntry map[] = {RecEntry(0, 0, 1, 0, 0, 0), RecEntry(0, 3, 4, 3, 0, 0, 0), RecEntry(0, 8, 13, 3, 0, 0, 1),
                            RecEntry(1, 0, 89, 3, 0, 0, 2), RecEntry(2, 0, 5, 6, 0, 0)};
    char text[96];
    uint32_t component = 0;
    uint32_t first = 99;
    // Instance 0 selects only the entry at positions 3 to 4, yet the text is the whole word and
    // its blank. `first` is an index into the map, not a text position: entry 0 is the "12", so
    // the street is found at 1.
    ASSERT_EQ(kt::engine::FindInMap(instance_.get(), map, 3, {3, 0, 0, 0}, text, sizeof text, &component, &first), 1u);
    EXPECT_STREQ(text, "HIGH ");
    EXPECT_EQ(first, 1u);
    // The wildcard joins all three street entries: 11 characters of "HIGH STREET" and 90 letters
    // make 101, which is more than the 96-byte buffer can take with its terminator.
    ASSERT_EQ(kt::engine::FindInMap(instance_.get(), map, 5, {3, 0, 0, 255}, text, sizeof text, &component, &first),
              1u);
    EXPECT_EQ(std::strlen(text), 95u);  // "HIGH STREET" + 90 letters, cut at 95
    EXPECT_EQ(std::string(text, 11), "HIGH STREET");
    EXPECT_EQ(component, 7u);
    // The component and index outputs are optional and may be null. A failed look-up still empties
    // the text, so a caller never sees the result of an earlier call.
    EXPECT_EQ(kt::engine::FindInMap(instance_.get(), map, 5, {5, 0, 0, 255}, text, sizeof text, nullptr, nullptr), 0u);
    EXPECT_STREQ(text, "");
}

TEST_F(EngineMatchRecords, MatchModeAndUnmatchedNumberComeFromTheRightEntry) {
    // Entries 0 and 1 both match a street look-up with any instance but carry different values,
    // which shows how each function chooses between them.
    MapEntry map[] = {RecEntry(0, 0, 1, 3, 0, 0, 0), RecEntry(0, 3, 5, 3, 0, 0, 1), RecEntry(1, 0, 4, 6, 0, 0)};
    map[0].matchMode = 2;
    map[1].matchMode = 1;
    map[1].unmatchedNumber = 1;
    uint32_t mode = 77;
    // The mode comes from the first matching entry, so the result is 2 and not the 1 of the entry
    // after it.
    EXPECT_EQ(kt::engine::FindMatchModeInMap(instance_.get(), map, 3, {3, 0, 0, 255}, &mode), 1u);
    EXPECT_EQ(mode, 2u);
    mode = 77;
    EXPECT_EQ(kt::engine::FindMatchModeInMap(instance_.get(), map, 3, {5, 0, 0, 255}, &mode), 0u);
    EXPECT_EQ(mode, 77u);  // untouched
    uint32_t flag = 9;
    // Here a later entry counts too: the first street entry has no unmatched number, the second
    // has one, and the flag comes back as 1.
    EXPECT_EQ(kt::engine::FindUnmatchedNumInMap(instance_.get(), map, 3, {3, 0, 0, 255}, &flag), 1u);
    EXPECT_EQ(flag, 1u);
    // The return value says whether the element was found and the flag carries the answer, so a
    // found entry without an unmatched number gives 1 and a flag of 0.
    EXPECT_EQ(kt::engine::FindUnmatchedNumInMap(instance_.get(), map, 3, {6, 0, 0, 255}, &flag), 1u);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(kt::engine::FindUnmatchedNumInMap(instance_.get(), map, 3, {2, 0, 0, 255}, &flag), 0u);
}

TEST_F(EngineMatchRecords, CheckOrderCountsEntriesAgainstTheItemOrder) {
    // The wanted order is street, then place level 0, then place level 1. The street's 0xffff is
    // above 4 and so stands for any instance. Elements absent from this table, such as object
    // codes 0 and 4, take no part in the check.
    kt::engine::ItemOrderRecord order[] = {{3, 0, 0, 0xffff, 0}, {6, 0, 0, 0, 0}, {6, 1, 0, 0, 0}};
    instance_->settings.itemOrder = order;
    instance_->settings.itemOrderCount = 3;
    struct Case {
        const char *name;
        std::vector<MapEntry> map;
        uint32_t count;
        bool bit;
    };
    const Case cases[] = {
        {"in order", {RecEntry(0, 0, 1, 3, 0, 0), RecEntry(1, 0, 1, 6, 0, 0)}, 0, false},
        {"place then street", {RecEntry(0, 0, 1, 6, 0, 0), RecEntry(1, 0, 1, 3, 0, 0)}, 1, true},
        {"postcode and unordered elements are ignored",
         {RecEntry(0, 0, 1, 3, 0, 0), RecEntry(0, 3, 4, 4, 0, 0), RecEntry(1, 0, 1, 0, 0, 0),
          RecEntry(1, 3, 4, 6, 0, 0)},
         0,
         false},
        {"a repeated any-instance element follows itself",
         {RecEntry(0, 0, 1, 6, 0, 0), RecEntry(0, 3, 4, 6, 1, 0), RecEntry(1, 0, 1, 3, 0, 0, 0),
          RecEntry(1, 3, 4, 3, 0, 0, 1)},
         1,
         true},
        // The second place entry is remembered as the first place (entry 0
        // does not count as remembered): a later place out of order is not
        // counted, only flagged.
        {"later place out of order",
         {RecEntry(0, 0, 1, 3, 0, 0), RecEntry(0, 3, 4, 6, 1, 0), RecEntry(1, 0, 1, 6, 0, 0)},
         0,
         true},
    };
    for (const Case &c : cases) {
        uint64_t info = 0;
        // Starts at a non-zero value to prove that CheckOrder writes the output even when nothing
        // was excused.
        uint32_t excused = 5;
        EXPECT_EQ(kt::engine::CheckOrder(instance_.get(), c.map.data(), static_cast<uint32_t>(c.map.size()), &info,
                                         &excused, 0),
                  c.count)
            << c.name;
        // 0x10000000 is the bit that reports a wrong order. It is tested apart from the count
        // because the two can disagree, as in the last row, where the bit is set and the count is
        // 0.
        EXPECT_EQ((info & 0x10000000) != 0, c.bit) << c.name;
        EXPECT_EQ(excused, 0u) << c.name;
    }
    // An ignored bit gives no deficit: flagged, not counted.
    instance_->input.ignore[0] = 0x10000000;
    uint64_t info = 0;
    const MapEntry swapped[] = {RecEntry(0, 0, 1, 6, 0, 0), RecEntry(1, 0, 1, 3, 0, 0)};
    // The excused output may be null. The swapped pair would count 1 without the mask, as the
    // second row shows.
    EXPECT_EQ(kt::engine::CheckOrder(instance_.get(), swapped, 2, &info, nullptr, 0), 0u);
    EXPECT_EQ(info, 0x10000000u);
    // The order table is a local array of this test. The instance lives on until TearDown, so its
    // pointer is cleared before the array goes out of scope.
    instance_->settings.itemOrder = nullptr;
    instance_->settings.itemOrderCount = 0;
}

TEST_F(EngineMatchRecords, CheckForUnresolvedCollectsUnmatchedRangeItems) {
    // A postcode item of level 1 unresolved beside a matched street item:
    // the postcode bit is taken out of the mask.
    kt::test::LLDBuilder builder("REC");
    auto first = builder.Object(KT_OBJ_RANGE).Level(0, 600).Range().Item();
    first.Element(4, 1, 0);
    first.Next().Element(3, 0, 0).Match("HIGH");
    kt::test::LLDPtr lld = builder.Build();
    // A bit in the mask is 1 shifted by the object code: 0x10 for the postcode (4), 0x8 for the
    // street (3), 0x1 for the premise (0). The call must take 0x10 out of 0x11 and leave 0x1.
    uint64_t mask = 0x10 | 0x1;
    EXPECT_EQ(kt::engine::CheckForUnresolved(lld.get(), &mask), 0u);
    EXPECT_EQ(mask, 0x1u);

    // An unresolved street item: its bit is collected and its tag loses its
    // trailing separators; a merged level ends the walk with 1.
    auto item = builder.Object(KT_OBJ_RANGE).Level(0, 700).Range().Item();
    item.Element(3, 0, 0).Tag(0, "HIGH\x11\x11");
    builder.NewObject(KT_OBJ_STREET).Level(0, 800).Flags(KT_LLD_FLAG_TO_MERGE);
    builder.NewObject(KT_OBJ_RANGE).Level(0, 900).Range().Item().Element(0, 0, 0);
    lld = builder.Build();
    mask = 0;
    // The result tells how the walk ended: 1 when a merged level stopped it, 0 when it ran to the
    // end. Had it gone on to the premise item, the mask would be 0x9 and not 0x8.
    EXPECT_EQ(kt::engine::CheckForUnresolved(lld.get(), &mask), 1u);
    EXPECT_EQ(mask, 0x8u);  // the premise item after the merged level is not reached
    // The separators are stripped in the LLD itself, so the caller's data is changed by the check.
    EXPECT_STREQ(lld->pptObj[0]->pptLevel[0]->ptRange->tFirst.ptTag[0].sTagData, "HIGH");

    // Both marks needed: an unresolved postcode item alone keeps the bit.
    builder.Object(KT_OBJ_RANGE).Level(0, 600).Range().Item().Element(4, 1, 0);
    lld = builder.Build();
    // The bit is already set before the call. It has to survive, because no matched street item
    // stands beside the postcode this time.
    mask = 0x10;
    EXPECT_EQ(kt::engine::CheckForUnresolved(lld.get(), &mask), 0u);
    EXPECT_EQ(mask, 0x10u);
}

// The result is the largest position among levels that the map refers to. Street level 0 (500) and
// object 6 level 0 (700) are mapped, giving 700; street level 1 has 900 but no map entry, so it is
// left out. With one entry the answer is 500, and an empty map gives 0.
TEST_F(EngineMatchRecords, HighestMapTakesTheMappedLevelsPositions) {
    kt::test::LLDBuilder builder("REC");
    builder.Object(KT_OBJ_STREET).Level(0, 500);
    builder.Object(KT_OBJ_STREET).Level(1, 900);
    builder.Object(6).Level(0, 700);
    kt::test::LLDPtr lld = builder.Build();
    const MapEntry map[] = {RecEntry(0, 0, 1, 3, 0, 0), RecEntry(1, 0, 1, 6, 0, 0)};
    EXPECT_EQ(kt::engine::HighestMap(lld.get(), map, 2), 700u);
    EXPECT_EQ(kt::engine::HighestMap(lld.get(), map, 1), 500u);
    EXPECT_EQ(kt::engine::HighestMap(lld.get(), map, 0), 0u);
}

TEST_F(EngineMatchRecords, SortMapOrdersByTokenThenTheModesKey) {
    MapEntry map[] = {RecEntry(1, 5, 6, 3, 0, 0), RecEntry(0, 4, 5, 6, 0, 0), RecEntry(1, 0, 2, 6, 0, 0),
                      RecEntry(0, 0, 1, 0, 0, 0)};
    MapEntry byFirst[4];
    // SortMap works in place, so the second mode needs its own unsorted copy.
    std::memcpy(byFirst, map, sizeof map);
    // Mode 1 orders entries of the same token by their first position, which on token 1 puts the
    // entry at 0 before the one at 5.
    kt::engine::SortMap(byFirst, 4, 1);
    EXPECT_EQ(byFirst[0].objectCode, 0u);
    EXPECT_EQ(byFirst[1].objectCode, 6u);
    EXPECT_EQ(byFirst[2].first, 0);
    EXPECT_EQ(byFirst[3].first, 5);
    // Mode 2 orders entries of the same token by object code instead. Token 1 shows the
    // difference: object 3 at position 5 now comes before object 6 at position 0.
    kt::engine::SortMap(map, 4, 2);
    EXPECT_EQ(map[0].objectCode, 0u);
    EXPECT_EQ(map[1].objectCode, 6u);
    EXPECT_EQ(map[2].objectCode, 3u);
    EXPECT_EQ(map[3].objectCode, 6u);
}

// ---- CountryMaybeBetter ------------------------------------------------------

struct RecCountryCase {
    const char *name;
    uint32_t country;
    // Applied to two records that start out identical, so whatever a row sets here is the sole
    // difference between candidate and best. The lambdas must stay without captures to convert to
    // this plain function pointer.
    void (*change)(MatchRecord &candidate, MatchRecord &best);
    // Holds only while adjustScore contains bit 0x8; without that bit the test expects 0 for every
    // row.
    uint32_t expected;
};

void RecSetCategory(MatchRecord &record, uint32_t category, uint32_t score) {
    record.categories.blocks[category].score = score;
}

TEST_F(EngineMatchRecords, CountryMaybeBetterRows) {
    using namespace kt::engine;
    // Most rows expecting 0 repeat a change that gives 1 by itself and add one more that cancels
    // it. A GBR premise of 100 against 60 gives 1, for example, but the same premise with
    // organisation scores of 60 and 50 gives 0.
    const RecCountryCase cases[] = {
        {"USA data kinds differ", kCountryUsa, [](MatchRecord &c, MatchRecord &b) { c.USARangeHoldsPremise = 1; }, 1},
        {"USA candidate expects a sub-premise", kCountryUsa,
         [](MatchRecord &c, MatchRecord &b) { c.USASubPremiseExpected = 1; }, 1},
        {"USA best expects one too", kCountryUsa,
         [](MatchRecord &c, MatchRecord &b) { c.USASubPremiseExpected = b.USASubPremiseExpected = 1; }, 0},
        {"USA first rule not met", kCountryUsa,
         [](MatchRecord &c, MatchRecord &b) {
             c.USARangeHoldsPremise = 1;
             b.USAPremiseExact = 0;
         },
         0},
        {"USA street scores differ", kCountryUsa,
         [](MatchRecord &c, MatchRecord &b) {
             c.USARangeHoldsPremise = 1;
             RecSetCategory(c, kCategoryStreet, 90);
         },
         0},
        {"USA best scores less", kCountryUsa,
         [](MatchRecord &c, MatchRecord &b) {
             c.USARangeHoldsPremise = 1;
             b.score = 70;
         },
         0},
        {"GBR better premise", kCountryGbr, [](MatchRecord &c, MatchRecord &b) { RecSetCategory(c, kCategoryPremise, 100); },
         1},
        {"GBR premise not better", kCountryGbr, [](MatchRecord &c, MatchRecord &b) {}, 0},
        {"GBR organisation differs", kCountryGbr,
         [](MatchRecord &c, MatchRecord &b) {
             RecSetCategory(c, kCategoryPremise, 100);
             RecSetCategory(b, kCategoryOrganisation, 50);
         },
         0},
        {"GBR candidate has more mismatches", kCountryGbr,
         [](MatchRecord &c, MatchRecord &b) {
             RecSetCategory(c, kCategoryPremise, 100);
             c.mismatch = 1;
         },
         0},
        {"DEU premise found", kCountryDeu,
         [](MatchRecord &c, MatchRecord &b) {
             RecSetCategory(c, kCategoryPremise, 100);
             RecSetCategory(b, kCategoryPremise, 0);
         },
         1},
        {"DEU premise found but scores differ", kCountryDeu,
         [](MatchRecord &c, MatchRecord &b) {
             RecSetCategory(c, kCategoryPremise, 100);
             RecSetCategory(b, kCategoryPremise, 0);
             // The DEU premise rule needs equal total scores: 80 against 80 passes in the row
             // above, while 80 against 90 does not.
             b.score = 90;
         },
         0},
        {"DEU German rules differ", kCountryDeu, [](MatchRecord &c, MatchRecord &b) { c.DEUPremiseExact = 1; }, 1},
        {"DEU nothing differs", kCountryDeu, [](MatchRecord &c, MatchRecord &b) {}, 0},
        {"FRX certified", kCountryFrx, [](MatchRecord &c, MatchRecord &b) {}, 1},
        {"NLD never", kCountryNld, [](MatchRecord &c, MatchRecord &b) { c.USARangeHoldsPremise = 1; }, 0},
    };
    // 0x7 sets the three bits below 0x8 but not 0x8 itself, which proves that this single bit
    // switches the rules on and that its neighbours do not.
    for (const uint64_t adjust : {uint64_t{0x8}, uint64_t{0x7}}) {
        instance_->settings.adjustScore = adjust;
        // The FRX row expects 1 from two identical records while this is set. The NLD row runs
        // with the same setting and still expects 0.
        instance_->settings.certified = 1;
        for (const RecCountryCase &c : cases) {
            MatchRecord candidate;
            MatchRecord best;
            BlankMatch(&candidate);
            BlankMatch(&best);
            for (MatchRecord *r : {&candidate, &best}) {
                // The shared baseline: equal scores, equal categories and an exact USA premise on
                // both sides. Rows rely on these numbers, so changing 80 or 60 alters which rows
                // show a difference.
                r->score = 80;
                r->USAPremiseExact = 1;
                for (uint32_t k = 0; k < kCategoryCount; ++k) RecSetCategory(*r, k, 60);
            }
            c.change(candidate, best);
            instance_->settings.country = c.country;
            EXPECT_EQ(CountryMaybeBetter(instance_.get(), candidate, best), adjust == 0x8 ? c.expected : 0u)
                << c.name << " adjust " << adjust;
        }
    }
}

TEST_F(EngineMatchRecords, ReleaseFreesTheBestRecordAndTheMatchList) {
    Fill(&instance_->matches.best);
    // The list comes from the kernel allocator because ReleaseEngineInstance takes it over and
    // frees it.
    auto *list = static_cast<MatchRecord *>(_AllocFixed(KT_ALLOC_ZERO, 3 * sizeof(MatchRecord)));
    ASSERT_NE(list, nullptr);
    instance_->matches.list = list;
    instance_->matches.capacity = 3;
    // Two of three slots are in use. The spare one is all zero from KT_ALLOC_ZERO, so it holds no
    // pointers to free.
    instance_->matches.count = 2;
    Fill(&list[0]);
    Fill(&list[1]);
    instance_->matrix.order = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, 16 * sizeof(uint64_t)));
    instance_->matrix.stageDontScore.items = static_cast<OLT *>(_AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(OLT)));
    // Each filled record owns an LLD and two maps, so these have to be freed before the list that
    // holds the records; afterwards nothing would point to them.
    kt::engine::ReleaseEngineInstance(instance_.get());  // the sanitizer checks nothing is left
    // The pointers must be null because TearDown releases the same instance again, and a pointer
    // left behind would be freed twice.
    EXPECT_EQ(instance_->matches.list, nullptr);
    EXPECT_EQ(instance_->matrix.order, nullptr);
}

}  // namespace
