// The comparison rules and closing sections of the initialise request: the
// equivalence rules, the element arrays and rule tables of comparison, the
// position orders, the closing switches and the USA certified block; then
// the equivalence store and the work lists.
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/settings/engine_settings_compare.h"

#include <cstring>
#include <iterator>
#include <span>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_element_fill.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_compare_memo.h"

namespace kt::engine {
namespace {

using kt::vrc::InitialiseRecord;

// ObjectCodes that the default position order names, in their order.
constexpr uint32_t kCompareDefaultOrder[] = {2 /* organisation */, 0 /* premise */, 3 /* street */,
                                             4 /* postcode */, 6 /* place */};

// Allocates n zeroed records for a counted member. An empty list leaves
// the member empty; a failure sets the count to 0 and gives -1001 with the
// text (a signal without detail when the text is null).
template <typename T>
StatusCode CompareAllocRecords(size_t n, T **records, uint32_t *count, const char *failText) {
    *records = nullptr;
    *count = 0;
    // The pointer and count have been cleared by now, so an empty list is a success that leaves
    // nothing to loop over or free.
    if (n == 0) return KT_OK;
    *records = static_cast<T *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(T) * n));
    // The count is still 0 here, so it does not promise records that were not allocated.
    if (*records == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failText, 1);
    *count = static_cast<uint32_t>(n);
    return KT_OK;
}

// Any non-zero value becomes 1, so a 2 sent by the client is stored as 1.
uint32_t CompareSwitch(uint16_t value) { return value != 0 ? 1u : 0u; }

// Rules are numbered from 1 in the order sent; each has a table indexed by
// ObjectCode x 52 + level x 13 + tag.
StatusCode CompareReadEquivRules(EngineInstance *instance, const InitialiseRecord &record) {
    EngineEquivalences &equiv = instance->equiv;
    StatusCode status = CompareAllocRecords(record.equivRules.size(), &equiv.rules, &equiv.ruleCount,
                                            "VOV: Unable to allocate equiv rules");
    // The status is part of the loop condition because the rules pointer is null after a failed
    // allocation, while the request still has rules to read.
    for (size_t r = 0; status == KT_OK && r < record.equivRules.size(); ++r) {
        const kt::vrc::InitEquivRule &sent = record.equivRules[r];
        // The slot is one below the rule's number: rules[0] holds rule 1.
        EquivalenceRule &rule = equiv.rules[r];
        rule.type = sent.type;
        if (sent.type != 1 && sent.type != 2)
            return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Unable to create equiv rule", 1);
        // Zeroed, so entries that the request does not name read as 0.
        rule.table = static_cast<uint32_t *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(uint32_t) * kEquivRuleEntries));
        if (rule.table == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to create equiv rule", 1);
        // Only the entries sent are visited, each with its index already worked out. Object code
        // 3, level 2 and tag 5 stand at 3 x 52 + 2 x 13 + 5 = 187.
        for (const auto &[index, value] : sent.entries) {
            // The table has no room past its last element.
            if (index >= kEquivRuleEntries)
                return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Equivalence rule entry out of range", 1);
            // When an index is sent twice, the later value replaces the earlier one.
            rule.table[index] = value;
        }
    }
    return status;
}

StatusCode CompareReadRestrictPos(EngineCompareSettings &compare, const InitialiseRecord &record) {
    // The mask is built up with |= below, so it must start from 0; an empty list or a failed
    // allocation leaves it at 0.
    compare.restrictPosMask = 0;
    const StatusCode status = CompareAllocRecords(record.restrictPos.size(), &compare.restrictPos,
                                                  &compare.restrictPosCount,
                                                  "VOV: Unable to allocate restrict match elements");
    if (status != KT_OK) return status;
    for (uint32_t i = 0; i < compare.restrictPosCount; ++i) {
        const kt::vrc::InitRestrictPos &sent = record.restrictPos[i];
        RestrictPosRule &rule = compare.restrictPos[i];
        rule.first = ElementFromInit(sent.first);
        rule.second = ElementFromInit(sent.second);
        // The switches are told apart only by their position in the request, so this order must
        // agree with that of the sender.
        rule.left = CompareSwitch(sent.switches[0]);
        rule.sameTokenExempt = CompareSwitch(sent.switches[1]);
        rule.scoreZero = CompareSwitch(sent.switches[2]);
        rule.distance = sent.number;
        // Only the first element's object code goes into the mask; a code that occurs only as a
        // second element is not in it.
        compare.restrictPosMask |= ElementMaskBit(rule.first.wObjectCode);
    }
    return KT_OK;
}

