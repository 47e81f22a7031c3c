// The comparison rules and closing sections of the initialise request taken
// into the engine instance: every section's members from bodies written by
// the codec, the position orders, the refused configurations (too many or
// out-of-range position orders, unknown rule types, rule entries past the
// table), the USA certified block only for a certified USA instance, the FRX
// values only for FRX, the work lists with their orders, and the golden
// bodies of four sessions. ASan checks the release leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kt_list.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "support/file_io_support.h"
#include "support/kernel_fixture.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/init/vrc_send_buffer.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace {

using kt::engine::EngineInstance;
using kt::vrc::InitElement;
using kt::vrc::InitialiseRecord;

// Object codes as the rules carry them. They also serve as the bit number in the section masks and
// as the index into the position order arrays, which have twelve entries, so codes 0 to 11 are the
// usable range there.
constexpr uint16_t kCompareOrg = 2, kComparePremise = 0, kCompareStreet = 3, kComparePostcode = 4,
                   kComparePlace = 6;

// A body of the country with nothing else set.
InitialiseRecord CompareBaseRecord(uint16_t engineCountry, uint16_t certification = 0) {
    InitialiseRecord r;
    // Every country but USA gets the text "GBR", FRX included. Apply takes the country from
    // engineCountry, so these tests choose the country with that number and not with this text.
    r.countryCode = engineCountry == kt::vrc::kInitCountryUSA ? "USA" : "GBR";
    r.engineCountry = engineCountry;
    r.certification = certification;
    // The number of result rules depends on the country, and FRX has a count of its own.
    r.resultRules.resize(engineCountry == kt::vrc::kInitCountryFRX ? kt::vrc::kInitResultRulesFRX
                                                                   : kt::vrc::kInitResultRules);
    return r;
}

// The record as the engine receives it: written by the encoder and read
// back by the decoder.
InitialiseRecord CompareOverTheWire(const InitialiseRecord &sent) {
    // The checks here are EXPECT because gtest's ASSERT macros need a function returning void.
    // After a codec failure the test therefore goes on with whatever was decoded, and the first
    // reported failure is the one to look at.
    kt::vrc::SendBuffer buffer;
    EXPECT_EQ(kt::vrc::EncodeInitialiseBody(sent, buffer), KT_OK);
    InitialiseRecord received;
    // Filled by the decoder and printed as the section when decoding fails, which narrows a codec
    // mismatch down to one part of the body.
    uint32_t failed = 0;
    EXPECT_TRUE(kt::vrc::DecodeInitialiseBody(buffer.Data(), buffer.Position(), received, &failed))
        << "section " << failed;
    return received;
}

// A failure in here is reported at these lines and not at the caller's, so the printed values have
// to tell which item was being checked.
void ExpectOlt(const OLT &olt, uint32_t object, uint32_t level, uint32_t tag) {
    EXPECT_EQ(olt.wObjectCode, object);
    EXPECT_EQ(olt.wLevel, level);
    EXPECT_EQ(olt.wTag, tag);
}

// The one is 64 bits wide before the shift, so object codes up to 63 give a valid bit. Street (3)
// gives 8 and place (6) gives 64, so a mask of both is 72.
uint64_t CompareBit(uint32_t object) { return uint64_t{1} << object; }

// Holds one engine instance on top of the kernel fixture. Tests go through Apply, which empties
// the instance and fills it again, and then read the result through compare().
class EngineSettingsCompare : public kt::test::KernelTest {
protected:
    void SetUp() override {
        // The kernel fixture comes up before the instance exists, and TearDown runs in the
        // opposite order.
        KernelTest::SetUp();
        instance_ = std::make_unique<EngineInstance>();
    }
    void TearDown() override {
        // The instance is released while the kernel fixture is still up, because its work lists
        // are kernel lists. The instance object itself is freed later, with the fixture.
        kt::engine::ReleaseEngineInstance(instance_.get());
        KernelTest::TearDown();
    }

    // Applies the record to a fresh instance of the record's country.
    StatusCode Apply(const InitialiseRecord &record) {
        // Releasing first lets one test call Apply many times in a loop without leaking the
        // previous tables and lists. Pointers taken from compare() before this call must not be
        // used after it.
        kt::engine::ReleaseEngineInstance(instance_.get());
        // Country and certification have to be in the instance before the rules are applied, since
        // they decide whether the USA block, the FRX values and the plus-four list are taken.
        instance_->settings.country = record.engineCountry;
        instance_->settings.certified = record.certification;
        return kt::engine::ApplyComparisonRules(instance_.get(), record);
    }

