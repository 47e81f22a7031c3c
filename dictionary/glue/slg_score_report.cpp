// The dictionary engine's match callback of the single-line search: for each
// data position under a reported match it builds the position's result from
// the store, scores the terms, places house numbers and the scan term,
// keeps only the results of the best rank and delivers them (cached in
// best-only mode, else sent at once), expanded when the search asks for it.
#include <algorithm>
#include <new>
#include <vector>

#include "dictionary/glue/slg_score.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_store.h"

namespace kt::slg {
namespace {

constexpr uint32_t kSlgNoRank = 0xffff;
constexpr uint32_t kSlgKeepRange = 1;

StatusCode SlgStoreMove(void *store, uint32_t code, uint64_t position, uint64_t *outPosition, uint32_t *outCode) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwFunction = code;
    request.pvInstance = store;
    KT_LL2_SLOT(&request, 5) = position;
    KTLL2Access(&request);
    if (outPosition != nullptr) *outPosition = KT_LL2_SLOT(&request, 5);
    if (outCode != nullptr) *outCode = static_cast<uint32_t>(KT_LL2_SLOT(&request, 6) & 0xffffffffu);
    return static_cast<StatusCode>(request.iStatus);
}

StatusCode SlgReadMerged(void *store, LLD **data) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_LL2_READ_MERGED;
    request.pvInstance = store;
    KT_LL2_SLOT(&request, 6) = 0;
    KT_LL2_SLOT(&request, 7) = kSlgKeepRange;
    KT_LL2_SLOT(&request, 8) = KT_LLD_NONE;
    KTLL2Access(&request);
    if (request.iStatus == KT_OK) *data = reinterpret_cast<LLD *>(KT_LL2_SLOT(&request, 5));
    return static_cast<StatusCode>(request.iStatus);
}

// Step 1: the position's own result, its flags and the store's merged data.
StatusCode SlgFillFirst(MorvaneGlueInstance &instance, uint64_t position, SingleLineResult &first) {
    first = SingleLineResult{};
    first.valid = 1;
    first.dataPosition = position;
    uint32_t code = 0;
    StatusCode status = SlgStoreMove(instance.store, KT_LL2_POSITION, position, nullptr, &code);
    if (status != KT_OK) return status;
    if (code == KT_OBJ_RANGE) {
        first.rangeFlag = first.leaf = 1;
    } else {
        uint32_t below = 0;
        status = SlgStoreMove(instance.store, KT_LL2_CHILD, 0, nullptr, &below);
        if (status == KT_ERR_LL2_NO_OBJECT) {
            first.rangeFlag = first.leaf = 1;
            status = SlgStoreMove(instance.store, KT_LL2_POSITION, position, nullptr, nullptr);
        } else if (status == KT_OK) {
            if (below == KT_OBJ_PERSON && code != KT_OBJ_PERSON) first.personsBelow = 1;
            status = SlgStoreMove(instance.store, KT_LL2_PARENT, 0, nullptr, nullptr);
        }
        if (status != KT_OK) return status;
    }
    status = SlgReadMerged(instance.store, &first.data);
    if (status != KT_OK) return status;
    uint64_t next = 0;
    status = SlgStoreMove(instance.store, KT_LL2_NEXT, 0, &next, nullptr);
    if (status == KT_OK && position + instance.maxDataBelow < next) first.moreDataBelow = 1;
    return status == KT_ERR_LL2_NO_OBJECT ? KT_OK : status;
}

// Step 5: the rank key of the position, (0xffff, 0xffff) when it cannot
// reach the cache's rank.
void SlgRank(SlgMatchContext &context, uint32_t &a, uint32_t &b) {
    uint32_t most = 0;
    uint32_t second = 0;
    bool any = false;
    for (const SingleLineResult *r = &context.first; r != nullptr; r = r->next) {
        if (r->valid == 0) continue;
        if (!any || r->matchedPieces > most) {
            most = r->matchedPieces;
            second = r->unmatchedPieces;
        } else if (r->matchedPieces == most) {
            second = std::max(second, r->unmatchedPieces);
        }
        any = true;
    }
    a = most + context.wholeMatched;
    b = second;
    MorvaneGlueInstance &instance = *context.instance;
    if (instance.bestOnly == 0) return;
    if (a > instance.bestCount || (a == instance.bestCount && b > instance.bestSecond)) {
        CacheReset(instance, a, b);
    } else if (a != instance.bestCount || b != instance.bestSecond) {
        a = b = kSlgNoRank;
    }
}

