// FormatOutputAddress: one returned match made ready for the layout (range
// resolution, Overlay reference slots, postcode text, country
// post-processing, exclusions) and printed into its FormattedAddress; then
// its unused input placed into the lines or kept as unused.
#include "verify/client/results/vrc_format_output.h"

#include "kt_cdf_us.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_string.h"
#include "kt_tokeniser.h"
#include "kt_vrh_lld.h"
#include "verify/client/country/vrc_country_post.h"
#include "verify/client/results/vrc_format_steps.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/vrc_seams.h"

namespace kt::vrc {

namespace {

constexpr uint32_t kFormatTokVersion = 1;
// Passed to KTFAddr_ResolveRangeV2 as its last argument, next to slot 0, which the resolver fills
// for the match's Overlay reference.
constexpr int32_t kRangeOffsetNoNumbers = KT_FADDR_RANGE_MATCHED_NO_NUMBERS;
// Longest range text kept, without its terminator: TakeRangeText passes 255 as the size of the
// copy.
constexpr size_t kFormatRangeTextMax = 254;
constexpr uint32_t kFormatWarningLevel = 1;
// Both masks drop entries already placed in a line. They differ in the part-spent ones, which
// survive under this mask; FinishUnused picks between the two.
constexpr uint32_t kTakenMaskKeepSpent = kUnusedTaken;
constexpr uint32_t kTakenMask = kUnusedTaken | kUnusedPartSpent;

// A single flagged level in any object makes PrepareDataForLayout skip range resolution and keep
// the data as it came. Null objects and null levels are passed over.
bool AnyLevelToMerge(const LLD &data) {
    for (uint32_t o = 0; o < data.wObjCount; ++o) {
        const LLDObject *object = data.pptObj[o];
        if (object == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l)
            if (object->pptLevel[l] != nullptr && (object->pptLevel[l]->wAdsFlags & KT_LLD_FLAG_TO_MERGE) != 0)
                return true;
    }
    return false;
}

// The match text of the first range item of the first level of the first
// range object that has one.
void TakeRangeText(VRCMatch &match) {
    // Cleared first, so a match without a usable range does not keep the text of an earlier pass.
    match.sRangeText[0] = '\0';
    const LLD &data = *match.ptData;
    for (uint32_t o = 0; o < data.wObjCount; ++o) {
        const LLDObject *object = data.pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE || object->wLevelCount == 0) continue;
        const LLDLevel *level = object->pptLevel[0];
        // A range object whose first level has no match text does not end the search; the next
        // range object is tried.
        if (level == nullptr || level->ptRange == nullptr || level->ptRange->tFirst.psMatch == nullptr) continue;
        KTStrCpyMax(match.sRangeText, level->ptRange->tFirst.psMatch, kFormatRangeTextMax + 1);
        return;
    }
}

// Takes every range object, with its levels and their ranges, out of the
// data.
void RemoveRangeObjects(LLD &data) {
    // Compacts the array in place; kept never runs ahead of o. With place, range, street, the
    // place stays at 0, the range is freed, the street moves to 1 and the count becomes 2. Null
    // entries are kept as they are.
    uint32_t kept = 0;
    for (uint32_t o = 0; o < data.wObjCount; ++o) {
        LLDObject *object = data.pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) {
            data.pptObj[kept++] = object;
            continue;
        }
        // The levels go first, then the pointer array, then the object, because each is reached
        // through the one freed after it.
        for (uint32_t l = 0; l < object->wLevelCount; ++l) KTLL2_DestroyLevel(&object->pptLevel[l]);
        KTFreeFixed(object->pptLevel);
        KTFreeFixed(object);
    }
    // Entries past the new count still hold old pointers, so code walking the array must stop at
    // wObjCount.
    data.wObjCount = kept;
}

// Steps 2.1 to 2.5: slots, range text, range resolution, slot 0's data,
// range objects removed.
StatusCode PrepareDataForLayout(VRCInstance &instance, VRCMatch &match) {
    // Must come first: the range resolution below writes into slot 0, which this call allocates. A
    // match without data ends here with its slots built and status 0, as the steps below
    // dereference the data.
    StatusCode status = BuildOverlaySlots(instance, match);
    if (status != KT_OK || match.ptData == nullptr) return status;
    // Has to read the text before RemoveRangeObjects frees the objects that hold it.
    TakeRangeText(match);
    if (!AnyLevelToMerge(*match.ptData)) {
        LLD *resolved = nullptr;
        status = KTFAddr_ResolveRangeV2(instance.ptLayout, match.ptData, match.sUnknownPremise, &resolved,
                                        &match.ptOverlaySlots[0], kRangeOffsetNoNumbers);
        if (status != KT_OK) return status;
        // A null result means the present data stays in use. Otherwise the old record is recycled
        // first and the match then owns the resolved one.
        if (resolved != nullptr) {
            kt::store::RecycleRecord(&instance.tRecordBlocks, match.ptData);
            match.ptData = resolved;
        }
    }
    // Set only now because the resolution may have replaced the data; an earlier pointer would
    // refer to a recycled record. RemoveRangeObjects edits the same LLD in place, so the pointer
    // stays good.
    match.ptOverlaySlots[0].ptLLD = match.ptData;
    RemoveRangeObjects(*match.ptData);
    return KT_OK;
}