// The default order ranks organisation, premise, street, postcode and
// place; the configured order is the one sent, or the default when none
// is sent. Every ObjectCode not ranked stands at 99.
StatusCode CompareReadPositionOrders(EngineCompareSettings &compare, const InitialiseRecord &record) {
    // Both orders are filled before anything is checked, so an error return still leaves each
    // entry with a defined rank.
    for (uint32_t o = 0; o < kPositionOrderEntries; ++o) {
        compare.defaultPosOrder[o] = kPositionUnordered;
        compare.configuredPosOrder[o] = kPositionUnordered;
    }
    // The position in the list becomes the rank: object code 2 gets 0, code 0 gets 1, code 3 gets
    // 2, code 4 gets 3 and code 6 gets 4.
    for (uint32_t k = 0; k < std::size(kCompareDefaultOrder); ++k) compare.defaultPosOrder[kCompareDefaultOrder[k]] = k;
    const std::span<const uint16_t> sent = record.restrictPosOrder;
    if (sent.size() > kPositionOrderEntries)
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Too many ScoreRestrictPosOrder items supplied.", 1);
    // An order that was sent replaces the default entirely; the two are not merged, so codes it
    // leaves out stay unordered.
    if (sent.empty()) {
        std::memcpy(compare.configuredPosOrder, compare.defaultPosOrder, sizeof compare.configuredPosOrder);
        return KT_OK;
    }
    StatusCode status = KT_OK;
    // The value sent is the object code and its place is the rank: 3, 0 gives code 3 rank 0 and
    // code 0 rank 1. A code sent twice keeps the later rank. An item out of range is signalled
    // once, for the first such item, and the valid items after it are still stored at their own
    // places.
    for (uint32_t k = 0; k < sent.size(); ++k) {
        if (sent[k] < kPositionOrderEntries)
            compare.configuredPosOrder[sent[k]] = k;
        else if (status == KT_OK)
            status = _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: ScoreRestrictPosOrder item out of range.", 1);
    }
    return status;
}

StatusCode CompareReadSingleEquivs(SingleEquivRules &rules, const InitialiseRecord &record) {
    constexpr const char *kText = "VOV: Unable to single letter equivalence rules";
    // Clears the pointers, the count and the mask before the check for an empty list, so that no
    // rules sent means an empty set.
    rules = SingleEquivRules{};
    const size_t n = record.strictSingleEquivs.size();
    if (n == 0) return KT_OK;
    // Items and values are parallel arrays in which the same index belongs together. They are not
    // zeroed because the loop below writes all n entries of both.
    rules.items = static_cast<OLT *>(_AllocFixed(0, sizeof(OLT) * n));
    rules.values = static_cast<uint32_t *>(_AllocFixed(0, sizeof(uint32_t) * n));
    // One of the two allocations may have succeeded, so both are given back and the structure is
    // reset, which leaves no dangling pointer for ReleaseCompareSettings.
    if (rules.items == nullptr || rules.values == nullptr) {
        KTFreeFixed(rules.items);
        KTFreeFixed(rules.values);
        rules = SingleEquivRules{};
        return _ErrorSignal(KT_ERR_NO_MEMORY, kText, 1);
    }
    // Set only when both arrays exist, so a count above 0 means that both can be read.
    rules.count = static_cast<uint32_t>(n);
    for (size_t i = 0; i < n; ++i) {
        rules.items[i] = ElementFromInit(record.strictSingleEquivs[i].element);
        rules.values[i] = record.strictSingleEquivs[i].value;
        // Gathers the object codes that occur in the rules, so that one mask tells whether a code
        // has a rule at all.
        rules.mask |= ElementMaskBit(rules.items[i].wObjectCode);
    }
    return KT_OK;
}

// Reads three independent tables one after the other and stops at the first that cannot be
// allocated. Tables already filled stay in the settings, where ReleaseCompareSettings frees them.
StatusCode CompareReadRuleTables(EngineCompareSettings &compare, const InitialiseRecord &record) {
    StatusCode status = CompareAllocRecords(record.textInsertions.size(), &compare.unusedText,
                                            &compare.unusedTextCount, "VOV: Unable to allocate unused text rules");
    if (status != KT_OK) return status;
    for (uint32_t i = 0; i < compare.unusedTextCount; ++i) {
        const kt::vrc::InitTextInsertion &sent = record.textInsertions[i];
        // The three elements keep the order in which they were sent, as do the two numbers that
        // follow.
        for (size_t e = 0; e < 3; ++e) compare.unusedText[i].elements[e] = ElementFromInit(sent.elements[e]);
        compare.unusedText[i].values[0] = sent.numbers[0];
        compare.unusedText[i].values[1] = sent.numbers[1];
    }
    status = CompareAllocRecords(record.conflictOverrides.size(), &compare.conflictOverrides,
                                 &compare.conflictOverrideCount, "VOV: Unable to allocate conflict overrides");
    if (status != KT_OK) return status;
    for (uint32_t i = 0; i < compare.conflictOverrideCount; ++i) {
        const kt::vrc::InitConflictOverride &sent = record.conflictOverrides[i];
        // Filled by position, so the number comes first, then the two elements; a change to the
        // order of the fields would have to be made here too.
        compare.conflictOverrides[i] = {sent.number, ElementFromInit(sent.first), ElementFromInit(sent.second)};
    }
    status = CompareAllocRecords(record.retainUnused.size(), &compare.retainUnused, &compare.retainUnusedCount,
                                 "VOV: Unable to allocate retain unused rules");
    if (status != KT_OK) return status;
    for (uint32_t i = 0; i < compare.retainUnusedCount; ++i) {
        const kt::vrc::InitRetainRule &sent = record.retainUnused[i];
        RetainUnusedRule &rule = compare.retainUnused[i];
        // The names differ between request and rule: side becomes number, number1 and number2
        // become the two values, and number3 becomes value.
        rule.number = sent.side;
        rule.first = ElementFromInit(sent.first);
        rule.second = ElementFromInit(sent.second);
        rule.third = ElementFromInit(sent.third);
        rule.values[0] = sent.number1;
        rule.values[1] = sent.number2;
        rule.value = sent.number3;
    }
    return KT_OK;
}

