// Reducing the best match to what it shares with an equally good candidate:
// premises and sub-items that differ, elements the candidate lacks, the
// information bits of dropped elements, French postcode alternatives, and
// in interactive verification the common path or a second result; the
// allocation failures leave nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/plain_memory_fixture.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/reply/engine_partialise.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::MapElement;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;

// SetUp hands this to the instance as its map limit; the largest map a test here stores has three
// entries, so the limit itself is not what is tested.
constexpr uint32_t kPartTestMaxMap = 16;
// The flag values are spelled out here rather than taken from the engine, and the tests compare
// matchFlags for equality, so a bit set in addition fails as surely as one missing.
constexpr uint64_t kPartTestReduced = 0x1;
constexpr uint64_t kPartTestPartly = 0x2;
constexpr uint64_t kPartTestPostcode = 0x8;

// Each entry is marked as the last of its token, so a map built from these gives each token one
// meaning. The instance is the index of the sub-item within the tag's text, 0 being the first.
MapEntry PartEntry(uint32_t token, uint32_t object, uint32_t level, uint32_t tag, uint32_t instance = 0) {
    MapEntry entry{};
    entry.token = token;
    entry.last = 1;
    entry.objectCode = object;
    entry.level = level;
    entry.tag = tag;
    entry.instance = instance;
    return entry;
}

// Holds one engine instance whose matches.best is the record being reduced, and a separate
// candidate record. A test fills the best with SetBest, calls Partialise with a candidate it still
// owns, then reads the outcome through BestText, BestMaps and the best's fields.
class EnginePartialise : public kt::test::KernelTest {
protected:
    void SetUp() override {
        kt::test::KernelTest::SetUp();
        instance_ = std::make_unique<EngineInstance>();
        // The settings and blank records must be in place before a test calls SetBest, which
        // stores the map through this instance.
        instance_->settings.maxMapEntries = kPartTestMaxMap;
        instance_->settings.country = kt::engine::kCountryGbr;
        kt::engine::BlankMatch(&Best());
        kt::engine::BlankMatch(&candidate_);
    }
    // Undoes SetUp in reverse, with the base fixture last. The candidate record lies outside the
    // instance, so it needs its own reset.
    void TearDown() override {
        kt::engine::ResetMatch(&candidate_);
        // Tests point these settings at arrays on their own stack, which are gone by now. Clearing
        // pointer and count keeps the release below from seeing them.
        instance_->settings.mistakeChecks = nullptr;
        instance_->settings.mistakeCheckCount = 0;
        instance_->settings.itemOrder = nullptr;
        instance_->settings.itemOrderCount = 0;
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_.reset();
        kt::test::KernelTest::TearDown();
    }
    MatchRecord &Best() { return instance_->matches.best; }
    // The best takes the record and a copy of the map.
    void SetBest(LLDPtr lld, const std::vector<MapEntry> &map) {
        // Ownership passes from the smart pointer to the best. A record already there is not freed
        // by this assignment, so a test that sets the best again calls ResetMatch first.
        Best().lld = lld.release();
        // A failing ASSERT leaves this helper but not the calling test, which then goes on with a
        // best that has no proper map.
        ASSERT_EQ(kt::engine::StoreMap(instance_.get(), &Best(), static_cast<uint32_t>(map.size()), map.data(), 0), KT_OK);
    }
    // The candidate is passed as a bare pointer and stays the caller's. candidate_ is the record
    // the call fills when it keeps the candidate as a second result.
    StatusCode Partialise(LLD *candidate, const std::vector<MapEntry> &map) {
        return kt::engine::PartialiseReturnAddress(instance_.get(), &candidate_, &Best(), candidate, map.data(),
                                                   static_cast<uint32_t>(map.size()));
    }
    // The text of the best's first tag of the element, or "(none)".
    std::string BestText(uint32_t object, uint32_t level, uint32_t tag) const {
        const LLD *lld = instance_->matches.best.lld;
        for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
            const LLDObject *obj = lld->pptObj[o];
            if (obj->wObjectCode != object) continue;
            for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
                const LLDLevel *lev = obj->pptLevel[l];
                if (lev->wLevelNum != level) continue;
                for (uint32_t t = 0; t < lev->wTagCount; ++t) {
                    // A null text reads as "", so an expected "" means the tag is still in the
                    // record but emptied, while "(none)" means the tag, level or object is not
                    // there.
                    if (lev->ptTag[t].wTagNum == tag) return lev->ptTag[t].sTagData != nullptr ? lev->ptTag[t].sTagData : "";
                }
            }
        }
        return "(none)";
    }
    // The default instance 0xff works as a wildcard: the tests expect it to find entries stored
    // with instance 0. Pass a number to ask about one sub-item.
    bool BestMaps(uint32_t object, uint32_t level, uint32_t tag, uint32_t instance = 0xff) const {
        const MatchRecord &best = instance_->matches.best;
        for (uint32_t i = 0; i < best.mapCount; ++i) {
            if (kt::engine::MapEntryMatches(best.map[i], MapElement{object, level, tag, instance})) return true;
        }
        return false;
    }

    // The instance is released by ReleaseEngineInstance before the pointer is reset; destroying
    // the object is a separate, later step.
    std::unique_ptr<EngineInstance> instance_;
    MatchRecord candidate_{};
};

