// The first group of the initialise request's sections: header,
// suppression sets, rule slots, general settings, the element records and
// arrays, and the stage scripts.
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/glue/engine_init_group1.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_element_fill.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/settings/engine_stages.h"

namespace kt::engine {
namespace {

// Takes the first sections of a decoded initialise request into an engine instance.
// ApplyGeneralSettings runs the steps in a fixed order, because later ones read what earlier ones
// stored: the country from the header, then the rules, plain values, element records and stage
// scripts. Each allocated block is stored in the settings as soon as it exists, so a failure part
// way leaves it reachable from the instance. Steps that can fail return a status, and the first
// one that is not KT_OK stops the rest.
constexpr uint32_t kGroupOneStreetPermBytes = 480;
constexpr uint32_t kGroupOneOrganisation = 2;
constexpr uint32_t kGroupOneStreet = 3;
constexpr uint32_t kGroupOnePlace = 6;

// Texts of the rule slots' allocation failures, by slot.
constexpr const char *kGroupOneRuleTexts[kRuleSlotCount] = {
    "VOV: Failed to allocate essential priority",
    "VOV: Failed to allocate preferred priority",
    "VOV: Failed to allocate close priority",
    "VOV: Failed to allocate street failure priority",
    "VOV: Failed to allocate acceptance priority",
    "VOV: Failed to allocate street exact priority",
    "VOV: Failed to allocate street check priority",
    "VOV: Failed to allocate PO Box check priority",
    "VOV: Failed to allocate range scan priority",
    "VOV: Failed to allocate ave. conf. \"try partial\" priority",
    "VOV: Failed to allocate low conf. \"try partial\" priority",
    "VOV: Failed to allocate acceptable partial premise priority",
    "VOV: Failed to allocate acceptable partial street priority",
    "VOV: Failed to allocate acceptable partial place priority",
    "VOV: Failed to allocate reliable address priority",
    "VOV: Failed to allocate reliable address (town checked) priority",
    "VOV: Failed to allocate reliable address (unique postcode) priority",
    "VOV: Failed to allocate special postcode priority",
    "VOV: Failed to allocate FRX preferred address rule for unique postcode addresses",
};

// Copies at most size-1 characters of the text into the member, always
// terminated.
template <size_t N>
void GroupOneCopyText(char (&member)[N], std::string_view text) {
    // One place is held back for the terminator: with N = 4 the text "ABCDE" gives a length of 3,
    // stored as "ABC". A longer text is cut without an error.
    const size_t length = std::min(text.size(), N - 1);
    if (length != 0) std::memcpy(member, text.data(), length);  // an empty view may have no data
    member[length] = '\0';
}

// A zeroed block of count records; none for count 0 (ok stays true).
template <typename T>
T *GroupOneAlloc(size_t count, bool zeroed, bool *ok) {
    *ok = true;
    // Null is a valid result here, so callers must test ok and not the pointer. Their counts are
    // then 0 and their fill loops do not run.
    if (count == 0) return nullptr;
    // Zeroing is asked for only when zeroed is true. A caller that passes false must write an
    // entry before reading it.
    auto *block = static_cast<T *>(_AllocFixed(zeroed ? KT_ALLOC_ZERO : 0, sizeof(T) * count));
    *ok = block != nullptr;
    return block;
}

// Its callers all get the same KT_ERR_NO_MEMORY, so the text is what tells one failed allocation
// from another.
StatusCode GroupOneNoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

// Joins four bytes, lowest first, whatever the byte order of the machine: 34 12 00 00 (hex) gives
// 0x1234. Each byte is widened to 32 bits before its shift, so a high top byte cannot run into a
// sign bit.
uint32_t GroupOneLE32(const uint8_t (&bytes)[4]) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

ElementCode GroupOneElement(const kt::vrc::InitElement &element) {
    return ElementCode{element.object, element.level, element.item};
}

// Must run before the other steps, since the country stored here is read again by
// ApplyGeneralValues.
void ApplyHeader(EngineSettings &settings, const kt::vrc::InitialiseRecord &record) {
    // KTStrUpper is given no size, so the code is first cut to a buffer as large as the member.
    // That bounds what is written into countryCode.
    char code[sizeof settings.countryCode];
    GroupOneCopyText(code, record.countryCode);
    KTStrUpper(settings.countryCode, code);
    settings.country = record.engineCountry;
    const uint32_t country = settings.country;
    // The two country values are chosen separately. kCountryFra gets wholeStepText 1 and
    // stepLetters 3, kCountryGbr gets 0 and 5, and a country in neither list gets 0 and 3.
    settings.wholeStepText = country == kCountryEsp || country == kCountryFra || country == kCountryFrp ? 1 : 0;
    settings.stepLetters =
        country == kCountryAus || country == kCountryGbr || country == kCountryUsa || country == kCountryFrx ? 5 : 3;
    settings.searchMode = record.cleaningAction;
    settings.enhancePartSpent = record.enhancePartSpent;
    settings.interactive = record.interactive;
}

// Builds two arrays of equal length, the sets and their results, then gives each set its own array
// of rules. A request without sets returns at once, so suppressAllow and the dates are not taken
// from it.
StatusCode ApplySuppressionSets(EngineSettings &settings, const kt::vrc::InitialiseRecord &record) {
    const size_t count = record.sets.size();
    if (count == 0) return KT_OK;
    bool ok = false;
    SuppressionSetInfo *sets = GroupOneAlloc<SuppressionSetInfo>(count, true, &ok);
    if (!ok) return GroupOneNoMemory("VOV: Unable to allocate suppression set info");
    // Stored before the next allocation, so that a failure there still leaves the block within
    // reach of the instance's release.
    settings.suppressionSets = sets;
    settings.suppressionCount = static_cast<uint32_t>(count);
    SuppressionResult *results = GroupOneAlloc<SuppressionResult>(count, true, &ok);
    if (!ok) return GroupOneNoMemory("VOV: Unable to allocate suppression results");
    settings.suppressionResults = results;
    settings.suppressAllow = record.suppressAllow;
    for (size_t i = 0; i < count; ++i) {
        const kt::vrc::InitSuppressionSet &from = record.sets[i];
        SuppressionSetInfo &set = sets[i];
        // The result keeps the address of its set, so the set array must stay where it is and live
        // as long as the results do.
        results[i].set = &set;
        GroupOneCopyText(set.code, from.adsName);
        GroupOneCopyText(set.subsetFile, from.subsetFile);
        set.overlayItem = from.overlayItem;
        PriorityRule *rules = GroupOneAlloc<PriorityRule>(from.rules.size(), true, &ok);
        if (!ok) return GroupOneNoMemory("VOV: Unable to allocate suppression rules");
        // The zeroed rule array and its count are attached before any rule is copied. If copying
        // rule 2 of 5 fails, the set still owns the whole array, and the entries after it are
        // still zero.
        set.rules = rules;
        set.ruleCount = static_cast<uint32_t>(from.rules.size());
        for (size_t r = 0; r < from.rules.size(); ++r) {
            const StatusCode status = CopyPriorityRule(&rules[r], from.rules[r].data(), from.rules[r].size(),
                                                       "VOV: Failed to allocate suppresion priority rule");
            if (status != KT_OK) return status;
        }
    }
    for (uint32_t d = 0; d < kSuppressionDateCount; ++d) settings.suppressionDates[d] = record.dates[d];
    return KT_OK;
}

// Sizes the two work arrays by the request's item count, fills the rule slots, and prepares the
// street permutation list and storage only when the street check rule needs them.
StatusCode ApplyWorkArraysAndRules(EngineSettings &settings, const kt::vrc::InitialiseRecord &record) {
    settings.itemCount = record.itemCount;
    bool ok = false;
    // This array and the next are allocated without zeroing, so their entries hold nothing
    // meaningful until the engine writes them.
    settings.unresolvedRangeTags = GroupOneAlloc<OLT>(record.itemCount, false, &ok);
    if (!ok) return GroupOneNoMemory("VOV: Failed to allocate storage for unresolved range tags");
    settings.identifiedElements = GroupOneAlloc<OLT>(record.itemCount, false, &ok);
    if (!ok) return GroupOneNoMemory("VOV: Failed to allocate storage for identified input elements");
    settings.maxMapEntries = record.itemSubCount;
    settings.ruleEvalMode = record.ruleEval;
    // The decoder gives the 14 rules every country sends, and 5 more for FRX.
    const size_t slots = std::min<size_t>(record.resultRules.size(), kRuleSlotCount);
    // The position in resultRules is the slot number, and it also picks the failure text. With 14
    // rules, slots 0 to 13 are filled and the later ones keep what the empty instance had.
    for (size_t s = 0; s < slots; ++s) {
        const kt::vrc::InitRule &rule = record.resultRules[s];
        const StatusCode status =
            CopyPriorityRule(&settings.rules[s], rule.data(), rule.size(), kGroupOneRuleTexts[s]);
        if (status != KT_OK) return status;
    }
    // This reads the slot just copied, so it has to follow the loop. An empty street check rule is
    // a normal case and leaves the list and storage unset.
    if (settings.rules[kRuleStreetCheck].length == 0) return KT_OK;
    settings.streetPermutations = _ListCreate(0, KTListStrICmp, 0xffff, nullptr);
    if (settings.streetPermutations == nullptr) return GroupOneNoMemory("VOV: Creating street permutations list");
    settings.streetPermStorage = GroupOneAlloc<char>(kGroupOneStreetPermBytes, true, &ok);
    if (!ok) return GroupOneNoMemory("VOV: Creating street permutation storage");
    // Set last, so a capacity other than 0 means that the storage behind it was allocated.
    settings.streetPermCapacity = kGroupOneStreetPermBytes;
    return KT_OK;
}

void ApplyGeneralValues(EngineSettings &settings, const kt::vrc::InitialiseRecord &record) {
    GroupOneCopyText(settings.baseRangeChars, record.dataRangeItems);
    GroupOneCopyText(settings.userRangeChars, record.rangeItems);
    settings.flagWord = record.searchFlags;
    settings.morvaneThreshold = record.threshold;
    // Only the number of stages is taken here; ApplyStageScripts fills them later.
    // ApplyGeneralSettings has already checked the number against kMaxStages.
    settings.stages.count = record.stages.size();
    settings.certified = record.certification;
    settings.amasTest = record.amasTest;
    settings.numberAssociation = record.numberAssociation;
    settings.streetAssociation = record.streetAssociation;
    settings.formatCareOf = record.formatCareOf;
    settings.preferredAddress = record.preferredAddress;
    settings.adjustScore = record.adjustScore;
    settings.prioritisePostcode = record.prioritisePostcode;
    settings.highResPostcode = record.highResPostcode;
    settings.placeScan = record.placeScan;
    settings.tokenScore = record.tokenScore;
    settings.namesTolerance = record.namesTolerance;
    settings.rangeRetention = record.rangeRetention;
    settings.sieveScoreGeneric = record.sieveScoreGeneric;
    // The result is 0 only when the country is kCountryAus and certified is not 0, otherwise 1. It
    // relies on certified having been set above and on the country from ApplyHeader.
    settings.numericPremise = settings.country == kCountryAus && settings.certified != 0 ? 0 : 1;
}

// Converts the request's constraint, mistake check and order lists into arrays of the engine's own
// records, then fills the country element arrays. An empty list gives a null array with count 0.
StatusCode ApplyElementRecords(EngineInstance *instance, const kt::vrc::InitialiseRecord &record) {
    EngineSettings &settings = instance->settings;
    bool ok = false;
    ItemConstraintRecord *constraints =
        GroupOneAlloc<ItemConstraintRecord>(record.itemConstraints.size(), true, &ok);
    if (!ok) return GroupOneNoMemory("VRC: Reading item constraints");
    settings.itemConstraints = constraints;
    settings.itemConstraintCount = static_cast<uint32_t>(record.itemConstraints.size());
    for (size_t i = 0; i < record.itemConstraints.size(); ++i) {
        const KTCDFItemConstraint &from = record.itemConstraints[i];
        // The values are matched to the record's fields by position, so a change in the order of
        // either must be made in both.
        constraints[i] = ItemConstraintRecord{from.byObject,       from.byLevel,          from.byItem,   from.bySubItem,
                                              from.byEditDistance, GroupOneLE32(from.abyFlags), from.byCeiling};
    }

    MistakeCheckRecord *checks = GroupOneAlloc<MistakeCheckRecord>(record.mistakeChecks.size(), true, &ok);
    if (!ok) return GroupOneNoMemory("VOV: Reading mistake checks");
    settings.mistakeChecks = checks;
    settings.mistakeCheckCount = static_cast<uint32_t>(record.mistakeChecks.size());
    for (size_t i = 0; i < record.mistakeChecks.size(); ++i) {
        const KTCDFMistakeCheck &from = record.mistakeChecks[i];
        checks[i] = MistakeCheckRecord{from.byObject, from.byLevel, from.byItem,
                                       from.bySubItem, from.byDigit, GroupOneLE32(from.abyNumber)};
    }

    settings.rangeMatching = record.rangeMatching;
    ItemOrderRecord *order = GroupOneAlloc<ItemOrderRecord>(record.itemOrder.size(), true, &ok);
    if (!ok) return GroupOneNoMemory("VOV: Couldn't allocate order block");
    settings.itemOrder = order;
    settings.itemOrderCount = static_cast<uint32_t>(record.itemOrder.size());
    for (size_t i = 0; i < record.itemOrder.size(); ++i) {
        const kt::vrc::InitOrderItem &from = record.itemOrder[i];
        order[i] = ItemOrderRecord{from.object, from.level, from.item, from.subItem, from.flags};
    }
    // The item order array and its count must be in the settings before these two calls, which are
    // handed only the instance and two element numbers.
    settings.orgBeforeStreet = ItemOrderIsElementBefore(instance, kGroupOneOrganisation, kGroupOneStreet);
    settings.placeBeforeStreet = ItemOrderIsElementBefore(instance, kGroupOnePlace, kGroupOneStreet);

    OutOfOrderRecord *odd = GroupOneAlloc<OutOfOrderRecord>(record.outOfOrder.size(), true, &ok);
    if (!ok) return GroupOneNoMemory("VOV: Couldn't allocate odd order block");
    settings.outOfOrder = odd;
    settings.outOfOrderCount = static_cast<uint32_t>(record.outOfOrder.size());
    for (size_t i = 0; i < record.outOfOrder.size(); ++i) {
        const kt::vrc::InitOutOfOrder &from = record.outOfOrder[i];
        odd[i].second = GroupOneElement(from.second);
        GroupOneCopyText(odd[i].text, from.text);
        odd[i].first = GroupOneElement(from.first);
        // Any value other than 0 is stored as 1.
        odd[i].flag = from.notSec != 0 ? 1 : 0;
    }

    // Ties one slot of countryElements to the request list that fills it and to the text passed
    // along for a failure.
    struct ElementSource {
        CountryElementKind kind;
        const kt::vrc::InitElementList *list;
        const char *failText;
    };
    const ElementSource sources[] = {
        {kCountryPostcode, &record.postcodeElems, "VOV: Allocating country postcode elements"},
        {kCountryOrganisation, &record.organisationElems, "VOV: Allocating country org elements"},
        {kCountryPremise, &record.premiseElems, "VOV: Allocating country premise elements"},
        {kCountryPlace, &record.placeElems, "VOV: Allocating country place elements"},
        {kCountryPoBox, &record.poBoxElems, "VOV: Unable to allocate country po box elements"},
        {kCountryStreet, &record.streetElems, "VOV: Unable to allocate country street elements"},
    };
    // The slot comes from source.kind, not from the row's place in the table. Row order decides
    // only which array is filled first, and so which failure is reported.
    for (const ElementSource &source : sources) {
        const StatusCode status =
            FillElementArray(&settings.countryElements[source.kind], *source.list, false, source.failText);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Runs the parser over the field of every stage; the first failure ends it.
template <typename Parser>
StatusCode GroupOneEachStage(EngineInstance *instance, const kt::vrc::InitialiseRecord &record,
                             kt::WireString kt::vrc::InitStage::*field, Parser parse) {
    // Taking the field as a member pointer lets one loop serve every script text. One field is
    // parsed for all stages before the next field is begun.
    for (size_t s = 0; s < record.stages.size(); ++s) {
        const StatusCode status = parse(instance, static_cast<uint32_t>(s), (record.stages[s].*field).c_str());
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Parses the script variables first, then makes one pass over the stages for each script field,
// and sets the stop rules last.
StatusCode ApplyStageScripts(EngineInstance *instance, const kt::vrc::InitialiseRecord &record) {
    EngineStages &stages = instance->settings.stages;
    StatusCode status = SetScriptVariableCount(instance, record.scriptVars.size());
    // The loop also tests status, so no variable is parsed if setting their count failed, and the
    // first bad variable ends it.
    for (size_t v = 0; status == KT_OK && v < record.scriptVars.size(); ++v) {
        status = ParseVariableScript(instance, v, record.scriptVars[v].c_str());
    }
    if (status != KT_OK) return status;
    using kt::vrc::InitStage;
    if ((status = GroupOneEachStage(instance, record, &InitStage::engine, ParseEngineScript)) != KT_OK) return status;
    // Reset after the engine scripts of all stages and before the term passes. Done later, it
    // would wipe out whatever those passes store here.
    for (uint32_t &first : stages.firstPlaceLookup) first = 0xffff;
    if ((status = GroupOneEachStage(instance, record, &InitStage::terms, ParseTermExpr)) != KT_OK) return status;
    if ((status = GroupOneEachStage(instance, record, &InitStage::termFilter, ParseFilterScript)) != KT_OK) {
        return status;
    }
    if ((status = GroupOneEachStage(instance, record, &InitStage::editDistance, ParseEDScript)) != KT_OK) {
        return status;
    }
    if ((status = GroupOneEachStage(instance, record, &InitStage::necessaryTerms, ParseNecessaryTerms)) != KT_OK) {
        return status;
    }
    if ((status = GroupOneEachStage(instance, record, &InitStage::termsNotPresent, ParseTermsNotPresent)) !=
        KT_OK) {
        return status;
    }
    if ((status = GroupOneEachStage(instance, record, &InitStage::minTerms, ParseMinTerms)) != KT_OK) return status;
    if ((status = GroupOneEachStage(instance, record, &InitStage::stoppingConfidence, ParseStoppingConfidence)) !=
        KT_OK) {
        return status;
    }
    // The stop rule is a byte rule with a length, not a text, so it cannot go through
    // GroupOneEachStage and has its own loop.
    for (size_t s = 0; s < record.stages.size(); ++s) {
        const kt::vrc::InitRule &rule = record.stages[s].stopAt;
        status = SetStopAtRule(instance, static_cast<uint32_t>(s), rule.data(), static_cast<uint16_t>(rule.size()));
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode ApplyGeneralSettings(EngineInstance *instance, const kt::vrc::InitialiseRecord &record) {
    EngineSettings &settings = instance->settings;
    // The decoder refuses more stages than the instance holds; a record
    // made otherwise is refused before any stage text is parsed.
    if (record.stages.size() > kMaxStages) {
        // Nothing has been written to the settings yet, so a request refused here leaves the
        // instance as it was.
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Too many stages", 1);
    }
    ApplyHeader(settings, record);
    StatusCode status = ApplySuppressionSets(settings, record);
    if (status == KT_OK) status = ApplyWorkArraysAndRules(settings, record);
    // ApplyGeneralValues returns no status, so an earlier failure has to be returned before it
    // runs.
    if (status != KT_OK) return status;
    ApplyGeneralValues(settings, record);
    status = ApplyElementRecords(instance, record);
    if (status == KT_OK) status = ApplyStageScripts(instance, record);
    return status;
}

}  // namespace kt::engine
