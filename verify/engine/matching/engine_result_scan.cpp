// ScanForResults: the store's term scan below a street candidate, driven by
// the premise stack and the name input, with its per-record match callback
// and its abort callback, followed by the walk through only children.
#include "verify/engine/matching/engine_result_scan.h"

#include <cstdio>
#include <cstring>

#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_store.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "kt_vrh_text.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/matching/engine_result_seams.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/scoring/engine_tree_score.h"

namespace kt::engine {
namespace {

// Room of one scan input text (a premise entry or the name text).
constexpr size_t kScanTermTextSize = 256;
// Elements one premise entry may be: ObjectCodes 0 to 11 and the null object.
constexpr uint32_t kScanTermElements = 13;
// A premise entry whose pattern equals this value, with no other bit set, gets an element list
// pointer but an element count of zero in ScanFillTerms.
constexpr uint64_t kScanPostcodeOnly = 0x10;
// An item counts as matched when at least one of these flags is set; the tests below compare the
// masked value with 0.
constexpr uint64_t kScanMatchedFlags = KT_MATCH_FULL | KT_MATCH_APPROX | KT_MATCH_NUMBER_RANGE;
constexpr uint64_t kScanLeafFlag = KT_MATCH_LEVEL_PERSON;  // 0x40000: the item is a leaf
constexpr uint32_t kScanExpandableRanges = 0x20000;
// Bit 31 may be set in a position; it is cleared before the position goes into the scan request,
// so 0x80001234 is sent as 0x1234.
constexpr uint64_t kScanPositionMark = 0x80000000ull;
// The store's answer for a path with more items than the item array holds.
constexpr StatusCode kScanPathTooLong = 2;
constexpr uint16_t kScanAnyLevel = 0xffff;
// Slots of the store's item array.
constexpr uint32_t kMatchItemSlots = 32;

// Does nothing when the instance has no log, so the tracing code can call it without a test of its
// own.
void ScanLog(EngineInstance *instance, const char *text) {
    if (instance->log != nullptr) WriteLogging(instance->log, text);
}

void ScanTracePremises(EngineInstance *instance) {
    const PremiseStack &stack = instance->scan.premises;
    ScanLog(instance, "\nPremise stack:\n");
    if (stack.count == 0) ScanLog(instance, "<Empty>\n");
    for (uint32_t i = 0; i < stack.count; ++i) {
        // The four extra bytes take the two brackets, the newline and the terminator.
        char line[kPremiseTextSize + 4];
        std::snprintf(line, sizeof line, "<%s>\n", stack.entries[i].text);
        ScanLog(instance, line);
    }
    ScanLog(instance, "\n");
}

// ScanFillTerms reads names.records[0] without a test; it may do so because the name term is added
// only when this holds.
bool ScanNamesGiven(const EngineInstance *instance) {
    return instance->input.namesPresent != 0 && instance->input.names.count != 0 &&
           instance->input.names.records != nullptr;
}

// The name element: the first name item of the first name token, any level
// and item when it has none.
OLT ScanNameElement(const EngineToken &token) {
    // Batch items are tried before user items. Each loop stops at the token's count or at the
    // array size, whichever comes first, so a count above kEngineTokenItems does not read past the
    // array.
    for (uint32_t i = 0; i < token.batchCount && i < kEngineTokenItems; ++i) {
        if (token.batchItems[i].wObjectCode == KT_OBJ_PERSON) return token.batchItems[i];
    }
    for (uint32_t i = 0; i < token.userCount && i < kEngineTokenItems; ++i) {
        if (token.userItems[i].wObjectCode == KT_OBJ_PERSON) return token.userItems[i];
    }
    return OLT{KT_OBJ_PERSON, kScanAnyLevel, kScanAnyLevel};
}

// The candidate's merged LLD, owned for one term scan.
struct ScanCandidate {
    // The destructor gives the LLD back on every way out of the scan, including the return after a
    // copy that failed halfway.
    EngineInstance *instance;
    LLD *lld = nullptr;
    ~ScanCandidate() { GiveBackLLData(instance, &lld); }
};

// Fewest terms the kept room is made for, so that a stack growing by one
// entry does not make the room again each time.
constexpr uint64_t kScanRoomMinTerms = 4;

// Makes *room hold at least `needed` bytes. The room grows only when it is
// too small, and keeps its old block when the new one cannot be had; its
// content is not kept (each scan fills it afresh).
bool ScanGrowRoom(void **room, uint64_t *size, uint64_t needed) {
    if (*room != nullptr && *size >= needed) return true;
    void *block = _AllocFixed(0, needed);
    // Leaving before the free keeps the old block and its size valid together, so a later, smaller
    // scan can still use them.
    if (block == nullptr) return false;
    KTFreeFixed(*room);
    *room = block;
    *size = needed;
    return true;
}

// The scan input (terms, then stopwords, then texts) and the element pool
// of a scan of termCount terms, in the room the instance keeps for them.
StatusCode ScanReserveInput(ScanState &scan, uint32_t termCount, uint32_t stopwordCount) {
    // Sizes are worked out for at least four terms: one, two, three or four terms ask for the same
    // room, and a fifth makes it grow.
    const uint64_t terms = termCount > kScanRoomMinTerms ? termCount : kScanRoomMinTerms;
    const uint64_t inputBytes =
        terms * (sizeof(LL2InputTerm) + kScanTermTextSize) + uint64_t{stopwordCount} * sizeof(LL2ApproxTerm) + 1;
    // ScanGrowRoom takes a void pointer, so the typed member goes through a local. It is written
    // back before the failure test, which is right in both cases: on failure the local still holds
    // the old block.
    void *input = scan.scanInput;
    const bool inputMade = ScanGrowRoom(&input, &scan.scanInputBytes, inputBytes);
    scan.scanInput = static_cast<uint8_t *>(input);
    if (!inputMade) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Allocating scan input array", 1);
    // A term takes at most 13 elements, the twelve ObjectCodes and the null object, so the
    // smallest pool, for four terms, has 4 * 13 + 1 = 53.
    const uint64_t poolCount = terms * kScanTermElements + 1;
    void *pool = scan.elementPool;
    // The pool's size is kept in elements while ScanGrowRoom counts bytes, hence the conversion
    // here and back after the call.
    uint64_t poolBytes = scan.elementPoolCount * sizeof(OLT);
    const bool poolMade = ScanGrowRoom(&pool, &poolBytes, poolCount * sizeof(OLT));
    scan.elementPool = static_cast<OLT *>(pool);
    scan.elementPoolCount = poolBytes / sizeof(OLT);
    if (!poolMade) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate element pool for scanmatch", 1);
    return KT_OK;
}

// Fills the terms (and their texts and elements) of the scan input.
void ScanFillTerms(EngineInstance *instance, LL2InputTerm *terms, char *texts, OLT *pool, uint32_t termCount) {
    const PremiseStack &stack = instance->scan.premises;
    // Index of the next free pool element. The terms' lists lie one behind the other, and since no
    // term takes more than 13, termCount terms stay within the pool that ScanReserveInput made.
    uint32_t used = 0;
    for (uint32_t t = 0; t < termCount; ++t) {
        LL2InputTerm &term = terms[t];
        // Each term has a fixed slot of 256 bytes, so the text of term 2 starts at byte 512 of the
        // text area.
        term.psText = texts + t * kScanTermTextSize;
        term.ptElements = nullptr;
        term.dwElementCount = 0;
        // The index reaches stack.count only when ScanLowLevel added a term for the names; that
        // term is the last one.
        if (t == stack.count) {
            const EngineToken &name = instance->input.names.records[0];
            KTStrCpyMax(term.psText, name.text, kScanTermTextSize);
            term.ptElements = pool + used;
            pool[used++] = ScanNameElement(name);
            term.dwElementCount = 1;
            continue;
        }
        const PremiseStackEntry &entry = stack.entries[t];
        KTStrCpyMax(term.psText, entry.text, kScanTermTextSize);
        // An entry without a pattern keeps the null element list and the count of 0 set above.
        if (entry.pattern == 0) continue;
        term.ptElements = pool + used;
        // The list pointer stays set while the count stays 0, which differs from the null list of
        // an entry without a pattern. As used does not move, the next term's list may start at the
        // same pool element.
        if (entry.pattern == kScanPostcodeOnly) continue;
        // Each of the bits 0 to 11 stands for the ObjectCode of that number. Pattern 0x5 gives the
        // codes 0 and 2 and then the null object, three elements in all; higher bits add nothing.
        for (uint32_t code = 0; code < 12; ++code) {
            if ((entry.pattern & (1ull << code)) != 0) pool[used + term.dwElementCount++] = OLT{code, kScanAnyLevel, kScanAnyLevel};
        }
        pool[used + term.dwElementCount++] = OLT{KT_OBJ_NULL, kScanAnyLevel, kScanAnyLevel};
        used += term.dwElementCount;
    }
}

void ScanTraceTerms(EngineInstance *instance, uint64_t position, const LL2InputTerm *terms, uint32_t count) {
    char line[64];
    std::snprintf(line, sizeof line, "\nScanning below %lu for ", static_cast<unsigned long>(position));
    ScanLog(instance, line);
    for (uint32_t t = 0; t < count; ++t) {
        if (t != 0) ScanLog(instance, ",");
        ScanLog(instance, terms[t].psText);
    }
    ScanLog(instance, "\n");
}

// A null LLD holds no object, and empty slots in the object array are passed over.
bool ScanHasObject(const LLD *lld, uint32_t code) {
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        if (lld->pptObj[o] != nullptr && lld->pptObj[o]->wObjectCode == code) return true;
    }
    return false;
}

// The store's term scan below the position; its status, -1001 when the
// input could not be built.
StatusCode ScanLowLevel(EngineInstance *instance, uint64_t position, int32_t streetAmbiguity) {
    const PremiseStack &stack = instance->scan.premises;
    const EngineScoringSettings &scoring = instance->scoring;
    // The names take one term behind the premise entries: two entries and a name make three terms,
    // with the name at index 2.
    const uint32_t termCount = stack.count + (ScanNamesGiven(instance) ? 1u : 0u);
    const uint32_t stopwordCount = scoring.scanStopwords != nullptr ? scoring.scanStopwordCount : 0;
    ScanState &scan = instance->scan;
    StatusCode status = ScanReserveInput(scan, termCount, stopwordCount);
    if (status != KT_OK) return status;
    // The offsets use the true termCount, while the room was sized for at least four terms; the
    // spare bytes are therefore at the end, behind the texts.
    const uint64_t termBytes = uint64_t{termCount} * sizeof(LL2InputTerm);
    const uint64_t stopBytes = uint64_t{stopwordCount} * sizeof(LL2ApproxTerm);
    auto *terms = reinterpret_cast<LL2InputTerm *>(scan.scanInput);
    auto *stopwords = reinterpret_cast<LL2ApproxTerm *>(scan.scanInput + termBytes);
    auto *texts = reinterpret_cast<char *>(scan.scanInput + termBytes + stopBytes);
    ScanFillTerms(instance, terms, texts, scan.elementPool, termCount);
    for (uint32_t s = 0; s < stopwordCount; ++s) {
        stopwords[s] = LL2ApproxTerm{scoring.scanStopwords[s].word, scoring.scanStopwords[s].number};
    }

    void *store = instance->sources.store;
    // The store reads at its current position, so it has to be positioned on the candidate before
    // the read.
    status = PositionLLData(store, nullptr, position);
    LLD *read = nullptr;
    if (status == KT_OK) status = GlueReadLLData(store, &read, 0);
    // A failed merge may leave part of the new LLD, which is freed as well.
    ScanCandidate candidate{instance};
    // The scan works with a copy of the candidate because ScanMatchCallback merges it with each
    // new leaf record, so it has to last until the store call is over.
    if (status == KT_OK) status = CopyKeptLLData(instance, read, &candidate.lld);
    if (status != KT_OK) return status;
    ScanContext &context = scan.context;
    // The context only borrows the copy. The pointer is cleared after the store call, before the
    // destructor of candidate gives the LLD back.
    context.candidate = candidate.lld;
    if ((gdwTracing & 0x1u) != 0) ScanTraceTerms(instance, position, terms, termCount);

    const ElementArray &noPartial = scoring.scanNoPartialElements;
    // For this country, a candidate that already has a premise object is scanned with an empty
    // no-partial list: slots 16 and 17 are then both 0.
    const bool noPartialEmpty =
        instance->settings.country == kCountrySgf && ScanHasObject(candidate.lld, KT_OBJ_PREMISE);
    // Lives on the stack and reaches both callbacks through slot 10, so it is valid only while
    // this function runs. The abort count starts at 0 for each scan.
    ScanCallbackData data{instance, streetAmbiguity, 0};
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = kTermScanVersion;
    request.dwFunction = KT_LL2_TERM_SCAN;
    request.pvInstance = store;
    // Only the request gets the position without the mark; context.position below keeps it as the
    // caller gave it.
    KT_LL2_SLOT(&request, 5) = position & ~kScanPositionMark;
    KT_LL2_SLOT(&request, 6) = reinterpret_cast<uint64_t>(scoring.poBoxDescriptors);
    KT_LL2_SLOT(&request, 7) = scoring.poBoxDescriptors != nullptr ? scoring.poBoxDescriptorCount : 0;
    KT_LL2_SLOT(&request, 8) = reinterpret_cast<uint64_t>(terms);
    KT_LL2_SLOT(&request, 9) = termCount;
    KT_LL2_SLOT(&request, 10) = reinterpret_cast<uint64_t>(&data);
    KT_LL2_SLOT(&request, 11) = reinterpret_cast<uint64_t>(&ScanMatchCallback);
    KT_LL2_SLOT(&request, 12) = reinterpret_cast<uint64_t>(&ScanAbortCallback);
    KT_LL2_SLOT(&request, 13) = instance->settings.flagWord & kScanExpandableRanges;
    KT_LL2_SLOT(&request, 14) = reinterpret_cast<uint64_t>(scoring.scanTextualElements.items);
    KT_LL2_SLOT(&request, 15) = scoring.scanTextualElements.count;
    KT_LL2_SLOT(&request, 16) = noPartialEmpty ? 0 : reinterpret_cast<uint64_t>(noPartial.items);
    KT_LL2_SLOT(&request, 17) = noPartialEmpty ? 0 : noPartial.count;
    KT_LL2_SLOT(&request, 18) = reinterpret_cast<uint64_t>(scoring.scoreAbbreviations.items);
    KT_LL2_SLOT(&request, 19) = scoring.scoreAbbreviations.count;
    KT_LL2_SLOT(&request, 20) = reinterpret_cast<uint64_t>(stopwords);
    KT_LL2_SLOT(&request, 21) = stopwordCount;
    // Has to be set before the store call: ScanMatchCallback takes it as the record's position
    // when the path ends in a name item.
    context.position = position;
    // The callbacks run inside this call. The outcome is read from request.iStatus, not from a
    // return value.
    KTLL2Access(&request);
    context.position = 0;
    context.candidate = nullptr;
    // A record whose path does not fit the item array is no hit.
    return request.iStatus == kScanPathTooLong ? KT_OK : static_cast<StatusCode>(request.iStatus);
}

// The record's range items that are empty lose their text.
void ScanClearRangeTexts(LLD *lld) {
    // Frees empty match texts and sets them to null, so that code after this meets either a null
    // pointer or a text with content. A null LLD is left alone.
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptRange == nullptr) continue;
            // The first range item is embedded in the range itself; the others follow through
            // ptNext.
            for (RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                if (item->psMatch != nullptr && item->psMatch[0] == '\0') {
                    KTFreeFixed(item->psMatch);
                    item->psMatch = nullptr;
                }
            }
        }
    }
}