// A street with one premise: street at 500, premise below at the position.
LLDPtr PartStreetPremise(const char *street, const char *premise, uint64_t premisePos) {
    // The second argument of Level is the position in the data and the third of Tag the number of
    // the matched alternative. Street comes first, so the premise is pptObj[1].
    LLDBuilder builder("TEST");
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, street);
    builder.Object(KT_OBJ_PREMISE).Level(0, premisePos).Tag(0, premise, 0);
    return builder.Build();
}

TEST_F(EnginePartialise, EqualPremisesOfOneStreetLeaveTheStreetOnly) {
    // Set before the call so that the clearing shows: 0x3000 loses 0x1000 and leaves 0x2000.
    Best().countryInfo = 0x1000 | 0x2000;  // premise (0,0,0) and (0,0,1) bits
    SetBest(PartStreetPremise("HIGH ST", "12", 600),
            {PartEntry(0, KT_OBJ_PREMISE, 0, 0), PartEntry(1, KT_OBJ_STREET, 0, 0)});
    LLDPtr candidate = PartStreetPremise("HIGH ST", "14", 610);
    ASSERT_EQ(Partialise(candidate.get(), {PartEntry(0, KT_OBJ_PREMISE, 0, 0), PartEntry(1, KT_OBJ_STREET, 0, 0)}),
              KT_OK);
    // The tag is emptied, not removed; a removed one would read "(none)".
    EXPECT_EQ(BestText(KT_OBJ_PREMISE, 0, 0), "");
    EXPECT_EQ(BestText(KT_OBJ_STREET, 0, 0), "HIGH ST");
    EXPECT_EQ(Best().matchFlags, kPartTestReduced);
    EXPECT_FALSE(BestMaps(KT_OBJ_PREMISE, 0, 0));
    EXPECT_TRUE(BestMaps(KT_OBJ_STREET, 0, 0));
    // The difference was found at instance 0, so the bit of instance 1 survives although the
    // premise text is gone.
    EXPECT_EQ(Best().countryInfo, 0x2000u);
    // The candidate is only read.
    EXPECT_EQ(std::string(candidate->pptObj[1]->pptLevel[0]->ptTag[0].sTagData), "14");
}

// \x11 separates the sub-items of a text and \x05 its alternatives. A last sub-item takes its
// separator with it, "HIGH ST\x11NORTH" becoming "HIGH ST", while one in the middle leaves both
// separators so that "C" remains sub-item 2.
TEST_F(EnginePartialise, ADifferingStreetSubItemGoesAloneWithItsMapEntries) {
    struct Case {
        const char *best;
        const char *candidate;
        const char *left;
    };
    // The literals are split before "C" because a hex escape takes in every hex digit that
    // follows; "\x11C" would be one character.
    const Case cases[] = {
        {"HIGH ST\x11NORTH", "HIGH ST\x11SOUTH", "HIGH ST"},
        {"HIGH ST\x11NORTH", "HIGH ST\x11", "HIGH ST"},
        {"A\x11NORTH\x11" "C", "A\x11SOUTH\x11" "C", "A\x11\x11" "C"},
        // The matched alias is the one compared; the other alternatives stay.
        {"HIGH ST\x05HIGH\x11NORTH", "HIGH\x11SOUTH", "HIGH ST\x05HIGH"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.best);
        // SetBest does not free what the previous case left, and the flags must start from zero
        // for the exact comparison below.
        kt::engine::ResetMatch(&Best());
        LLDBuilder builder("TEST");
        // Alternatives count from 0, so with "HIGH ST\x05HIGH\x11NORTH" the number 1 selects
        // "HIGH\x11NORTH", which is then compared with "HIGH\x11SOUTH".
        const uint32_t matchNum = std::strchr(c.best, '\x05') != nullptr ? 1 : 0;
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, c.best, matchNum);
        SetBest(builder.Build(), {PartEntry(0, KT_OBJ_STREET, 0, 0, 0), PartEntry(1, KT_OBJ_STREET, 0, 0, 1)});
        // The builder starts afresh after Build, so the candidate holds just this street.
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, c.candidate, 0);
        LLDPtr candidate = builder.Build();
        // The candidate's map names sub-item 0 alone, yet sub-item 1 is dropped: it is compared
        // because the best's map names it.
        ASSERT_EQ(Partialise(candidate.get(), {PartEntry(0, KT_OBJ_STREET, 0, 0)}), KT_OK);
        EXPECT_EQ(BestText(KT_OBJ_STREET, 0, 0), c.left);
        EXPECT_EQ(Best().matchFlags, kPartTestPartly);
        EXPECT_TRUE(BestMaps(KT_OBJ_STREET, 0, 0, 0));
        // The entry of the dropped sub-item goes while the one of sub-item 0 stays, so the map
        // keeps agreeing with the text.
        EXPECT_FALSE(BestMaps(KT_OBJ_STREET, 0, 0, 1));
    }
}