    // Returns a reference into the instance and not a copy, so a caller holding it sees the
    // members change with the next Apply or release.
    const kt::engine::EngineCompareSettings &compare() const { return instance_->compare; }

    std::unique_ptr<EngineInstance> instance_;
};

// Sends mostly distinct values, so that a section read into the wrong member or in the wrong order
// shows up. The country is FRX because the three street and town thresholds are taken for no other
// country here.
TEST_F(EngineSettingsCompare, EverySectionReachesItsMembers) {
    InitialiseRecord r = CompareBaseRecord(kt::vrc::kInitCountryFRX);
    // The second entry lands at 3 * 52 + 1 * 13 + 2 = 171. Entry 623 is the last one the table
    // has, 12 * 52 - 1. The second rule is sent without entries on purpose.
    r.equivRules = {{1, {{0, 5}, {kCompareStreet * 52 + 1 * 13 + 2, 9}, {623, 4}}}, {2, {}}};
    r.strictSubitemAlias = {{kCompareStreet, 0, 1}, {kComparePlace, 1, 0}};
    r.dontMask = {{kComparePostcode, 0, 0}};
    // The third group holds left, sameTokenExempt and scoreZero, followed by the distance. The 5
    // checks that a switch is reduced to 0 or 1 when it is taken.
    r.restrictPos = {{{kCompareStreet, 0, 0}, {kComparePremise, 0, 1}, {0, 5, 1}, 7},
                     {{kComparePlace, 1, 2}, {kCompareOrg, 0, 0}, {1, 0, 0}, 0}};
    r.checkSubItemOrder = {{kComparePremise, 0, 3}};
    r.strictSingleEquivs = {{{kCompareStreet, 0, 0}, 65}, {{kComparePlace, 0, 0}, 66}};
    r.orgSpecial = {{kCompareOrg, 0, 0}, {kCompareOrg, 1, 0}};
    r.subItemDistance = {{kComparePremise, 1, 1}};
    r.dontScorePoorLeaf = {{kComparePlace, 0, 0}};
    // The numbers run from 1 to 11 in wire order, so the check below can compare word i with i +
    // 1.
    r.textInsertions = {{{InitElement{1, 2, 3}, InitElement{4, 5, 6}, InitElement{7, 8, 9}}, {10, 11}}};
    r.conflictOverrides = {{12, {3, 0, 1}, {6, 1, 0}}};
    // The negative number and the value close to the top of 32 bits check that sign and width
    // survive the codec and the copy.
    r.retainUnused = {{-2, {3, 0, 0}, {0, 0, 1}, 40, 41, {6, 0, 0}, 0xfffffff0u}};
    r.scoreContinue = {{kCompareStreet, 0, 0}, {9, 0, 0}};
    r.sortReverse = {{{kComparePlace, 0, 0}, {kComparePostcode, 0, 0}}};
    // These three are kept as the numbers sent, not reduced to 0 or 1, so 1, 2 and 3 also tell
    // them apart.
    r.postcodeAsPlace = 1;
    r.allowNullMatches = 2;
    r.forcePartialEval = 3;
    r.townCheckedThreshold = 70;
    r.minStreetScoreClose = 80;
    r.minStreetScoreExact = 90;
    ASSERT_EQ(Apply(CompareOverTheWire(r)), KT_OK) << kt::test::NewestErrorTexts();

    const auto &equiv = instance_->equiv;
    ASSERT_EQ(equiv.ruleCount, 2u);
    EXPECT_EQ(equiv.rules[0].type, 1u);
    EXPECT_EQ(equiv.rules[0].table[0], 5u);
    EXPECT_EQ(equiv.rules[0].table[3 * 52 + 13 + 2], 9u);
    EXPECT_EQ(equiv.rules[0].table[623], 4u);
    // Entry 1 was not sent, so it must read zero: the table is cleared before the sent entries are
    // put in.
    EXPECT_EQ(equiv.rules[0].table[1], 0u);
    EXPECT_EQ(equiv.rules[1].type, 2u);
    // A rule without entries still owns a table, unlike an empty section, which has a null
    // pointer.
    ASSERT_NE(equiv.rules[1].table, nullptr);

    const auto &c = compare();
    ASSERT_EQ(c.strictSubitemAlias.count, 2u);
    ExpectOlt(c.strictSubitemAlias.items[1], kComparePlace, 1, 0);
    // The mask has one bit for each object named by the items, here 8 | 64 = 72. Level and tag
    // play no part in it.
    EXPECT_EQ(c.strictSubitemAlias.mask, CompareBit(kCompareStreet) | CompareBit(kComparePlace));
    EXPECT_EQ(c.dontMask.mask, CompareBit(kComparePostcode));

    ASSERT_EQ(c.restrictPosCount, 2u);
    ExpectOlt(c.restrictPos[0].first, kCompareStreet, 0, 0);
    ExpectOlt(c.restrictPos[0].second, kComparePremise, 0, 1);
    EXPECT_EQ(c.restrictPos[0].left, 0u);
    EXPECT_EQ(c.restrictPos[0].sameTokenExempt, 1u);  // 5 on the wire
    EXPECT_EQ(c.restrictPos[0].scoreZero, 1u);
    EXPECT_EQ(c.restrictPos[0].distance, 7u);
    EXPECT_EQ(c.restrictPos[1].left, 1u);
    // Only the first object of each pair enters the mask. Premise and organisation are second
    // objects here, and their bits 0 and 2 must stay clear.
    EXPECT_EQ(c.restrictPosMask, CompareBit(kCompareStreet) | CompareBit(kComparePlace));

    EXPECT_EQ(c.checkSubItemOrder.mask, CompareBit(kComparePremise));
    ASSERT_EQ(c.singleEquivs.count, 2u);
    ExpectOlt(c.singleEquivs.items[1], kComparePlace, 0, 0);
    // The values lie in an array of their own beside the items, and index i in both belongs to the
    // same entry.
    EXPECT_EQ(c.singleEquivs.values[0], 65u);
    EXPECT_EQ(c.singleEquivs.values[1], 66u);
    EXPECT_EQ(c.singleEquivs.mask, CompareBit(kCompareStreet) | CompareBit(kComparePlace));
    ASSERT_EQ(c.orgSpecial.count, 2u);
    ExpectOlt(c.orgSpecial.items[1], kCompareOrg, 1, 0);
    EXPECT_EQ(c.orgSpecial.mask, 0u);  // kept without mask
    EXPECT_EQ(c.subItemDistance.count, 1u);
    EXPECT_EQ(c.dontScorePoorLeaf.mask, CompareBit(kComparePlace));

    ASSERT_EQ(c.unusedTextCount, 1u);
    // Reading the entry as plain words relies on it being 32-bit members without padding. A member
    // added, widened or moved breaks this check even if each name still gets its value.
    const uint32_t *words = reinterpret_cast<const uint32_t *>(&c.unusedText[0]);
    for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(words[i], i + 1) << i;  // eleven u32 in wire order
    ASSERT_EQ(c.conflictOverrideCount, 1u);
    // The same view of the entry as words: the number first, then object, level and tag of both
    // sides.
    const uint32_t *override = reinterpret_cast<const uint32_t *>(&c.conflictOverrides[0]);
    const uint32_t overrideWords[] = {12, 3, 0, 1, 6, 1, 0};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(override[i], overrideWords[i]) << i;
    ASSERT_EQ(c.retainUnusedCount, 1u);
    EXPECT_EQ(c.retainUnused[0].number, -2);
    ExpectOlt(c.retainUnused[0].second, 0, 0, 1);
    ExpectOlt(c.retainUnused[0].third, kComparePlace, 0, 0);
    EXPECT_EQ(c.retainUnused[0].values[0], 40u);
    EXPECT_EQ(c.retainUnused[0].values[1], 41u);
    EXPECT_EQ(c.retainUnused[0].value, 0xfffffff0u);
    EXPECT_EQ(c.scoreContinue.mask, CompareBit(kCompareStreet) | CompareBit(9));
    ASSERT_EQ(c.sortReverseCount, 1u);
    ExpectOlt(c.sortReverse[0].second, kComparePostcode, 0, 0);

    EXPECT_EQ(c.postcodeAsPlace, 1u);
    EXPECT_EQ(c.allowNullMatches, 2u);
    EXPECT_EQ(c.forcePartialEval, 3u);
    EXPECT_EQ(c.townCheckedThreshold, 70u);
    EXPECT_EQ(c.minStreetScoreClose, 80u);
    EXPECT_EQ(c.minStreetScoreExact, 90u);

    // Release empties the group.
    kt::engine::ReleaseCompareSettings(&instance_->compare);
    // Counts and pointers must be reset and not just freed, because TearDown releases the same
    // instance once more.
    EXPECT_EQ(compare().restrictPosCount, 0u);
    EXPECT_EQ(compare().restrictPos, nullptr);
    EXPECT_EQ(compare().scoreRetention, nullptr);
}

