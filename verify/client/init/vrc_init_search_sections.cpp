// The search half of the initialise request (sections 1 to 45): header and
// suppression set, item counts and result rules, range items, the fixed
// settings block with the search flags, item constraints and mistake
// checks, item order and local constructs, the six country element sets and
// the stage scripts.
#include <cstdio>
#include <cstring>
#include <string>

#include "kt_cdf_scoring.h"
#include "kt_cdf_settings.h"
#include "kt_engine_countries.h"
#include "kt_tokeniser.h"
#include "verify/client/init/vrc_init_buffer.h"
#include "verify/client/init/vrc_init_search_steps.h"
#include "verify/client/vrc_instance.h"

namespace kt::vrc {
namespace {

// Collects the search half of the initialise record from the instance's settings, the country data
// and the batch settings that come with the stage lists. CollectSearchSections runs the helpers in
// turn, and the first status other than KT_OK ends the collection and leaves the record partly
// filled. The stage lists are created and fetched at the start, because their scalar values go
// into the middle sections, but are read out at the end. Besides the record, the run stores the
// combined search flags on the instance.
constexpr size_t kRuleTextSize = 1024;  // one result rule as the country data gives it

// Result-rule slots in the order sent; the acceptance position (order 5)
// takes TestFail (5) when certified, else MatchFail (4).
constexpr uint32_t kAcceptanceSlot = 4;
// Slot 5 is left out because it only ever replaces slot 4, so a record carries one of the two and
// never both. That makes fourteen rules for either side.
constexpr uint32_t kResultSlots[] = {0, 1, 2, 3, kAcceptanceSlot, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// The array order is the order of the rules in the record, not a numeric one: 20 goes between 16
// and 17. Sorting the slots would put rules in the wrong positions.
constexpr uint32_t kFrenchResultSlots[] = {15, 16, 20, 17, 19};
constexpr uint32_t kTestFailSlot = 5;

// KTCDF_DataDetails bits and the search flags they give.
constexpr uint64_t kDetailExpandableRanges = 0x2;
constexpr uint64_t kDetailUnknownPremise = 0x4;
constexpr uint64_t kDetailPartialCoverage = 0x8;
constexpr uint32_t kFlagDidMatchesFull = 0x1000;
constexpr uint32_t kFlagUnknownPremise = 0x10000;
constexpr uint32_t kFlagExpandableRanges = 0x20000;
constexpr uint32_t kFlagRetainPremises = 0x40000;
constexpr uint32_t kFlagPartPostcodeScan = 0x80000;
constexpr uint32_t kFlagPartialCoverage = 0x100000;

// The concatenation bits of an item order entry.
constexpr uint64_t kOrderJoinBits = KT_CDF_ORDER_JOIN_NEXT | KT_CDF_ORDER_JOIN_PREV;

// Drops the bits above 15 without reporting it, so 65537 becomes 1. Callers must know that their
// values fit.
uint16_t Low16(uint64_t value) { return static_cast<uint16_t>(value); }
// The same cut at 32 bits: 0x100000001 becomes 1.
uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }

// Sections 6 to 9: the searched suppression sets with their compiled rules.
StatusCode CollectSuppressionSets(CountryData *cd, const VerifySettings &s, InitialiseRecord &record) {
    record.sets.assign(s.qwSearchedSetCount, InitSuppressionSet{});
    // With no searched set, suppressAllow and the dates keep whatever the record already held.
    if (s.qwSearchedSetCount == 0) return KT_OK;
    record.suppressAllow = s.bSuppressAllow;
    for (uint64_t i = 0; i < s.qwSearchedSetCount; ++i) {
        // A lookup in two steps: pqwSearchedSets holds positions in ptSuppressionSets. With
        // searched sets {2, 0}, record set 0 comes from entry 2 and record set 1 from entry 0.
        // Each position must be valid for the table.
        const SuppressionSetEntry &entry = s.ptSuppressionSets[s.pqwSearchedSets[i]];
        InitSuppressionSet &set = record.sets[i];
        set.adsName = entry.sAdsName;
        set.subsetFile = entry.sSubsetFile;
        set.overlayItem = Low16(entry.qwOverlayItemIndex);
        set.rules.assign(entry.qwRuleCount, InitRule{});
        for (uint64_t r = 0; r < entry.qwRuleCount; ++r) {
            // Compiled straight into its place in the presized vector, so after a failure the
            // later rules of this set and the later sets stay at their defaults.
            const StatusCode status = CompileInitRule(cd, entry.ppsRules[r], set.rules[r]);
            if (status != KT_OK) return status;
        }
    }
    // The six values are positional: mailing day, month and year, then bereavement days, months
    // and years. They all have the same type, so swapped values would still compile.
    record.dates = {Low16(s.tMailingDate.dwDay),  Low16(s.tMailingDate.dwMonth), Low16(s.tMailingDate.dwYear),
                    Low16(s.dwBereavementDays),   Low16(s.dwBereavementMonths), Low16(s.dwBereavementYears)};
    return KT_OK;
}

// Section 13: the result rules, five more for FRX.
StatusCode CollectResultRules(CountryData *cd, uint32_t country, bool certified, InitialiseRecord &record) {
    // The rules are appended one by one below, so without this a second collection into the same
    // record would add to the first.
    record.resultRules.clear();
    auto add = [&](uint32_t slot) {
        // slot is the lambda's own copy, so the table stays as it is. For a certified run the
        // fifth rule of the record is then fetched from slot 5 instead of 4, and the positions of
        // the others do not move.
        if (slot == kAcceptanceSlot && certified) slot = kTestFailSlot;
        char text[kRuleTextSize];
        KTCDF_GetPriorityRule(cd, slot, text, sizeof text);
        // The element is added before the compile because CompileInitRule fills it in place. After
        // a failure the last element belongs to the rule that failed.
        record.resultRules.emplace_back();
        return CompileInitRule(cd, text, record.resultRules.back());
    };
    for (uint32_t slot : kResultSlots) {
        const StatusCode status = add(slot);
        if (status != KT_OK) return status;
    }
    // FRX goes on from fourteen rules to nineteen.
    if (country != kInitCountryFRX) return KT_OK;
    for (uint32_t slot : kFrenchResultSlots) {
        const StatusCode status = add(slot);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Section 16: the startup flags with the country's search bits.
uint32_t SearchFlags(const VRCInstance &instance) {
    const VerifySettings &s = instance.tSettings;
    const uint32_t country = instance.dwEngineCountry;
    // The steps below only add bits, so a flag already set at startup stays set even when the
    // matching setting or data detail is off.
    uint32_t flags = Low32(instance.qwStartupFlags);
    // Starts at zero so that details has no bit set unless the country data puts it there.
    uint64_t details = 0;
    KTCDF_DataDetails(instance.ptCountryData, &details);
    // The detail bits and the flag bits have different positions, so each one is tested and
    // translated. With startup flags 0 and details 0xA (0x8 and 0x2), the partial coverage and
    // expandable range lines give 0x100000 | 0x20000 = 0x120000.
    if ((details & kDetailPartialCoverage) != 0) flags |= kFlagPartialCoverage;
    // For FRP the detail bit is ignored, even when the country data sets it.
    if (country != KT_ENGINE_COUNTRY_FRP && (details & kDetailUnknownPremise) != 0) flags |= kFlagUnknownPremise;
    if ((details & kDetailExpandableRanges) != 0) flags |= kFlagExpandableRanges;
    // The setting counts for AUS alone; elsewhere it has no effect on the flags.
    if (country == KT_ENGINE_COUNTRY_AUS && s.bDIDMatchesFull != 0) flags |= kFlagDidMatchesFull;
    if ((country == KT_ENGINE_COUNTRY_SGP || country == KT_ENGINE_COUNTRY_SGF) && s.bRetainPremises != 0)
        flags |= kFlagRetainPremises;
    if (s.bPartPostcodeScan != 0) flags |= kFlagPartPostcodeScan;
    return flags;
}

// Sections 17 to 36 from the settings and the batch settings.
void CollectSearchSettings(const VRCInstance &instance, const BatchSettingValues &batch, InitialiseRecord &record) {
    const VerifySettings &s = instance.tSettings;
    CountryData *cd = instance.ptCountryData;
    record.dataRangeItems = s.sDataRangeItems;
    record.rangeItems = s.sRangeItems;
    // Taken from the instance and not computed here, so SearchFlags must have run and its result
    // been stored before this call.
    record.searchFlags = instance.dwSearchFlags;
    record.threshold = Low32(batch.threshold);
    record.certification = Low16(s.bCertification);
    record.amasTest = Low16(s.bAMASTest);
    record.numberAssociation = Low16(s.dwNumberAssociation);
    record.streetAssociation = Low16(s.dwStreetAssociation);
    record.formatCareOf = Low16(s.bFormatCareOf);
    // Signed batch values keep their low 16 bits only, so -1 would be sent as 65535.
    record.preferredAddress = Low16(static_cast<uint32_t>(batch.preferredAddress));
    record.adjustScore = Low32(batch.adjustScore);
    record.prioritisePostcode = Low16(static_cast<uint32_t>(batch.prioritisePostcode));
    record.highResPostcode = Low16(static_cast<uint32_t>(batch.highResPostcode));
    record.placeScan = Low16(static_cast<uint32_t>(batch.placeScan));
    record.tokenScore = Low16(static_cast<uint32_t>(batch.tokenScore));
    record.namesTolerance = Low16(s.dwNamesTolerance);
    // Gives 1 only when the country data allows retention and the settings ask for it; either one
    // alone gives 0.
    record.rangeRetention = KTCDF_AllowInputRangeRetention(cd) != 0 && s.bRetainRanges != 0 ? 1 : 0;
    record.sieveScoreGeneric = Low16(KTCDF_GetSieveGenericScore(cd));
    // The entries are copied out of an array that the country data owns. With a count of 0 the
    // pointer, null by default, is not used and the record's list is left alone.
    if (batch.itemConstraintCount > 0)
        record.itemConstraints.assign(batch.itemConstraints, batch.itemConstraints + batch.itemConstraintCount);
    if (batch.mistakeCount > 0) record.mistakeChecks.assign(batch.mistakes, batch.mistakes + batch.mistakeCount);
    record.rangeMatching = Low32(batch.rangeMatching);
}

// Sections 37 and 38: the current variation's item order and local
// constructs (their texts cut to what the engine holds).
StatusCode CollectItemOrder(CountryData *cd, InitialiseRecord &record) {
    const uint32_t orderCount = KTCDF_GetOrderCount(cd);
    record.itemOrder.assign(orderCount, InitOrderItem{});
    for (uint32_t i = 0; i < orderCount; ++i) {
        uint32_t object = 0, level = 0, item = 0, subItem = 0;
        uint64_t flags = 0;
        const StatusCode status = KTCDF_GetOrderItem(cd, i, &object, &level, &item, &subItem, &flags);
        if (status != KT_OK) return status;
        // Only the two join bits go to the engine; other flags of the order entry are masked out.
        record.itemOrder[i] = {Low16(object), Low16(level), Low16(item), Low16(subItem), Low32(flags & kOrderJoinBits)};
    }
    const uint32_t constructCount = KTCDF_GetOutOfOrderCount(cd);
    record.outOfOrder.assign(constructCount, InitOutOfOrder{});
    for (uint32_t i = 0; i < constructCount; ++i) {
        uint32_t o1 = 0, l1 = 0, i1 = 0, o2 = 0, l2 = 0, i2 = 0, notSec = 0;
        char text[kInitMaxConstructText + 1] = {};
        const StatusCode status = KTCDF_GetOutOfOrderItem(cd, i, &o1, &l1, &i1, &o2, &l2, &i2, text, &notSec);
        if (status != KT_OK) return status;
        InitOutOfOrder &construct = record.outOfOrder[i];
        construct.first = {Low16(o1), Low16(l1), Low16(i1)};
        construct.second = {Low16(o2), Low16(l2), Low16(i2)};
        construct.notSec = Low16(notSec);
        // strnlen stops at the limit, so a text of any length gives at most kInitMaxConstructText
        // characters.
        construct.text.assign(text, strnlen(text, kInitMaxConstructText));
    }
    return KT_OK;
}

// Sections 39 to 44: the six country element sets in the order held.
StatusCode CollectElementSets(const VerifySettings &s, InitialiseRecord &record) {
    const struct {
        const OLT *elements;
        uint32_t count;
        // A pointer to member lets one loop fill six different fields. Each row must keep the
        // elements, count, list and name of the same set together.
        InitElementList InitialiseRecord::*list;
        const char *what;
    } sets[] = {
        {s.ptPostcodeElems, s.dwPostcodeElemCount, &InitialiseRecord::postcodeElems, "PostcodeElems"},
        {s.ptOrganisationElems, s.dwOrganisationElemCount, &InitialiseRecord::organisationElems, "OrganisationElems"},
        {s.ptPremiseElems, s.dwPremiseElemCount, &InitialiseRecord::premiseElems, "PremiseElems"},
        {s.ptPlaceElems, s.dwPlaceElemCount, &InitialiseRecord::placeElems, "PlaceElems"},
        {s.ptPOBoxElems, s.dwPOBoxElemCount, &InitialiseRecord::poBoxElems, "POBoxElems"},
        {s.ptStreetElems, s.dwStreetElemCount, &InitialiseRecord::streetElems, "StreetElems"},
    };
    for (const auto &set : sets) {
        // Checked before anything is reserved or copied. A set refused here leaves the sets before
        // it collected and its own list untouched.
        const StatusCode status = CheckElementLimit(set.count, set.what);
        if (status != KT_OK) return status;
        InitElementList &list = record.*set.list;
        list.clear();
        list.reserve(set.count);
        for (uint32_t i = 0; i < set.count; ++i) list.push_back(ToInitElement(set.elements[i]));
    }
    return KT_OK;
}

}  // namespace

// Returns the first failing status. piFiltersAsEquivalences is 0 when the stage lists cannot be
// created or fetched; after that it holds the country data's value, even if a later step fails.
StatusCode CollectSearchSections(VRCInstance *ptInstance, InitialiseRecord &record,
                                 int32_t *piFiltersAsEquivalences) {
    VRCInstance &instance = *ptInstance;
    const VerifySettings &s = instance.tSettings;
    CountryData *cd = instance.ptCountryData;
    const uint32_t country = instance.dwEngineCountry;
    const char *code = TOKCountryStr(country);
    // A null code would otherwise reach the %s of the message in Fetch and the assignment to
    // countryCode.
    if (code == nullptr) code = "";
    *piFiltersAsEquivalences = 0;

    // Must live until Fill at the end, which reads the texts that Fetch put in the lists. Its
    // destructor deletes the lists on each of the returns below.
    StageScriptLists stageLists;
    BatchSettingValues batch;
    StatusCode status = stageLists.Create();
    // Fetch hands the created lists to the country data, so it may run only after Create has
    // succeeded.
    if (status == KT_OK)
        status = stageLists.Fetch(cd, s.bCertification != 0 ? 1 : 0, s.dwSearchLevel, code, batch);
    if (status != KT_OK) return status;
    *piFiltersAsEquivalences = batch.filtersAsEquivalences;

    record.countryCode = code;
    record.engineCountry = Low16(country);
    record.cleaningAction = Low16(s.dwCleaningAction);
    record.enhancePartSpent = Low16(s.bEnhancePartSpent);
    record.interactive = instance.bInteractive != 0 ? 1 : 0;
    if ((status = CollectSuppressionSets(cd, s, record)) != KT_OK) return status;

    uint32_t items = 0, itemsWithSub = 0;
    if ((status = CountItems(cd, country, &items, &itemsWithSub)) != KT_OK) return status;
    record.itemCount = Low16(items);
    record.itemSubCount = Low16(itemsWithSub);
    record.ruleEval = Low16(s.dwRuleEval);
    if ((status = CollectResultRules(cd, country, s.bCertification != 0, record)) != KT_OK) return status;

    // Must come before CollectSearchSettings, which copies this field into the record; the other
    // way round, the record would get the value of an earlier run. Since SearchFlags starts from
    // the startup flags, repeated runs do not pile up bits.
    instance.dwSearchFlags = SearchFlags(instance);
    CollectSearchSettings(instance, batch, record);
    if ((status = CollectItemOrder(cd, record)) != KT_OK) return status;
    if ((status = CollectElementSets(s, record)) != KT_OK) return status;
    return stageLists.Fill(cd, record.scriptVars, record.stages);
}

}  // namespace kt::vrc