// Which elements go whole and which flags their removal sets.
TEST_F(EnginePartialise, WholeElementRemovalFlagsByCountryAndObject) {
    struct Case {
        uint32_t country;
        uint32_t certified;
        uint32_t object, level, tag;
        uint64_t flags;
    };
    // Country decides both how much goes and which flag reports it. An organisation goes whole in
    // both countries listed but sets a different flag in each, and the USA postcode adds the
    // postcode flag only when certified is set.
    const Case cases[] = {
        {kt::engine::kCountryGbr, 0, KT_OBJ_PREMISE, 0, 0, kPartTestReduced},
        {kt::engine::kCountryGbr, 0, KT_OBJ_ORGANISATION, 0, 0, kPartTestPartly},
        {kt::engine::kCountryFrx, 0, KT_OBJ_ORGANISATION, 0, 0, kPartTestReduced},
        {kt::engine::kCountryGbr, 0, KT_OBJ_POSTCODE, 0, 0, kPartTestReduced | kPartTestPostcode},
        {kt::engine::kCountryUsa, 0, KT_OBJ_POSTCODE, 1, 0, kPartTestReduced},
        {kt::engine::kCountryUsa, 1, KT_OBJ_POSTCODE, 1, 0, kPartTestReduced | kPartTestPostcode},
        {kt::engine::kCountryGbr, 0, KT_OBJ_POBOX, 0, 0, kPartTestReduced},
        {kt::engine::kCountryFrx, 0, KT_OBJ_PLACE, 0, 0, kPartTestReduced},
        // Elsewhere a place loses the sub-item alone.
        {kt::engine::kCountryGbr, 0, KT_OBJ_PLACE, 0, 0, kPartTestPartly},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.country << " " << c.object << "," << c.level << "," << c.tag);
        // The cases expect different flags, so those of one case must not carry over into the
        // next.
        kt::engine::ResetMatch(&Best());
        instance_->settings.country = c.country;
        instance_->settings.certified = c.certified;
        LLDBuilder builder("TEST");
        builder.Object(c.object).Level(c.level, 300).Tag(c.tag, "AB\x11" "CD", 0);
        SetBest(builder.Build(), {PartEntry(0, c.object, c.level, c.tag, 0), PartEntry(1, c.object, c.level, c.tag, 1)});
        // Called directly with instance 0: "AB" differs from "XY" while "CD" agrees. Whatever
        // happens to "CD" therefore comes from the rule for the element, not from a difference of
        // its own.
        kt::engine::PartialiseElement(instance_.get(), &Best(), c.object, c.level, c.tag, 0, "XY\x11" "CD");
        EXPECT_EQ(Best().matchFlags, c.flags);
        // The partly flag normally means that the sub-item went alone; the GBR organisation is the
        // exception, going whole under the same flag.
        const bool whole = c.flags != kPartTestPartly || c.object == KT_OBJ_ORGANISATION;
        // Removing just the first sub-item leaves its separator in front, so "CD" is still
        // sub-item 1 and its map entry stays valid.
        EXPECT_EQ(BestText(c.object, c.level, c.tag), whole ? "" : "\x11" "CD");
        EXPECT_FALSE(BestMaps(c.object, c.level, c.tag, 0));
        EXPECT_EQ(BestMaps(c.object, c.level, c.tag, 1), !whole);
    }
}

// SGF: a differing premise number takes the premise's sub-premises with it.
TEST_F(EnginePartialise, SgfPremiseTakesItsSubPremisesAlong) {
    struct Case {
        uint32_t country;
        const char *subPremise;  // (0,1,0) of the best afterwards
    };
    // GBR is the control: with the same input, the sub-premise survives there.
    const Case cases[] = {{kt::engine::kCountrySgf, ""}, {kt::engine::kCountryGbr, "A"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.country);
        kt::engine::ResetMatch(&Best());
        instance_->settings.country = c.country;
        LLDBuilder builder("TEST");
        // Keeping the object's handle puts both levels into one premise object instead of two.
        auto premise = builder.Object(KT_OBJ_PREMISE);
        premise.Level(0, 300).Tag(0, "12", 0);
        premise.Level(1, 310).Tag(0, "A", 0);
        SetBest(builder.Build(), {PartEntry(0, KT_OBJ_PREMISE, 0, 0), PartEntry(1, KT_OBJ_PREMISE, 1, 0)});
        auto other = builder.Object(KT_OBJ_PREMISE);
        other.Level(0, 400).Tag(0, "14", 0);
        // The sub-premise equals the best's, so comparing it could not remove it; under SGF it
        // goes solely because the number above it differs.
        other.Level(1, 410).Tag(0, "A", 0);
        LLDPtr candidate = builder.Build();
        ASSERT_EQ(Partialise(candidate.get(), {PartEntry(0, KT_OBJ_PREMISE, 0, 0)}), KT_OK);
        EXPECT_EQ(BestText(KT_OBJ_PREMISE, 0, 0), "");
        EXPECT_EQ(BestText(KT_OBJ_PREMISE, 1, 0), c.subPremise);
        // An emptied sub-premise must lose its map entry too, so the expectation follows from the
        // expected text.
        EXPECT_EQ(BestMaps(KT_OBJ_PREMISE, 1, 0), *c.subPremise != '\0');
    }
}

