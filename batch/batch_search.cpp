// The batch search BatchGX_Clean: takes a free slot of the instance, spots
// the country of the text, chooses the data set to search (the variants of
// one country and the base country as fall-backs), runs Search, Count,
// Item, Address and Format in the slot's capture session for that country,
// keeps the results in the slot for the accessors and gives the postcode,
// ISO code and match code.
#include <cstring>

#include "batch/batch_search.h"
#include "kt_capture_records.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_string.h"

namespace kt::batch {
namespace {

constexpr uint32_t kSearchRequestVersion = 6;
constexpr uint32_t kSearchItemTextSize = 256;
constexpr uint32_t kSearchLayoutNameSize = 256;
constexpr uint32_t kSearchFormatCurrentLayout = 0;
// Retention applies to a certified configuration whose base country is
// the French certified data set, unless the match's country information
// carries any of these bits.
constexpr uint32_t kSearchCertifiedFrench = 8;
constexpr uint64_t kSearchKeepFormattedBits = 0x70000000;
constexpr size_t kSearchIsoSize = 4;

bool SearchCountryOpen(const BatchInstance &instance, const TokCountry &row) {
    return row.dwDataId < static_cast<uint32_t>(kCountryCount) && instance.countries[row.dwDataId].initialised;
}

bool SearchHasDataSet(const TokCountry &row) {
    return row.dwEngineCountry != KT_ENGINE_COUNTRY_NONE && row.dwEngineCountry != KT_ENGINE_COUNTRY_NUL;
}

// The spotter's row for the text; the base country goes in as home.
StatusCode SearchSpot(const BatchInstance &instance, SearchSlot &slot, const char *text, TokCountry *spotted) {
    CspSpotRequest request;
    KTCSPBuildSpot(&request, slot.spotter, text, instance.baseCountry, instance.spotForeignCities ? 1u : 0u);
    KTCSPAccess(&request.tHeader);
    *spotted = request.tCountry;
    return static_cast<StatusCode>(request.tHeader.iStatus);
}

// Search, Count and, when there is a result, Item, Address (final) and
// Format of entry 0 in the session; the slot's results are made anew.
StatusCode SearchInSession(void *session, SearchSlot &slot, const char *text) {
    UFSearchRequest search{};
    search.qwFlags = 0;
    search.psText = text;
    StatusCode status = CallSession(session, search.tHeader, sizeof search, kSearchRequestVersion, KT_UF_FN_SEARCH);
    if (status != KT_OK) return status;

    UFCountRequest count{};
    status = CallSession(session, count.tHeader, sizeof count, kSearchRequestVersion, KT_UF_FN_COUNT);
    if (status != KT_OK) return status;

    UFItemRequest item{};
    char itemText[kSearchItemTextSize] = {};
    if (count.qwResultCount != 0) {
        item.qwIndex = 0;
        item.psText = itemText;
        item.dwTextSize = sizeof itemText;
        status = CallSession(session, item.tHeader, sizeof item, kSearchRequestVersion, KT_UF_FN_ITEM);
        if (status != KT_OK) return status;
    }

    SlotResults &results = slot.results;
    results = SlotResults{};
    results.resultCount = count.qwResultCount;
    results.matchType = kMatchSearched;
    StoreMatchInfo(results, item.ptMatchInfo, item.dwMatchInfoCount);
    status = StoreUnusedLines(results, static_cast<const UnusedLine *>(item.pvUnmatched), item.dwUnmatchedCount);
    if (status != KT_OK) return status;
    status = StoreOverlayDetails(results, static_cast<const FormattedOverlayHit *>(item.pvOverlayDetails),
                                 item.dwOverlayDetailCount);
    if (status != KT_OK) return status;
    if (results.resultCount == 0) return KT_OK;

    UFAddressRequest address{};
    address.iIndex = 0;
    address.dwFinal = 1;
    status = CallSession(session, address.tHeader, sizeof address, kSearchRequestVersion, KT_UF_FN_ADDRESS);
    if (status != KT_OK) return status;

    UFFormatRequest format{};
    format.ptAddress = address.ptAddress;
    format.dwMode = kSearchFormatCurrentLayout;
    format.psPremise = nullptr;
    status = CallSession(session, format.tHeader, sizeof format, kSearchRequestVersion, KT_UF_FN_FORMAT);
    if (status != KT_OK) return status;
    results.formattedLines = format.ppsLines;
    results.formattedLineCount = format.ppsLines != nullptr ? format.dwLineCount : 0;
    return KT_OK;
}

// Keeps the input lines in place of the formatted lines for a certified
// French configuration, as many as the layout of the slot's French (or
// else first) session has lines; otherwise clears the retained flag.
void SearchRetainInput(const BatchInstance &instance, SearchSlot &slot, const char *text) {
    if (instance.baseCountry.dwEngineCountry != kSearchCertifiedFrench || !instance.certification ||
        (slot.results.countryInfo & kSearchKeepFormattedBits) != 0) {
        slot.results.retained = false;
        return;
    }
    void *session = slot.sessions[kSearchCertifiedFrench];
    for (int id = 0; session == nullptr && id < kCountryCount; ++id) session = slot.sessions[id];
    if (session == nullptr) return;
    char name[kSearchLayoutNameSize] = {};
    UFLayoutRequest layout{};
    layout.psName = name;
    layout.dwNameSize = sizeof name;
    if (CallSession(session, layout.tHeader, sizeof layout, kSearchRequestVersion, KT_UF_FN_LAYOUT) != KT_OK) return;
    RetainInputAddress(slot, text, layout.dwLineCount);
}

// The search in the slot taken for it; *choice is the country chosen.
StatusCode SearchRun(BatchInstance &instance, int slotIndex, const char *text, TokCountry *choice) {
    SearchSlot &slot = instance.slots[slotIndex];
    slot.results = SlotResults{};
    StatusCode status = PrepareSlotEnvironments(instance, slot, "Unable to open session file");
    if (status != KT_OK) return status;
    if (slot.spotter == nullptr) {
        status = CreateSlotSpotter(instance, slot, "Unable to country spot.");
        if (status != KT_OK) {
            // Later searches of the instance take the base country.
            instance.countrySpot = false;
            return status;
        }
    }

    TokCountry spotted{};
    const bool spot = instance.countrySpot;
    if (spot) {
        status = SearchSpot(instance, slot, text, &spotted);
        if (status != KT_OK) return status;
    }
    char mark = 0;
    *choice = ChooseSearchCountry(instance, spot ? &spotted : nullptr, &mark);
    // The slot's country is the search's, also when no search runs, so that
    // the match information reports the code that the search gave.
    slot.chosen = *choice;
    if (mark != 0) {
        slot.results.matchType = mark;
        return KT_OK;
    }

    void *&session = slot.sessions[choice->dwDataId];
    if (session == nullptr) {
        status = OpenCountrySession(instance, slotIndex, *choice, choice->dwEngineCountry);
        if (status != KT_OK) return status;
    }
    status = SearchInSession(session, slot, text);
    if (status != KT_OK) return status;
    SearchRetainInput(instance, slot, text);
    return KT_OK;
}

}  // namespace

TokCountry ChooseSearchCountry(const BatchInstance &instance, const TokCountry *spotted, char *mark) {
    *mark = 0;
    TokCountry choice{0, "", KT_ENGINE_COUNTRY_NONE};
    uint32_t rows = 0;
    if (spotted != nullptr) {
        rows = TOKCountryValCount(spotted->dwEngineCountry);
        if (rows > 0) choice = *spotted;
    }
    // Another row of the same country (a GBR input served by GBN or GBB).
    if (rows > 1 && SearchHasDataSet(choice) && !SearchCountryOpen(instance, choice)) {
        const uint32_t engineCountry = choice.dwEngineCountry;
        for (uint32_t n = 1; n < rows; ++n) {
            const TokCountry row = TOKCountryVal(engineCountry, n);
            if (SearchCountryOpen(instance, row)) {
                choice = row;
                break;
            }
        }
    }
    // A variant data set that serves the country (FRA by FRP or FRX, SGP by SGF).
    if (SearchHasDataSet(choice) && !SearchCountryOpen(instance, choice)) {
        bool found = false;
        for (const DataSetMap &map : gatDataSetMaps) {
            if (found || map.dwBase != choice.dwEngineCountry) continue;
            const uint32_t variants = TOKCountryValCount(map.dwVariant);
            for (uint32_t n = 0; n < variants && !found; ++n) {
                const TokCountry row = TOKCountryVal(map.dwVariant, n);
                if (SearchCountryOpen(instance, row)) {
                    choice = row;
                    found = true;
                }
            }
        }
    }
    if (instance.countryRevert &&
        (choice.dwEngineCountry == KT_ENGINE_COUNTRY_NUL || !SearchCountryOpen(instance, choice))) {
        choice = instance.baseCountry;
    }
    if (choice.dwEngineCountry == KT_ENGINE_COUNTRY_NONE) {
        if (instance.baseCountry.dwEngineCountry == KT_ENGINE_COUNTRY_NUL) {
            choice.dwEngineCountry = KT_ENGINE_COUNTRY_NUL;
            *mark = kMatchNoCountry;
            return choice;
        }
        choice = instance.baseCountry;
    }
    if (choice.dwEngineCountry == KT_ENGINE_COUNTRY_NUL || !SearchCountryOpen(instance, choice)) {
        choice.dwEngineCountry = KT_ENGINE_COUNTRY_NUL;
        *mark = kMatchNotAvailable;
    }
    return choice;
}

}  // namespace kt::batch