// Removes every level below the record (position greater than its own)
// and every object left without levels.
void ScanTrimBelow(LLD *lld, uint64_t position) {
    // Both arrays are compacted in place, with objects and levels as write indexes that never pass
    // the read indexes. For a record at 200, levels at 100, 250 and 180 become 100 and 180, and
    // wLevelCount becomes 2.
    uint32_t objects = 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        uint32_t levels = 0;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            // A level at the record's own position stays. An empty level slot is kept and counted
            // too, whereas an empty object slot is dropped.
            if (level != nullptr && level->dwPos > position) {
                // Only the local pointer is handed over. The old array slot is either overwritten
                // by a later level or left beyond the new wLevelCount.
                KTLL2_DestroyLevel(&level);
                continue;
            }
            object->pptLevel[levels++] = level;
        }
        object->wLevelCount = levels;
        // No levels remain to be destroyed here, so freeing the level array and the object itself
        // is enough.
        if (levels == 0) {
            KTFreeFixed(object->pptLevel);
            KTFreeFixed(object);
            continue;
        }
        lld->pptObj[objects++] = object;
    }
    lld->wObjCount = objects;
}

// The partial positions of a record whose own item did not match fully.
StatusCode ScanPartialItems(EngineInstance *instance, const MatchItem *items, uint32_t count) {
    // Index of the last item the loop below visits. The record's own item is left out, and so is a
    // null item in front of it: with four items and a null first, items 3 and 2 are visited.
    const uint32_t last = items[0].tElement.wObjectCode == KT_OBJ_NULL ? 2 : 1;
    // Starts with the object types of the candidate and gains the type of each matched item on the
    // way, so what a postcode entry records depends on the items with higher indexes.
    uint64_t bits = GetObjectTypesBitmap(instance->scan.context.candidate);
    const bool usa = instance->settings.country == kCountryUsa;
    for (uint32_t i = count; i-- > last;) {
        const MatchItem &item = items[i];
        const uint64_t bit = 1ull << (item.tElement.wObjectCode & 63u);
        StatusCode status = KT_OK;
        // A matched item that is not a leaf is recorded under its own type alone. For the USA, a
        // postcode of level 1 and tag 0 that fails this test is recorded with all the bits
        // gathered so far.
        if ((item.dwFlags & kScanMatchedFlags) != 0 && (item.dwFlags & kScanLeafFlag) == 0) {
            bits |= bit;
            status = AddToPartialMatchArray(instance, bit, item.dwPos, 0);
        } else if (usa && item.tElement.wObjectCode == KT_OBJ_POSTCODE && item.tElement.wLevel == 1 &&
                   item.tElement.wTag == 0) {
            status = AddToPartialMatchArray(instance, bits, item.dwPos, 0);
        }
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// A leaf is poor when its item carries no matched flag and its element is listed in
// dontScorePoorLeaf.
bool ScanIsPoorLeaf(const EngineInstance *instance, const MatchItem &first) {
    const ElementArray &poor = instance->compare.dontScorePoorLeaf;
    if ((first.dwFlags & kScanMatchedFlags) != 0) return false;
    // The mask has one bit per ObjectCode and rules out most elements cheaply; only FindElement
    // decides for the exact element.
    if ((poor.mask & (1ull << (first.tElement.wObjectCode & 63u))) == 0 || poor.items == nullptr) return false;
    return FindElement(poor.items, poor.count, &first.tElement, nullptr) != 0;
}

// Scores the merged LLD of a leaf record (steps after the visited check).
StatusCode ScanScoreRecord(EngineInstance *instance, MatchItem *items, uint32_t count, uint64_t position,
                           int32_t nameMatched, LLD *merged) {
    const MatchItem &first = items[0];
    // An approximate or range match of the own item is not a full one, so it records partial
    // positions as well and may still be scored below.
    if ((first.dwFlags & KT_MATCH_FULL) == 0) {
        const StatusCode status = ScanPartialItems(instance, items, count);
        if (status != KT_OK) return status;
    }
    // Comes after the partial positions, so a poor leaf leaves those behind even though it gets no
    // score.
    if (ScanIsPoorLeaf(instance, first)) {
        if ((gdwTracing & 0x2u) != 0) ScanLog(instance, "\nPoor leaf match not scored\n");
        if (instance->settings.country == kCountryUsa) return USAProcessPoorLeaf(instance, merged, items, count);
        return KT_OK;
    }
    if (instance->settings.country == kCountryAus && first.tElement.wObjectCode == KT_OBJ_NULL) {
        uint32_t flags = 0;
        const StatusCode status = AusAddDIDPosition(instance, merged, 1ull << KT_OBJ_NULL, position, &flags);
        // With kAusDidBelow set, the record ends here with KT_OK and without a score, and the scan
        // can go on.
        if (status != KT_OK || (flags & kAusDidBelow) != 0) return status;
    }
    ScanContext &context = instance->scan.context;
    const StatusCode status =
        ScoreResult(instance, context.map, &context.mapCount, context.stepObject,
                    reinterpret_cast<uint32_t *>(&context.stepValue), merged, position, nameMatched, 0);
    if (status != KT_OK) return status;
    // Scoring may have set the stop flag; the callback then answers kScanStopped instead of KT_OK.
    return instance->scan.stop != 0 ? kScanStopped : KT_OK;
}

}  // namespace

StatusCode ScanAbortCallback(void *userData, uint64_t, uint64_t) {
    auto *data = static_cast<ScanCallbackData *>(userData);
    const uint64_t n = data->abortCount++;
    // The timeout is looked at on every 101st call only: n is 100 on call 101 and 201 on call 202.
    if (n % 101 == 100 && CheckTimeout(data->instance) != 0) return kScanStopped;
    return KT_OK;
}

// Handles one record of the term scan. It first settles the record's position and whether it is a
// leaf. A record that is no leaf only adds a partial match; a leaf not yet visited is merged with
// the candidate, trimmed to its position and scored. A status other than KT_OK is passed back to
// the store.
StatusCode ScanMatchCallback(void *userData, MatchItem *items, uint32_t count, const char *, int leaf, LLD *lld) {
    auto *data = static_cast<ScanCallbackData *>(userData);
    EngineInstance *instance = data->instance;
    if (items == nullptr || count == 0) return KT_OK;
    count = count > kMatchItemSlots ? kMatchItemSlots : count;

    // The record's own item: past leading null items and leading name items.
    uint32_t at = 0;
    while (at + 1 < count && items[at].tElement.wObjectCode == KT_OBJ_NULL) ++at;
    // The loop above stops at the last item at the latest, so this index is valid even when all
    // items are null objects.
    uint64_t position = items[at].dwPos;
    bool isLeaf = leaf != 0;
    // A nonzero leaf argument settles the matter; otherwise the flag of the record's own item
    // decides, unless the path ends in a name.
    bool leafFromItem = leaf == 0;
    if (items[count - 1].tElement.wObjectCode == KT_OBJ_PERSON) {
        // Only name items: the record hangs below the scanned position.
        position = instance->scan.context.position;
        isLeaf = true;
        leafFromItem = false;
    } else if (items[at].tElement.wObjectCode == KT_OBJ_PERSON) {
        while (at < count && items[at].tElement.wObjectCode == KT_OBJ_PERSON) ++at;
        // The last item is no name in this branch, so the loop above has stopped before count.
        position = items[at].dwPos;
    }
    // Read only now because at may have moved past the name items.
    if (leafFromItem) isLeaf = (items[at].dwFlags & kScanLeafFlag) != 0;

    if ((gdwTracing & 0x1u) != 0) {
        if ((gdwTracing & 0x2u) != 0) ScanLog(instance, "\n");
        char line[48];
        std::snprintf(line, sizeof line, "ScanMatch returned: %lu\n", static_cast<unsigned long>(items[0].dwPos));
        ScanLog(instance, line);
    }

    // The partial match joins the types of all matched items and takes the position of the matched
    // one with the highest index. Matched items 0 and 2 with the codes 1 and 4 give bits 0x12 and
    // the position of item 2.
    if (!isLeaf) {
        uint64_t bits = 0;
        uint64_t last = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if ((items[i].dwFlags & kScanMatchedFlags) == 0) continue;
            bits |= 1ull << (items[i].tElement.wObjectCode & 63u);
            last = items[i].dwPos;
        }
        return bits != 0 ? AddToPartialMatchArray(instance, bits, last, 0) : KT_OK;
    }

    // Counted before the visited check, so a leaf met again counts again.
    if (instance->scan.premises.hasDigit != 0) ++instance->scan.numberLeaves;
    SuppressionResult *suppression =
        instance->settings.suppressionCount != 0 ? ChooseSuppression(instance, lld) : nullptr;
    // Each suppression result has a visited list of its own, so a position is held back only if it
    // was visited for the same list. ScoreLeaf chooses the list the same way, which keeps the
    // later drill from scoring a leaf of this scan twice.
    VisitedList *list = suppression != nullptr ? &suppression->visited : DefaultVisitedList(instance);
    uint32_t visited = 0;
    StatusCode status = VisitDataPoint(instance, list, position, data->streetAmbiguity, &visited);
    if (status != KT_OK || visited != 0) return status;

    // Done before the merge, so that the merged LLD is built from the record without its empty
    // range texts.
    ScanClearRangeTexts(lld);
    int32_t nameMatched = 0;
    if (ScanNamesGiven(instance)) {
        // Searches from the last item down and stops at the first with a nonzero flag; that item
        // alone tells whether the name matched.
        for (uint32_t i = count; i-- > 0;) {
            if (items[i].dwFlags == 0) continue;
            nameMatched = items[i].tElement.wObjectCode == KT_OBJ_PERSON ? 1 : 0;
            break;
        }
    }
    LLD *merged = nullptr;
    // A failed merge may leave part of the new LLD, which is freed as well.
    status = MergeKeptLLData(instance, instance->scan.context.candidate, lld, &merged);
    if (status == KT_OK) {
        // Trimming reads the merged LLD without a null test, so it may run only after a merge that
        // succeeded.
        ScanTrimBelow(merged, position);
        status = ScanScoreRecord(instance, items, count, position, nameMatched, merged);
    }
    GiveBackLLData(instance, &merged);
    return status;
}

