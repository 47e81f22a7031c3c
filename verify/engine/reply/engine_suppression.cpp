// The suppression sets: opening and closing their Overlay files, choosing
// the set of a candidate, evaluating the set's rules and Overlay value on
// the set's best candidate, the per-set Overlay result cache, and the
// suppression part of the search reply.
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/reply/engine_suppression.h"

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "datastore/store_overlay_ref.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/matching/engine_result_seams.h"
#include "verify/engine/reply/engine_search_reply.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {
namespace {

// Passed to EngineTrace with the heading, the rule numbers and the outcomes that
// EvaluateSuppression prints.
constexpr uint32_t kSupprTraceScoring = 0x2;
// The Overlay reader's request versions: open and open set 2, evaluate 4
// (a counted array of references).
constexpr uint32_t kSupprOpenVersion = 2;
constexpr uint32_t kSupprEvaluateVersion = 4;
// Level flags of a leaf of an additional data set that carries its own
// Overlay data.
constexpr uint32_t kSupprOverlayLevelFlags = KT_LLD_FLAG_ADS_LEAF | 0x4u;
// The ObjectCode of the result data's item.
constexpr uint32_t kSupprResultObject = 15;
// The cache grows by this many entries at a time, so its capacity runs 0, 10, 20.
// AddOVResultCacheEntry zeroes exactly this many new slots after growing.
constexpr uint32_t kSupprCacheGrowth = 10;
// How deep CacheOverlayRefsAt descends; an Overlay reference holds at most
// 19 positions, so nothing deeper can be looked up.
constexpr uint32_t kSupprMaxDepth = KT_OVERLAY_REF_SLOTS;

// When set, it replaces ChooseSuppression entirely and is called before the null checks there, so
// a hook must cope with a null instance or lld itself. Being atomic, it can be swapped while
// another thread reads it.
std::atomic<SuppressionResult *(*)(EngineInstance *, const LLD *)> gSupprChooseHook{nullptr};

// Bounds the loops over ruleResults below: a set that declares more than kSuppressionMaxRules
// rules is cut to that limit, and a result without a set or without rules counts as zero.
uint32_t SupprRuleCount(const SuppressionResult *result) {
    if (result->set == nullptr || result->set->rules == nullptr) return 0;
    return result->set->ruleCount < kSuppressionMaxRules ? result->set->ruleCount : kSuppressionMaxRules;
}

// The outcome is read from the request's own iStatus, which the reader fills in; the request is
// therefore taken by reference, and CloseSuppressionOverlay can read iStatus again afterwards.
StatusCode SupprCall(OverlayReaderRequest &request) {
    KTWD2Api(&request);
    return static_cast<StatusCode>(request.iStatus);
}

// Slots that the caller leaves alone stay zero. What handle means depends on the function: opening
// the reader passes the address that receives its handle, closing a set passes the set's handle,
// and the other calls pass the reader's handle.
OverlayReaderRequest SupprRequest(uint32_t function, uint32_t version, void *handle) {
    OverlayReaderRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = function;
    request.pvHandle = handle;
    return request;
}

// Packs a pointer into a 64-bit request slot. Taking the argument by value lets arrays decay to
// pointers. The slot keeps nothing alive, so locals passed this way must outlive the SupprCall
// that uses them.
template <typename T>
uint64_t SupprSlot(T value) {
    return reinterpret_cast<uint64_t>(value);
}

// Refuses (-1000, signalled) a file name the data set does not declare. A
// name with bytes that are not printable is not echoed.
StatusCode SupprCheckFileName(const EngineInstance *instance, const char *name) {
    if (EngineIsDeclaredSet(instance, name)) return KT_OK;
    // The scan stops at the size of the subsetFile field, so a name that fills the field without a
    // NUL is not read past its end.
    const std::string_view text(name, strnlen(name, sizeof SuppressionSetInfo{}.subsetFile));
    bool printable = true;
    // The cast makes bytes from 0x80 up count as printable; with a signed char they would be
    // negative and fail the test against 0x20.
    for (char c : text) printable = printable && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    kt::String detail = "VOV: Suppression set file not declared by the data set";
    if (printable) detail.append(": ").append(text);
    return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, detail.c_str(), 1);
}