TEST_F(EnginePartialise, ElementsTheCandidateLacksAreEmptiedGbrPlacesCountingAsOne) {
    LLDBuilder builder("TEST");
    builder.Object(KT_OBJ_PLACE).Level(0, 100).Tag(1, "LONDON", 0);
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ST", 0);
    builder.Object(KT_OBJ_ORGANISATION).Level(0, 600).Tag(0, "ACME", 0).Ancillary("xy");
    SetBest(builder.Build(), {PartEntry(0, KT_OBJ_ORGANISATION, 0, 0), PartEntry(1, KT_OBJ_STREET, 0, 0),
                              PartEntry(2, KT_OBJ_PLACE, 0, 1)});
    // 0x6000100 in total. Dropping the organisation takes 0x100; the two place bits would go if
    // the place were wrongly counted as lacking.
    Best().countryInfo = 0x100 | 0x2000000 | 0x4000000;
    // The same name at tag 0, where the best has it at tag 1. Compared strictly by tag number, the
    // place would be missing from the candidate.
    builder.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "LONDON", 0);
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ST", 0);
    LLDPtr candidate = builder.Build();
    ASSERT_EQ(Partialise(candidate.get(), {PartEntry(1, KT_OBJ_STREET, 0, 0)}), KT_OK);
    EXPECT_EQ(BestText(KT_OBJ_ORGANISATION, 0, 0), "");
    EXPECT_FALSE(BestMaps(KT_OBJ_ORGANISATION, 0, 0));
    // The organisation was the third object built, hence index 2. Its ancillary data goes along
    // with its text.
    EXPECT_EQ(Best().lld->pptObj[2]->pptLevel[0]->dwAncLength, 0u);
    EXPECT_EQ(Best().countryInfo, 0x2000000u | 0x4000000u);  // organisation (2,0,0) bit cleared
    // The candidate's (6,0,0) stands for the best's (6,0,1).
    EXPECT_EQ(BestText(KT_OBJ_PLACE, 0, 1), "LONDON");
    EXPECT_TRUE(BestMaps(KT_OBJ_PLACE, 0, 1));
    // Emptying an element the candidate lacks sets no flag, unlike a GBR organisation whose text
    // differs, which sets the partly flag.
    EXPECT_EQ(Best().matchFlags, 0u);
}

// The map names a premise, but in the best that premise lives inside a range item. The comparison
// has to find the item through its element and use the text the item matched, as the range's own
// tag holds no premise number.
TEST_F(EnginePartialise, RangeItemsCompareTheirMatchTextIgnoringCase) {
    struct Case {
        const char *bestMatch;  // the best's range match ("" none)
        const char *candidate;  // the candidate's premise text
        bool kept;
    };
    const Case cases[] = {
        {"12a", "12A", true},
        {"12", "14", false},
        {"", "12", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.candidate);
        kt::engine::ResetMatch(&Best());
        LLDBuilder builder("TEST");
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ST", 0);
        auto item = builder.Object(KT_OBJ_RANGE).Level(0, 600).Ancillary("zz").Range(0, 1).Item();
        item.Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Tag(0, "\x07");
        // Without a call to Match the item has no matched text, which counts as different from
        // "12".
        if (*c.bestMatch != '\0') item.Match(c.bestMatch);
        SetBest(builder.Build(), {PartEntry(0, KT_OBJ_PREMISE, 0, 0), PartEntry(1, KT_OBJ_STREET, 0, 0)});
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ST", 0);
        builder.Object(KT_OBJ_PREMISE).Level(0, 610).Tag(0, c.candidate, 0);
        LLDPtr candidate = builder.Build();
        ASSERT_EQ(Partialise(candidate.get(), {PartEntry(0, KT_OBJ_PREMISE, 0, 0)}), KT_OK);
        const LLDObject *range = Best().lld->pptObj[1];
        // Dropping a range turns the object's code to null but leaves the object in its place, so
        // the indexes of other objects do not move.
        EXPECT_EQ(range->wObjectCode, c.kept ? KT_OBJ_RANGE : KT_OBJ_NULL);
        EXPECT_EQ(range->pptLevel[0]->ptRange != nullptr, c.kept);
        // The two bytes of "zz" go with the range, so a dropped level keeps no ancillary data.
        EXPECT_EQ(range->pptLevel[0]->dwAncLength, c.kept ? 2u : 0u);
        EXPECT_EQ(BestMaps(KT_OBJ_PREMISE, 0, 0), c.kept);
        EXPECT_EQ(Best().matchFlags, c.kept ? 0u : kPartTestReduced);
    }
}

