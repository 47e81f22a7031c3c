// The exchange of street and lieu-dit in a French match whose classifier
// found them the wrong way round: the data texts (with their match numbers
// and level positions), the second premise pair when both pairs were
// given, the map entries and the CountryInfo bits of each pair.
#include <new>
#include <string>

#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_status_kernel.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/rules/frx/rules_frx_post.h"

namespace kt::engine {

namespace {

constexpr uint32_t kFrxSwapPremiseDataSize = 256;

// A tag's text taken whole, with its match number and level position.
struct FrxSwapTag {
    bool present = false;
    kt::String text;
    uint32_t matchNumber = 0;
    uint64_t position = 0;
};

FrxSwapTag FrxSwapTake(const LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag) {
    FrxSwapTag taken;
    const char *text = nullptr;
    GetTagTextEx(lld, objectCode, level, tag, &text, nullptr, 0, 1, &taken.matchNumber, &taken.position);
    if (text != nullptr) {
        taken.present = true;
        taken.text = text;
    }
    return taken;
}

void FrxSwapRemove(LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag) {
    const OLT element{objectCode, level, tag};
    KTLL2_RemoveElement(lld, &element);
}

// Puts taken (when present) at the element, keeping its match number and
// level position.
StatusCode FrxSwapPut(LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, const FrxSwapTag &taken) {
    if (!taken.present) return KT_OK;
    return AddItemToDataPosEx(lld, 0, objectCode, level, tag, taken.text.c_str(), 1, taken.matchNumber,
                              taken.position);
}

// Exchanges the texts of two elements (each removed when present, then
// given the other's old text).
StatusCode FrxSwapTexts(LLD *lld, const OLT &a, const OLT &b) {
    const FrxSwapTag oldA = FrxSwapTake(lld, a.wObjectCode, a.wLevel, a.wTag);
    const FrxSwapTag oldB = FrxSwapTake(lld, b.wObjectCode, b.wLevel, b.wTag);
    if (oldA.present) KTLL2_RemoveElement(lld, &a);
    if (oldB.present) KTLL2_RemoveElement(lld, &b);
    StatusCode status = oldB.present ? AddItemToData(lld, 0, a.wObjectCode, a.wLevel, a.wTag, oldB.text.c_str()) : KT_OK;
    if (status == KT_OK && oldA.present) status = AddItemToData(lld, 0, b.wObjectCode, b.wLevel, b.wTag, oldA.text.c_str());
    return status;
}

bool FrxSwapHasText(const FrxSwapTag &tag) { return tag.present && !tag.text.empty(); }

// The premise pairs: P21 with P11 (the range's first part standing for an
// empty P11), then P12 with P22. *swapped: both numbers had text.
StatusCode FrxSwapPremises(LLD *lld, bool *swapped) {
    *swapped = false;
    FrxSwapTag second = FrxSwapTake(lld, KT_OBJ_PREMISE, 1, 0);
    if (!FrxSwapHasText(second)) return KT_OK;
    FrxSwapTag first = FrxSwapTake(lld, KT_OBJ_PREMISE, 0, 0);
    if (!FrxSwapHasText(first)) {
        char rangeText[kFrxSwapPremiseDataSize];
        if (FindInData(lld, KT_OBJ_PREMISE, 0, 0, 0, rangeText, sizeof rangeText, KT_VRH_FIND_IGNORE_MATCH) != 0 &&
            rangeText[0] != '\0') {
            first.present = true;
            first.text = rangeText;
        }
    }
    FrxSwapRemove(lld, KT_OBJ_PREMISE, 1, 0);
    if (first.present) FrxSwapRemove(lld, KT_OBJ_PREMISE, 0, 0);
    *swapped = FrxSwapHasText(first);
    StatusCode status = first.present ? AddItemToData(lld, 0, KT_OBJ_PREMISE, 1, 0, first.text.c_str()) : KT_OK;
    if (status == KT_OK) status = AddItemToData(lld, 0, KT_OBJ_PREMISE, 0, 0, second.text.c_str());
    if (status == KT_OK) status = FrxSwapTexts(lld, OLT{KT_OBJ_PREMISE, 0, 1}, OLT{KT_OBJ_PREMISE, 1, 1});
    return status;
}

void FrxSwapMap(MatchRecord *match) {
    for (uint32_t i = 0; match->map != nullptr && i < match->mapCount; ++i) {
        MapEntry &e = match->map[i];
        if (e.objectCode == KT_OBJ_STREET && e.level == 0 && e.tag == 0) {
            e.objectCode = KT_OBJ_PLACE;
            e.level = 3;
            e.tag = 1;
        } else if (e.objectCode == KT_OBJ_PLACE && e.level == 3 && e.tag == 1) {
            e.objectCode = KT_OBJ_STREET;
            e.level = 0;
            e.tag = 0;
        }
    }
}

// When exactly one bit of the pair is set, both flip.
void FrxSwapBits(uint64_t *word, uint64_t a, uint64_t b) {
    if (((*word & a) != 0) != ((*word & b) != 0)) *word ^= a | b;
}

// Every street and lieu-dit tag goes before any comes back: a level keeps
// its data position while a tag is left on it, so the street's second tag
// would otherwise hold the old street level, and the new street would not
// get the lieu-dit's position.
StatusCode FrxSwapData(MatchRecord *match) {
    LLD *lld = match->lld;
    const FrxSwapTag street = FrxSwapTake(lld, KT_OBJ_STREET, 0, 0);
    const FrxSwapTag lieuDit = FrxSwapTake(lld, KT_OBJ_PLACE, 3, 1);
    const FrxSwapTag streetSecond = FrxSwapTake(lld, KT_OBJ_STREET, 0, 1);
    const FrxSwapTag lieuDitSecond = FrxSwapTake(lld, KT_OBJ_PLACE, 3, 2);
    FrxSwapRemove(lld, KT_OBJ_STREET, 0, 0);
    FrxSwapRemove(lld, KT_OBJ_PLACE, 3, 1);
    if (streetSecond.present) FrxSwapRemove(lld, KT_OBJ_STREET, 0, 1);
    if (lieuDitSecond.present) FrxSwapRemove(lld, KT_OBJ_PLACE, 3, 2);
    StatusCode status = FrxSwapPut(lld, KT_OBJ_STREET, 0, 0, lieuDit);
    if (status == KT_OK) status = FrxSwapPut(lld, KT_OBJ_PLACE, 3, 1, street);
    if (status == KT_OK && lieuDitSecond.present)
        status = AddItemToData(lld, 0, KT_OBJ_STREET, 0, 1, lieuDitSecond.text.c_str());
    if (status == KT_OK && streetSecond.present)
        status = AddItemToData(lld, 0, KT_OBJ_PLACE, 3, 2, streetSecond.text.c_str());
    bool premisesSwapped = false;
    if (status == KT_OK) status = FrxSwapPremises(lld, &premisesSwapped);
    if (status != KT_OK) return status;
    FrxSwapMap(match);
    FrxSwapBits(&match->countryInfo, kFrxInfoStreet, kFrxInfoLieuDit);
    if (premisesSwapped) {
        FrxSwapBits(&match->countryInfo, kFrxInfoPremiseNumber, kFrxInfoSecondNumber);
        FrxSwapBits(&match->countryInfo, kFrxInfoPremiseSuffix, kFrxInfoSecondSuffix);
    }
    return KT_OK;
}

}  // namespace

StatusCode FRXSwapStreetAndLieuDit(MatchRecord *match) {
    if (match == nullptr || match->lld == nullptr) return KT_OK;
    return kt::NoMemoryStatus([&] { return FrxSwapData(match); });
}

}  // namespace kt::engine