// Copies the NUL as well. The text must not be null, because strlen reads it at once; the copy
// belongs to the cache field and is released by SupprFreeEntry.
char *SupprCopyText(const char *text) {
    const size_t length = std::strlen(text);
    return static_cast<char *>(KTStoreFixed(text, length + 1));
}

// Frees from the inside out: field texts, field arrays, then the item array. Null pointers end the
// loops early, so a zeroed slot or one that was only partly filled before an allocation failed can
// be passed too. The final reset makes a second call find nothing to free.
void SupprFreeEntry(OVResultCacheEntry &entry) {
    for (uint32_t i = 0; entry.items != nullptr && i < entry.itemCount; ++i) {
        OVResultItem &item = entry.items[i];
        for (uint32_t f = 0; item.fields != nullptr && f < item.fieldCount; ++f) KTFreeFixed(item.fields[f].text);
        KTFreeFixed(item.fields);
    }
    KTFreeFixed(entry.items);
    entry = OVResultCacheEntry{};
}

// The result of the set's own file among an evaluation's results; null
// when it is absent or failed.
const OverlayReaderResult *SupprOwnResult(const SuppressionSetInfo *set, const OverlayReaderResult *results,
                                          uint64_t count) {
    // setHandle is what OpenSuppressionOverlay stored; it stays null for a set without a file
    // name.
    const auto *dataSet = static_cast<const OverlayDataSet *>(set->setHandle);
    if (dataSet == nullptr || results == nullptr) return nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        // The definition is matched by pointer identity, not by content. The first match decides:
        // if its status is not KT_OK the answer is null and later results are not consulted.
        if (results[i].ptDefinition != dataSet->ptDefinition) continue;
        return results[i].iStatus == KT_OK ? &results[i] : nullptr;
    }
    return nullptr;
}

// Looks one reference up and caches the set's result under the position.
StatusCode SupprLookUp(EngineInstance *instance, SuppressionResult *result, const OverlayRef &reference,
                       uint64_t position) {
    // count and results are outputs, filled by the reader through their addresses in slots 3 and
    // 4.
    uint64_t count = 0;
    OverlayReaderResult *results = nullptr;
    OverlayReaderRequest evaluate = SupprRequest(KT_WD2_EVALUATE, kSupprEvaluateVersion, instance->sources.overlay);
    evaluate.aSlot[1] = KT_LLD_NONE;
    evaluate.aSlot[3] = SupprSlot(&count);
    evaluate.aSlot[4] = SupprSlot(&results);
    evaluate.aSlot[5] = 0xFFFFFFFFu;  // no item limit
    evaluate.aSlot[7] = SupprSlot(&reference);
    // The reference is passed as an array of one, with its length in slot 8.
    evaluate.aSlot[8] = 1;
    const StatusCode status = SupprCall(evaluate);
    if (status != KT_OK) return status;
    const OverlayReaderResult *own = SupprOwnResult(result->set, results, count);
    // A missing or failed own result is not an error: KT_OK comes back with nothing cached, so a
    // caller must search the cache again instead of assuming an entry exists.
    return own != nullptr ? AddOVResultCacheEntry(result, *own, position) : KT_OK;
}

