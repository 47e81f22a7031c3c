// Sections 105 to 129 of the initialise request: the street filters sent
// as equivalences, the equivalence rules, the comparison rules of the
// country data, the closing switches, the French thresholds, the USA
// certified block and the equivalence texts.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_cdf_scoring.h"
#include "kt_cdf_settings.h"
#include "kt_cdf_words.h"
#include "kt_general.h"
#include "kt_status_verify.h"
#include "verify/client/init/vrc_init_buffer.h"
#include "verify/client/init/vrc_init_scoring_steps.h"

namespace kt::vrc {
namespace {

// Copies the country data's filters, equivalence rules, comparison rules and switches, with a few
// instance settings, into the last part of the InitialiseRecord. CollectCountryBlocks is the entry
// point and hands its steps the same ScoringSource and record. The first failing status ends the
// run and leaves the parts already filled in the record. Many lists are appended to without being
// cleared, so a second run on one record would repeat their entries. Equivalence elements and
// restrict-order objects outside the engine's fixed tables are refused with a message.
constexpr uint32_t kStreetObject = 3;
constexpr size_t kFilterText = 256;
// An equivalence text is read into 1024 bytes.
constexpr size_t kEquivalenceText = 1024;

// The engine keeps one equivalence rule as a table indexed by
// object × 52 + level × 13 + item, 624 entries: objects 0 to 11, levels 0
// to 3, items 0 to 12.
constexpr uint32_t kEquivLastObject = 11;
constexpr uint32_t kEquivLastLevel = 3;
constexpr uint32_t kEquivLastItem = 12;

StatusCode Unsupported(const char *psDetail) {
    return _ErrorSignal(KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, psDetail, 1);
}

// Section 106: the words of the street filters when the country data sends
// its filters as equivalences.
StatusCode CollectStreetFilters(const ScoringSource &source, InitialiseRecord &record) {
    if (source.filtersAsEquivalences == 0) return KT_OK;
    uint64_t count = 0;
    StatusCode status = KTCDF_FilterCount(source.country, source.certified, &count);
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        char word[kFilterText] = {};
        uint32_t object = 0, levels = 0, items = 0;
        uint64_t flags = 0;
        status = KTCDF_GetFilter(source.country, source.certified, 0, i, nullptr, 0, word, sizeof word, &object,
                                 &levels, &items, &flags);
        // Filters of other objects are skipped, so the list may be shorter than count; the words
        // keep the country data's order.
        if (status == KT_OK && object == kStreetObject) record.streetFilters.emplace_back(word);
    }
    return status;
}

// Section 107. An element outside the engine's table is refused rather
// than sent as an index that would pass the table or alias another element.
StatusCode CollectEquivalenceRules(CountryData *cd, InitialiseRecord &record) {
    uint64_t rules = 0;
    StatusCode status = KTCDF_GetEquivRuleCount(cd, &rules);
    for (uint64_t r = 0; status == KT_OK && r < rules; ++r) {
        uint64_t entries = 0;
        uint32_t kind = 0;
        status = KTCDF_GetEquivRuleInfo(cd, static_cast<uint32_t>(r), &entries, &kind);
        // The rule is built apart and moved into the record only after its last entry is read, so
        // a failure or a refusal never leaves half a rule there.
        InitEquivRule rule{static_cast<uint16_t>(kind), {}};
        for (uint64_t e = 0; status == KT_OK && e < entries; ++e) {
            KTCDFEquivEntry entry{};
            status = KTCDF_GetEquivRule(cd, static_cast<uint32_t>(r), e, &entry);
            if (status != KT_OK) break;
            const OLT &at = entry.tElement;
            // The fields are checked one by one because the index alone can't show a bad element:
            // 0,0,13 would give 13, the same as 0,1,0. A generic level or item of 0xffff is
            // refused here too, since it has no single place in the table.
            if (at.wObjectCode > kEquivLastObject || at.wLevel > kEquivLastLevel || at.wTag > kEquivLastItem) {
                char detail[160];
                std::snprintf(detail, sizeof detail,
                              "VRC: Equivalence rule %llu element %u,%u,%u is past object %u, level %u or item %u",
                              static_cast<unsigned long long>(r + 1), at.wObjectCode, at.wLevel, at.wTag,
                              kEquivLastObject, kEquivLastLevel, kEquivLastItem);
                return Unsupported(detail);
            }
            // Item moves fastest, then level (13 items each), then object (4 levels of 13, so 52).
            // Element 3,1,2 gives 156 + 13 + 2 = 171, and the largest that passes the check,
            // 11,3,12, gives 572 + 39 + 12 = 623, the last entry.
            const uint32_t index = at.wObjectCode * 52 + at.wLevel * 13 + at.wTag;
            rule.entries.push_back({static_cast<uint16_t>(index), static_cast<uint16_t>(entry.iValue)});
        }
        if (status == KT_OK) record.equivRules.push_back(std::move(rule));
    }
    return status;
}

// Lets list reads follow one another without a test after each: once status holds a failure, a
// call does nothing, so the first failure is kept and later lists stay untouched. The elements are
// not sorted here, so they are sent in the country data's order.
void ReadArray(CountryData *cd, ElementArrayCountFn count, ElementArrayGetFn get, InitElementList &out,
               StatusCode &status, const char *what) {
    if (status == KT_OK) status = ReadElementArray(cd, count, get, what, out);
}

// Section 111: at most 12 object codes, each below 12 (the engine's table).
StatusCode CollectRestrictOrder(CountryData *cd, InitialiseRecord &record) {
    const uint32_t count = KTCDF_ScoreRestrictOrderCount(cd);
    char detail[128];
    if (count > kInitMaxRestrictOrder) {
        std::snprintf(detail, sizeof detail, "VRC: ScoreRestrictPosOrder holds %u entries, more than the engine's %u",
                      count, kInitMaxRestrictOrder);
        return Unsupported(detail);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t object = 0;
        KTCDF_GetScoreRestrictOrder(cd, i, &object);
        // The same constant bounds the codes, so 11 is the highest accepted. A refusal here leaves
        // the earlier codes in the record, and repeated codes are kept as they come.
        if (object >= kInitMaxRestrictOrder) {
            std::snprintf(detail, sizeof detail,
                          "VRC: ScoreRestrictPosOrder names object %u, the engine's are below %u", object,
                          kInitMaxRestrictOrder);
            return Unsupported(detail);
        }
        record.restrictPosOrder.push_back(static_cast<uint16_t>(object));
    }
    return KT_OK;
}

// Sections 108 to 121.
StatusCode CollectComparisonRules(const ScoringSource &source, InitialiseRecord &record) {
    CountryData *cd = source.country;
    StatusCode status = KT_OK;
    ReadArray(cd, KTCDF_StrictSubAliasCount, KTCDF_GetStrictSubAlias, record.strictSubitemAlias, status,
              "ScoreStrictSubitemAlias");
    ReadArray(cd, KTCDF_DontMaskCount, KTCDF_GetDontMask, record.dontMask, status, "ScoreDontMask");
    // ReadArray skips itself after a failure, but the plain loop below doesn't look at status, so
    // a failure has to leave here.
    if (status != KT_OK) return status;
    const uint32_t restrictions = KTCDF_ScoreRestrictCount(cd);
    for (uint32_t i = 0; i < restrictions; ++i) {
        OLT first{}, second{};
        uint32_t side = 0, firstAnswer = 0, secondAnswer = 0;
        int32_t number = 0;
        KTCDF_GetScoreRestrict(cd, i, &first, &second, &side, &firstAnswer, &secondAnswer, &number);
        record.restrictPos.push_back({ToInitElement(first), ToInitElement(second),
                                      {static_cast<uint16_t>(side), static_cast<uint16_t>(firstAnswer),
                                       static_cast<uint16_t>(secondAnswer)},
                                      static_cast<uint16_t>(number)});
    }
    // Overwriting status loses nothing, because the check above has just shown it to be KT_OK. If
    // the order is refused, the next ReadArray does nothing and the check after it returns the
    // refusal.
    status = CollectRestrictOrder(cd, record);
    ReadArray(cd, KTCDF_CheckSubItemOrderCount, KTCDF_GetCheckSubItemOrder, record.checkSubItemOrder, status,
              "CheckSubItemOrder");
    if (status != KT_OK) return status;
    const uint32_t singles = KTCDF_ScoreSingleEquivsCount(cd);
    for (uint32_t i = 0; i < singles; ++i) {
        OLT element{};
        int32_t value = 0;
        KTCDF_GetScoreSingleEquivs(cd, i, &element, &value);
        record.strictSingleEquivs.push_back({ToInitElement(element), static_cast<uint16_t>(value)});
    }
    if (source.settings.bSpecialOrgMatching != 0) {
        ReadArray(cd, KTCDF_SpecialOrgCount, KTCDF_GetSpecialOrg, record.orgSpecial, status, "ScoreOrgSpecial");
    }
    ReadArray(cd, KTCDF_SubItemDistancesCount, KTCDF_GetSubItemDistance, record.subItemDistance, status,
              "SubItemDistanceCount");
    ReadArray(cd, KTCDF_DontScorePoorLeafCount, KTCDF_GetDontScorePoorLeaf, record.dontScorePoorLeaf, status,
              "DontScorePoorLeaf");
    if (status != KT_OK) return status;
    const uint32_t insertions = KTCDF_UnusedTextInsertCount(cd);
    for (uint32_t i = 0; i < insertions; ++i) {
        OLT a{}, b{}, c{};
        int32_t first = 0, second = 0;
        KTCDF_GetUnusedTextInsert(cd, i, &a, &b, &c, &first, &second);
        record.textInsertions.push_back({{ToInitElement(a), ToInitElement(b), ToInitElement(c)},
                                         {static_cast<uint16_t>(first), static_cast<uint16_t>(second)}});
    }
    const uint32_t overrides = KTCDF_ConflictOverrideCount(cd);
    for (uint32_t i = 0; i < overrides; ++i) {
        uint32_t flag = 0;
        OLT first{}, second{};
        KTCDF_GetConflictOverride(cd, i, &flag, &first, &second);
        record.conflictOverrides.push_back({static_cast<uint16_t>(flag), ToInitElement(first), ToInitElement(second)});
    }
    const uint32_t retains = KTCDF_UnusedRetainCount(cd);
    for (uint32_t i = 0; i < retains; ++i) {
        int32_t side = 0, first = 0, second = 0;
        OLT a{}, b{}, c{};
        int64_t third = 0;
        KTCDF_GetUnusedRetainRule(cd, i, &side, &a, &b, &first, &second, &c, &third);
        // Side keeps its sign, so -1 stays -1, while the two numbers after the elements become
        // unsigned 16-bit values. The last one is read as 64 bits and only its low 32 bits are
        // kept.
        record.retainUnused.push_back({static_cast<int16_t>(side), ToInitElement(a), ToInitElement(b),
                                       static_cast<uint16_t>(first), static_cast<uint16_t>(second), ToInitElement(c),
                                       static_cast<uint32_t>(third)});
    }
    ReadArray(cd, KTCDF_ScoreContinueCount, KTCDF_GetScoreContinue, record.scoreContinue, status, "ScoreContinue");
    const uint32_t reversed = KTCDF_ScoreSortReverseCount(cd);
    for (uint32_t i = 0; status == KT_OK && i < reversed; ++i) {
        OLT first{}, second{};
        KTCDF_ScoreSortReverse(cd, i, &first, &second);
        record.sortReverse.push_back({ToInitElement(first), ToInitElement(second)});
    }
    return status;
}

// Sections 122 to 127.
StatusCode CollectSwitches(const ScoringSource &source, InitialiseRecord &record) {
    CountryData *cd = source.country;
    record.postcodeAsPlace = static_cast<uint16_t>(KTCDF_GetMorvanePostcodeAsPlace(cd));
    uint32_t value = 0;
    StatusCode status = KTCDF_GetAllowNullMatches(cd, &value);
    record.allowNullMatches = static_cast<uint16_t>(value);
    if (status == KT_OK) status = KTCDF_GetForcePartialEval(cd, &value);
    record.forcePartialEval = static_cast<uint16_t>(value);
    // This return serves two cases: a failed read, and a country other than FRX, whose record
    // keeps its three threshold fields untouched because those sections are not sent.
    if (status != KT_OK || !source.frx()) return status;
    KTCDF_GetTownCheckedThreshold(cd, &value);
    record.townCheckedThreshold = static_cast<uint16_t>(value);
    KTCDF_GetMinStreetScoreClose(cd, &value);
    record.minStreetScoreClose = static_cast<uint16_t>(value);
    KTCDF_GetMinStreetScoreExact(cd, &value);
    record.minStreetScoreExact = static_cast<uint16_t>(value);
    return KT_OK;
}

// The engine's code of a CacheLevel letter.
// The letter as configured: the engine reads lower-case letters as "any
// other letter".
uint16_t CacheLevelCode(char letter) {
    // The match is exact: 'N' gives 0, while 'n' or a zero character falls to the default and
    // gives 1.
    switch (letter) {
    case 'N': return 0;
    case 'R': return 2;
    case 'A': return 3;
    default: return 1;  // D and any other letter
    }
}

// Section 128 (USA with Certification).
void CollectUsaBlock(const ScoringSource &source, InitialiseRecord &record) {
    if (!source.usaCertified()) return;
    const VerifySettings &s = source.settings;
    // The place in this list is the place in the sent block, so entries can't be reordered or
    // dropped without changing what the engine reads.
    const uint32_t values[] = {CacheLevelCode(s.chCacheLevel), s.bDPV, s.bLLK, s.bCompatibilityFormatting,
                               s.bCASSTest, s.bGenericInfo, s.bAbbreviateCity, s.bHandleExceptions,
                               s.bDPVCheck};
    // The loop runs to the size of the record's array, so the list above must hold at least that
    // many values.
    for (size_t i = 0; i < record.usa.values.size(); ++i) record.usa.values[i] = static_cast<uint16_t>(values[i]);
    // strnlen stops at the end of the settings array, so a name that fills it without a terminator
    // isn't read past its last character.
    record.usa.dpvLibName = kt::String(s.sDPVLibName, strnlen(s.sDPVLibName, sizeof s.sDPVLibName));
}

// Section 129: the equivalence texts of the certification's side, last
// entry first.
StatusCode CollectEquivalences(const ScoringSource &source, InitialiseRecord &record) {
    uint64_t count = 0;
    StatusCode status = KTCDF_EquivalenceCount(source.country, source.certified, &count);
    // Counting from count down to 1 and reading i - 1 keeps the unsigned index from passing below
    // 0: a count of 3 reads entries 2, 1 and 0, and a count of 0 reads none.
    for (uint64_t i = count; status == KT_OK && i > 0; --i) {
        char text[kEquivalenceText] = {};
        status = KTCDF_GetEquivalence(source.country, source.certified, i - 1, text, sizeof text);
        if (status == KT_OK) record.equivalences.emplace_back(text);
    }
    return status;
}

}  // namespace

// Runs the steps in section order. The USA block gives no status, so the check before it has to
// catch what the earlier steps reported, and the status of the equivalence texts becomes the
// result.
StatusCode CollectCountryBlocks(const ScoringSource &source, InitialiseRecord &record) {
    record.scoreUnfiltered = static_cast<uint16_t>(KTCDF_GetScoreUnfiltered(source.country));
    StatusCode status = CollectStreetFilters(source, record);
    if (status == KT_OK) status = CollectEquivalenceRules(source.country, record);
    if (status == KT_OK) status = CollectComparisonRules(source, record);
    if (status == KT_OK) status = CollectSwitches(source, record);
    if (status != KT_OK) return status;
    CollectUsaBlock(source, record);
    return CollectEquivalences(source, record);
}

}  // namespace kt::vrc