// Hands the layout and the data to the tokeniser as one request. The outcome is read from the
// request header, not from a return value.
StatusCode ApplyExclusions(VRCInstance &instance, LLD *data) {
    TokApplyExclusionsRequest request{};
    request.tHeader.qwSize = sizeof request;
    request.tHeader.dwVersion = kFormatTokVersion;
    request.tHeader.dwFunction = KT_TOK_APPLY_EXCLUSIONS;
    request.tHeader.pvInstance = instance.ptTokeniser;
    request.ptLayout = instance.ptLayout;
    request.ptElements = data;
    KTTOKAccess(&request.tHeader);
    return static_cast<StatusCode>(request.tHeader.iStatus);
}

// Warnings of the layout formatting become generic bits and status 0.
StatusCode WarningToInfo(StatusCode status, VRCMatch &match, bool *warned) {
    *warned = false;
    // Success and real errors pass through unchanged with warned false; only level 1 statuses go
    // on.
    if (status == KT_OK || KTErrLvl(status) != static_cast<int>(kFormatWarningLevel)) return status;
    *warned = true;
    // A warning that is none of these three sets no bit, yet still ends as status 0 with warned
    // true, which is enough to deny AFNOR compliance.
    if (status == KT_WARN_FMT_LINE_OVERFLOW) match.aqwInfo[kInfoGeneric] |= kInfoWarnUnprinted;
    if (status == KT_WARN_FMT_OVERLAY) match.aqwInfo[kInfoGeneric] |= kInfoWarnOverlay;
    if (status == KT_WARN_FMT_ELEMENT_DROPPED) match.aqwInfo[kInfoGeneric] |= kInfoWarnDropped;
    return KT_OK;
}

// Step 6: the formatting proper.
StatusCode FormatThroughLayout(VRCInstance &instance, VRCMatch &match) {
    const bool frx = instance.dwEngineCountry == KT_ENGINE_COUNTRY_FRX;
    if (instance.tSettings.bCertification == 0) DropAncillaries(match.ptData);
    // Moves the unknown premise into the data. The text is then cleared, so that
    // KTFAddr_CreateAddressV3 below is not given the same premise a second time; on failure it
    // stays.
    if (instance.bInteractive != 0 && match.sUnknownPremise[0] != '\0') {
        const StatusCode status = KTCDF_AddMissingPremise(instance.ptCountryData, match.ptData, match.sUnknownPremise);
        if (status != KT_OK) return status;
        match.sUnknownPremise[0] = '\0';
    }
    // Runs after the premise was added, so the exclusions work on the completed data.
    StatusCode status = ApplyExclusions(instance, match.ptData);
    if (status != KT_OK) return status;
    // Done before the AFNOR pass and the layout, so both print the short name.
    if (frx && instance.ptLayout->bSpecialAbbrevs32 != 0) {
        status = UseShortCommuneName(instance, match.ptData);
        if (status != KT_OK) return status;
    }
    // Starts true so that a country without an AFNOR spec is judged by the other conditions alone.
    bool enhancementKeptCompliance = true;
    if (frx) {
        FormatSpec *afnor = nullptr;
        KTCDF_GetAFNORFormattingSpec(instance.ptCountryData, &afnor);
        if (afnor != nullptr) {
            status = RunAfnorPass(instance, match, afnor, &enhancementKeptCompliance);
            if (status != KT_OK) return status;
        }
    }
    // Frees the address of an earlier pass before a new one is created in the same pointer.
    match.ptFormatted = KTFAddr_Delete(match.ptFormatted);
    status = KTFAddr_CreateAddressV3(instance.ptLayout, &match.ptFormatted, match.ptData, match.sUnknownPremise,
                                     match.ptOverlaySlots, match.dwOverlaySlotCount);
    bool warned = false;
    status = WarningToInfo(status, match, &warned);
    if (status != KT_OK) return status;
    if (frx) {
        // Compliance needs all four: no formatting warning, a compliant layout, the retain-input
        // cleaning action and an enhancement that kept the bit. Otherwise the bit is cleared
        // explicitly, since the country word may already carry it.
        const bool compliant = !warned && KTFormat_IsLayoutAfnorCompliant(instance.ptLayout, 0) == 1 &&
                               instance.tSettings.dwCleaningAction == KT_VRC_CLEAN_RETAIN_INPUT &&
                               enhancementKeptCompliance;
        if (compliant) {
            match.aqwInfo[kInfoCountry] |= kFrxInfoAfnorCompliant;
        } else {
            match.aqwInfo[kInfoCountry] &= ~kFrxInfoAfnorCompliant;
        }
    }
    return KT_OK;
}