// The store is at a data position: caches the Overlay result of every leaf
// below it (the position itself when it has no child). The store is left
// at the position.
StatusCode SupprCacheAt(EngineInstance *instance, SuppressionResult *result, uint32_t depth) {
    void *store = instance->sources.store;
    uint64_t position = 0;
    uint32_t objectCode = 0;
    // Moving down doubles as the leaf test: KT_ERR_LL2_NO_OBJECT means there is no child and the
    // store has not left the position.
    StatusCode status = GlueMoveLLD(store, kMoveDown, &position, &objectCode);
    if (status == KT_ERR_LL2_NO_OBJECT) {
        OverlayRef reference{};
        status = kt::store::OverlayRefFromLLDInstance(static_cast<kt::store::StoreInstance *>(store), &reference);
        if (status != KT_OK) return status;
        reference.dwMergedRangeOffset = KT_LLD_NONE;
        uint64_t key = 0;
        // The key is the last position before the first zero slot, which is the deepest one: slots
        // 100, 240, 0 give 240. An empty reference leaves 0, which the next line treats as nothing
        // to look up.
        for (uint32_t i = 0; i < KT_OVERLAY_REF_SLOTS && reference.adwPos[i] != 0; ++i) key = reference.adwPos[i];
        // Checking the cache first avoids a second evaluation and a duplicate entry, which would
        // raise cacheCount and change what SupprOrderText returns.
        if (key == 0 || FindOVResultCacheEntry(result, key) != nullptr) return KT_OK;
        return SupprLookUp(instance, result, reference, key);
    }
    if (status != KT_OK) return status;
    // The move down has already succeeded here, so the store must go back up before the subtree is
    // skipped.
    if (depth >= kSupprMaxDepth) return GlueMoveLLD(store, kMoveUp, &position, &objectCode);
    // Visits the children in turn. Moving to the next sibling works because a successful recursive
    // call leaves the store on the child it started from. Running out of siblings ends the loop
    // normally; other failures return at once without moving back up.
    for (;;) {
        status = SupprCacheAt(instance, result, depth + 1);
        if (status != KT_OK) return status;
        status = GlueMoveLLD(store, kMoveNext, &position, &objectCode);
        if (status == KT_ERR_LL2_NO_OBJECT) break;
        if (status != KT_OK) return status;
    }
    return GlueMoveLLD(store, kMoveUp, &position, &objectCode);
}

// Sets the store to an absolute position before the walk, so it does not matter where an earlier
// walk stopped. Without a store, nothing is cached and the evaluation goes on.
StatusCode SupprCacheBelow(EngineInstance *instance, SuppressionResult *result, uint64_t position) {
    if (instance->sources.store == nullptr) return KT_OK;
    const StatusCode status = PositionLLData(instance->sources.store, nullptr, position);
    return status == KT_OK ? SupprCacheAt(instance, result, 0) : status;
}

// Takes the value from the Overlay data of the candidate's highest level.
StatusCode SupprOverlayValue(EngineInstance *instance, SuppressionResult *result, LLD *lld, const LLDLevel *level) {
    // Both flags must be set; one alone is not enough. Otherwise the leaves below the level are
    // cached instead and result->value keeps the 0 that EvaluateSuppression gave it.
    if ((level->wAdsFlags & kSupprOverlayLevelFlags) != kSupprOverlayLevelFlags) {
        return SupprCacheBelow(instance, result, level->dwPos);
    }
    const OVResultCacheEntry *entry = FindOVResultCacheEntry(result, level->dwPos);
    if (entry == nullptr) {
        OverlayRef reference{};
        StatusCode status = OverlayRefFromPTData(lld, &reference);
        if (status == KT_OK) status = SupprLookUp(instance, result, reference, level->dwPos);
        if (status != KT_OK) return status;
        // Searched again because the lookup may have cached nothing, and because adding an entry
        // can move the array.
        entry = FindOVResultCacheEntry(result, level->dwPos);
    }
    // A value is taken from exactly one item with exactly one field that has text. With two items,
    // for example, the value stays 0.
    if (entry != nullptr && entry->itemCount == 1 && entry->items[0].fieldCount == 1 &&
        entry->items[0].fields[0].text != nullptr) {
        result->value = static_cast<uint32_t>(KTStrVal(entry->items[0].fields[0].text, nullptr));
    }
    return KT_OK;
}