StatusCode ScanForResults(EngineInstance *instance, int32_t stepObject, uint64_t position, int32_t streetAmbiguity,
                          uint32_t isResult, MapEntry *map, uint32_t *mapCount, int32_t *stepValue) {
    ScanContext &context = instance->scan.context;
    // Set before anything else because DefaultVisitedList reads stepObject from the context, and
    // scoring inside the callbacks has no other way to the map, its count and the step value.
    context = ScanContext{map, *mapCount, *stepValue, stepObject, nullptr, 0};
    if ((gdwTracing & 0x2u) != 0) ScanTracePremises(instance);

    StatusCode status = KT_OK;
    if (isResult == 0) {
        const uint32_t stackCount = instance->scan.premises.count;
        if (stackCount != 0 && instance->scan.premises.hasDigit != 0) ++instance->scan.numberScans;
        // With neither premises nor names there is nothing to search for, and only the drill runs.
        if (stackCount != 0 || ScanNamesGiven(instance)) status = ScanLowLevel(instance, position, streetAmbiguity);
        // A scan that failed or was stopped is not followed by the drill.
        if (status == KT_OK) {
            // Null objects are wanted when the settings allow them or when the premise stack is
            // empty.
            const uint32_t nulls = instance->compare.allowNullMatches != 0 || stackCount == 0 ? 1u : 0u;
            status = DrillForResults(instance, position, streetAmbiguity, nulls);
        }
    } else {
        void *store = instance->sources.store;
        uint32_t visited = 0;
        // The position itself is the result here. It is entered in the default list first and,
        // when a suppression applies, in that one's list too; being present in either prevents the
        // score.
        status = VisitDataPoint(instance, DefaultVisitedList(instance), position, streetAmbiguity, &visited);
        LLD *lld = nullptr;
        if (status == KT_OK && visited == 0) {
            status = PositionLLData(store, nullptr, position);
            if (status == KT_OK) status = GlueReadLLData(store, &lld, 0);
        }
        if (status == KT_OK && visited == 0 && instance->settings.suppressionCount != 0) {
            SuppressionResult *suppression = ChooseSuppression(instance, lld);
            if (suppression != nullptr) {
                status = VisitDataPoint(instance, &suppression->visited, position, streetAmbiguity, &visited);
            }
        }
        if (status == KT_OK && visited == 0) {
            LLD *copy = nullptr;
            status = CopyLLData(lld, &copy);
            if (status == KT_OK) {
                status = ScoreResult(instance, map, &context.mapCount, stepObject,
                                     reinterpret_cast<uint32_t *>(&context.stepValue), copy, position, 0, 0);
            }
            // Runs whatever the copy or the scoring returned, so a partly made copy is freed as
            // well.
            KTLL2_DestroyData(&copy);
        }
    }
    *mapCount = context.mapCount;
    *stepValue = context.stepValue;
    // Drops the pointer to the caller's map once the count and step value are copied back, which
    // happens on failure too.
    context = ScanContext{};
    return status;
}

}  // namespace kt::engine
