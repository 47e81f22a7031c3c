// The French text-block classifier's driver: runs the 35 passes in their
// fixed order with the status rules between them.
#include <cstring>

#include "verify/engine/engine_instance.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"

namespace kt::engine {

// Passes share one context and work on the caller's block list in place, so each sees what the
// ones before it left. The order is part of the logic: splitting, tidying and seeding must precede
// the passes that read classified blocks. After a failure the list stays as far as it had got. The
// array may have been reallocated, so callers must read *blocks again afterwards.
StatusCode FRXClassifyTextBlocks(EngineInstance *instance, MatchRecord *match, MapEntry *map, LLD *lld,
                                 uint32_t mapCount, uint32_t *classifiedUnmapped, TextBlock **blocks,
                                 uint32_t *count, uint32_t *capacity, int32_t *swapFlag, uint32_t specialPostcode,
                                 int32_t *streetGroupAmbiguous, uint32_t *unplacedText) {
    // Without these four there is nothing to work on, and the call returns KT_OK without writing
    // any output.
    if (instance == nullptr || blocks == nullptr || count == nullptr || capacity == nullptr) return KT_OK;
    if (map == nullptr) mapCount = 0;
    // Locals take the place of outputs the caller did not ask for, so the passes can write through
    // the pointers without testing them.
    uint32_t ignoredUnmapped = 0, ignoredUnplaced = 0;
    int32_t ignoredSwap = 0, ignoredAmbiguous = 0;
    FRXClassifyContext ctx{};
    ctx.instance = instance;
    ctx.match = match;
    ctx.map = map;
    ctx.lld = lld;
    ctx.mapCount = mapCount;
    ctx.classifiedUnmapped = classifiedUnmapped != nullptr ? classifiedUnmapped : &ignoredUnmapped;
    ctx.blocks = blocks;
    ctx.count = count;
    ctx.capacity = capacity;
    ctx.swapFlag = swapFlag != nullptr ? swapFlag : &ignoredSwap;
    ctx.specialPostcode = specialPostcode;
    ctx.streetGroupAmbiguous = streetGroupAmbiguous != nullptr ? streetGroupAmbiguous : &ignoredAmbiguous;
    ctx.unplacedText = unplacedText != nullptr ? unplacedText : &ignoredUnplaced;
    *ctx.classifiedUnmapped = 0;
    *ctx.swapFlag = 0;
    // A status: stop at the first failure.
    StatusCode status = KT_OK;
    // The pass has already run when its status gets here, as it is the argument of the call. What
    // stops the later passes is the return after each failed test; the lambda keeps the first
    // failure.
    const auto run = [&status](StatusCode passStatus) {
        if (status == KT_OK) status = passStatus;
        return status == KT_OK;
    };
    if (!run(FRXBuildTextBlocks(ctx))) return status;
    if (!run(FRXFindTownAndStreetMappings(ctx))) return status;
    if (!run(FRXCarveMappedSpans(ctx))) return status;
    if (!run(FRXClassifySuffixAfterNumber(ctx))) return status;
    if (!run(FRXTidyMappedBorders(ctx))) return status;
    // The second seeding round, with 0 for the user items; the batch round is the last step of
    // FRXTidyMappedBorders.
    if (!run(FRXSeedCandidates(ctx, 0))) return status;
    if (!run(FRXPruneL26Tokens(ctx))) return status;
    if (!run(FRXScanKeywords(ctx))) return status;
    if (!run(FRXSplitSubPremiseKeywords(ctx))) return status;
    if (!run(FRXJoinStreetContinuations(ctx))) return status;
    if (!run(FRXClassifyPremiseBeforeStreet(ctx))) return status;
    if (!run(FRXFindPremiseBeforeFirstStreet(ctx))) return status;
    // Passes 13 to 20 run as one group; only the last one's status counts.
    FRXTidyBlocks(ctx);
    FRXDropUnclassifiedNearMapped(ctx);
    FRXClassifySubPremiseLines(ctx);
    FRXMarkOtherBeforeKeywords(ctx);
    FRXPruneCandidatesByOrder(ctx);
    FRXRemoveUsedCandidates(ctx, 3);
    FRXPruneByItemOrder(ctx);
    if (!run(FRXCollectElementUse(ctx))) return status;
    if (!run(FRXCollapseSameCandidates(ctx))) return status;
    if (!run(FRXClassifyStreetOrL42Tokens(ctx))) return status;
    if (!run(FRXClassifyLieuDit(ctx))) return status;
    if (!run(FRXResolveStreetGroups(ctx))) return status;
    FRXRemoveUsedCandidates(ctx, 0);  // status not looked at
    // An empty block list skips this pass and leaves the status unchanged.
    if (*count > 0 && !run(FRXChooseRetainedElements(ctx))) return status;
    if (!run(FRXClassifyTextBeforePlace(ctx))) return status;
    if (!run(FRXClearStreetMarks(ctx))) return status;
    FRXJoinElementWithKeyword(ctx);  // status not looked at
    if (!run(FRXTrimKeywordBlocks(ctx))) return status;
    if (!run(FRXPropagateKeywordLine(ctx))) return status;
    if (!run(FRXAddEntreeBlock(ctx))) return status;
    if (!run(FRXDropExcludedKeywordBlocks(ctx))) return status;
    if (!run(FRXSplitMappedL42(ctx))) return status;
    // No test is needed here, since the status is returned next in either case.
    run(FRXTidyBlocks(ctx));
    return status;
}

}  // namespace kt::engine
