// The USA ZIP rules over a small written USA set: the ZIP look-up (one
// position, several, with and without a matching ZIP+4, empty, cut to the
// caller's room), the look-up of the best match's ZIP, the collection
// that stops at 256 drill-down positions, the plus-four scan's capacity,
// the partial candidates of a failed street and the poor leaf decision.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_lld.h"
#include "kt_verify_client.h"
#include "support/datasets/engine_usa_set.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"
#include "support/datasets/sieve_dataset.h"
#include "support/temp_dir.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/engine_country_stage_hooks.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_scan_state.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/engine_store.h"

namespace {

using kt::engine::EngineInstance;
using Positions = std::vector<uint64_t>;

constexpr uint32_t kUsaTestPartialCoverage = 0x100000;  // leaves may be partial candidates
// Passed as the limit in the cases where no level is to be cut off: levels at or past the limit
// are dropped, so it has to lie above each position the table uses.
constexpr uint64_t kUsaTestNoLimit = 0xffffffffu;

// Counts the plus-four scans a ZIP look-up asks for; finds nothing.
uint32_t gUsaTestDrillCalls = 0;
StatusCode UsaTestCountingDrill(EngineInstance *, const char *, uint64_t, uint64_t *, uint32_t *count, uint32_t) {
    ++gUsaTestDrillCalls;
    *count = 0;
    // Success with a count of zero reads as "no such plus-four here", so the look-up goes on to
    // its next position instead of ending on an error or an early find.
    return KT_OK;
}

// Each test gets its own engine, opened on a USA set written to a temporary directory. set_ keeps
// the positions of the written records, and the expected results are given in those positions
// rather than as literal numbers.
class RulesUsaZip : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        // The set has to be on disk before OpenDataAPI and OpenSieveAPI run, because they open it
        // through the directory and base name filled in below.
        kt::test::SieveDataSet set(dir_.path());
        set_ = kt::test::WriteEngineUsaSet(set);
        std::snprintf(engine_->dataDirectory, sizeof engine_->dataDirectory, "%s/", dir_.path().c_str());
        std::snprintf(engine_->indexBaseName, sizeof engine_->indexBaseName, "gbr");
        ASSERT_EQ(kt::engine::OpenDataAPI(engine_.get(), nullptr), KT_OK);
        ASSERT_EQ(kt::engine::OpenSieveAPI(engine_.get(), nullptr), KT_OK);
        // Opening can return KT_OK, yet the tests also need the drill-down handle, so its absence
        // stops the test here and not in a later look-up.
        ASSERT_NE(engine_->drill.handle, nullptr);
        engine_->settings.country = kt::engine::kCountryUsa;
        // The engine only borrows the buffer, which belongs to the fixture; TearDown detaches it
        // before the engine is released.
        engine_->log = &log_;
        // The counter is a global and outlives a test, so it is set back here.
        gUsaTestDrillCalls = 0;
    }
    // Tracing and the stage hooks are process-wide and would carry over into the next test, so
    // they are reset first. The sieve is closed while the instance still exists, and the instance
    // is gone before the base class finishes.
    void TearDown() override {
        gdwTracing = 0;
        kt::engine::SetCountryStageHooks(nullptr);
        // The best match's record is owned by a test's local LLDPtr. A failed ASSERT leaves the
        // test before it clears this pointer, so it is cleared here, ahead of the release, to keep
        // a dangling record out of it.
        engine_->matches.best.lld = nullptr;
        engine_->log = nullptr;
        kt::engine::CloseSieveAPI(engine_.get());
        kt::engine::ReleaseEngineInstance(engine_.get());
        engine_.reset();
        MemoryTest::TearDown();
    }

    // The ZIP look-up's positions, with room for capacity of them.
    Positions Lookup(const char *zip, const char *plusFour, uint32_t capacity = 128) {
        // One element more than the capacity holds a marker that must survive the call. It also
        // gives a capacity of 0 a real buffer to pass.
        std::vector<uint64_t> room(capacity + 1, 0xAAAA);
        // A start value no case expects: if the call left the count alone, the result would hold
        // marker values and differ from the expected positions.
        uint32_t count = 99;
        EXPECT_EQ(kt::engine::MatchZipCodesToDTS(engine_.get(), zip, plusFour, room.data(), capacity, &count), KT_OK);
        EXPECT_LE(count, capacity);
        EXPECT_EQ(room[capacity], 0xAAAAu) << "written past the room";
        // The count is capped so that a wrong one fails the checks above without making this copy
        // read past the buffer.
        return Positions(room.begin(), room.begin() + std::min(count, capacity));
    }
    // Copies the filled part of one partial array in its stored order, so comparisons check the
    // order as well as the content.
    Positions Partial(uint32_t level) const {
        const kt::engine::PartialMatchArray &array = engine_->scan.partial[level];
        return Positions(array.positions, array.positions + array.count);
    }
    std::string Log() const { return log_.sText; }

    kt::test::TempDir dir_;
    kt::test::EngineUsaSet set_;
    RemoteLogBuffer log_{};
    std::unique_ptr<EngineInstance> engine_ = std::make_unique<EngineInstance>();
};

