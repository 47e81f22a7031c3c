// The scoring settings of the initialise request: every element array with
// or without its mask, the tables (stopwords, private aliases, preferred
// order, weighting, tag merging, object order), the score-skip characters,
// the PO box descriptors as normalised for matching, the cache levels, and
// allocation failures that report their structure and release cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/file_io_support.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/init/vrc_send_buffer.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_settings_scoring.h"

namespace engine_settings_scoring_test {

using kt::engine::ElementArray;
using kt::engine::EngineInstance;
using kt::engine::EngineScoringSettings;
using kt::vrc::InitElement;
using kt::vrc::InitElementList;
using kt::vrc::InitialiseRecord;

// A GBR record with nothing else set: the smallest body the client sends.
InitialiseRecord ScoringBaseRecord() {
    InitialiseRecord r;
    r.countryCode = "GBR";
    r.engineCountry = 9;
    r.cleaningAction = 3;
    // Sized here once, so each record built on this base carries kInitResultRules entries without
    // the test having to mention them.
    r.resultRules.resize(kt::vrc::kInitResultRules);
    return r;
}

// The record as the engine receives it: encoded into a body and decoded
// back, as the initialise request reads it.
InitialiseRecord ScoringThroughWire(const InitialiseRecord &sent) {
    kt::vrc::SendBuffer buffer;
    // The checks here are EXPECT rather than ASSERT because a gtest ASSERT returns without a
    // value, which does not compile in a function that returns a record. After a failure the
    // caller therefore goes on with whatever was decoded.
    EXPECT_EQ(kt::vrc::EncodeInitialiseBody(sent, buffer), KT_OK);
    InitialiseRecord received;
    uint32_t failed = 0;
    EXPECT_TRUE(kt::vrc::DecodeInitialiseBody(buffer.Data(), buffer.Position(), received, &failed)) << failed;
    return received;
}

// Lets a test leave at any ASSERT without leaking: the engine's own allocations are handed back
// first, then the struct that held the pointers to them. The order matters, since the release
// reads the instance.
struct ScoringInstanceDeleter {
    void operator()(EngineInstance *instance) const {
        kt::engine::ReleaseEngineInstance(instance);
        delete instance;
    }
};
using ScoringInstance = std::unique_ptr<EngineInstance, ScoringInstanceDeleter>;

// A new instance with the record's scoring group applied; status receives
// the result.
ScoringInstance ScoringApply(const InitialiseRecord &sent, StatusCode *status) {
    // The empty braces value-initialise the instance; a plain new could leave simple members such
    // as counts and pointers indeterminate, and the release in the deleter works from them.
    ScoringInstance instance(new EngineInstance{});
    *status = kt::engine::ApplyScoringSettings(instance.get(), ScoringThroughWire(sent));
    // The instance is returned whatever the status says, so a partly applied one is still released
    // by the deleter.
    return instance;
}

// The engine's OLT and the decoded InitElement are unrelated types with different member names.
// Both overloads flatten to the same order (object, level, then tag or item), so a stored element
// can be compared with a sent one and a mismatch prints its three numbers.
std::vector<uint32_t> ScoringOlt(const OLT &olt) { return {olt.wObjectCode, olt.wLevel, olt.wTag}; }
std::vector<uint32_t> ScoringOlt(const InitElement &e) { return {e.object, e.level, e.item}; }

// Adds nothing to the kernel fixture; it exists so these tests have a suite name of their own.
class EngineSettingsScoring : public kt::test::KernelTest {};

// Every element-array section: its decoded list, its member and whether it
// keeps the ObjectCode mask.
struct ScoringArrayCase {
    const char *name;
    // Pointers to members rather than values: the same loop body can fill a chosen section of any
    // record and then find the matching array in any instance.
    InitElementList InitialiseRecord::*list;
    ElementArray EngineScoringSettings::*member;
    // When false, the array is expected to have a mask of 0 even though it holds elements.
    bool withMask;
};

TEST_F(EngineSettingsScoring, ElementArraysKeepTheirElementsAndMasks) {
    using R = InitialiseRecord;
    using S = EngineScoringSettings;
    // A new element-array section needs a row here. The loop below applies one record per row and
    // also checks that the arrays of the other rows stayed empty, so two members swapped in the
    // engine would show up twice.
    const std::vector<ScoringArrayCase> cases = {
        {"textual", &R::textualElements, &S::scanTextualElements, false},
        {"no partial scan", &R::noPartialScanElements, &S::scanNoPartialElements, false},
        {"dont score", &R::dontScore, &S::dontScore, true},
        {"dont score street", &R::dontScoreStreet, &S::dontScoreStreet, true},
        {"partial premise", &R::dontScorePartialPremise, &S::dontScorePartialPremise, true},
        {"partial street", &R::dontScorePartialStreet, &S::dontScorePartialStreet, true},
        {"partial place", &R::dontScorePartialPlace, &S::dontScorePartialPlace, true},
        {"premise mismatch", &R::premMismatchDontHitScore, &S::premMismatchDontHitScore, true},
        {"generic mismatch", &R::genericMismatchDontCount, &S::genericMismatchDontCount, true},
        {"unmatched numerics", &R::checkUnmatchedNumerics, &S::checkUnmatchedNumerics, true},
        {"exact small strings", &R::exactSmallStrings, &S::scoreExactSmallStrings, true},
        {"abbreviations", &R::abbreviations, &S::scoreAbbreviations, true},
        {"skip words", &R::skipWords, &S::scoreSkipWords, true},
        {"numeric always", &R::numericScoreAlways, &S::scoreNumericalMatchAlways, true},
        {"mapped chars", &R::countMappedChars, &S::scoreCountMappedChars, true},
        {"unmapped chars", &R::countUnmappedChars, &S::scoreCountUnmappedChars, true},
        {"input based equivs", &R::inputBasedEquivs, &S::scoreInputBasedPafEquivs, true},
    };
    // ObjectCode 70 sets bit 6 (modulo 64); 0xffff level and tag pass through.
    const InitElementList elements = {{3, 1, 2}, {11, 0xffff, 0xffff}, {70, 2, 0}};
    // Works out as 0x8 + 0x800 + 0x40 = 0x848: objects 3 and 11 set their own bits, and 70 % 64 =
    // 6 sets bit 6. Levels and tags play no part in it.
    const uint64_t mask = (1ull << 3) | (1ull << 11) | (1ull << 6);
    for (const ScoringArrayCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Filled: the others stay empty, so each section reads into its own member.
        InitialiseRecord record = ScoringBaseRecord();
        // The member access c.list binds tighter than .*, so this assigns to the record member
        // that the row points at.
        record.*c.list = elements;
        StatusCode status = 1;
        ScoringInstance instance = ScoringApply(record, &status);
        ASSERT_EQ(status, KT_OK);
        // Reads as (instance->scoring).*(c.member). Where a field is taken straight from the
        // result, as further down, the parentheses are needed because .count would otherwise bind
        // to c.member.
        const ElementArray &array = instance->scoring.*c.member;
        // The count and the pointer are asserted before the loop, which indexes items up to the
        // sent length.
        ASSERT_EQ(array.count, elements.size());
        ASSERT_NE(array.items, nullptr);
        for (size_t i = 0; i < elements.size(); ++i) EXPECT_EQ(ScoringOlt(array.items[i]), ScoringOlt(elements[i]));
        EXPECT_EQ(array.mask, c.withMask ? mask : 0u);
        for (const ScoringArrayCase &other : cases) {
            // Pointers to members compare equal only for the same member, so this skips the filled
            // array and leaves the 16 others to be checked.
            if (other.member != c.member) {
                EXPECT_EQ((instance->scoring.*other.member).count, 0u) << other.name;
            }
        }
    }
    // Empty lists allocate nothing.
    StatusCode status = 1;
    // Built from the base record alone, so one apply covers the empty case of all the rows at
    // once.
    ScoringInstance empty = ScoringApply(ScoringBaseRecord(), &status);
    ASSERT_EQ(status, KT_OK);
    for (const ScoringArrayCase &c : cases) {
        EXPECT_EQ((empty->scoring.*c.member).items, nullptr) << c.name;
        EXPECT_EQ((empty->scoring.*c.member).mask, 0u) << c.name;
    }
}

TEST_F(EngineSettingsScoring, TablesAndNumbersAreStored) {
    InitialiseRecord record = ScoringBaseRecord();
    // The second stopword combines the extremes: an empty word, number 0, and 0xffff for level and
    // tag, which must arrive unchanged and not be taken for an absent entry.
    record.scanStopwords = {{{5, 1, 0}, 7, "AND"}, {{6, 0xffff, 0xffff}, 0, ""}};
    record.genericMismatchLevel = 3;
    // Object 65 is past the width of the mask, so it lands on bit 65 % 64 = 1. The flag 0x8001 has
    // its top and bottom bits set, which shows that both ends of a 16-bit value survive.
    record.privateAliases = {{{2, 1, 1}, 0x8001}, {{65, 0, 0}, 4}};
    record.exactSmallStringLength = 4;
    record.preferredOrder = {{{9, 1, 0}, {4, 1, 0}}, {{10, 0, 0}, {12, 0, 0}}};
    // The top bit is set and all the hex digits differ, so a value cut to 16 bits or with its
    // halves exchanged would not compare equal.
    record.combinedBitmap = 0xfedcba98u;
    // The second merge has a target but no sources; it must still be counted, with a null source
    // array.
    record.combinedTags = {{{1, 1, 0}, {{2, 1, 0}, {3, 1, 0}}}, {{4, 0, 0}, {}}};
    // Unsorted and with a 0 in the middle: the order must be kept as sent, and a 0 must not end
    // the list early.
    record.objectOrder = {11, 0, 5};
    StatusCode status = 1;
    ScoringInstance instance = ScoringApply(record, &status);
    ASSERT_EQ(status, KT_OK);
    const EngineScoringSettings &s = instance->scoring;

    ASSERT_EQ(s.scanStopwordCount, 2u);
    EXPECT_STREQ(s.scanStopwords[0].word, "AND");
    EXPECT_EQ(s.scanStopwords[0].number, 7u);
    EXPECT_EQ(ScoringOlt(s.scanStopwords[0].element), (std::vector<uint32_t>{5, 1, 0}));
    ASSERT_NE(s.scanStopwords[1].word, nullptr);  // an empty word has its own allocation too
    EXPECT_STREQ(s.scanStopwords[1].word, "");
    EXPECT_EQ(ScoringOlt(s.scanStopwords[1].element), (std::vector<uint32_t>{6, 0xffff, 0xffff}));

    EXPECT_EQ(s.genericMismatchLevel, 3u);
    ASSERT_EQ(s.scorePrivateAliases.count, 2u);
    EXPECT_EQ(ScoringOlt(s.scorePrivateAliases.items[1]), (std::vector<uint32_t>{65, 0, 0}));
    // The flags live in an array beside the aliases, not inside them, so index i of one belongs to
    // index i of the other.
    EXPECT_EQ(s.scorePrivateAliasFlags[0], 0x8001u);
    EXPECT_EQ(s.scorePrivateAliasFlags[1], 4u);
    // Objects 2 and 65 give bits 2 and 1, so the mask is 6.
    EXPECT_EQ(s.scorePrivateAliases.mask, (1ull << 2) | (1ull << 1));
    EXPECT_EQ(s.scoreExactSmallStringLength, 4u);

    // The mask holds the first elements of the pairs only.
    ASSERT_EQ(s.scorePreferredOrderCount, 2u);
    EXPECT_EQ(ScoringOlt(s.scorePreferredOrder[0].first), (std::vector<uint32_t>{9, 1, 0}));
    EXPECT_EQ(ScoringOlt(s.scorePreferredOrder[0].second), (std::vector<uint32_t>{4, 1, 0}));
    EXPECT_EQ(ScoringOlt(s.scorePreferredOrder[1].second), (std::vector<uint32_t>{12, 0, 0}));
    // Objects 9 and 10 lead the two pairs, giving 0x600. Bits 4 and 12, from the second elements,
    // must stay clear.
    EXPECT_EQ(s.scorePreferredOrderMask, (1ull << 9) | (1ull << 10));

    EXPECT_EQ(s.scoreCombined, 0xfedcba98u);

    ASSERT_EQ(s.tagMergeCount, 2u);
    EXPECT_EQ(ScoringOlt(s.tagMerges[0].target), (std::vector<uint32_t>{1, 1, 0}));
    ASSERT_EQ(s.tagMerges[0].sourceCount, 2u);
    EXPECT_EQ(ScoringOlt(s.tagMerges[0].sources[1]), (std::vector<uint32_t>{3, 1, 0}));
    EXPECT_EQ(s.tagMerges[1].sourceCount, 0u);
    EXPECT_EQ(s.tagMerges[1].sources, nullptr);

    // The count must be asserted first, because the next line reads three entries from the raw
    // pointer.
    ASSERT_EQ(s.scoreObjectOrderCount, 3u);
    EXPECT_EQ(std::vector<uint32_t>(s.scoreObjectOrder, s.scoreObjectOrder + 3), (std::vector<uint32_t>{11, 0, 5}));

    // Nothing weighted: no weighted block, no work records.
    EXPECT_EQ(s.scoreWeightingCount, 0u);
    EXPECT_EQ(s.scoreWeighting, nullptr);
    EXPECT_EQ(s.weightedMatchBlock, nullptr);
    EXPECT_EQ(s.weightingWork, nullptr);
}

TEST_F(EngineSettingsScoring, WeightingRecordsHaveSubItemArraysOnlyWithSubItems) {
    InitialiseRecord record = ScoringBaseRecord();
    // One weight without sub items and one with three. The value 65535 is the largest that fits 16
    // bits, so a signed 16-bit read on the way would turn it into something else.
    record.scoreWeights = {{{4, 1, 0}, 60, {}}, {{5, 1, 0xffff}, 40, {30, 70, 65535}}};
    StatusCode status = 1;
    ScoringInstance instance = ScoringApply(record, &status);
    ASSERT_EQ(status, KT_OK);
    const EngineScoringSettings &s = instance->scoring;
    ASSERT_EQ(s.scoreWeightingCount, 2u);
    // Both are needed as soon as a weight exists, even for a record such as the first one here
    // that has no sub items.
    EXPECT_NE(s.weightedMatchBlock, nullptr);
    EXPECT_NE(s.weightingWork, nullptr);

    const auto &plain = s.scoreWeighting[0];
    EXPECT_EQ(ScoringOlt(plain.element), (std::vector<uint32_t>{4, 1, 0}));
    EXPECT_EQ(plain.weight, 60u);
    EXPECT_EQ(plain.subItemCount, 0u);
    // Code that walks the three sub-item arrays has to go by subItemCount, since they are null
    // when it is 0.
    EXPECT_EQ(plain.subItemWeights, nullptr);
    EXPECT_EQ(plain.subItemOverrides, nullptr);
    EXPECT_EQ(plain.subItemLengths, nullptr);

    const auto &split = s.scoreWeighting[1];
    EXPECT_EQ(split.weight, 40u);
    ASSERT_EQ(split.subItemCount, 3u);
    const std::vector<uint32_t> weights = {30, 70, 65535};
    EXPECT_EQ(std::vector<uint32_t>(split.subItemWeights, split.subItemWeights + 3), weights);
    // The overrides start out as a copy of the weights, while the lengths start at zero; only the
    // weights and overrides come from the request.
    EXPECT_EQ(std::vector<uint32_t>(split.subItemOverrides, split.subItemOverrides + 3), weights);
    EXPECT_EQ(std::vector<uint32_t>(split.subItemLengths, split.subItemLengths + 3), (std::vector<uint32_t>{0, 0, 0}));
    // The block covers every element: writing all of it stays inside it.
    std::memset(s.weightedMatchBlock, 0, kt::engine::kWeightedMatchBlockSize);
}

TEST_F(EngineSettingsScoring, SkipCharsKeepAtMost31Characters) {
    // The longest text that is kept whole; the cases go from nothing, through a short text and
    // this exact limit, to 34 and 200 characters, both of which are cut to the first 31.
    const std::string thirtyOne(31, '-');
    const struct {
        std::string sent;
        std::string kept;
    } cases[] = {
        {"", ""},
        {"-/.'", "-/.'"},
        {thirtyOne, thirtyOne},
        {thirtyOne + "XYZ", thirtyOne},
        {std::string(200, '.') , std::string(31, '.')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sent);
        InitialiseRecord record = ScoringBaseRecord();
        record.skipChars = c.sent;
        record.abbreviations = {{1, 1, 1}};  // read after the text: the text's end is found
        StatusCode status = 1;
        ScoringInstance instance = ScoringApply(record, &status);
        ASSERT_EQ(status, KT_OK);
        // Building the string reads up to the terminating zero, so this also proves that a text
        // filling all 31 places is still terminated.
        EXPECT_EQ(std::string(instance->scoring.scoreSkipChars), c.kept);
        // The stored length is that of the kept text, not of the sent one: 31 for the 200 dots.
        EXPECT_EQ(instance->scoring.scoreSkipCharsLength, c.kept.size());
        EXPECT_EQ(instance->scoring.scoreAbbreviations.count, 1u);
    }
}

TEST_F(EngineSettingsScoring, PoBoxDescriptorsAreNormalisedForMatching) {
    // In the second case "p.o. box" becomes "P O  BOX": each dot turns into a blank, and the one
    // after the o joins the blank already there to make two. Runs of blanks are not collapsed, so
    // the length stays at 8. The characters * and ? are the exceptions to the punctuation rule and
    // are stored as they are.
    const struct {
        std::string sent;
        std::string stored;
    } cases[] = {
        {"PO BOX", "PO BOX"},
        // Letters folded, punctuation to blanks; blanks kept as sent.
        {"p.o. box", "P O  BOX"},
        {"Post   Office Box", "POST   OFFICE BOX"},
        {"BOX*", "BOX*"},
        {"P?O BOX", "P?O BOX"},
    };
    // All the descriptors travel in one record, so the test also covers that they keep their
    // number and their order.
    InitialiseRecord record = ScoringBaseRecord();
    for (const auto &c : cases) record.poBoxDescriptors.push_back(c.sent);
    StatusCode status = 1;
    ScoringInstance instance = ScoringApply(record, &status);
    ASSERT_EQ(status, KT_OK);
    ASSERT_EQ(instance->scoring.poBoxDescriptorCount, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(std::string(instance->scoring.poBoxDescriptors[i]), cases[i].stored) << cases[i].sent;
    }
}

TEST_F(EngineSettingsScoring, CacheLevelsGoToTheOpenOptions) {
    // In the second case 7 and 0x100 both become 1, while 3, 2 and 0x21 pass through as sent. The
    // 0x100 matters because its low byte is zero: a flag cut to 8 bits before the test for
    // non-zero would come out as 0.
    const struct {
        const char *name;
        kt::vrc::InitCacheSettings sent;
        // The null at the end of each expected value only fills the place of dictionaryLevels; the
        // pointer is not compared with it, and the contents are checked against levels instead.
        kt::engine::EngineCacheOptions expected;
        std::vector<uint32_t> levels;
    } cases[] = {
        {"nothing cached", {}, {0, 0, 0, 0, 0, 0, nullptr}, {}},
        {"flags become 1", {7, 3, 2, 0x100, 0x21, {}}, {1, 3, 2, 1, 0x21, 0, nullptr}, {}},
        {"every level of a dictionary", {1, 0, 5, 1, 0xffff, {0xffff, 2}}, {1, 0, 5, 1, 0xffff, 2, nullptr},
         {0xffff, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InitialiseRecord record = ScoringBaseRecord();
        record.cache = c.sent;
        StatusCode status = 1;
        ScoringInstance instance = ScoringApply(record, &status);
        ASSERT_EQ(status, KT_OK);
        // The cache options come from the same apply call but are stored under the instance's
        // settings, not in its scoring group.
        const kt::engine::EngineCacheOptions &cache = instance->settings.cache;
        EXPECT_EQ(cache.storeInMemory, c.expected.storeInMemory);
        EXPECT_EQ(cache.storeObjectCache, c.expected.storeObjectCache);
        EXPECT_EQ(cache.sieveCacheMode, c.expected.sieveCacheMode);
        EXPECT_EQ(cache.dictionaryWholeFile, c.expected.dictionaryWholeFile);
        EXPECT_EQ(cache.dictionaryAreaMask, c.expected.dictionaryAreaMask);
        // Asserted rather than expected because the range built below takes its length from this
        // count.
        ASSERT_EQ(cache.dictionaryCount, c.expected.dictionaryCount);
        if (c.levels.empty()) {
            EXPECT_EQ(cache.dictionaryLevels, nullptr);
        } else {
            EXPECT_EQ(std::vector<uint32_t>(cache.dictionaryLevels, cache.dictionaryLevels + cache.dictionaryCount),
                      c.levels);
        }
    }
}

TEST_F(EngineSettingsScoring, ReleaseEmptiesTheGroup) {
    // Fills one section of each kind of storage: a plain array, stopwords with their own text,
    // weights with sub-item arrays, descriptors, and the skip characters.
    InitialiseRecord record = ScoringBaseRecord();
    record.dontScore = {{1, 1, 1}};
    record.scanStopwords = {{{5, 1, 0}, 7, "AND"}};
    record.scoreWeights = {{{5, 1, 0}, 40, {30}}};
    record.poBoxDescriptors = {"PO BOX"};
    record.skipChars = "-";
    StatusCode status = 1;
    ScoringInstance instance = ScoringApply(record, &status);
    ASSERT_EQ(status, KT_OK);
    // Releases the scoring group alone. The deleter later calls ReleaseEngineInstance on the same
    // instance, so pointers and counts must be reset here and not just freed.
    kt::engine::ReleaseScoringSettings(&instance->scoring);
    const EngineScoringSettings &s = instance->scoring;
    EXPECT_EQ(s.dontScore.count, 0u);
    EXPECT_EQ(s.dontScore.items, nullptr);
    // The mask has to go with the items, or it would still announce objects that the empty array
    // no longer holds.
    EXPECT_EQ(s.dontScore.mask, 0u);
    EXPECT_EQ(s.scanStopwordCount, 0u);
    EXPECT_EQ(s.scanStopwords, nullptr);
    EXPECT_EQ(s.scoreWeightingCount, 0u);
    EXPECT_EQ(s.scoreWeighting, nullptr);
    EXPECT_EQ(s.weightedMatchBlock, nullptr);
    EXPECT_EQ(s.weightingWork, nullptr);
    EXPECT_EQ(s.poBoxDescriptorCount, 0u);
    EXPECT_EQ(s.poBoxDescriptors, nullptr);
    EXPECT_EQ(s.scoreSkipCharsLength, 0u);
    EXPECT_STREQ(s.scoreSkipChars, "");
    kt::engine::ReleaseScoringSettings(&instance->scoring);  // a second release finds nothing
}

// Declared ahead because EverySectionOfAFullRecordIsStored uses it before its definition, which
// stands with the allocation-failure test.
InitialiseRecord ScoringFullRecord();

// ---- Golden bodies ------------------------------------------------------------

void ScoringExpectArray(const ElementArray &array, const InitElementList &list, const char *name) {
    // A failed ASSERT leaves only this helper, not the test that called it; it is here to keep the
    // loop from indexing past a short array.
    ASSERT_EQ(array.count, list.size()) << name;
    uint64_t mask = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(ScoringOlt(array.items[i]), ScoringOlt(list[i])) << name << " " << i;
        // The same rule as in the fixed cases, recomputed from the list: the object number modulo
        // 64 picks the bit, so 70 and 6 would share one.
        mask |= 1ull << (list[i].object % 64);
    }
    // The helper is not told which arrays keep a mask, so it accepts either the full mask or none.
    // ElementArraysKeepTheirElementsAndMasks is the test that pins down which of the two applies.
    EXPECT_TRUE(array.mask == mask || array.mask == 0) << name;
}

// Every member of the group against the decoded sections.
void ScoringExpectAgrees(const EngineInstance &instance, const InitialiseRecord &r) {
    // Both sides are held against the decoded record and not against literals, so the same checks
    // serve the golden bodies and the full record. They go less deep than the fixed cases: some
    // tables are compared by count alone.
    const EngineScoringSettings &s = instance.scoring;
    ScoringExpectArray(s.scanTextualElements, r.textualElements, "textual");
    ScoringExpectArray(s.scanNoPartialElements, r.noPartialScanElements, "no partial");
    ASSERT_EQ(s.scanStopwordCount, r.scanStopwords.size());
    for (size_t i = 0; i < r.scanStopwords.size(); ++i) {
        EXPECT_EQ(std::string(s.scanStopwords[i].word), r.scanStopwords[i].text);
        EXPECT_EQ(s.scanStopwords[i].number, r.scanStopwords[i].number);
    }
    ScoringExpectArray(s.dontScore, r.dontScore, "dont score");
    ScoringExpectArray(s.dontScoreStreet, r.dontScoreStreet, "dont score street");
    ScoringExpectArray(s.dontScorePartialPremise, r.dontScorePartialPremise, "partial premise");
    ScoringExpectArray(s.dontScorePartialStreet, r.dontScorePartialStreet, "partial street");
    ScoringExpectArray(s.dontScorePartialPlace, r.dontScorePartialPlace, "partial place");
    ScoringExpectArray(s.premMismatchDontHitScore, r.premMismatchDontHitScore, "premise mismatch");
    ScoringExpectArray(s.genericMismatchDontCount, r.genericMismatchDontCount, "generic mismatch");
    EXPECT_EQ(s.genericMismatchLevel, r.genericMismatchLevel);
    ScoringExpectArray(s.checkUnmatchedNumerics, r.checkUnmatchedNumerics, "numerics");
    // Not passed to ScoringExpectArray because the decoded entries pair an element with a value;
    // the count and the values are compared here, the elements in TablesAndNumbersAreStored.
    ASSERT_EQ(s.scorePrivateAliases.count, r.privateAliases.size());
    for (size_t i = 0; i < r.privateAliases.size(); ++i) {
        EXPECT_EQ(s.scorePrivateAliasFlags[i], r.privateAliases[i].value);
    }
    EXPECT_EQ(s.scoreExactSmallStringLength, r.exactSmallStringLength);
    ScoringExpectArray(s.scoreExactSmallStrings, r.exactSmallStrings, "exact small");
    EXPECT_EQ(s.scorePreferredOrderCount, r.preferredOrder.size());
    EXPECT_EQ(s.scoreCombined, r.combinedBitmap);
    ASSERT_EQ(s.scoreWeightingCount, r.scoreWeights.size());
    // The block must exist exactly when there is at least one weight, so the two conditions are
    // compared as booleans.
    EXPECT_EQ(s.weightedMatchBlock != nullptr, !r.scoreWeights.empty());
    for (size_t i = 0; i < r.scoreWeights.size(); ++i) {
        const auto &w = s.scoreWeighting[i];
        EXPECT_EQ(w.weight, r.scoreWeights[i].weight);
        ASSERT_EQ(w.subItemCount, r.scoreWeights[i].values.size());
        for (size_t k = 0; k < w.subItemCount; ++k) EXPECT_EQ(w.subItemWeights[k], r.scoreWeights[i].values[k]);
    }
    ASSERT_EQ(s.tagMergeCount, r.combinedTags.size());
    for (size_t i = 0; i < r.combinedTags.size(); ++i) {
        EXPECT_EQ(s.tagMerges[i].sourceCount, r.combinedTags[i].sources.size());
    }
    // substr returns the whole text when it is shorter than 31, so one expression covers both the
    // kept and the cut case.
    EXPECT_EQ(std::string(s.scoreSkipChars), r.skipChars.substr(0, 31));
    ScoringExpectArray(s.scoreAbbreviations, r.abbreviations, "abbreviations");
    ScoringExpectArray(s.scoreSkipWords, r.skipWords, "skip words");
    // With no object order both ends of the range are equal, giving an empty vector even if the
    // pointer is null.
    EXPECT_EQ(std::vector<uint32_t>(s.scoreObjectOrder, s.scoreObjectOrder + s.scoreObjectOrderCount),
              std::vector<uint32_t>(r.objectOrder.begin(), r.objectOrder.end()));
    ScoringExpectArray(s.scoreNumericalMatchAlways, r.numericScoreAlways, "numeric always");
    ScoringExpectArray(s.scoreCountMappedChars, r.countMappedChars, "mapped");
    ScoringExpectArray(s.scoreCountUnmappedChars, r.countUnmappedChars, "unmapped");
    ScoringExpectArray(s.scoreInputBasedPafEquivs, r.inputBasedEquivs, "input based");
    EXPECT_EQ(s.poBoxDescriptorCount, r.poBoxDescriptors.size());
    const kt::engine::EngineCacheOptions &cache = instance.settings.cache;
    // Only the values that pass through unchanged are compared. storeInMemory and
    // dictionaryWholeFile are reduced to 0 or 1, so they need not equal what was sent;
    // CacheLevelsGoToTheOpenOptions covers them.
    EXPECT_EQ(cache.storeObjectCache, r.cache.datastoreLevels);
    EXPECT_EQ(cache.sieveCacheMode, r.cache.sieveIndex);
    EXPECT_EQ(cache.dictionaryAreaMask, r.cache.morvaneDataArea);
    EXPECT_EQ(std::vector<uint32_t>(cache.dictionaryLevels, cache.dictionaryLevels + cache.dictionaryCount),
              std::vector<uint32_t>(r.cache.dictionaryLevels.begin(), r.cache.dictionaryLevels.end()));
}

TEST_F(EngineSettingsScoring, GoldenBodiesAgreeWithTheirSections) {
    // These bodies are decoded straight from their files, without ScoringThroughWire, so the check
    // does not depend on this program's encoder agreeing with its decoder.
    for (const char *stem : {"gbr_default_stage", "aus_secinfo_suppression", "frx_certified", "usa_certified"}) {
        SCOPED_TRACE(stem);
        const std::filesystem::path path = std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "verify" /
                                           "client" / "golden" / (std::string(stem) + ".bin");
        const std::string body = kt::test::FileBytes(path.string());
        // Stops here when the file yields no bytes, so a missing fixture is not reported as a
        // decoding error.
        ASSERT_FALSE(body.empty());
        InitialiseRecord record;
        ASSERT_TRUE(kt::vrc::DecodeInitialiseBody(reinterpret_cast<const uint8_t *>(body.data()), body.size(), record));
        ScoringInstance instance(new EngineInstance{});
        ASSERT_EQ(kt::engine::ApplyScoringSettings(instance.get(), record), KT_OK);
        ScoringExpectAgrees(*instance, record);
    }
}

TEST_F(EngineSettingsScoring, EverySectionOfAFullRecordIsStored) {
    // Compared with the record after the wire and not with the one built, so any difference found
    // lies in the apply step.
    const InitialiseRecord received = ScoringThroughWire(ScoringFullRecord());
    ScoringInstance instance(new EngineInstance{});
    ASSERT_EQ(kt::engine::ApplyScoringSettings(instance.get(), received), KT_OK);
    ScoringExpectAgrees(*instance, received);
}

// ---- Allocation failures ---------------------------------------------------

struct ScoringErrorEntry {
    int code;
    // A copy of the text, so the entry stays usable after the callback has returned.
    std::string text;
};

const char *ScoringCollectEntry(void *user, int code, const char *text, int, int) {
    // The user pointer is the vector passed by ScoringNewestError and must be of exactly this
    // type. A null text is stored as an empty one, since a std::string cannot be built from null.
    static_cast<std::vector<ScoringErrorEntry> *>(user)->push_back({code, text != nullptr ? text : ""});
    return nullptr;
}

// The newest entry of the calling thread's error history.
std::string ScoringNewestError() {
    std::vector<ScoringErrorEntry> entries;
    EXPECT_EQ(KTErrorLogListEx(nullptr, KT_ERRQUERY_ALL, &ScoringCollectEntry, &entries, nullptr), KT_OK);
    // Relies on the listing starting with the newest entry. An empty history gives an empty
    // string, which matches none of the known texts and so fails the caller's check.
    return entries.empty() ? std::string() : entries.front().text;
}

// A record that allocates in every section.
InitialiseRecord ScoringFullRecord() {
    InitialiseRecord r = ScoringBaseRecord();
    const InitElementList two = {{1, 1, 1}, {2, 2, 2}};
    // Loops over pointers to members to give all 17 element lists the same two elements; a new
    // list section has to be added here as well as to the table of cases.
    for (InitElementList InitialiseRecord::*list :
         {&InitialiseRecord::textualElements, &InitialiseRecord::noPartialScanElements, &InitialiseRecord::dontScore,
          &InitialiseRecord::dontScoreStreet, &InitialiseRecord::dontScorePartialPremise,
          &InitialiseRecord::dontScorePartialStreet, &InitialiseRecord::dontScorePartialPlace,
          &InitialiseRecord::premMismatchDontHitScore, &InitialiseRecord::genericMismatchDontCount,
          &InitialiseRecord::checkUnmatchedNumerics, &InitialiseRecord::exactSmallStrings,
          &InitialiseRecord::abbreviations, &InitialiseRecord::skipWords, &InitialiseRecord::numericScoreAlways,
          &InitialiseRecord::countMappedChars, &InitialiseRecord::countUnmappedChars,
          &InitialiseRecord::inputBasedEquivs}) {
        r.*list = two;
    }
    // Two words, so that memory can also run out on the second one when the array and the first
    // word are already allocated and must be released.
    r.scanStopwords = {{{5, 1, 0}, 7, "AND"}, {{5, 1, 0}, 8, "THE"}};
    r.privateAliases = {{{2, 1, 1}, 1}};
    r.preferredOrder = {{{9, 1, 0}, {4, 1, 0}}};
    // Both weights have sub items, so each needs its three arrays and a failure can fall between
    // the two records.
    r.scoreWeights = {{{4, 1, 0}, 60, {1, 2}}, {{5, 1, 0}, 40, {3}}};
    r.combinedTags = {{{1, 1, 0}, {{2, 1, 0}}}, {{4, 0, 0}, {{3, 0, 0}}}};
    r.objectOrder = {1, 2};
    r.poBoxDescriptors = {"PO BOX", "LOCKED BAG"};
    r.cache.dictionaryLevels = {1, 0xffff};
    return r;
}

class EngineSettingsScoringMemory : public kt::test::LimitedMemoryTest<4000000> {};

TEST_F(EngineSettingsScoringMemory, EveryFailedAllocationNamesItsStructureAndReleases) {
    // Encoded and decoded once, before the memory is filled, so the shortages below fall on
    // ApplyScoringSettings and not on the codec.
    const InitialiseRecord received = ScoringThroughWire(ScoringFullRecord());
    // The texts are matched exactly and the set must be covered in full at the end, so a message
    // added, dropped or reworded in the engine has to be changed here too.
    const std::set<std::string> known = {
        "VOV: Unable to allocate textual element array",
        "VOV: Unable to allocate no partial element array",
        "VOV: Unable to allocate ScanStopwords array",
        "VOV: Unable to allocate ScanMatch Stopword",
        "VOV: Unable to allocate elements to not score",
        "VOV: Unable to allocate elements to not score at street",
        "VOV: Unable to allocate elements to not score at partial premise",
        "VOV: Unable to allocate elements to not score at partial street",
        "VOV: Unable to allocate elements to not score at partial place",
        "VOV: Unable to allocate premise elements to not mismatch",
        "VOV: Unable to allocate generic elements to not mismatch",
        "VOV: Allocating elements for which to check for unmatched numerics",
        "VOV: Unable to allocate elements to score private aliases",
        "VOV: Unable to allocate elements excluded from exact small string scoring",
        "VOV: Unable to allocate preferred scoring order",
        "VOV: Unable to allocate score weighting",
        "VOV: Unable to allocate sub item weights",
        "VOV: Unable to allocate sub item weight overrides",
        "VOV: Unable to allocate sub item length array",
        "VOV: Unable to allocate tag merging",
        "VOV: Unable to allocate abbreviated score elements",
        "VOV: Unable to allocate word skip elements",
        "VOV: Unable to allocate object scoring order",
        "VOV: Unable to allocate numeric score always array",
        "VOV: Unable to allocate count mapped char array",
        "VOV: Unable to allocate count unmapped char array",
        "VOV: Unable to allocate input based PAF equiv elements",
        "VOV: Unable to allocate array of PO box descriptors",
        "VOV: Unable to allocate PO box descriptor",
        "VOV: Unable to allocate morvane dict cache levels",
    };
    std::set<std::string> seen;
    bool succeeded = false;
    // One instance serves all the rounds, so each apply starts from what the previous release left
    // behind; a pointer that was freed but not cleared would be met again in the next round.
    auto instance = std::make_unique<EngineInstance>();
    // The room left grows by 8 a round, so the point of failure moves step by step from the first
    // allocation to the last, until the apply succeeds. The upper bound only keeps the loop
    // finite.
    for (uint64_t room = 0; room < 65536 && !succeeded; room += 8) {
        SCOPED_TRACE(room);
        // Taken before the filler is allocated, since the filler is gone again when the count is
        // compared at the end of the round.
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        void *filler = FillAllBut(room);
        if (filler == nullptr) continue;
        const StatusCode status = kt::engine::ApplyScoringSettings(instance.get(), received);
        // Freed directly after the apply, so that reading the error history and the release below
        // do not run short of memory themselves.
        KTFreeFixed(filler);
        succeeded = status == KT_OK;
        if (!succeeded) {
            EXPECT_EQ(status, KT_ERR_NO_MEMORY);
            const std::string newest = ScoringNewestError();
            bool named = false;
            for (const std::string &text : known) {
                // The newest entry must end in the text within brackets, with something in front
                // of it. The closing bracket counts: without it, "elements to not score" could not
                // be told from "elements to not score at street". The size test demands more than
                // the bracketed text alone.
                if (newest.size() > text.size() + 2 && newest.ends_with("(" + text + ")")) {
                    named = true;
                    seen.insert(text);
                }
            }
            EXPECT_TRUE(named) << newest;
        }
        // Runs after success and failure alike: a failed apply may leave the sections before the
        // failure allocated, and it is this call that must return them.
        kt::engine::ReleaseEngineInstance(instance.get());
        // The block count must be back where the round began. An ASSERT, so the first leaking room
        // is reported by the trace and later rounds are not measured against a raised count.
        ASSERT_EQ(kt::test::Usage().qwDataCount, blocks);
    }
    // Without this, a loop that ran to its upper bound with nothing but failures could still pass
    // the check on the texts.
    EXPECT_TRUE(succeeded);
    // Every allocation of the group met the limit once.
    EXPECT_EQ(seen, known);
}

}  // namespace engine_settings_scoring_test