// Each case starts from three bit fields and expects exactly the dropped element's bits to go. GBR
// (6,0,1) clears both place bits, 0x6000001 becoming 0x1, while (6,0,0) clears 0x2000000 alone.
TEST_F(EnginePartialise, DroppedElementsClearTheirInformationBits) {
    struct Case {
        uint32_t country;
        uint32_t object, level, tag, instance;
        uint64_t country0, extra0, generic0;  // before
        uint64_t country1, extra1, generic1;  // after
    };
    const uint32_t every = kt::engine::kPartialiseEveryInstance;
    // A single instance clears its own bit: 0xC0000 without 0x80000 is 0x40000. AUS street
    // instance 2 takes 0x4000 from 0x7000, instance 3 has no bit and changes nothing, and dropping
    // every instance takes all three.
    const Case cases[] = {
        {kt::engine::kCountryGbr, 6, 0, 1, every, 0x6000001, 0, 0, 0x1, 0, 0},
        {kt::engine::kCountryGbr, 6, 0, 0, every, 0x6000000, 0, 0, 0x4000000, 0, 0},
        {kt::engine::kCountryGbr, 3, 1, 0, 1, 0xC0000, 0, 0, 0x40000, 0, 0},
        {kt::engine::kCountryGbr, 3, 1, 0, every, 0xC0000, 0, 0, 0, 0, 0},
        {kt::engine::kCountryGbr, 11, 0, 0, every, 0, 0x10200001, 0x8001, 0, 0x1, 0x1},
        {kt::engine::kCountryGbr, 2, 0, 2, every, 0, 0x30000, 0, 0, 0x10000, 0},
        {kt::engine::kCountryAus, 3, 0, 0, 2, 0x7000, 0, 0, 0x3000, 0, 0},
        {kt::engine::kCountryAus, 3, 0, 0, 3, 0x7000, 0, 0, 0x7000, 0, 0},
        {kt::engine::kCountryAus, 3, 0, 0, every, 0x7100, 0, 0, 0x100, 0, 0},
        {kt::engine::kCountryAus, 6, 1, 1, every, 0x100, 0, 0, 0, 0, 0},
        // Another country's table does not apply.
        {kt::engine::kCountryNld, 6, 0, 1, every, 0x6000000, 0, 0, 0x6000000, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.country << " " << c.object << "," << c.level << "," << c.tag << ";"
                                        << c.instance);
        instance_->settings.country = c.country;
        // All three fields are assigned anew in each pass, so no reset is needed between cases. No
        // record is set either; this is about the bits alone.
        Best().countryInfo = c.country0;
        Best().extraInfo = c.extra0;
        Best().genericInfo = c.generic0;
        kt::engine::DropElement(instance_.get(), &Best(), c.object, c.level, c.tag, c.instance);
        EXPECT_EQ(Best().countryInfo, c.country1);
        EXPECT_EQ(Best().extraInfo, c.extra1);
        EXPECT_EQ(Best().genericInfo, c.generic1);
    }
}

// Level 5, tag 14 and instance 6 are the wildcards of a check, and the last column is the generic
// bit it owns.
TEST_F(EnginePartialise, DroppedElementsClearTheBitsOfTheirMistakeChecks) {
    // Checks on (3,0,0): instance 1, any instance, any level, any tag; and
    // one on another object and one on another tag.
    kt::engine::MistakeCheckRecord checks[] = {
        {3, 0, 0, 1, 1, 0x1}, {3, 0, 0, 6, 1, 0x2}, {3, 5, 0, 0, 1, 0x4},
        {3, 0, 14, 0, 1, 0x8}, {6, 0, 0, 1, 1, 0x10}, {3, 0, 1, 1, 1, 0x20},
    };
    instance_->settings.mistakeChecks = checks;
    instance_->settings.mistakeCheckCount = sizeof checks / sizeof checks[0];
    struct Case {
        uint32_t instance;
        uint64_t left;
    };
    // Dropping instance 1 clears 0x1, 0x2 and 0x8, so 0x3f becomes 0x34. The any-level check is
    // tied to instance 0 and stays; the any-tag check goes whichever instance is dropped. Dropping
    // every instance clears the four checks on the element and leaves 0x30.
    const Case cases[] = {{1, 0x4 | 0x10 | 0x20}, {0, 0x1 | 0x10 | 0x20}, {kt::engine::kPartialiseEveryInstance, 0x10 | 0x20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.instance);
        Best().genericInfo = 0x3f;
        kt::engine::DropElement(instance_.get(), &Best(), KT_OBJ_STREET, 0, 0, c.instance);
        EXPECT_EQ(Best().genericInfo, c.left);
    }
}