// Steps 7 to 12: the unused input.
StatusCode FinishUnused(VRCInstance &instance, VRCMatch &match, bool picklist) {
    const bool frx = instance.dwEngineCountry == KT_ENGINE_COUNTRY_FRX;
    StatusCode status = KT_OK;
    // Capitalised before the placement, so the lines receive the capital text.
    if (KTFormat_UnusedIsCapitalised(instance.ptLayout) != 0) {
        for (uint32_t i = 0; i < match.dwUnusedCount; ++i)
            KTStrUpper(match.ptUnusedComponents[i].sText, match.ptUnusedComponents[i].sText);
    }
    // Placement writes into the printed lines, so it needs a formatted address.
    if (!frx && match.dwUnusedCount != 0 && instance.tSettings.dwCleaningAction == KT_VRC_CLEAN_RETAIN_INPUT &&
        !picklist && match.ptFormatted != nullptr) {
        status = PlaceUnusedInLines(instance, match);
        if (status != KT_OK) return status;
    }
    // Suffixes and split PO boxes join the list after the placement, so they are reported as
    // unused and not tried in the lines.
    if (!frx && match.dwPremiseSuffixCount != 0) {
        status = PremiseSuffixesToUnused(instance, match);
        if (status != KT_OK) return status;
    }
    status = AddSplitPOBoxes(instance, match);
    if (status != KT_OK) return status;
    if (frx) {
        status = PerformFraPostprocessing(&instance, &match);
        if (status != KT_OK) return status;
    }
    // Australia and deduplication keep part-spent components in the list; elsewhere they are
    // dropped with the taken ones.
    const bool keepSpent = instance.dwEngineCountry == KT_ENGINE_COUNTRY_AUS ||
                           instance.tSettings.dwCleaningAction == KT_VRC_CLEAN_DEDUPE;
    // Comes last because the earlier steps only mark entries as taken.
    RemoveTakenUnused(match, keepSpent ? kTakenMaskKeepSpent : kTakenMask);
    return KT_OK;
}

}  // namespace

// Early returns decide how much is done. Picklist mode skips data preparation and the layout but
// still takes the postcode and finishes the unused input.
StatusCode FormatOutputAddress(VRCInstance *ptInstance, VRCMatch *ptMatch) {
    VRCInstance &instance = *ptInstance;
    VRCMatch &match = *ptMatch;
    const bool picklist = instance.tSearch.bPicklistMode != 0;
    const uint32_t cleaning = instance.tSettings.dwCleaningAction;
    // Without cleaning, a batch match just gets the layout's number of lines; its data and unused
    // input are not touched.
    if (instance.bInteractive == 0 && !picklist && cleaning == KT_VRC_CLEAN_NONE)
        return AllocateFAddr(&match.ptFormatted, KTFormat_GetLineCount(instance.ptLayout));
    StatusCode status = KT_OK;
    if (!picklist) {
        status = PrepareDataForLayout(instance, match);
        if (status != KT_OK) return status;
    }
    TakePostcodeText(instance, match);
    // These two actions need the prepared data and postcode but no printed address, so the unused
    // input is left alone too.
    if (cleaning == KT_VRC_CLEAN_CORRECT || cleaning == KT_VRC_CLEAN_UPDATE) return KT_OK;
    if (instance.dwEngineCountry == KT_ENGINE_COUNTRY_SGP || instance.dwEngineCountry == KT_ENGINE_COUNTRY_SGF) {
        status = PerformSgpPostprocessing(&instance, &match);
        if (status != KT_OK) return status;
    }
    // Runs before the layout, so what it changes in the match can still reach the printed lines.
    if (!picklist && instance.dwEngineCountry == KT_ENGINE_COUNTRY_AUS) {
        status = PerformAusPostprocessing(&instance, &match);
        if (status != KT_OK) return status;
    }
    if (!picklist && match.ptData != nullptr) {
        status = FormatThroughLayout(instance, match);
        if (status != KT_OK) return status;
    }
    // Also reached without data or in picklist mode, so FinishUnused itself checks for a formatted
    // address before placing anything.
    return FinishUnused(instance, match, picklist);
}

}  // namespace kt::vrc