StatusCode CompareReadSortReverse(EngineCompareSettings &compare, const InitialiseRecord &record) {
    const StatusCode status =
        CompareAllocRecords(record.sortReverse.size(), &compare.sortReverse, &compare.sortReverseCount, nullptr);
    if (status != KT_OK) return status;
    // Runs to the stored count, which equals the size of the list sent once the allocation has
    // succeeded.
    for (uint32_t i = 0; i < compare.sortReverseCount; ++i)
        compare.sortReverse[i] = {ElementFromInit(record.sortReverse[i].first),
                                  ElementFromInit(record.sortReverse[i].second)};
    return KT_OK;
}

// Only copies values and cannot fail, so it has no status. It reads the country and the certified
// setting from the instance, so both must be in place before ApplyComparisonRules is called.
void CompareReadClosingSwitches(EngineInstance *instance, const InitialiseRecord &record) {
    EngineCompareSettings &compare = instance->compare;
    // These three are stored as sent and are not reduced to 0 or 1 by CompareSwitch.
    compare.postcodeAsPlace = record.postcodeAsPlace;
    compare.allowNullMatches = record.allowNullMatches;
    compare.forcePartialEval = record.forcePartialEval;
    // For other countries the three score limits keep the values they had, and the ones sent are
    // ignored.
    if (instance->settings.country == kCountryFrx) {
        compare.townCheckedThreshold = record.townCheckedThreshold;
        compare.minStreetScoreClose = record.minStreetScoreClose;
        compare.minStreetScoreExact = record.minStreetScoreExact;
    }
    // Whatever follows applies to a certified USA instance only, so a setting meant for all
    // countries belongs above this line.
    if (instance->settings.country != kCountryUsa || instance->settings.certified == 0) return;
    // The library name is the client's text, kept as it came.
    VRUCertifiedSettings &usa = instance->settings.usaCertified;
    const auto &values = record.usa.values;
    // The cache level is a quantity and is stored unchanged, while the eight values after it are
    // reduced to switches.
    usa.dwCacheLevel = values[0];
    uint32_t *const switches[] = {&usa.dwDPV,          &usa.dwLLK,           &usa.dwCompatibilityFormatting,
                                  &usa.dwCASSTest,     &usa.dwGenericInfo,   &usa.dwAbbreviateCity,
                                  &usa.dwHandleExceptions, &usa.dwDPVCheck};
    // The switch at position i takes value i + 1, as value 0 was the cache level: dwDPV gets
    // values[1] and dwDPVCheck gets values[8]. The order of the array above is therefore part of
    // the request format.
    for (size_t i = 0; i < std::size(switches); ++i) *switches[i] = CompareSwitch(values[i + 1]);
    // A name longer than the field is cut to fit.
    KTStrCpyMax(usa.sDPVLibName, record.usa.dpvLibName.c_str(), sizeof usa.sDPVLibName);
}

// The equivalence texts as one block of NUL-terminated lines, in the order
// sent.
StatusCode CompareBuildEquivalences(EngineInstance *instance, const InitialiseRecord &record) {
    uint64_t length = 0;
    // Each line needs one byte more than its text for the NUL. Lines of two and one characters
    // make 3 + 2 = 5 bytes.
    for (const kt::WireString &line : record.equivalences) length += line.size() + 1;
    // Stands in for the block when no lines were sent, so that the call below gets a valid pointer
    // together with a length of 0.
    static const char kEmpty[1] = {};
    char *block = nullptr;
    if (length > 0) {
        block = static_cast<char *>(_AllocFixed(0, length));
        if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate equivalence texts", 1);
        char *at = block;
        for (const kt::WireString &line : record.equivalences) {
            // The extra byte copies the terminator along with the text, which keeps the lines
            // apart in the block.
            std::memcpy(at, line.c_str(), line.size() + 1);
            at += line.size() + 1;
        }
    }
    StatusCode status = AddAllEquivalences(instance, block != nullptr ? block : kEmpty, length);
    // The block is needed only during the call above, so it is released before the status is
    // looked at and a failure does not leak it.
    KTFreeFixed(block);
    // The reuse store and the score-skip equivalences follow only when the texts went in without
    // error.
    if (status == KT_OK) status = CreateReuseEquivStore(&instance->equiv.reuse);
    if (status == KT_OK) status = AddScoreSkipEquivalences(instance);
    return status;
}

}  // namespace