using namespace kt::batch;

extern "C" KT_API StatusCode BatchGX_Clean(int iHandle, const char *psSearch, int *piSearchHandle, char *psPostcode,
                                           int iPostcodeLength, char *psIsoCode, char *psReturnCode,
                                           int iReturnLength) {
    if (piSearchHandle != nullptr) *piSearchHandle = KT_BATCH_NO_HANDLE;
    if (g_batchTable == nullptr || iHandle < 0 || iHandle >= kInstanceCount) {
        return ErrorFilter(_ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, "Cannot clean, bad instance handle", 1),
                           "Unable to perform the search");
    }
    int handle = KT_BATCH_NO_HANDLE;
    StatusCode status = TakeSearchSlot(iHandle, &handle);
    if (status != KT_OK) return ErrorFilter(status, "Unable to perform the search");

    const char *text = psSearch != nullptr ? psSearch : "";
    BatchInstance &instance = InstanceOf(handle);
    SearchSlot &slot = SlotOf(handle);
    TokCountry choice{};
    status = SearchRun(instance, handle % kSlotCount, text, &choice);

    if (piSearchHandle != nullptr) *piSearchHandle = handle;
    if (status == KT_OK) {
        if (psPostcode != nullptr && iPostcodeLength > 0) {
            KTStrCpyMax(psPostcode, slot.results.postcode != nullptr ? slot.results.postcode : "",
                        static_cast<size_t>(iPostcodeLength));
        }
        if (psIsoCode != nullptr) KTStrCpyMax(psIsoCode, choice.sCode, kSearchIsoSize);
        if (psReturnCode != nullptr && iReturnLength > 0) {
            FormatMatchCode(slot.results, psReturnCode, static_cast<size_t>(iReturnLength));
        }
    }
    ReleaseSearchSlot(handle);
    if (status != KT_OK) return ErrorFilter(status, "Unable to perform the search");
    return KT_OK;
}