// Step 6 for one result.
StatusCode SlgDeliver(SlgMatchContext &context, SingleLineResult &result, uint32_t a, uint32_t b) {
    MorvaneGlueInstance &instance = *context.instance;
    const uint32_t n = SlgTermCount(instance);
    const bool scan = instance.scanTerm.present;
    const uint32_t divisor = context.splitTerms + n + (scan ? 1 : 0);
    result.score = divisor != 0 ? (context.termScoreTotal + result.scoreSum) / divisor : 0;

    result.unmatchedBlock = nullptr;
    result.unmatchedLength = 0;
    if (context.wholeMatched < n || (scan && result.scanTermMatched == 0)) {
        uint32_t length = 0;
        StatusCode status = SlgBuildUnmatchedBlock(context, result, &length);
        if (status != KT_OK) return status;
        if (length != 0) {
            const uint8_t *block = instance.unmatched.data();
            if (instance.bestOnly != 0) status = ShareUnmatchedBlock(instance, block, length, &block);
            if (status != KT_OK) return status;
            result.unmatchedBlock = block;
            result.unmatchedLength = length;
        }
    }

    const bool bottom = result.rangeFlag != 0 || result.leaf != 0;
    if (instance.expandMatches != 0 &&
        (!bottom || (instance.expandRanges != 0 && SlgHasUnmatchedRange(result.data)))) {
        return SlgExpandResult(context, result, a);
    }
    StatusCode status;
    if (instance.bestOnly != 0) {
        status = CacheAdd(instance, result, true);
    } else {
        const SingleLineResult *one = &result;
        status = SendResults(instance, &one, 1, a, b);
    }
    if (status == KT_OK) ++const_cast<MVSMatchReport *>(context.report)->qwResults;
    return status;
}

// Step 7: the member text made for the report's number leaves the store's
// record (cached copies carry their own).
void SlgDropPremiseText(SingleLineResult &first, char *text) {
    if (text == nullptr) return;
    for (uint32_t o = 0; first.data != nullptr && o < first.data->wObjCount; ++o) {
        LLDObject *object = first.data->pptObj[o];
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l) {
            RangeObject *range = object->pptLevel[l] != nullptr ? object->pptLevel[l]->ptRange : nullptr;
            if (range != nullptr && range->tFirst.psMatch == text) range->tFirst.psMatch = nullptr;
        }
    }
    KTFreeFixed(text);
}

StatusCode SlgProcessPosition(MVSMatchReport &report, MorvaneGlueInstance &instance, uint64_t position) {
    SlgMatchContext context;
    context.instance = &instance;
    context.request = instance.running;
    context.report = &report;
    StatusCode status = SlgFillFirst(instance, position, context.first);
    char *premiseText = nullptr;
    if (status == KT_OK && report.qwNumber != KT_MVS_NO_NUMBER) {
        status = SetRangeMemberText(context.first.data, report.qwNumber, &premiseText);
    }
    if (status == KT_OK) status = SlgCollateTerms(context);
    if (status == KT_OK && instance.scanTerm.present) status = SlgScanTermPass(context);
    if (status == KT_OK) {
        uint32_t a = 0, b = 0;
        SlgRank(context, a, b);
        for (SingleLineResult *r = &context.first; r != nullptr && status == KT_OK; r = r->next) {
            if (r->valid == 0 || r->matchedPieces + context.wholeMatched != a || r->unmatchedPieces != b) continue;
            context.current = r;
            status = SlgDeliver(context, *r, a, b);
        }
        if (status == kSlgSkip) status = KT_OK;
    }
    SlgDropPremiseText(context.first, premiseText);
    FreeResultList(context.first.next);
    FreeResultList(context.added);
    return status;
}

// Scores the positions a match report lists (the work of ProcessMatchReport).
// The results it produces are added to the report's count, which the search
// sums over the reports of a pass: a report that produces none must not
// hide the results of the reports before it, or the search widens its edit
// distances and lists near spellings beside the exact match.
StatusCode ScoreMatchReport(MVSMatchReport *report) {
    auto &instance = *static_cast<MorvaneGlueInstance *>(report->pvContext);
    uint64_t *listed = nullptr;
    StatusCode status = KTLL2_ExaminePosition(instance.store, report->qwDataPosition, &listed);
    if (status != KT_OK) return status;
    kt::Vector<uint64_t> positions;
    status = kt::NoMemoryStatus([&] {
        for (uint64_t *p = listed; p != nullptr && *p != 0; ++p) positions.push_back(*p);
    }, "MVG: unable to list positions");
    if (status != KT_OK) return status;
    for (const uint64_t position : positions) {
        status = SlgProcessPosition(*report, instance, position);
        if (status != KT_OK) break;
    }
    return status;
}
}  // namespace

// A callback of the search: no exception leaves it.
int ProcessMatchReport(MVSMatchReport *report) {
    if (report == nullptr || report->pvContext == nullptr) return KT_OK;
    return kt::NoExceptionStatus([report] { return ScoreMatchReport(report); }, "MVG: unable to score match");
}
}  // namespace kt::slg
