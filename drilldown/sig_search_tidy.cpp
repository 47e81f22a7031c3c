// TidyReturn: the drill-down glue's rework of an ordinary search's results
// before the reply. Each result's key becomes the form of the name it was
// stored under, with the names of the places (for Singapore data the
// streets) above its postcode records appended; each object reference gets
// the matched-tag word of the tag the key named; then the results are
// ordered, folded and merged.
#include <cstring>

#include "drilldown/sig_search_post.h"
#include "kt_sieve_glue.h"

namespace kt::sig {
namespace {

// Matched-tag word: object code, level, tag number, match number (8 bits each).
uint32_t TidyTagWord(const LLD *lld, uint32_t tag, uint32_t number) {
    if (lld == nullptr || lld->wObjCount == 0 || lld->pptObj == nullptr || lld->pptObj[0] == nullptr) return 0;
    const LLDObject *object = lld->pptObj[0];
    uint32_t level = 0;
    if (object->wLevelCount != 0 && object->pptLevel != nullptr && object->pptLevel[0] != nullptr) {
        level = object->pptLevel[0]->wLevelNum;
    }
    return (object->wObjectCode & 0xffu) << 24 | (level & 0xffu) << 16 | (tag & 0xffu) << 8 | (number & 0xffu);
}

StatusCode TidyOneResult(SieveGlueInstance &instance, SieveResult &result, SigLevelSlots &slots, uint32_t mode) {
    slots.Clear(mode == KT_OBJ_STREET ? nullptr : &instance.noShowLevels);
    uint32_t postcodeAlternatives = 0;
    for (uint32_t r = 0; r < result.dwRefCount; ++r) {
        SieveObjectRef &ref = result.ptRefs[r];
        uint32_t type = 0;
        StatusCode status = PositionLLD(instance.store, ref.qwDataPosition, &type);
        LLD *lld = nullptr;
        if (status == KT_OK) status = ReadLLD(instance.store, &lld);
        if (status != KT_OK) return status;
        SigTagMatch match;
        const uint32_t number = MatchTags(lld, result.szKey, true, &match);
        if (r == 0) {
            if (match.laterPart) SigCopyFirstPart(result.szKey, match.formStart);
            if (match.alternativeForm) result.qwFlags |= KT_SIG_RESULT_ALT_FORM;
        }
        if (number == 0) {
            result.qwFlags &= ~uint64_t{KT_SIG_RESULT_ALT_FORM};
            SigCopyFirstPart(result.szKey, match.formStart);
        }
        if (SigFirstIsPostcode(lld)) slots.Collect(lld, mode);
        if (match.postcodeAlternative) ++postcodeAlternatives;
        // A key that names no part of a postcode record's tags (an outward
        // code before the whole postcode) names no tag of it: the postcodes
        // below the key are then no matched element of its step.
        ref.qwValue = match.found || !SigFirstIsPostcode(lld) ? TidyTagWord(lld, match.tag, number) : 0;
    }
    if (result.dwRefCount != 0 && postcodeAlternatives == result.dwRefCount) {
        result.qwFlags |= KT_SIG_RESULT_POSTCODE_ALT;
    }
    slots.AppendTo(result.szKey, &result.qwDataPosition);
    return KT_OK;
}

}  // namespace

StatusCode TidyReturn(SieveGlueInstance &instance, SviSearchRequest &search) {
    if (search.ptResults == nullptr) return KT_OK;
    const uint32_t mode = std::strncmp(instance.database, "SG", 2) == 0 ? KT_OBJ_STREET : KT_OBJ_PLACE;
    SigLevelSlots slots;
    for (uint64_t i = 0; i < search.qwCount; ++i) {
        const StatusCode status = TidyOneResult(instance, search.ptResults[i], slots, mode);
        if (status != KT_OK) return status;
    }
    StatusCode status = SigOrderAndFold(search.ptResults, &search.qwCount, &search.qwTotal, search.pszText);
    if (status == KT_OK) status = SigMergeEqualKeys(search.ptResults, &search.qwCount, &search.qwTotal);
    return status;
}

}  // namespace kt::sig
