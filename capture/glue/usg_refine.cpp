// The refine and show-all search of message 2005: the text scanned below
// each reference with scoring (or, without text, listing), the premise
// pre-match that takes a typed premise number out of the term, the filter
// when the step levels call for it, and the 2054 reply body.
#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "capture/glue/usg_refine.h"
#include "capture/uf_messages.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_status_capture.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_thread.h"

namespace kt::capture::glue {

// Runs a refine search from the raw message body to a reply body. A head with zero counts is
// written first, then the body is decoded and each reference scanned in turn, with
// UsgMatchCallback collecting matches in the shared UFGlueSearch. The list may then be filtered,
// and its entries are appended behind the head. The counts are patched in last, because filtering
// and writing both change the list. Too many matches, an oversized body or an abort by the client
// still give a valid reply, made of the head alone; other failures leave no body.
UsgReplyBody::~UsgReplyBody() { KTFreeFixed(pbyBytes); }

StatusCode UsgScanProgress(void *user, uint64_t end, uint64_t current) {
    auto *call = static_cast<UsgScanCall *>(user);
    // Without a progress callback the answer is KT_OK.
    if (call == nullptr || call->ptEnv == nullptr || call->ptEnv->pfnProgress == nullptr) return KT_OK;
    return call->ptEnv->pfnProgress(call->ptEnv->pvProgressUser, end, current);
}

// Needs the list as it stands after the writer, since splitting changes the match count. The
// exact-only test is the one the writer uses, so the entries field agrees with what was written.
UsgReplyCounts UsgRefineReplyCounts(const UFGlueSearch &search, UsgRefineEnd end) {
    switch (end) {
    case UsgRefineEnd::kAborted: return {0, 0, 0};
    case UsgRefineEnd::kTooMany:
    case UsgRefineEnd::kTooBig: return {kUfThresholdAll, 0, 0};
    case UsgRefineEnd::kDone: break;
    }
    UsgReplyCounts counts{};
    if (UsgExactOnly(search)) {
        counts.entries = static_cast<uint32_t>(search.dwExactMatches);
        // Exact-only with no exact match sends no entries and clears the data flag. An empty list
        // takes the other branch and keeps the flag at 1 with 0 entries.
        counts.dataFlag = search.dwExactMatches != 0 ? 1 : 0;
    } else {
        counts.entries = static_cast<uint32_t>(search.dwMatchCount);
        counts.dataFlag = 1;
    }
    // Take a hierarchical search with threshold 25 and 200 matches. With 60 primary points and no
    // exact match the total is 60; with 3 exact matches it is 200, of which 3 are sent; with 10
    // primary points it is 200 and all are sent.
    const bool byMatches = search.bHierarchical == 0 || search.dwMatchCount <= search.dwThreshold ||
                           search.dwPrimPointCount <= search.dwThreshold || search.dwExactMatches != 0;
    const uint64_t total = byMatches ? search.dwMatchCount : search.dwPrimPointCount;
    // Held at the largest u32, where a plain cast would wrap to a small total.
    counts.total = static_cast<uint32_t>(std::min<uint64_t>(total, 0xffffffffu));
    return counts;
}

namespace {

constexpr uint32_t kRefineObjPremise = 0;
constexpr uint32_t kRefineObjOrganisation = 2;
constexpr uint32_t kRefineObjStreet = 3;
constexpr uint32_t kRefineObjPOBox = 5;
constexpr uint32_t kRefineNoPremise = 0xffff;
constexpr uint32_t kRefineTermKind = 1;
constexpr uint32_t kRefineScanVersion = 5;
constexpr uint32_t kRefineModeFlat = 1;
constexpr uint32_t kRefineModeHierarchical = 4;
// The scan's status when the client has asked to stop. It ends the search with an empty reply and
// not with an error.
constexpr StatusCode kRefineAbortedByClient = 1;
constexpr uint64_t kRefineReplyBase = 8192;  // a reply buffer starts here and doubles

// The scan input term: the text, then a u32 that is 1 for an empty text.
struct RefineTerm {
    char sText[kUfTermMax + 1];
    // Set from the typed text before the pre-match, so a term that the pre-match blanks completely
    // still carries 0.
    uint32_t bEmpty;
};

// The body decoded into the shapes the store takes.
struct RefineParsed {
    UfRefineSearchBody body;
    kt::Vector<OLT> stepElements;
    kt::Vector<OLT> hierarchyElements;
    // Points into the strings of body.poBoxTexts, so body must stay unchanged for as long as these
    // are used.
    kt::Vector<const char *> poBoxes;
};

OLT RefineOlt(const UfElement &element) { return OLT{element.object, element.level, element.item}; }

// Grows to exactly the needed count and never shrinks. The size is computed in 64 bits, so a large
// count does not wrap. On failure the array and its allocated count stay as they were.
StatusCode RefineGrowArray(void **array, uint32_t *allocated, uint32_t needed, uint64_t size, const char *text) {
    if (needed <= *allocated) return KT_OK;
    void *grown = _ReAllocFixed(*array, 0, uint64_t{needed} * size);
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1);
    *array = grown;
    *allocated = needed;
    return KT_OK;
}

StatusCode RefineKeepOrders(UFGlueSearch &search, const RefineParsed &parsed) {
    const auto sortCount = static_cast<uint32_t>(parsed.body.sortOrder.size());
    const auto itemCount = static_cast<uint32_t>(parsed.body.itemOrder.size());
    void *sort = search.pwSortOrder;
    StatusCode status = RefineGrowArray(&sort, &search.dwSortOrderAllocated, sortCount, sizeof(uint32_t),
                                        "reallocating sort order");
    // Stored back before the status is tested: the old block may be gone after a successful
    // growth, and after a failed one the pointer is unchanged.
    search.pwSortOrder = static_cast<uint32_t *>(sort);
    if (status != KT_OK) return status;
    void *items = search.ptItemOrder;
    status = RefineGrowArray(&items, &search.dwItemOrderAllocated, itemCount, sizeof(OLT), "reallocating item order");
    search.ptItemOrder = static_cast<OLT *>(items);
    if (status != KT_OK) return status;
    for (uint32_t i = 0; i < sortCount; ++i) search.pwSortOrder[i] = parsed.body.sortOrder[i];
    for (uint32_t i = 0; i < itemCount; ++i) search.ptItemOrder[i] = RefineOlt(parsed.body.itemOrder[i]);
    // The counts change after both arrays have room and are filled, so a failed growth leaves the
    // former counts in force.
    search.dwSortOrderCount = sortCount;
    search.dwItemOrderCount = itemCount;
    return KT_OK;
}

// Gives the level from which the pre-match looks. No step elements give 0, so all premise levels
// qualify; elements without a premise give 0xffff, which switches the pre-match off; premise
// levels 2 and 1 give 1.
uint32_t RefineLowestPremiseLevel(const kt::Vector<OLT> &stepElements) {
    if (stepElements.empty()) return 0;
    uint32_t lowest = kRefineNoPremise;
    for (const OLT &element : stepElements) {
        if (element.wObjectCode == kRefineObjPremise) lowest = std::min(lowest, element.wLevel);
    }
    return lowest;
}

bool RefineHas(const kt::Vector<OLT> &elements, uint32_t objectCode) {
    return std::any_of(elements.begin(), elements.end(),
                       [objectCode](const OLT &element) { return element.wObjectCode == objectCode; });
}

// Matches the term against the premise levels of the reference numbered at
// least `lowest` and blanks what they matched out of the term. *matched
// when anything was blanked.
StatusCode RefinePreMatch(const UsgScanEnv &env, uint64_t reference, uint32_t lowest, uint32_t expandRanges,
                          RefineTerm &term, bool *matched) {
    *matched = false;
    StatusCode status = UsgStorePosition(env.hStore, reference, nullptr);
    LLD *lld = nullptr;
    if (status == KT_OK) status = UsgStoreReadMerged(env.hStore, &lld);
    if (status != KT_OK) return status;
    LLDObject *premise = nullptr;
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount && premise == nullptr; ++o) {
        if (lld->pptObj[o] != nullptr && lld->pptObj[o]->wObjectCode == kRefineObjPremise) premise = lld->pptObj[o];
    }
    // A reference without a premise object is no error: the term stays whole and the scan runs
    // with its step elements.
    if (premise == nullptr) return KT_OK;
    // Holds borrowed pointers to the record's own levels, in record order. Qualifying levels
    // beyond kUfPreMatchLevels are left out.
    LLDLevel *levels[kUfPreMatchLevels];
    uint32_t count = 0;
    for (uint32_t l = 0; l < premise->wLevelCount && count < kUfPreMatchLevels; ++l) {
        LLDLevel *level = premise->pptLevel[l];
        if (level != nullptr && level->wLevelNum >= lowest) levels[count++] = level;
    }
    if (count == 0) return KT_OK;
    // A record of those levels alone, borrowing the store's levels.
    LLDObject object{};
    object.wObjectCode = kRefineObjPremise;
    object.wLevelCount = count;
    object.pptLevel = levels;
    object.wLevelRoom = count;
    LLDObject *objects[1] = {&object};
    LLD only{};
    only.wObjCount = 1;
    only.pptObj = objects;
    only.wObjRoom = 1;
    std::memcpy(only.sDataId, lld->sDataId, sizeof only.sDataId);
    MatchItem items[kUfPreMatchLevels]{};
    char rangeText[KT_MATCH_TEXT_SIZE] = {};
    const int result = KTLL2_MatchToData(&only, term.sText, rangeText, items, kUfPreMatchLevels, nullptr, 0,
                                         expandRanges);
    // A negative result is an error status and is passed on as such.
    if (result < 0) return result;
    const size_t length = std::strlen(term.sText);
    for (const MatchItem &item : items) {
        if (item.dwPos == KT_MATCH_END_POS) break;
        if ((item.dwFlags & kUsgMatchStateBits) == 0) continue;
        *matched = true;
        // An item can count as matched and yet lie past the end of the term; it then blanks
        // nothing.
        if (item.dwInputPos >= length) continue;
        // Cuts the run at the end of the term: in one of 10 characters, an item at 8 that claims 5
        // blanks 2.
        const uint64_t span = std::min<uint64_t>(item.dwCharsMatched, length - item.dwInputPos);
        // Blanks are written and nothing is moved, so the input positions of the later items still
        // fit. If the item covers the first 2 characters of "12 high st", the term ends up as
        // "high st" after the trim below.
        std::memset(term.sText + item.dwInputPos, ' ', span);
    }
    if (*matched) {
        char trimmed[sizeof term.sText];
        KTStrTrim(trimmed, term.sText);
        std::memcpy(term.sText, trimmed, sizeof trimmed);
    }
    return KT_OK;
}