// Joining keeps the first alternative and puts the candidate's text after it. Other alternatives
// are replaced, so "75001\x05PARIS 01" ends as "75001\x05" "75002".
TEST_F(EnginePartialise, StoreBothOptionsJoinsDifferingUnmatchedTexts) {
    struct Case {
        const char *own;
        uint32_t matchNum;
        const char *joined;
    };
    const Case cases[] = {
        {"75001", KT_LLD_UNMATCHED, "75001\x05" "75002"},
        {"75001\x05PARIS 01", 0, "75001\x05" "75002"},
        {"75002", 0, "75002"},           // the same text: nothing to join
        {"75001", 1, "75001"},           // a matched alternative stays
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.own);
        LLDBuilder builder("TEST");
        builder.Object(KT_OBJ_POSTCODE).Level(0, 200).Tag(0, c.own, c.matchNum);
        LLDPtr lld = builder.Build();
        // The tag borrows a string literal; the cast merely fits the field's type, and the text
        // must not be written or freed.
        const LLDTag candidate{0, 0, const_cast<char *>("75002")};
        ASSERT_EQ(kt::engine::StoreBothOptions(instance_.get(), lld.get(), KT_OBJ_POSTCODE, 0, &candidate), KT_OK);
        const LLDTag &tag = lld->pptObj[0]->pptLevel[0]->ptTag[0];
        EXPECT_EQ(std::string(tag.sTagData), c.joined);
        // After a join the match number is 0, even where the tag was unmatched before; a text left
        // alone keeps its number.
        EXPECT_EQ(tag.wMatchNum, std::string(c.joined) != c.own ? 0u : c.matchNum);
    }
}

// France: elements ranked at or after the first element both maps share
// are kept; a postcode among them joins the candidate's on the same street.
TEST_F(EnginePartialise, FrenchPostcodePastTheLimitBecomesTwoOptions) {
    instance_->settings.country = kt::engine::kCountryFrx;
    // The position in this array is the rank: premise 0, street 1, postcode 2. Both maps share the
    // street, so the limit is 1 and the postcode lies past it.
    kt::engine::ItemOrderRecord order[] = {
        {KT_OBJ_PREMISE, 0, 0, 0, 0}, {KT_OBJ_STREET, 0, 0, 0, 0}, {KT_OBJ_POSTCODE, 0, 0, 0, 0}};
    instance_->settings.itemOrder = order;
    instance_->settings.itemOrderCount = 3;
    struct Case {
        const char *candidateStreet;
        const char *postcode;
    };
    const Case cases[] = {
        {"RUE X", "75001\x05" "75002"},
        {"RUE Y", "75001"},  // another street: the postcode is kept as it is
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.candidateStreet);
        kt::engine::ResetMatch(&Best());
        LLDBuilder builder("TEST");
        builder.Object(KT_OBJ_POSTCODE).Level(0, 100).Tag(0, "75001", 0).Flags(0x4000);
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "RUE X", 0).Flags(0x4000);
        SetBest(builder.Build(), {PartEntry(0, KT_OBJ_STREET, 0, 0), PartEntry(1, KT_OBJ_POSTCODE, 0, 0)});
        // Set so that its clearing can be seen; a best that now stands for two options is no
        // longer a leaf.
        Best().leaf = 1;
        builder.Object(KT_OBJ_POSTCODE).Level(0, 110).Tag(0, "75002", 0);
        builder.Object(KT_OBJ_STREET).Level(0, 510).Tag(0, c.candidateStreet, 0);
        LLDPtr candidate = builder.Build();
        // The candidate's map leaves out the postcode. Without the limit, the best's postcode
        // would be subject to comparison with "75002" and could be dropped.
        ASSERT_EQ(Partialise(candidate.get(), {PartEntry(0, KT_OBJ_STREET, 0, 0)}), KT_OK);
        EXPECT_EQ(BestText(KT_OBJ_POSTCODE, 0, 0), c.postcode);
        // The street (index 1) is the limit: it and the postcode are not compared.
        EXPECT_EQ(BestText(KT_OBJ_STREET, 0, 0), "RUE X");
        EXPECT_TRUE(BestMaps(KT_OBJ_POSTCODE, 0, 0));
        EXPECT_EQ(Best().ambiguous, 1u);
        EXPECT_EQ(Best().leaf, 0u);
        // The data's own leaf flag stays.
        EXPECT_EQ(Best().lld->pptObj[0]->pptLevel[0]->wAdsFlags & 0x4000, 0x4000u);
        // Keeping or joining elements past the limit is not a reduction, so no flag is set; the
        // ambiguity is reported through the ambiguous field instead.
        EXPECT_EQ(Best().matchFlags, 0u);
    }
}