// Runs the steps in a fixed order, and once one has failed the rest are skipped and its status is
// returned. Nothing is undone here: what earlier steps stored in the comparison settings stays
// there until ReleaseCompareSettings is called.
StatusCode ApplyComparisonRules(EngineInstance *instance, const InitialiseRecord &record) {
    EngineCompareSettings &compare = instance->compare;
    StatusCode status = CompareReadEquivRules(instance, record);
    if (status == KT_OK)
        status = FillElementArray(&compare.strictSubitemAlias, record.strictSubitemAlias, true,
                                  "VOV: Unable to allocate strict sub item matching array");
    if (status == KT_OK)
        status = FillElementArray(&compare.dontMask, record.dontMask, true, "VOV: Unable to allocate dont mask elements");
    if (status == KT_OK) status = CompareReadRestrictPos(compare, record);
    if (status == KT_OK) status = CompareReadPositionOrders(compare, record);
    if (status == KT_OK)
        status = FillElementArray(&compare.checkSubItemOrder, record.checkSubItemOrder, true,
                                  "VOV: Unable to allocate check sub item order elements");
    if (status == KT_OK) status = CompareReadSingleEquivs(compare.singleEquivs, record);
    if (status == KT_OK)
        status = FillElementArray(&compare.orgSpecial, record.orgSpecial, false,
                                  "VOV: Unable to allocate special org matching elements");
    if (status == KT_OK)
        status = FillElementArray(&compare.subItemDistance, record.subItemDistance, true,
                                  "VOV: Unable to allocate sub item distance elements");
    if (status == KT_OK)
        status = FillElementArray(&compare.dontScorePoorLeaf, record.dontScorePoorLeaf, true,
                                  "VOV: Unable to allocate DontscorePoorLeaf elements");
    if (status == KT_OK) status = CompareReadRuleTables(compare, record);
    if (status == KT_OK)
        status = FillElementArray(&compare.scoreContinue, record.scoreContinue, true,
                                  "VOV: Unable to allocate ContScoreElems elements");
    if (status == KT_OK) status = CompareReadSortReverse(compare, record);
    if (status == KT_OK) CompareReadClosingSwitches(instance, record);
    // Comes after the rule tables and the closing switches have been read, so the equivalences are
    // added to an instance that already has its rules.
    if (status == KT_OK) status = CompareBuildEquivalences(instance, record);
    // The work lists come last, so a request refused by an earlier step does not create them.
    if (status == KT_OK) status = CreateCompareWorkLists(instance);
    return status;
}

// Gives back what the comparison settings own and then resets the structure, so no pointer to
// freed memory remains in it. The equivalence rules and their tables hang on the instance's equiv
// member and are not released here.
void ReleaseCompareSettings(EngineCompareSettings *settings) {
    FreeElementArray(&settings->strictSubitemAlias);
    FreeElementArray(&settings->dontMask);
    KTFreeFixed(settings->restrictPos);
    FreeElementArray(&settings->checkSubItemOrder);
    // The two parallel arrays were allocated separately and so are freed separately.
    KTFreeFixed(settings->singleEquivs.items);
    KTFreeFixed(settings->singleEquivs.values);
    FreeElementArray(&settings->orgSpecial);
    FreeElementArray(&settings->subItemDistance);
    FreeElementArray(&settings->dontScorePoorLeaf);
    KTFreeFixed(settings->unusedText);
    KTFreeFixed(settings->conflictOverrides);
    KTFreeFixed(settings->retainUnused);
    FreeElementArray(&settings->scoreContinue);
    KTFreeFixed(settings->sortReverse);
    KTListDelete(settings->scoreRetention);
    ReleaseRetentionStore(&settings->retentionStore);
    // This one is released with delete, so it must have been created with new and not with
    // _AllocFixed. A null pointer is allowed here.
    delete settings->compareMemo;
    KTListDelete(settings->conflicts);
    KTListDelete(settings->inputWords);
    KTListDelete(settings->inputDuplicates);
    KTListDelete(settings->plusFourRetention);
    *settings = EngineCompareSettings{};
}

}  // namespace kt::engine