StatusCode RefineScan(UFGlueSearch &search, const UsgScanEnv &env, const RefineParsed &parsed, uint64_t reference,
                      const RefineTerm &term, bool withElements) {
    // Lives on the stack: both callbacks get its address as their user datum, and they are needed
    // only while the request runs.
    UsgScanCall call{&search, &env};
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = kRefineScanVersion;
    request.dwFunction = KT_LL2_MATCH_SCAN;
    request.pvInstance = env.hStore;
    KT_LL2_SLOT(&request, 5) = search.bHierarchical != 0 ? kRefineModeHierarchical : kRefineModeFlat;
    KT_LL2_SLOT(&request, 6) = reference;
    // After a pre-match these slots keep the zeros of the request, so the scan gets no step or
    // hierarchy elements.
    if (withElements) {
        KT_LL2_SLOT(&request, 7) = reinterpret_cast<uint64_t>(parsed.stepElements.data());
        KT_LL2_SLOT(&request, 8) = parsed.stepElements.size();
        KT_LL2_SLOT(&request, 16) = reinterpret_cast<uint64_t>(parsed.hierarchyElements.data());
        KT_LL2_SLOT(&request, 17) = parsed.hierarchyElements.size();
    }
    KT_LL2_SLOT(&request, 9) = reinterpret_cast<uint64_t>(parsed.poBoxes.data());
    KT_LL2_SLOT(&request, 10) = parsed.poBoxes.size();
    KT_LL2_SLOT(&request, 11) = reinterpret_cast<uint64_t>(term.sText);
    KT_LL2_SLOT(&request, 12) = reinterpret_cast<uint64_t>(&call);
    KT_LL2_SLOT(&request, 13) = reinterpret_cast<uint64_t>(&UsgMatchCallback);
    KT_LL2_SLOT(&request, 14) = reinterpret_cast<uint64_t>(&UsgScanProgress);
    KT_LL2_SLOT(&request, 15) = parsed.body.expandRanges;
    // Puts the first progress message at least one interval after the start of this scan; each
    // reference starts the wait afresh.
    search.dwCallbackTime = KTTickCount() + g_usgProgressIntervalMs.load(std::memory_order_relaxed);
    search.dwStartPos = reference;
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

StatusCode RefineParse(const uint8_t *body, uint64_t length, RefineParsed &parsed) {
    const StatusCode status = DecodeUfRefineSearch(body, length, &parsed.body);
    if (status != KT_OK) return status;
    for (const UfElement &element : parsed.body.stepElements) parsed.stepElements.push_back(RefineOlt(element));
    for (const UfElement &element : parsed.body.hierarchyElements) {
        parsed.hierarchyElements.push_back(RefineOlt(element));
    }
    // Taken once the decoding is complete, when the strings no longer move.
    for (const kt::WireString &text : parsed.body.poBoxTexts) parsed.poBoxes.push_back(text.c_str());
    return KT_OK;
}

StatusCode RefineRun(UFGlueSearch &search, const UsgScanEnv &env, const uint8_t *body, uint64_t length,
                     UsgReplyBody *reply) {
    // The list belongs to the connection and still holds the last search, so it is emptied before
    // anything can fail.
    UsgEmptyMatches(search);
    search.dwPrimPointCount = 0;
    search.bStepIn = 0;

    const char *dataId = env.psDataId != nullptr ? env.psDataId : "";
    const size_t head = UfReplyHeadSize(dataId);
    // Takes a reply that holds no buffer yet, since the pointer is set without freeing an earlier
    // one. From here the reply owns the block, also on the error returns.
    reply->pbyBytes = static_cast<uint8_t *>(_AllocFixed(0, kRefineReplyBase));
    if (reply->pbyBytes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate base block", 1);
    reply->qwCapacity = kRefineReplyBase;
    size_t written = 0;
    // The zero counts hold the place of the real ones, which are known only at the end.
    UfReplyHead start{0, 0, 0, dataId};
    StatusCode status = WriteUfReplyHead(std::span<uint8_t>(reply->pbyBytes, reply->qwCapacity), start, &written);
    if (status != KT_OK) return status;
    reply->qwUsed = head;

    RefineParsed parsed;
    status = RefineParse(body, length, parsed);
    if (status != KT_OK) return status;
    search.dwThreshold = parsed.body.threshold;
    status = RefineKeepOrders(search, parsed);
    if (status != KT_OK) return status;

    kt::String text(std::string_view(parsed.body.text));
    // The preprocessing works in place on this buffer, and the explicit terminator keeps it a C
    // string.
    text.push_back('\0');
    KTLL2_PreprocessInputTerms(text.data(), kRefineTermKind);
    // Judged after the preprocessing, so typed text that it reduces to nothing also lists
    // everything.
    const uint32_t showAll = text[0] == '\0' ? 1 : 0;
    const uint32_t lowest = RefineLowestPremiseLevel(parsed.stepElements);

    UsgRefineEnd end = UsgRefineEnd::kDone;
    for (uint32_t reference : parsed.body.references) {
        // Built anew for each reference, because the pre-match blanks parts of it that fit that
        // reference alone.
        RefineTerm term{};
        // Copies at most kUfTermMax characters into a zeroed array one longer, so a cut text is
        // still terminated.
        std::strncpy(term.sText, text.c_str(), kUfTermMax);
        term.bEmpty = showAll;
        bool preMatched = false;
        if (lowest != kRefineNoPremise) {
            status = RefinePreMatch(env, reference, lowest, parsed.body.expandRanges, term, &preMatched);
            if (status != KT_OK) return status;
        }
        // A matched premise turns the rest into a step-in: matches are listed without scoring and
        // the match limit applies, as for an empty text.
        search.bStepIn = preMatched ? 1 : showAll;
        status = RefineScan(search, env, parsed, reference, term, !preMatched);
        // Ends the whole search and not just this reference, as the matches of all references
        // share one list and one limit.
        if (status == KT_ERR_UF_GLUE_TOO_MANY) {
            end = UsgRefineEnd::kTooMany;
            break;
        }
        if (status == kRefineAbortedByClient) {
            end = UsgRefineEnd::kAborted;
            break;
        }
        if (status != KT_OK) return status;
    }

    // Filters after a step into a premise, or into a PO box or organisation with no street beside
    // it. Organisation alone is filtered, organisation with street is not. A search that was cut
    // short skips this.
    if (end == UsgRefineEnd::kDone &&
        (RefineHas(parsed.stepElements, kRefineObjPremise) ||
         ((RefineHas(parsed.stepElements, kRefineObjPOBox) || RefineHas(parsed.stepElements, kRefineObjOrganisation)) &&
          !RefineHas(parsed.stepElements, kRefineObjStreet)))) {
        status = UsgFilterMatches(search, env);
        if (status == KT_ERR_UF_GLUE_TOO_MANY) end = UsgRefineEnd::kTooMany;
        else if (status != KT_OK) return status;
    }

    if (end == UsgRefineEnd::kDone) {
        bool tooBig = false;
        // The buffer fields go by address, since the writer may move the block and raise both used
        // and capacity.
        status = UsgWriteMatchEntries(search, env, &reply->pbyBytes, &reply->qwUsed, &reply->qwCapacity, false,
                                      &tooBig);
        if (status != KT_OK) return status;
        if (tooBig) end = UsgRefineEnd::kTooBig;
    }
    // Cuts the body back to its head, so the counts patched below never describe entries that were
    // dropped.
    if (end != UsgRefineEnd::kDone) reply->qwUsed = head;
    const UsgReplyCounts counts = UsgRefineReplyCounts(search, end);
    if (counts.dataFlag == 0) reply->qwUsed = head;  // no entries travel without the data flag
    return PatchUfReplyCounts(std::span<uint8_t>(reply->pbyBytes, reply->qwUsed), counts.total, counts.entries,
                              counts.dataFlag);
}

}  // namespace

StatusCode UsgRefineSearch(UFGlueSearch &search, const UsgScanEnv &env, const uint8_t *body, uint64_t length,
                           UsgReplyBody *reply) {
    // A null body passes when its length is 0 and is left to the decoder; a null reply is refused,
    // as there is nowhere to build.
    if (reply == nullptr || (body == nullptr && length != 0)) return KT_ERR_COMMS_BAD_VALUE;
    const StatusCode status =
        kt::NoMemoryStatus([&] { return RefineRun(search, env, body, length, reply); }, "Allocating search struct");
    // On failure nothing counts as used, even if a head or entries were already written; the block
    // itself is freed with the reply.
    if (status != KT_OK) reply->qwUsed = 0;
    return status;
}

}  // namespace kt::capture::glue