// The text of the cache's single field when it holds exactly one entry of
// one item of one field, else "M".
const char *SupprOrderText(const SuppressionResult *result) {
    // Entries add up until InitSupprMatching resets the count, so two leaves below one candidate,
    // or one leaf from each of two candidates, already give "M".
    if (result->cacheCount == 1) {
        const OVResultCacheEntry &entry = result->cacheEntries[0];
        if (entry.itemCount == 1 && entry.items[0].fieldCount == 1 && entry.items[0].fields[0].text != nullptr) {
            return entry.items[0].fields[0].text;
        }
    }
    return "M";
}

// One new result record per rule that held; the last one stays.
StatusCode SupprBuildResultData(SuppressionResult *result) {
    const SuppressionSetInfo *set = result->set;
    // Result data is built for these two set codes, compared without regard to case. The first
    // writes a fixed "Y", the second the text found in the cache; other sets keep their rule
    // results and value without a result record.
    const bool preference = _StrICmp(set->code, "gbrmps") == 0;
    const bool order = _StrICmp(set->code, "gbrmor") == 0;
    if (!preference && !order) return KT_OK;
    const char *text = preference ? "Y" : SupprOrderText(result);
    for (uint32_t i = 0; i < SupprRuleCount(result); ++i) {
        if (result->ruleResults[i] == 0) continue;
        // Dropping the previous record first keeps one record at most. If rules 1 and 3 held, the
        // record of rule 1 is built and destroyed again, and the one left carries the number 3,
        // from i + 1.
        KTLL2_DestroyData(&result->resultData);
        auto *data = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
        // The new record is handed to the result after its item has been added; until then it is
        // held locally and destroyed here on failure.
        if (data == nullptr ||
            AddItemToData(data, 0, kSupprResultObject, set->overlayItem, i + 1, text) != KT_OK) {
            KTLL2_DestroyData(&data);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to allocate Overlay result", 1);
        }
        result->resultData = data;
    }
    return KT_OK;
}

}  // namespace

// Passing null, or hooks without chooseSuppression, restores the built-in choice.
void SetResultSeamHooks(const ResultSeamHooks *hooks) {
    gSupprChooseHook = hooks != nullptr ? hooks->chooseSuppression : nullptr;
}

// Opens the Overlay reader and then the file of each set that names one. On failure, the reader
// and the sets opened so far stay recorded in the instance, where CloseSuppressionOverlay finds
// them. With no sets configured nothing opens, and EvaluateSuppression then works from the rules
// alone.
StatusCode OpenSuppressionOverlay(EngineInstance *instance, void *dataSetRecord) {
    const EngineSettings &settings = instance->settings;
    if (settings.suppressionCount == 0 || settings.suppressionSets == nullptr) return KT_OK;
    // Every file name is checked before anything opens.
    for (uint32_t i = 0; i < settings.suppressionCount; ++i) {
        const SuppressionSetInfo &set = settings.suppressionSets[i];
        // A set may have rules but no file; its setHandle is then left as it was.
        if (set.subsetFile[0] == '\0') continue;
        const StatusCode status = SupprCheckFileName(instance, set.subsetFile);
        if (status != KT_OK) return status;
    }
    // The reader's handle is written to sources.overlay by this call, and the set requests below
    // pass that handle on, so this must succeed first.
    OverlayReaderRequest open = SupprRequest(KT_WD2_OPEN, kSupprOpenVersion, &instance->sources.overlay);
    open.aSlot[0] = SupprSlot(dataSetRecord);
    open.aSlot[1] = SupprSlot(instance->dataDirectory);
    open.aSlot[2] = SupprSlot(settings.countryCode);
    open.aSlot[3] = 0;  // no language
    StatusCode status = SupprCall(open);
    for (uint32_t i = 0; status == KT_OK && i < settings.suppressionCount; ++i) {
        SuppressionSetInfo &set = settings.suppressionSets[i];
        if (set.subsetFile[0] == '\0') continue;
        char fullName[KT_PATH_SIZE];
        status = KTCreateFileName(fullName, instance->dataDirectory, set.subsetFile, "sdp");
        if (status != KT_OK) break;
        OverlayDataSet *opened = nullptr;
        OverlayReaderRequest openSet = SupprRequest(KT_WD2_OPEN_SET, kSupprOpenVersion, instance->sources.overlay);
        openSet.aSlot[0] = SupprSlot(fullName);
        openSet.aSlot[1] = SupprSlot(&opened);
        status = SupprCall(openSet);
        if (status == KT_OK) set.setHandle = opened;
    }
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Unable to open suppression server Overlay set", 0);
    return KT_OK;
}