TEST_F(RulesUsaZip, ZipLookupGivesThePathOfTheOnlyOrPlusFourPosition) {
    const kt::test::EngineUsaSet &s = set_;
    struct Case {
        const char *what;
        const char *zip;
        const char *plusFour;
        uint32_t capacity;
        Positions expected;
    };
    // A path runs from the ZIP's position down to the ZIP+4. 90210 has one position, which is the
    // answer even when the ZIP+4 is not found. 90300 has several, so without a matching ZIP+4 none
    // is chosen; 2222 lies below the second and selects twinB, elmB, twinBPlus4. A short room
    // keeps the top of the path: with capacity 2, 90210 and 1234 give zip and main only.
    const std::vector<Case> cases{
        {"one position, no ZIP+4", "90210", "", 128, {s.zip}},
        {"one position, ZIP+4 below a premise", "90210", "1234", 128, {s.zip, s.main, s.main10, s.main10Plus4}},
        {"ZIP+4 held twice: the first found", "90210", "5678", 128, {s.zip, s.main, s.main12, s.main12Plus4}},
        {"one position, ZIP+4 not found: the position", "90210", "9999", 128, {s.zip}},
        {"several positions, no ZIP+4", "90300", "", 128, {}},
        {"several positions, no ZIP+4 match", "90300", "9999", 128, {}},
        {"several positions, ZIP+4 below the second", "90300", "2222", 128, {s.twinB, s.elmB, s.twinBPlus4}},
        {"empty ZIP with a ZIP+4", "", "1234", 128, {}},
        {"unknown ZIP", "12345", "", 128, {}},
        {"path cut to the room", "90210", "1234", 2, {s.zip, s.main}},
        {"no room", "90210", "1234", 0, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(Lookup(c.zip, c.plusFour, c.capacity), c.expected) << c.what;
}

TEST_F(RulesUsaZip, BestMatchZipAndPlusFourAreLookedUp) {
    const kt::test::EngineUsaSet &s = set_;
    struct Case {
        const char *what;
        std::vector<const char *> zips;       // level 0 tags numbered 0, in order
        std::vector<const char *> plusFours;  // level 1 tags numbered 0, in order
        Positions expected;
    };
    // In the second case the last tag wins on both levels, so 90300 with 4444 gives way to 90210
    // with 1234, and the result is the path to main10Plus4.
    const std::vector<Case> cases{
        {"ZIP and ZIP+4", {"90210"}, {"5678"}, {s.zip, s.main, s.main12, s.main12Plus4}},
        {"a later tag overwrites", {"90300", "90210"}, {"4444", "1234"}, {s.zip, s.main, s.main10, s.main10Plus4}},
        {"no ZIP", {}, {"1234"}, {}},
    };
    for (const Case &c : cases) {
        kt::test::LLDBuilder b("USA");
        // The level is added even when the case has no ZIP, so "no ZIP" means a postcode level
        // without a tag, not a missing object.
        auto zipLevel = b.Object(KT_OBJ_POSTCODE).Level(0, 10);
        for (const char *zip : c.zips) zipLevel.Tag(0, zip);
        auto plusLevel = b.Object(KT_OBJ_POSTCODE).Level(1, 20);
        for (const char *plusFour : c.plusFours) plusLevel.Tag(0, plusFour);
        plusLevel.Tag(1, "90300");  // another tag number is not the ZIP+4
        kt::test::LLDPtr lld = b.Build();
        engine_->matches.best.lld = lld.get();
        uint64_t positions[kt::engine::kUspsReplyPositions + 1] = {};
        uint32_t count = 99;
        ASSERT_EQ(kt::engine::BestMatchToDTS(engine_.get(), positions, kt::engine::kUspsReplyPositions, &count), KT_OK);
        EXPECT_EQ(Positions(positions, positions + count), c.expected) << c.what;
        // The record dies at the end of this pass, so the engine must not keep it. After the loop
        // this also sets up the check without a best match.
        engine_->matches.best.lld = nullptr;
    }
    uint64_t positions[4] = {};
    uint32_t count = 99;
    EXPECT_EQ(kt::engine::BestMatchToDTS(engine_.get(), positions, 4, &count), KT_OK);
    EXPECT_EQ(count, 0u) << "no best match";
}

TEST_F(RulesUsaZip, CollectionStopsAt256Positions) {
    kt::engine::CountryStageHooks hooks{};
    // A scan that found the ZIP+4 could settle the look-up early. With one that finds nothing, the
    // number of calls equals the number of positions collected.
    hooks.drillForZip4 = &UsaTestCountingDrill;
    kt::engine::SetCountryStageHooks(&hooks);
    // 300 references: a plus-four scan below each kept one, 256 in all.
    EXPECT_EQ(Lookup("90400", "9999"), Positions{});
    EXPECT_EQ(gUsaTestDrillCalls, 256u);
}

TEST_F(RulesUsaZip, PlusFourScanKeepsAtMostItsCapacity) {
    const kt::test::EngineUsaSet &s = set_;
    struct Case {
        const char *plusFour;
        uint64_t start;
        uint32_t capacity;
        Positions expected;
    };
    // 5678 occurs twice below zip, so room for four returns both in scan order and room for one
    // keeps main12Plus4. Starting at oak limits the scan to what lies below it: 5678 is found once
    // and 1234 not at all. An empty ZIP+4 matches nothing.
    const std::vector<Case> cases{
        {"5678", s.zip, 4, {s.main12Plus4, s.oakPlus4}},
        {"5678", s.zip, 1, {s.main12Plus4}},
        {"5678", s.zip, 0, {}},
        {"5678", s.oak, 4, {s.oakPlus4}},
        {"1234", s.oak, 4, {}},
        {"", s.zip, 4, {}},
    };
    for (const Case &c : cases) {
        std::vector<uint64_t> room(c.capacity + 1, 0xAAAA);
        uint32_t count = 99;
        ASSERT_EQ(kt::engine::DrillForZip4(engine_.get(), c.plusFour, c.start, room.data(), &count, c.capacity), KT_OK);
        EXPECT_EQ(Positions(room.begin(), room.begin() + std::min(count, c.capacity)), c.expected)
            << c.plusFour << " capacity " << c.capacity;
        EXPECT_LE(count, c.capacity);
        EXPECT_EQ(room[c.capacity], 0xAAAAu) << "written past the capacity";
    }
}

TEST_F(RulesUsaZip, PartialCandidatesOfAFailedStreet) {
    const kt::test::EngineUsaSet &s = set_;
    engine_->settings.flagWord |= kUsaTestPartialCoverage;
    struct Case {
        const char *what;
        uint64_t premise, street, plusFour, limit;  // 0: no such level
        Positions premises, streets;                // partial arrays, descending
    };
    // The ZIP+4 joins the premise array when it lies below the premise, and the street array when
    // there is no premise. In the last case the limit equals main10, which drops main10 itself and
    // the later main10Plus4, leaving only main.
    const std::vector<Case> cases{
        {"ZIP+4 below the premise", s.main10, s.main, s.main10Plus4, kUsaTestNoLimit,
         {s.main10Plus4, s.main10}, {s.main}},
        {"ZIP+4 above the premise: premise and street only", s.main12, s.main, s.main10Plus4, kUsaTestNoLimit,
         {s.main12}, {s.main}},
        {"no premise: ZIP+4 with the street", 0, s.oak, s.oakPlus4, kUsaTestNoLimit, {}, {s.oakPlus4, s.oak}},
        {"levels at or past the limit left out", s.main10, s.main, s.main10Plus4, s.main10, {}, {s.main}},
    };
    for (const Case &c : cases) {
        // The arrays belong to the engine and are shared by the cases, so they are emptied to keep
        // one case's candidates out of the next. Resetting the count is enough, since Partial
        // reads no further than that.
        for (kt::engine::PartialMatchArray &array : engine_->scan.partial) array.count = 0;
        kt::test::LLDBuilder b("USA");
        if (c.street != 0) b.Object(KT_OBJ_STREET).Level(0, c.street).Tag(0, "STREET");
        if (c.premise != 0) b.Object(KT_OBJ_PREMISE).Level(0, c.premise).Tag(0, "10");
        // The ZIP level itself is not a candidate: its position appears in none of the expected
        // arrays.
        b.Object(KT_OBJ_POSTCODE).Level(0, s.zip).Tag(0, "90210");
        b.Object(KT_OBJ_POSTCODE).Level(1, c.plusFour).Tag(0, "1234");
        kt::test::LLDPtr lld = b.Build();
        ASSERT_EQ(kt::engine::USAAddPartialMatches(engine_.get(), lld.get(), c.limit), KT_OK) << c.what;
        EXPECT_EQ(Partial(kt::engine::kPartialPremise), c.premises) << c.what;
        EXPECT_EQ(Partial(kt::engine::kPartialStreet), c.streets) << c.what;
    }
}

TEST_F(RulesUsaZip, PoorLeafWithMatchedPremiseAndMissedSubPremiseAsksForPartials) {
    constexpr uint64_t kMissed = KT_MATCH_LEVEL_PERSON;  // 0x40000
    struct Case {
        const char *what;
        uint64_t premiseFlags, subPremiseFlags;
        uint32_t expected;
    };
    // Partials are asked for when the premise matched fully or approximately, without the
    // second-word, suffix-passed or missed flag, and the sub-premise has the missed flag without a
    // full match. Each later case breaks one of these conditions.
    const std::vector<Case> cases{
        {"premise matched, sub-premise missed", KT_MATCH_FULL, kMissed, 1},
        {"premise matched approximately", KT_MATCH_APPROX, kMissed, 1},
        {"premise matched as a second word", KT_MATCH_FULL | KT_MATCH_SECOND_WORD, kMissed, 0},
        {"premise matched past a suffix", KT_MATCH_FULL | KT_MATCH_SUFFIX_PASSED, kMissed, 0},
        {"premise item with the missed flag", KT_MATCH_FULL | kMissed, kMissed, 0},
        {"premise not matched", KT_MATCH_PARTIAL, kMissed, 0},
        {"sub-premise matched", KT_MATCH_FULL, KT_MATCH_FULL | kMissed, 0},
        {"sub-premise without the missed flag", KT_MATCH_FULL, 0, 0},
    };
    // Turns on the trace output that the log checks below look for; TearDown switches it off
    // again.
    gdwTracing = 0x2;
    const std::string traced = "\nPartial matches may be considered later for this poor leaf match\n";
    for (const Case &c : cases) {
        // The request lasts for a whole search, so each case starts a new one. The third case
        // expects 0 right after the second set it to 1.
        kt::engine::ResetSearchState(&engine_->search);
        log_ = {};
        // Both items stand at the same leaf, premise at level 0 and sub-premise at level 1. The
        // third entry ends the list and is not part of the count of 2 passed below.
        MatchItem items[3] = {
            {set_.main10, {KT_OBJ_PREMISE, 0, 0}, c.premiseFlags, 0, 0, 0},
            {set_.main10, {KT_OBJ_PREMISE, 1, 0}, c.subPremiseFlags, 0, 0, 0},
            {KT_MATCH_END_POS, {}, 0, 0, 0, 0},
        };
        ASSERT_EQ(kt::engine::USAProcessPoorLeaf(engine_.get(), nullptr, items, 2), KT_OK) << c.what;
        EXPECT_EQ(kt::engine::USAPoorLeafPartialAsked(engine_.get()), c.expected) << c.what;
        // The trace line must appear exactly when partials are asked for, so a missing line and a
        // needless one both fail.
        EXPECT_EQ(Log().find(traced) != std::string::npos, c.expected == 1) << c.what;
        // Once set it stays for the search and is not traced again.
        log_ = {};
        ASSERT_EQ(kt::engine::USAProcessPoorLeaf(engine_.get(), nullptr, items, 2), KT_OK);
        EXPECT_EQ(kt::engine::USAPoorLeafPartialAsked(engine_.get()), c.expected) << c.what;
        EXPECT_EQ(Log().find(traced), std::string::npos) << c.what;
    }
    // The next search starts without it.
    kt::engine::ResetSearchState(&engine_->search);
    EXPECT_EQ(kt::engine::USAPoorLeafPartialAsked(engine_.get()), 0u);
}

}  // namespace