// Interactive verification. The best: place 100, street 200 (both mapped),
// premise 300. Candidates part below the mapped input (a premise) or
// inside it (another place).
class EnginePartialiseInteractive : public EnginePartialise {
protected:
    // The base SetUp has to come first, as it creates the instance and blanks the best that
    // SetBest then fills.
    void SetUp() override {
        EnginePartialise::SetUp();
        instance_->settings.interactive = 1;
        SetBest(Path(100, 200, 300, "12"), Map());
    }
    // The positions mark the path through the data. Candidates at other positions count as parted
    // even when their texts are the same.
    static LLDPtr Path(uint64_t place, uint64_t street, uint64_t premise, const char *number) {
        LLDBuilder builder("TEST");
        builder.Object(KT_OBJ_PLACE).Level(0, place).Tag(0, "PARIS", 0);
        builder.Object(KT_OBJ_STREET).Level(0, street).Tag(0, "RUE X", 0);
        builder.Object(KT_OBJ_PREMISE).Level(0, premise).Tag(0, number, 0);
        return builder.Build();
    }
    // The premise is left out on purpose: a difference there lies below the mapped input, one at
    // the place or street inside it.
    static std::vector<MapEntry> Map() { return {PartEntry(0, KT_OBJ_STREET, 0, 0), PartEntry(1, KT_OBJ_PLACE, 0, 0)}; }
};

TEST_F(EnginePartialiseInteractive, PartingBelowTheMappedInputCutsToTheCommonPath) {
    Best().extraInfo = 0;
    LLDPtr candidate = Path(100, 200, 310, "14");
    ASSERT_EQ(Partialise(candidate.get(), Map()), KT_OK);
    // Here the premise object is removed outright, whereas the comparison outside interactive mode
    // empties texts and leaves the objects standing.
    ASSERT_EQ(Best().lld->wObjCount, 2u);
    EXPECT_EQ(Best().lld->pptObj[0]->wObjectCode, KT_OBJ_PLACE);
    EXPECT_EQ(Best().lld->pptObj[1]->wObjectCode, KT_OBJ_STREET);
    EXPECT_EQ(Best().matchFlags, kPartTestReduced);
    // The cut lies below both mapped elements, so the map is still valid as it was.
    EXPECT_EQ(Best().mapCount, 2u);
    EXPECT_EQ(instance_->matches.count, 0u);
}

TEST_F(EnginePartialiseInteractive, PartingInsideTheMappedInputKeepsTheCandidateAsASecondResult) {
    // All texts equal the best's and just the positions differ, so the parting at the place is
    // found by position.
    LLDPtr candidate = Path(150, 250, 350, "12");
    ASSERT_EQ(Partialise(candidate.get(), Map()), KT_OK);
    EXPECT_EQ(Best().lld->wObjCount, 3u);
    EXPECT_EQ(Best().matchFlags, 0u);
    ASSERT_EQ(instance_->matches.count, 1u);
    const MatchRecord &kept = instance_->matches.list[0];
    ASSERT_NE(kept.lld, nullptr);
    EXPECT_NE(kept.lld, candidate.get());  // a copy: the caller keeps its own record
    EXPECT_EQ(kt::test::Describe(kept.lld), kt::test::Describe(candidate.get()));
    ASSERT_EQ(kept.mapCount, 2u);
    EXPECT_EQ(kept.map[1].objectCode, KT_OBJ_PLACE);
    // The candidate record gave what it held to the list.
    EXPECT_EQ(candidate_.lld, nullptr);
    // With both pointers null, the reset in TearDown cannot free what the list now owns, and
    // candidate_ can be used again for the calls below.
    EXPECT_EQ(candidate_.map, nullptr);
    // Further results grow the list past its first room.
    for (uint32_t i = 0; i < kt::engine::kMatchListGrowth; ++i)
        ASSERT_EQ(Partialise(candidate.get(), Map()), KT_OK);
    // One result from the first call and kMatchListGrowth from the loop: one more than the first
    // room holds, so the capacity has grown to two steps.
    EXPECT_EQ(instance_->matches.count, kt::engine::kMatchListGrowth + 1);
    EXPECT_EQ(instance_->matches.capacity, 2 * kt::engine::kMatchListGrowth);
}

TEST_F(EnginePartialiseInteractive, PathsAgreeingAsFarAsTheyGoChangeNothing) {
    LLDPtr candidate = Path(100, 200, 300, "12");
    ASSERT_EQ(Partialise(candidate.get(), Map()), KT_OK);
    EXPECT_EQ(Best().lld->wObjCount, 3u);
    EXPECT_EQ(Best().matchFlags, 0u);
    EXPECT_EQ(instance_->matches.count, 0u);
}