// Closes the sets before the reader they were opened with. A failed close is signalled, but the
// handle is cleared regardless, so a repeated call does not close it twice.
void CloseSuppressionOverlay(EngineInstance *instance) {
    EngineSettings &settings = instance->settings;
    if (instance->sources.overlay != nullptr) {
        for (uint32_t i = 0; settings.suppressionSets != nullptr && i < settings.suppressionCount; ++i) {
            SuppressionSetInfo &set = settings.suppressionSets[i];
            if (set.setHandle == nullptr) continue;
            OverlayReaderRequest close = SupprRequest(KT_WD2_CLOSE_SET, kSupprOpenVersion, set.setHandle);
            if (SupprCall(close) != KT_OK) {
                _ErrorSignal(static_cast<StatusCode>(close.iStatus),
                             "VOV: Error while closing suppression server Overlay set. Ignoring", 1);
            }
            set.setHandle = nullptr;
        }
        OverlayReaderRequest close = SupprRequest(KT_WD2_CLOSE, kSupprOpenVersion, instance->sources.overlay);
        if (SupprCall(close) != KT_OK) {
            _ErrorSignal(static_cast<StatusCode>(close.iStatus),
                         "VOV: Error while destroying suppression server Overlay. Ignoring", 1);
        }
        instance->sources.overlay = nullptr;
    }
    // Runs even when no reader was opened, since result data can come from rules alone.
    for (uint32_t i = 0; settings.suppressionResults != nullptr && i < settings.suppressionCount; ++i) {
        SuppressionResult &result = settings.suppressionResults[i];
        KTLL2_DestroyData(&result.resultData);
        DestroyOVResultCache(&result);
    }
}

// Matches the candidate's data id against the set codes without regard to case; the first match
// wins. Sets and results are parallel arrays, so index i names the same set in both. Null means
// that no suppression set applies to the candidate.
SuppressionResult *ChooseSuppression(EngineInstance *instance, const LLD *lld) {
    if (auto hook = gSupprChooseHook.load()) return hook(instance, lld);
    if (instance == nullptr || lld == nullptr) return nullptr;
    const EngineSettings &settings = instance->settings;
    char dataId[KT_LLD_DATA_ID_SIZE];
    KTStrCpyMax(dataId, lld->sDataId, sizeof dataId);
    if (dataId[0] == '\0' || settings.suppressionSets == nullptr || settings.suppressionResults == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < settings.suppressionCount; ++i) {
        if (_StrICmp(settings.suppressionSets[i].code, dataId) == 0) return &settings.suppressionResults[i];
    }
    return nullptr;
}

// Empties the cache by count alone. The old entries keep their memory until AddOVResultCacheEntry
// reuses their slot or DestroyOVResultCache frees them, so with three entries cached the next
// addition first frees slot 0.
void InitSupprMatching(SuppressionResult *result) {
    if (result != nullptr) result->cacheCount = 0;
}

// Forgets the best candidate and its outcome but leaves the Overlay cache alone; InitSupprMatching
// handles that. The whole ruleResults array is cleared, not just the rules in use.
void ResetSupprMatch(SuppressionResult *result) {
    if (result == nullptr) return;
    ResetMatch(&result->best);
    std::memset(result->ruleResults, 0, sizeof result->ruleResults);
    result->value = 0;
    KTLL2_DestroyData(&result->resultData);
}

