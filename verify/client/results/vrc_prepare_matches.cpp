// PrepareMatches: the last stage of the verification client's reply side.
// After every rebuild of the match list it readies the matches for the
// capture framework through the instance's current layout (see
// vrc_prepare.h), and asks the engine for the ZIP-to-DTS data positions
// (2804, answered with 2855) that a single certified USA match needs for
// the layout's Overlay sets.
#include <cstdio>
#include <cstring>

#include "kt_cdf_us.h"
#include "kt_engine_countries.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_tokeniser.h"
#include "kt_vireon_glue.h"
#include "verify/client/vrc_entry.h"
#include "verify/client/results/vrc_format_output.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_prepare.h"
#include "verify/client/search/vrc_search_buffer.h"

namespace kt::vrc {
namespace {

constexpr uint32_t kTokRecreateVersion = 1;
constexpr uint64_t kGenericInfoPOBoxInput = 0x80;
constexpr uint64_t kMatchFlagsMarked = 0x2;   // match flags bit 1 ('M', 'N')
constexpr uint32_t kTypeLetterStep = 2;        // under CleaningAction U: 'M' to 'O', 'N' to 'P'
constexpr uint32_t kVerifyLevelCertain = 1;    // one complete match of confidence 9
constexpr uint32_t kVerifyLevelComplete = 2;   // one complete match of lower confidence
constexpr uint32_t kVerifyLevelSeveral = 5;
constexpr uint32_t kConfidenceFull = 9;

bool IsPlaceholderLetter(uint32_t letter) { return letter == 'A' || letter == 'B' || letter == 'K'; }

bool IsCompleteLetter(uint32_t letter) { return letter == 'R' || letter == 'Q'; }

bool HasObjects(const VRCMatch &match) { return match.ptData != nullptr && match.ptData->wObjCount != 0; }

// The cleaning actions under which the framework shows the input as the
// tokeniser rebuilds it rather than the formatted match.
bool KeepsInputLines(uint32_t action) {
    return action == KT_VRC_CLEAN_NONE || action == KT_VRC_CLEAN_CORRECT || action == KT_VRC_CLEAN_UPDATE;
}

// Steps 1 and 2 of PrepareMatches: the AFNOR layout of FRX, and what the
// layout's Overlay sets ask of the settings. *pbHasSets: the layout names
// at least one set.
StatusCode ReadLayoutSets(VRCInstance &instance, bool *pbHasSets) {
    VerifySettings &settings = instance.tSettings;
    StatusCode status;
    if (instance.dwEngineCountry == KT_ENGINE_COUNTRY_FRX &&
        (status = KTCDF_UpdateAFNORFormattingSpec(instance.ptCountryData, instance.ptLayout)) != KT_OK)
        return _ErrorSignal(status, "VRC: Failed to update AFNOR formatting spec", 0);
    uint32_t count = 0;
    char **sets = nullptr;
    if ((status = KTFormat_GetOVSetList(instance.ptLayout, &count, &sets)) != KT_OK)
        return _ErrorSignal(status, "VRC: Failed to determine whether Overlay configured for instance", 0);
    if (sets == nullptr) count = 0;
    // The flag follows the current layout, so that a change of layout
    // (SetLayout) does not keep the previous layout's answer.
    settings.bOverlayInLayout = count != 0 ? 1 : 0;
    *pbHasSets = count != 0;
    if (count != 0 && instance.dwEngineCountry == KT_ENGINE_COUNTRY_USA && settings.bCertification != 0) {
        uint32_t wanted = 0;  // only the barcode set: no data positions needed
        for (uint32_t i = 0; i < count; ++i)
            if (sets[i] != nullptr && _StrICmp(sets[i], "USABAR") != 0) wanted = 1;
        settings.bMatchToDTSWanted = wanted;
    }
    return KT_OK;
}

// Sends the ZIP-to-DTS request for the first match; the reply callback
// stores the answer (2855) in the instance's data positions.
StatusCode RequestMatchToDts(VRCInstance &instance) {
    SendBuffer body;
    StatusCode status = CreateUSAMatchToDTSBuffer(&instance, body);
    if (status != KT_OK) return status;
    instance.tSearch.iCallbackStatus = KT_OK;
    status = TransactWithEngine(&instance, KT_VRG_MSG_ZIP_TO_DTS, body.Data(), body.Position());
    if (status < 0) return status;
    return instance.tSearch.iCallbackStatus;
}

// Step 3: the data positions of a single certified USA match for the
// layout's Overlay sets; asked of the engine once per search.
StatusCode FillMatchToDts(VRCInstance &instance) {
    VrcSearchState &search = instance.tSearch;
    if (instance.tSettings.dwCleaningAction == KT_VRC_CLEAN_NONE || instance.tSettings.bMatchToDTSWanted == 0 ||
        search.qwMatchCount != 1)
        return KT_OK;
    VRCMatch &match = search.ptMatches[0];
    if (match.aqwDataPositions[0] != 0 || IsPlaceholderLetter(match.dwTypeLetter)) return KT_OK;
    if (instance.aqwDataPositions[0] == 0) {
        const StatusCode status = RequestMatchToDts(instance);
        if (status != KT_OK) return status;
    }
    for (uint32_t i = 0; i < kVrcDataPositions; ++i) {
        match.aqwDataPositions[i] = instance.aqwDataPositions[i];
        if (instance.aqwDataPositions[i] == 0) break;
    }
    return KT_OK;
}

// The tokeniser's rebuild of the input lines becomes the match's address;
// its unused components go.
StatusCode RecreateInputAddress(VRCInstance &instance, VRCMatch &match) {
    TokRecreateRequest request{};
    request.tHeader.qwSize = sizeof request;
    request.tHeader.dwVersion = kTokRecreateVersion;
    request.tHeader.dwFunction = KT_TOK_RECREATE_ADDRESS;
    request.tHeader.pvInstance = instance.ptTokeniser;
    request.psPostcode = match.sPostcodeText;
    request.dwUsePostcode = match.dwReplyFlag;
    request.dwWritePostcode = instance.tSettings.bPostcodeInPlace;
    KTTOKAccess(&request.tHeader);
    if (request.tHeader.iStatus < 0) return static_cast<StatusCode>(request.tHeader.iStatus);
    KTFAddr_Delete(match.ptFormatted);
    match.ptFormatted = request.ptAddress;
    KTFreeFixed(match.ptUnusedComponents);
    match.ptUnusedComponents = nullptr;
    match.dwUnusedCount = 0;
    return KT_OK;
}

// Step 5.2: the match's own data made ready and formatted.
StatusCode FormatMatchData(VRCInstance &instance, VRCMatch &match, bool picklist) {
    VrcSearchState &search = instance.tSearch;
    StatusCode status;
    if (!picklist) {
        if ((status = StoreExtBarcodeInfo(match.ptData, instance.dwEngineCountry, search.sSpecifier,
                                          search.sBarcode)) != KT_OK)
            return status;
        if (instance.tSettings.dwCleaningAction == KT_VRC_CLEAN_SUPPRESS &&
            (status = StoreSuppressionMatch(&instance, &match)) != KT_OK)
            return status;
    }
    if ((status = FormatOutputAddress(&instance, &match)) != KT_OK) return status;
    match.dwPostcodeAction = PostcodeInfo(instance.dwEngineCountry, &match, search.sFoundPostcode);
    return KT_OK;
}

// Step 5.8: the verify level of an interactive search that the engine left 0.
void SetInteractiveVerifyLevel(VrcSearchState &search, const VRCMatch &match) {
    if (search.dwVerifyLevel != 0) return;
    if (search.qwMatchCount > 1) {
        search.dwVerifyLevel = kVerifyLevelSeveral;
    } else if ((match.qwMatchFlags & kVrcMatchPartial) == 0 && IsCompleteLetter(match.dwTypeLetter)) {
        search.dwVerifyLevel = match.dwConfidence == kConfidenceFull ? kVerifyLevelCertain : kVerifyLevelComplete;
    }
}

StatusCode CopyOverlayDetails(VRCMatch &match) {
    KTFreeFixed(match.ptOverlayDetails);
    match.ptOverlayDetails = nullptr;
    match.dwOverlayDetailCount = 0;
    const FormattedAddress *address = match.ptFormatted;
    if (address == nullptr || address->dwHitCount == 0 || address->ptHits == nullptr) return KT_OK;
    auto *details = static_cast<FormattedOverlayHit *>(
        _AllocFixed(KT_ALLOC_ZERO, address->dwHitCount * sizeof(FormattedOverlayHit)));
    if (details == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allocate Overlay items formatted", 1);
    for (uint32_t i = 0; i < address->dwHitCount; ++i) {
        details[i].dwHit = address->ptHits[i].dwHit;
        details[i].ptItem = address->ptHits[i].ptItem;  // the layout's
    }
    match.ptOverlayDetails = details;
    match.dwOverlayDetailCount = address->dwHitCount;
    return KT_OK;
}

// Step 5.12: the score the framework shows from the weighted score.
uint32_t MatchScore(const VRCInstance &instance, const VRCMatch &match) {
    if (instance.bInteractive == 0) return match.dwConfidence == kConfidenceFull ? 100 : 10 * match.dwConfidence;
    const uint64_t weighted = match.dwWeightedScore;
    if (match.dwConfidence == 0) return static_cast<uint32_t>(weighted * 20 / 100);
    if (match.dwConfidence == 5) return static_cast<uint32_t>(weighted * 70 / 100);
    return match.dwWeightedScore;
}

StatusCode PrepareMatch(VRCInstance &instance, VRCMatch &match, bool picklist) {
    VrcSearchState &search = instance.tSearch;
    const uint32_t action = instance.tSettings.dwCleaningAction;
    StatusCode status;
    if (!picklist)
        ValidateExtBarcodeInfo(instance.dwEngineCountry, search.sSpecifier, search.sBarcode, &match.aqwInfo[1]);
    if (HasObjects(match) && (status = FormatMatchData(instance, match, picklist)) != KT_OK) return status;
    if (!picklist) {
        if (KeepsInputLines(action)) {
            if ((status = RecreateInputAddress(instance, match)) != KT_OK) return status;
        } else if (!HasObjects(match) &&
                   (status = AllocateFAddr(&match.ptFormatted, KTFormat_GetLineCount(instance.ptLayout))) != KT_OK) {
            return status;
        }
    }
    if (match.ptData == nullptr) {
        match.ptData = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
        if (match.ptData == nullptr)
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Failed to allocate blank data structure", 1);
    }
    if (action == KT_VRC_CLEAN_UPDATE && (match.qwMatchFlags & kMatchFlagsMarked) != 0)
        match.dwTypeLetter += kTypeLetterStep;
    if (!picklist && match.ptFormatted != nullptr && action != KT_VRC_CLEAN_NONE &&
        !IsPlaceholderLetter(match.dwTypeLetter) &&
        (status = ProcessOutputAddress(search.sAddress, &instance, &match)) != KT_OK)
        return status;
    if (search.qwPOBoxFormatMask != 0) match.aqwInfo[0] |= kGenericInfoPOBoxInput;
    if (instance.bInteractive != 0) SetInteractiveVerifyLevel(search, match);
    if ((status = BuildMatchInfoValues(&instance, &match)) != KT_OK) return status;
    if ((status = BuildUnusedLines(&match)) != KT_OK) return status;
    if (!picklist && (status = CopyOverlayDetails(match)) != KT_OK) return status;
    match.dwWeightedScore = MatchScore(instance, match);
    if (instance.bInteractive == 0 && !picklist)
        std::snprintf(match.sPicklistText, sizeof match.sPicklistText, "Match type '%c', confidence '%u'",
                      static_cast<char>(match.dwTypeLetter), match.dwConfidence);
    else
        match.sPicklistText[0] = '\0';
    return KT_OK;
}

}  // namespace

StatusCode PrepareMatches(VRCInstance *ptInstance) {
    VRCInstance &instance = *ptInstance;
    VrcSearchState &search = instance.tSearch;
    // As Search, SetLayout without a layout leaves the matches unformatted.
    if (instance.ptLayout == nullptr) return KT_OK;
    bool hasSets = false;
    StatusCode status = ReadLayoutSets(instance, &hasSets);
    if (status == KT_OK && hasSets) status = FillMatchToDts(instance);
    if (status != KT_OK) return status;
    search.bPicklistMode = 0;
    if (instance.bInteractive != 0 && search.qwMatchCount != 0)
        search.bPicklistMode = search.qwMatchCount > 1 || (search.ptMatches[0].qwMatchFlags & kVrcMatchPartial) != 0 ||
                                       search.dwReplyFlag3 != 0
                                   ? 1
                                   : 0;
    const bool picklist = search.bPicklistMode != 0;
    for (uint64_t i = 0; i < search.qwMatchCount && status == KT_OK; ++i)
        status = PrepareMatch(instance, search.ptMatches[i], picklist);
    return status;
}

}  // namespace kt::vrc