// Without mapped input every difference lies below it: the best is cut
// back to what precedes the first difference, here nothing.
TEST_F(EnginePartialiseInteractive, PartingAtTheFirstPositionEmptiesAnUnmappedBest) {
    // SetUp already gave the best a record and a map; they must be released before SetBest
    // overwrites the pointer.
    kt::engine::ResetMatch(&Best());
    SetBest(Path(100, 200, 300, "12"), {});
    // The same candidate as in the second-result test. The empty maps alone turn the outcome from
    // keeping it to cutting the best.
    LLDPtr candidate = Path(150, 250, 350, "12");
    ASSERT_EQ(Partialise(candidate.get(), {}), KT_OK);
    // An empty result is still a record with no objects, not a null pointer.
    ASSERT_NE(Best().lld, nullptr);
    EXPECT_EQ(Best().lld->wObjCount, 0u);
    EXPECT_EQ(Best().matchFlags, kPartTestReduced);
    EXPECT_EQ(instance_->matches.count, 0u);
}

using EnginePartialiseMemory = kt::test::PlainAllocatorTest<EnginePartialise>;
using EnginePartialiseInteractiveMemory = kt::test::PlainAllocatorTest<EnginePartialiseInteractive>;

TEST_F(EnginePartialiseMemory, StoreBothOptionsFailingKeepsTheText) {
    LLDBuilder builder("TEST");
    builder.Object(KT_OBJ_POSTCODE).Level(0, 200).Tag(0, "75001\x05X", 0);
    LLDPtr lld = builder.Build();
    // Longer than the text it would join, so the join cannot fit in the existing text and has to
    // allocate.
    const LLDTag candidate{0, 0, const_cast<char *>("75002 WITH A TEXT LONGER THAN THE FIRST")};
    // With the limit at the current use, the next allocation fails.
    gdwMaxMemBytes = gdwUsedMemBytes;
    EXPECT_EQ(kt::engine::StoreBothOptions(instance_.get(), lld.get(), KT_OBJ_POSTCODE, 0, &candidate), KT_ERR_NO_MEMORY);
    // The limit is lifted before the checks, so that they do not run short of memory themselves.
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_NE(kt::test::NewestErrorTexts(2).find("StoreBothOptions"), std::string::npos);
    // The old text and match number survive, so the new text must be obtained before the old one
    // is given up.
    EXPECT_EQ(std::string(lld->pptObj[0]->pptLevel[0]->ptTag[0].sTagData), "75001\x05X");
    EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->ptTag[0].wMatchNum, 0u);
}

// Every allocation of keeping a second result failing in turn: -1001, the
// list unchanged, and nothing left once the records are released.
TEST_F(EnginePartialiseInteractiveMemory, KeepingASecondResultFailingLeaksNothing) {
    LLDPtr candidate = Path(150, 250, 350, "12");
    // Taken once the best and the candidate exist, so any excess over it after a failed pass was
    // left by that pass.
    const uint64_t before = gdwUsedMemBytes;
    bool succeeded = false;
    uint32_t failures = 0;
    // The room grows by 16 bytes a pass, which moves the failure from one allocation to the next
    // until the whole call fits. The upper bound ends the loop if it never does.
    for (uint64_t room = 0; room < 200000 && !succeeded; room += 16) {
        gdwMaxMemBytes = before + room;
        const StatusCode status = Partialise(candidate.get(), Map());
        // Lifted at once, whatever the status, so the clean-up and the checks run without a limit.
        gdwMaxMemBytes = 0xFFFFFFFFu;
        if (status == KT_OK) {
            succeeded = true;
            break;
        }
        ++failures;
        ASSERT_EQ(status, KT_ERR_NO_MEMORY) << room;
        EXPECT_EQ(instance_->matches.count, 0u);
        // A failed call may leave parts of the copy in the candidate record; they are released
        // here, not by the call itself.
        kt::engine::ResetMatch(&candidate_);
        // The list may have been allocated before a later step failed. Freeing it and zeroing the
        // capacity makes the next pass allocate it again and keeps the byte count comparable.
        KTFreeFixed(instance_->matches.list);
        instance_->matches.list = nullptr;
        instance_->matches.capacity = 0;
        ASSERT_EQ(gdwUsedMemBytes, before) << room;
    }
    EXPECT_TRUE(succeeded);
    // Counts failed passes, not distinct allocations; it guards against a limit that hardly took
    // effect.
    EXPECT_GT(failures, 2u);
    // Shows that at least one of the later failures was reported for the list of results itself.
    EXPECT_NE(kt::test::NewestErrorTexts(8).find("VOV: Unable to allocate multiple match"), std::string::npos);
    EXPECT_EQ(instance_->matches.count, 1u);
}

}  // namespace