// An empty section must give a count of zero and a null pointer, not an allocation of no length.
TEST_F(EngineSettingsCompare, EmptySectionsLeaveNothingAllocated) {
    // Without special organisation matching the client sends an empty list.
    ASSERT_EQ(Apply(CompareOverTheWire(CompareBaseRecord(9))), KT_OK);
    const auto &c = compare();
    EXPECT_EQ(instance_->equiv.ruleCount, 0u);
    EXPECT_EQ(instance_->equiv.rules, nullptr);
    EXPECT_EQ(c.orgSpecial.count, 0u);
    EXPECT_EQ(c.orgSpecial.items, nullptr);
    EXPECT_EQ(c.singleEquivs.items, nullptr);
    EXPECT_EQ(c.singleEquivs.values, nullptr);
    EXPECT_EQ(c.restrictPos, nullptr);
    EXPECT_EQ(c.sortReverse, nullptr);
}

// The request lists object codes by rank, while the engine stores the rank by object code. Sending
// {3, 0} gives entry 3 the position 0, entry 0 the position 1 and the other ten 99.
TEST_F(EngineSettingsCompare, PositionOrders) {
    struct Case {
        const char *name;
        std::vector<uint16_t> sent;
        std::vector<std::pair<uint32_t, uint32_t>> ranked;  // ObjectCode, position; others 99
    };
    // Stored by object code this becomes 1, 99, 0, 2, 3, 99, 4 and then 99 up to entry 11.
    const std::vector<std::pair<uint32_t, uint32_t>> defaults = {
        {kCompareOrg, 0}, {kComparePremise, 1}, {kCompareStreet, 2}, {kComparePostcode, 3}, {kComparePlace, 4}};
    // In the last case the twelve codes are sent backwards, so object o ends at position 11 - o
    // and no entry keeps 99.
    const Case cases[] = {
        {"NoneSentTakesTheDefault", {}, defaults},
        {"StreetThenPremise", {kCompareStreet, kComparePremise}, {{kCompareStreet, 0}, {kComparePremise, 1}}},
        {"AllTwelve", {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
         {{11, 0}, {10, 1}, {9, 2}, {8, 3}, {7, 4}, {6, 5}, {5, 6}, {4, 7}, {3, 8}, {2, 9}, {1, 10}, {0, 11}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InitialiseRecord r = CompareBaseRecord(9);
        r.restrictPosOrder = c.sent;
        ASSERT_EQ(Apply(CompareOverTheWire(r)), KT_OK);
        // Both arrays start as 99, which stands for an object without a position, so the
        // comparison also covers the entries that must stay untouched.
        std::vector<uint32_t> configured(12, 99), fixed(12, 99);
        for (const auto &[object, position] : c.ranked) configured[object] = position;
        for (const auto &[object, position] : defaults) fixed[object] = position;
        EXPECT_EQ(std::vector<uint32_t>(compare().configuredPosOrder, compare().configuredPosOrder + 12), configured);
        // Checked in every case, since a sent order may change the configured array but not the
        // default one.
        EXPECT_EQ(std::vector<uint32_t>(compare().defaultPosOrder, compare().defaultPosOrder + 12), fixed);
    }
}

// Configurations the engine cannot hold are refused with -1000 (the client
// refuses them as well, so these records are handed over directly).
TEST_F(EngineSettingsCompare, RefusedConfigurations) {
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(InitialiseRecord &);
        const char *detail;
    };
    // The cases sit on the edges: thirteen orders for twelve places, object 12 where 11 is the
    // highest, rule types 0 and 3 around the accepted 1 and 2, and entry 624 after the valid 623.
    // RuleTypeThree puts a good rule first, so the refusal comes when one rule has already been
    // made.
    const Case cases[] = {
        {"ThirteenPositionOrders",
         [](InitialiseRecord &r) { r.restrictPosOrder = std::vector<uint16_t>(13, 1); },
         "VOV: Too many ScoreRestrictPosOrder items supplied."},
        {"PositionOrderObjectTwelve", [](InitialiseRecord &r) { r.restrictPosOrder = {3, 12, 0}; },
         "VOV: ScoreRestrictPosOrder item out of range."},
        {"RuleTypeThree", [](InitialiseRecord &r) { r.equivRules = {{1, {}}, {3, {{0, 1}}}}; },
         "VOV: Unable to create equiv rule"},
        {"RuleTypeZero", [](InitialiseRecord &r) { r.equivRules = {{0, {}}}; }, "VOV: Unable to create equiv rule"},
        {"RuleEntryPastTheTable", [](InitialiseRecord &r) { r.equivRules = {{2, {{623, 1}, {624, 1}}}}; },
         "VOV: Equivalence rule entry out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InitialiseRecord r = CompareBaseRecord(9);
        r.dontMask = {{kCompareStreet, 0, 0}};
        // Present only so that its absence after the refusal means something: the sort section is
        // read after the refused ones, and without an item here a count of zero would prove
        // nothing.
        r.sortReverse = {{{kComparePlace, 0, 0}, {kComparePostcode, 0, 0}}};
        c.change(r);
        EXPECT_EQ(Apply(r), KT_ERR_VOV_INVALID_VALUE);
        // Takes the newest error only, so a message left by an earlier case cannot satisfy the
        // search.
        const std::string errors = kt::test::NewestErrorTexts(1);
        EXPECT_NE(errors.find(c.detail), std::string::npos) << errors;
        // The read ended there: nothing later was taken, no list was made.
        EXPECT_EQ(compare().sortReverseCount, 0u);
        EXPECT_EQ(compare().scoreRetention, nullptr);
        EXPECT_EQ(compare().inputDuplicates, nullptr);
    }
}

// The first twelve orders are all in range and distinct. If they were stored before the count was
// checked, the configured array would show them.
TEST_F(EngineSettingsCompare, TooManyPositionOrdersAreNotRead) {
    InitialiseRecord r = CompareBaseRecord(9);
    r.restrictPosOrder = {3, 0, 4, 6, 2, 1, 5, 7, 8, 9, 10, 11, 3};
    EXPECT_EQ(Apply(r), KT_ERR_VOV_INVALID_VALUE);
    // All entries still 99 shows that the count is refused before the first order is stored.
    for (uint32_t o = 0; o < 12; ++o) EXPECT_EQ(compare().configuredPosOrder[o], 99u) << o;
    // The default order is already in place by then, with street at position 2.
    EXPECT_EQ(compare().defaultPosOrder[kCompareStreet], 2u);
}

TEST_F(EngineSettingsCompare, UsaBlockOnlyForACertifiedUsaInstance) {
    const std::string longName(300, 'L');
    struct Case {
        const char *name;
        uint16_t country;
        uint16_t certification;
        // The two cases that must not take the block hand the record over directly. That way the
        // USA values are certain to be in it, and leaving them out is the engine's own decision.
        bool overTheWire;
        bool taken;
    };
    const Case cases[] = {
        {"UsaCertified", kt::vrc::kInitCountryUSA, 1, true, true},
        {"UsaNotCertified", kt::vrc::kInitCountryUSA, 0, false, false},
        {"GbrCertified", 9, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InitialiseRecord r = CompareBaseRecord(c.country, c.certification);
        // The first value is the cache level, the other eight are switches. The 7 and the 0xffff
        // check that any value other than zero becomes 1.
        r.usa.values = {2, 1, 0, 7, 0, 1, 0, 0xffff, 1};
        r.usa.dpvLibName = "opaque text 7";
        ASSERT_EQ(Apply(c.overTheWire ? CompareOverTheWire(r) : r), KT_OK);
        const VRUCertifiedSettings &usa = instance_->settings.usaCertified;
        if (!c.taken) {
            // The certified case ran before on the same instance, so zeros here also show that its
            // values do not last into the next Apply.
            EXPECT_EQ(usa.dwCacheLevel, 0u);
            EXPECT_EQ(usa.dwDPV, 0u);
            EXPECT_EQ(usa.dwDPVCheck, 0u);
            EXPECT_STREQ(usa.sDPVLibName, "");
            continue;
        }
        // The cache level is a number and keeps its 2, unlike the switches below.
        EXPECT_EQ(usa.dwCacheLevel, 2u);
        const uint32_t switches[] = {usa.dwDPV,        usa.dwLLK,           usa.dwCompatibilityFormatting,
                                     usa.dwCASSTest,   usa.dwGenericInfo,   usa.dwAbbreviateCity,
                                     usa.dwHandleExceptions, usa.dwDPVCheck};
        const uint32_t expected[] = {1, 0, 1, 0, 1, 0, 1, 1};
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(switches[i], expected[i]) << i;
        EXPECT_STREQ(usa.sDPVLibName, "opaque text 7");
    }

    // A name longer than the member keeps its first 255 characters.
    InitialiseRecord r = CompareBaseRecord(kt::vrc::kInitCountryUSA, 1);
    // 300 characters are sent. The member takes 255 and the terminating zero, so the end is cut
    // off and the string stays terminated.
    r.usa.dpvLibName = longName;
    ASSERT_EQ(Apply(CompareOverTheWire(r)), KT_OK);
    EXPECT_EQ(std::string(instance_->settings.usaCertified.sDPVLibName), longName.substr(0, 255));
}

// The record goes in without the codec, so the three values do reach the engine, which must leave
// its members at zero for this country.
TEST_F(EngineSettingsCompare, FrxValuesOnlyForFrx) {
    InitialiseRecord r = CompareBaseRecord(9);
    r.townCheckedThreshold = 70;
    r.minStreetScoreClose = 80;
    r.minStreetScoreExact = 90;
    ASSERT_EQ(Apply(r), KT_OK);
    EXPECT_EQ(compare().townCheckedThreshold, 0u);
    EXPECT_EQ(compare().minStreetScoreClose, 0u);
    EXPECT_EQ(compare().minStreetScoreExact, 0u);
}

TEST_F(EngineSettingsCompare, WorkListsAfterARead) {
    struct Case {
        const char *name;
        uint16_t country;
        bool plusFour;
    };
    // The USA record has certification 0 and still expects the plus-four list, so the list depends
    // on the country alone, unlike the USA block.
    const Case cases[] = {{"Gbr", 9, false}, {"Frx", kt::vrc::kInitCountryFRX, false},
                          {"Usa", kt::vrc::kInitCountryUSA, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Apply(CompareOverTheWire(CompareBaseRecord(c.country))), KT_OK);
        const auto &w = compare();
        ASSERT_NE(w.scoreRetention, nullptr);
        ASSERT_NE(w.conflicts, nullptr);
        ASSERT_NE(w.inputWords, nullptr);
        ASSERT_NE(w.inputDuplicates, nullptr);
        EXPECT_EQ(w.plusFourRetention != nullptr, c.plusFour);

        // Retention keys must be unique, input words keep the order in which they are added, and
        // conflicts are sorted but may repeat. The flags fix these three behaviours.
        uint64_t flags = 0;
        ASSERT_EQ(KTListAttr(w.scoreRetention, &flags), KT_OK);
        EXPECT_NE(flags & KT_LIST_UNIQUE, 0u);
        ASSERT_EQ(KTListAttr(w.inputWords, &flags), KT_OK);
        EXPECT_NE(flags & KT_LIST_UNSORTED, 0u);
        ASSERT_EQ(KTListAttr(w.conflicts, &flags), KT_OK);
        EXPECT_EQ(flags & (KT_LIST_UNIQUE | KT_LIST_UNSORTED), 0u);
        uint32_t size = 0;
        ASSERT_EQ(KTListSize(w.inputWords, &size), KT_OK);
        EXPECT_EQ(size, 99u * 8u);  // token, word, class count and 96 classes
        ASSERT_EQ(KTListSize(w.inputDuplicates, &size), KT_OK);
        EXPECT_EQ(size, 24u);
        if (c.plusFour) {
            // The size is asked only where the list exists, because the pointer is null for the
            // other countries.
            ASSERT_EQ(KTListSize(w.plusFourRetention, &size), KT_OK);
            EXPECT_EQ(size, 48u);
        }
    }
}

TEST_F(EngineSettingsCompare, DuplicateListRunsDescendingAndRefusesEqualKeys) {
    ASSERT_EQ(Apply(CompareOverTheWire(CompareBaseRecord(9))), KT_OK);
    HLIST list = compare().inputDuplicates;
    // {2, 0} comes twice with different flags, and the rest is out of order, so both the refusal
    // and the sorting are exercised.
    const kt::engine::InputDuplicateEntry added[] = {{0, 1, 0}, {2, 0, 1}, {0, 3, 0}, {2, 0, 0}, {1, 7, 1}};
    for (const auto &entry : added) {
        uint64_t index = 0;
        // The result is not checked here, since one of the five adds is meant to be refused. The
        // count below shows that exactly one was.
        _ListAdd(list, &entry, &index);
    }
    uint64_t count = 0;
    ASSERT_EQ(KTListEntries(list, &count), KT_OK);
    ASSERT_EQ(count, 4u);  // {2, 0} only once: the flag is no part of the key
    // Token decides first and word position second, both descending, so {0, 3} stands before {0,
    // 1}.
    const std::pair<uint64_t, uint64_t> expected[] = {{2, 0}, {1, 7}, {0, 3}, {0, 1}};
    for (uint64_t i = 0; i < count; ++i) {
        kt::engine::InputDuplicateEntry entry{};
        ASSERT_EQ(KTListGet(list, i, &entry), KT_OK);
        EXPECT_EQ(entry.token, expected[i].first) << i;
        EXPECT_EQ(entry.wordPosition, expected[i].second) << i;
    }
    // Entries 1 and 3 differ only in the flag and must compare as equal, which is what makes the
    // list refuse the second.
    EXPECT_EQ(kt::engine::CompareDuplicate(&added[1], &added[3], nullptr), 0);
}

TEST_F(EngineSettingsCompare, RetentionKeysOrderAscendingFieldByField) {
    using Entry = kt::engine::ScoreRetentionEntry;
    Entry base{};
    base.tokenIndex = 5;
    base.dataPosition = 100;
    base.instance = 1;
    base.tagNumber = 2;
    base.excludedStart = 3;
    base.excludedEnd = 4;
    base.cell.score = 90;
    EXPECT_EQ(kt::engine::SortScoreRetention(&base, &base, nullptr), 0);
    // Each copy raises one key field by one, in the order in which the comparison looks at them. A
    // field left out of the comparison would make its copy equal to the base.
    Entry later[6] = {base, base, base, base, base, base};
    later[0].tokenIndex = 6;
    later[1].dataPosition = 101;
    later[2].instance = 2;
    later[3].tagNumber = 3;
    later[4].excludedStart = 4;
    later[5].excludedEnd = 5;
    for (const Entry &k : later) {
        EXPECT_LT(kt::engine::SortScoreRetention(&base, &k, nullptr), 0);
        // The swapped call must give the opposite sign, as a sorted list needs a consistent order.
        EXPECT_GT(kt::engine::SortScoreRetention(&k, &base, nullptr), 0);
    }
    // An earlier field decides before a later one: instance before tag.
    Entry mixed = base;
    // The smaller token wins although the data position is far larger: 4 and 999 sort before 5 and
    // 100.
    mixed.tokenIndex = 4;
    mixed.dataPosition = 999;
    EXPECT_LT(kt::engine::SortScoreRetention(&mixed, &base, nullptr), 0);
    Entry tagFirst = base;
    tagFirst.instance = 0;
    tagFirst.tagNumber = 9;
    EXPECT_LT(kt::engine::SortScoreRetention(&tagFirst, &base, nullptr), 0);
    // Excluded words compare unsigned; the result is no part of the key.
    Entry negative = base;
    // Read as unsigned, -1 is the largest value, so this entry sorts after the base with its 3. A
    // signed comparison would put it first.
    negative.excludedStart = -1;
    EXPECT_GT(kt::engine::SortScoreRetention(&negative, &base, nullptr), 0);
    Entry otherResult = base;
    // Score and status are results stored with the key. If they took part in the comparison, the
    // same key with another result would be a second entry.
    otherResult.cell.score = 10;
    otherResult.status = 7;
    EXPECT_EQ(kt::engine::SortScoreRetention(&otherResult, &base, nullptr), 0);
}

uint64_t CompareClassOf(EngineInstance *instance, const char *text) {
    kt::engine::EquivResult result{};
    // The call takes the address of the cursor, so it gets a local copy and the caller's text
    // pointer stays as it was.
    const char *cursor = text;
    EXPECT_EQ(kt::engine::GetEquivalence(instance, nullptr, &cursor, &result, 1, 0, 0), KT_OK) << text;
    return result.equivClass;
}

// The equivalence texts are built after the rules are read, every line in
// the order sent.
TEST_F(EngineSettingsCompare, EquivalenceTextsBuildTheStore) {
    InitialiseRecord r = CompareBaseRecord(9);
    // Rule type 2 has to be among the rules because the third text below refers to it with its
    // "!2" prefix.
    r.equivRules = {{1, {}}, {2, {{kCompareStreet * 52, 1}}}};
    r.equivalences = {"STREET,ST", "ROAD,RD", "!2,AVENUE,AVE"};
    ASSERT_EQ(Apply(CompareOverTheWire(r)), KT_OK) << kt::test::NewestErrorTexts();
    const uint64_t street = CompareClassOf(instance_.get(), "STREET");
    const uint64_t road = CompareClassOf(instance_.get(), "ROAD");
    EXPECT_NE(street, 0u);
    EXPECT_NE(road, 0u);
    // Different lines must give different classes, while the words of one line share theirs.
    EXPECT_NE(street, road);
    EXPECT_EQ(CompareClassOf(instance_.get(), "ST"), street);
    EXPECT_EQ(CompareClassOf(instance_.get(), "RD"), road);
    EXPECT_EQ(CompareClassOf(instance_.get(), "AVE"), CompareClassOf(instance_.get(), "AVENUE"));
    EXPECT_NE(instance_->equiv.reuse, nullptr);

    // A line naming a rule that was not sent stops the build.
    r.equivRules.pop_back();
    // Only rule 1 is left, so "!2,AVENUE,AVE" names a rule that does not exist and the whole call
    // fails, although the first two lines are good.
    EXPECT_EQ(Apply(CompareOverTheWire(r)), KT_ERR_VOV_EQUIV_INVALID);
    // The work lists are made after the equivalence texts, so a failed build leaves none. The
    // lists of the successful Apply above were released at the start of this one.
    EXPECT_EQ(compare().scoreRetention, nullptr);
}

// The initialise bodies of four recorded sessions read to their end, with
// the USA block and the plus-four list for the certified USA one only.
TEST_F(EngineSettingsCompare, GoldenBodies) {
    const std::filesystem::path dir =
        std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "verify" / "client" / "golden";
    for (const char *stem : {"gbr_default_stage", "frx_certified", "usa_certified", "aus_secinfo_suppression"}) {
        SCOPED_TRACE(stem);
        const std::string body = kt::test::FileBytes((dir / (std::string(stem) + ".bin")).string());
        // Stops at a missing or empty file, before the decoder would report it less clearly.
        ASSERT_FALSE(body.empty());
        InitialiseRecord record;
        ASSERT_TRUE(kt::vrc::DecodeInitialiseBody(reinterpret_cast<const uint8_t *>(body.data()), body.size(), record));
        // Unlike the records built by hand, these come straight from recorded bytes, so they test
        // the decoder and the engine without the encoder.
        ASSERT_EQ(Apply(record), KT_OK) << kt::test::NewestErrorTexts();
        const bool usaCertified = record.engineCountry == kt::vrc::kInitCountryUSA && record.certification != 0;
        // For the other sessions the name must be empty, even if the decoded record should carry
        // one.
        EXPECT_EQ(std::string(instance_->settings.usaCertified.sDPVLibName),
                  usaCertified ? record.usa.dpvLibName : std::string());
        // Compared with the country only, in line with the uncertified USA case of the work list
        // test.
        EXPECT_EQ(compare().plusFourRetention != nullptr, record.engineCountry == kt::vrc::kInitCountryUSA);
        EXPECT_NE(compare().conflicts, nullptr);
        // Together with the status this shows that no recorded rule was dropped or refused.
        EXPECT_EQ(instance_->equiv.ruleCount, record.equivRules.size());
    }
}

}  // namespace