// Runs the set's rules on the candidate, then takes the Overlay value, then builds the result
// data. An Overlay failure returns before the result data is built, while the rule results already
// stored remain.
StatusCode EvaluateSuppression(EngineInstance *instance, const uint8_t *standard, SuppressionResult *result,
                               LLD *lld, const MapEntry *map, uint32_t mapCount, uint64_t *information) {
    if (instance == nullptr || result == nullptr || result->set == nullptr) return KT_ERR_VOV_INVALID_VALUE;
    const SuppressionSetInfo *set = result->set;
    const LLDLevel *level = HighestDataLevel(lld);
    EngineTrace(instance, kSupprTraceScoring, "\nSuppression scoring\n------------------------------\n");
    // Needed because SupprOverlayValue writes the value in one case and otherwise leaves it; an
    // earlier candidate's number would survive.
    result->value = 0;
    for (uint32_t i = 0; i < SupprRuleCount(result); ++i) {
        EngineTrace(instance, kSupprTraceScoring, "Suppression rule %u= ", i + 1);
        // CheckPriority gets a pointer to this, so it starts at 9 afresh for each rule and no rule
        // sees what another left in it. It is not read afterwards.
        uint32_t confidence = 9;
        result->ruleResults[i] =
            CheckPriority(&set->rules[i], standard, instance->scoring.weightedMatchBlock, 'n', instance, lld, map,
                          mapCount, &confidence, information, nullptr, nullptr, 1);
        EngineTrace(instance, kSupprTraceScoring, result->ruleResults[i] != 0 ? " = 1\n" : " = 0\n");
    }
    if (set->setHandle != nullptr && instance->sources.overlay != nullptr && level != nullptr) {
        const StatusCode status = SupprOverlayValue(instance, result, lld, level);
        if (status != KT_OK) return status;
    }
    // Must follow the Overlay step, because SupprOrderText reads the cache that step fills.
    return SupprBuildResultData(result);
}

// Writes one answer per configured set, in configuration order, whether or not a rule held, so the
// answers line up with the sets.
StatusCode ReturnSuppression(EngineInstance *instance) {
    const EngineSettings &settings = instance->settings;
    if (settings.suppressionResults == nullptr) return KT_OK;
    ReplySink out(instance);
    for (uint32_t i = 0; i < settings.suppressionCount; ++i) {
        const SuppressionResult &result = settings.suppressionResults[i];
        ReplySuppression reply;
        bool held = false;
        for (uint32_t r = 0; r < SupprRuleCount(&result); ++r) {
            held = held || result.ruleResults[r] != 0;
            reply.ruleResults.push_back(result.ruleResults[r] != 0 ? 1 : 0);
        }
        // When no rule held, both pointers are null and are written as empty records; the zero
        // rule results and the value still follow.
        reply.setData = held ? result.best.lld : nullptr;
        reply.resultData = held ? result.resultData : nullptr;
        // Keeps the low 16 bits, the width of the field in the reply: 65537 would be sent as 1.
        reply.value = static_cast<uint16_t>(result.value);
        const StatusCode status = PutReplySuppression(out, reply);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Searches the counted entries, so leftovers past cacheCount are not found. The returned pointer
// holds until the next AddOVResultCacheEntry, which may move the array.
OVResultCacheEntry *FindOVResultCacheEntry(SuppressionResult *result, uint64_t position) {
    for (uint32_t i = 0; i < result->cacheCount; ++i) {
        if (result->cacheEntries[i].position == position) return &result->cacheEntries[i];
    }
    return nullptr;
}

// Deep-copies one lookup result into the next cache slot, so the entry does not depend on the
// reader's memory. The slot is counted before it is filled: after a failure the partial entry
// stays in the cache, in a state SupprFreeEntry can release.
StatusCode AddOVResultCacheEntry(SuppressionResult *result, const OverlayReaderResult &lookup, uint64_t position) {
    // With room for 10 entries, the eleventh addition grows the array to 20. The result's pointer
    // and capacity change after the allocation has succeeded.
    if (result->cacheCount == result->cacheCapacity) {
        const uint32_t capacity = result->cacheCapacity + kSupprCacheGrowth;
        auto *entries = static_cast<OVResultCacheEntry *>(
            _ReAllocFixed(result->cacheEntries, 0, uint64_t{capacity} * sizeof(OVResultCacheEntry)));
        if (entries == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to allocate Overlay results cache", 1);
        // The new slots must be zero, because SupprFreeEntry runs on a slot before its first use
        // and would otherwise free random pointers.
        std::memset(entries + result->cacheCapacity, 0, kSupprCacheGrowth * sizeof(OVResultCacheEntry));
        result->cacheEntries = entries;
        result->cacheCapacity = capacity;
    }
    // A slot past the count may hold what an earlier candidate cached.
    OVResultCacheEntry &entry = result->cacheEntries[result->cacheCount++];
    SupprFreeEntry(entry);
    entry.position = position;
    // An entry without items is kept on purpose of its position: the next search for it succeeds
    // and no new lookup is made. It still counts towards cacheCount.
    if (lookup.qwItemCount == 0 || lookup.ptItems == nullptr) return KT_OK;
    // Keeps the byte size within 32 bits, which also means the narrowing of the count to uint32_t
    // below loses nothing.
    if (lookup.qwItemCount > UINT32_MAX / sizeof(OVResultItem)) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to allocate Overlay result item cache", 1);
    }
    entry.items = static_cast<OVResultItem *>(_AllocFixed(KT_ALLOC_ZERO, lookup.qwItemCount * sizeof(OVResultItem)));
    if (entry.items == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to allocate Overlay result item cache", 1);
    entry.itemCount = static_cast<uint32_t>(lookup.qwItemCount);
    for (uint32_t i = 0; i < entry.itemCount; ++i) {
        const OverlayItem &from = lookup.ptItems[i];
        // The item stays zeroed with no fields, so the following items keep the same index as in
        // the lookup.
        if (from.qwValueCount == 0 || from.ptValues == nullptr) continue;
        OVResultItem &item = entry.items[i];
        // A count that is too large skips the allocation and leaves fields null, which ends in the
        // same error as a failed allocation.
        if (from.qwValueCount <= UINT32_MAX / sizeof(OVResultField)) {
            item.fields = static_cast<OVResultField *>(
                _AllocFixed(KT_ALLOC_ZERO, from.qwValueCount * sizeof(OVResultField)));
        }
        if (item.fields == nullptr) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to allocate Overlay result field cache", 1);
        }
        item.fieldCount = static_cast<uint32_t>(from.qwValueCount);
        for (uint32_t f = 0; f < item.fieldCount; ++f) {
            const OverlayValue &value = from.ptValues[f];
            OVResultField &field = item.fields[f];
            field.flags = value.qwFlags;
            field.fieldLength = value.uField.ptData != nullptr ? value.uField.ptData->qwLength : 0;
            // A value without text keeps its flags and length but a null text, which is why
            // readers of the cache test the text before using it.
            if (value.psValue == nullptr) continue;
            field.text = SupprCopyText(value.psValue);
            if (field.text == nullptr) {
                return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to allocate Overlay result value cache", 1);
            }
        }
    }
    return KT_OK;
}

// Walks the full capacity, not the count, because after InitSupprMatching the slots past the count
// can still own memory. The cleared members let the cache be filled again or destroyed twice.
void DestroyOVResultCache(SuppressionResult *result) {
    for (uint32_t i = 0; result->cacheEntries != nullptr && i < result->cacheCapacity; ++i) {
        SupprFreeEntry(result->cacheEntries[i]);
    }
    KTFreeFixed(result->cacheEntries);
    result->cacheEntries = nullptr;
    result->cacheCount = 0;
    result->cacheCapacity = 0;
}

}  // namespace kt::engine
