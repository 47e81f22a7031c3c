// The session's data set: the list the server offers (Countries), the one
// chosen (Country), choosing one (SetCountry) with its country data, single
// line specs and country settings, and describing it (DataSet).
#include <cstdio>
#include <cstring>

#include "capture/format/uf_layout.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/records/uf_engine.h"
#include "capture/uf_comms.h"
#include "capture/uf_session.h"
#include "capture/uf_session_hooks.h"
#include "capture/uf_session_layouts.h"
#include "kt_cdf_us.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture {
namespace {

// The plain version constants stamp the blocks sent to housekeeping; the FromVersion ones are
// compared with the caller's own header version and decide which of its later fields may be used.
constexpr uint32_t kCountryListVersion = 4;
constexpr uint32_t kCountryListsFromVersion = 5;
constexpr uint32_t kCountryDateFromVersion = 2;
constexpr uint32_t kDescribeCode = 11;  // the housekeeping client's description into a ClientDataSetInfo
constexpr uint32_t kDescribeVersion = 6;
constexpr uint32_t kDescribeCodeFromVersion = 7;
// A full selection and UFDataSet ask at level 0; a describe-only call asks at level 1, or at level
// 3 when the fuller flag is set too.
constexpr uint32_t kDescribeLevelPlain = 0;
constexpr uint32_t kDescribeLevelShort = 1;
constexpr uint32_t kDescribeLevelVersion = 3;
constexpr uint32_t kDescribeStatusBits = 7;
constexpr uint32_t kDescribeHasStoreBit = 4;
constexpr uint32_t kDescribeStatusBit0 = 1;
// Always passed to KTCDF_Create, with the two bits below added on demand: both together give
// 0x113.
constexpr uint64_t kCountryCreateFlags = 0x110;
constexpr uint64_t kCountryCreateFromRequest = 1;
constexpr uint64_t kCountryCreateMultiLabels = 2;
constexpr uint32_t kCountrySingleLineWidth = 160;
constexpr uint32_t kCountrySingleLineAll = 3;
constexpr uint32_t kCountrySingleLineNoPostcode = 2;
constexpr uint64_t kCountryExpandRanges = 2;
constexpr uint64_t kCountryIncomplete = 4;
constexpr uint32_t kCountryOpenDataMessage = 2000;
constexpr size_t kCountryKeyChars = 3;
constexpr char kCountrySettingsSection[] = "KTDefault";
constexpr uint32_t kCountryOwnLayoutText = 1;  // "UFText": the data set's own layout
constexpr char kCountryListDelimiter = '\n';

// Request slots are plain 64-bit integers, so only the address travels; whatever it points to must
// outlive the KTHouse call.
uint64_t CountrySlot(const void *pointer) { return reinterpret_cast<uint64_t>(pointer); }

void CountryCopyText(char *buffer, uint32_t size, const char *text) {
    // A caller leaves out a text by passing a null buffer or a size of 0.
    if (buffer != nullptr && size > 0) KTStrCpyMax(buffer, text, size);
}

// Housekeeping's description of a data set at the given level.
StatusCode CountryDescribe(UFInstance *session, const char *identifier, uint32_t level, ClientDataSetInfo *info) {
    // Zeroed first, so that the slots not set below go out as 0. Slots 0 and 1 are input; slot 2
    // tells housekeeping where to write the description.
    HouseRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = kDescribeVersion;
    request.dwFunction = kDescribeCode;
    request.pvInstance = session->hHouse;
    request.aSlot[0] = CountrySlot(identifier);
    request.aSlot[1] = level;
    request.aSlot[2] = CountrySlot(info);
    return KTHouse(&request);
}

// The description into the caller's buffers of SetCountry.
void CountryHandOut(UFSetCountryRequest *request, const ClientDataSetInfo &info) {
    // Only the low three bits count. With dwFlags 0x1D the status is 5, so the store flag becomes
    // 1 (bit 4 is set) and status bit 0 becomes 1.
    const uint32_t status = info.dwFlags & kDescribeStatusBits;
    CountryCopyText(request->psName, request->dwNameSize, info.sName);
    if (request->pdwHasStore != nullptr) *request->pdwHasStore = (status & kDescribeHasStoreBit) != 0 ? 1 : 0;
    // The description supplies nothing for this number, so a caller that asks for it gets a
    // defined 0.
    if (request->pdwSecondNumber != nullptr) *request->pdwSecondNumber = 0;
    if (request->pdwStatusBit0 != nullptr) *request->pdwStatusBit0 = status & kDescribeStatusBit0;
    CountryCopyText(request->psCopyright, request->dwCopyrightSize, info.sCopyright);
    CountryCopyText(request->psVersion, request->dwVersionSize, info.sVersion);
    request->aiVersionDate[0] = static_cast<int32_t>(info.tVersionDate.dwDay);
    request->aiVersionDate[1] = static_cast<int32_t>(info.tVersionDate.dwMonth);
    request->aiVersionDate[2] = static_cast<int32_t>(info.tVersionDate.dwYear);
    CountryCopyText(request->psFileType, request->dwFileTypeSize, info.sFileType);
    CountryCopyText(request->psSpecPath, request->dwSpecPathSize, info.sSpecFile);
    // A data set without a file description shows its version text instead; UFDataSet has no such
    // fallback.
    CountryCopyText(request->psFileDescription, request->dwFileDescriptionSize,
                    info.sFileDescription[0] != '\0' ? info.sFileDescription : info.sVersion);
    // A block older than version 7 need not contain the country code fields, so they must not even
    // be read for it.
    if (request->tHeader.dwVersion >= kDescribeCodeFromVersion)
        CountryCopyText(request->psCountryCode, request->dwCountryCodeSize, info.sCountryCode);
}

// The country data for the identifier, its suppression sets active, the
// two single-line specs and the data details.
StatusCode CountryCreateData(UFInstance *session, const UFSetCountryRequest *request, const char *identifier) {
    // Expects the old country data destroyed and the layout array in place, as CountryChoose
    // arranges. A failure returns with the work half done; SelectCountry then clears up through
    // DestroyCDF.
    uint64_t flags = kCountryCreateFlags;
    if ((request->qwFlags & KT_UF_SET_COUNTRY_CREATE) != 0) flags |= kCountryCreateFromRequest;
    if (session->bMultiElementLabels != 0) flags |= kCountryCreateMultiLabels;
    FormatSpec *defaultSpec = nullptr;
    StatusCode status = KTCDF_Create(&session->hCDF, &defaultSpec, session->hComms, identifier,
                                     session->sLanguage, flags);
    if (status != KT_OK) return status;
    // The data set's own layout is entry 0 of the layout array (made sure to
    // exist before), named by the framework's text 1.
    UFLayout &own = session->ptLayouts[0];
    // The spec already in entry 0 is deleted before its pointer is overwritten, since nothing here
    // would reach it afterwards.
    if (own.ptSpec != nullptr) KTFormat_DeleteSpec(own.ptSpec);
    own.ptSpec = defaultSpec;
    // The count restarts at the own layout alone; InitialiseLayouts runs later, once the server
    // knows the data set.
    session->dwLayoutCount = 1;
    _ResStringX(UFTextModule(), kCountryOwnLayoutText, own.sName, sizeof own.sName);
    const uint64_t sets = KTCDF_GetSuppressionSetCount(session->hCDF);
    for (uint64_t set = 0; set < sets; ++set) {
        if ((status = KTCDF_ActivateSuppressionSet(session->hCDF, set)) != KT_OK) return status;
    }
    status = KTFormat_CreateSingleLine(&session->ptSingleLineSpec, session->hCDF, kCountrySingleLineWidth, 0,
                                       kCountrySingleLineAll);
    if (status != KT_OK) return status;
    status = KTFormat_CreateSingleLine(&session->ptSingleLineNoPostcodeSpec, session->hCDF, kCountrySingleLineWidth,
                                       0, kCountrySingleLineNoPostcode);
    if (status != KT_OK) return status;
    // Starts at 0 so that both flags come out 0 unless the call sets their bits. Details of 6
    // would set both, 2 only the range flag and 4 only the incomplete flag.
    uint64_t details = 0;
    KTCDF_DataDetails(session->hCDF, &details);
    session->bExpandRanges = (details & kCountryExpandRanges) != 0 ? 1 : 0;
    session->bDataIncomplete = (details & kCountryIncomplete) != 0 ? 1 : 0;
    return KT_OK;
}

// Tells the server glue which data set the connection works on: the
// identifier's first three characters and a NUL.
StatusCode CountryOpenData(UFInstance *session, UFSetCountryRequest *request, const char *identifier) {
    char body[kCountryKeyChars + 1] = {};
    // strncpy adds no NUL when the identifier has three or more characters; the zeroed fourth byte
    // supplies it. "GBRX" is sent as "GBR" and a NUL, and a shorter identifier is padded with
    // NULs. All four bytes go out.
    std::strncpy(body, identifier, kCountryKeyChars);
    return UFTransaction(&request->tHeader, session->hComms, kCountryOpenDataMessage, body, sizeof body, 0);
}

// A string list filled from a key of the settings section, one entry per
// value line.
StatusCode CountryLoadList(HINI ini, const char *key, HLIST *list, const char *failure) {
    *list = KTListDelete(*list);
    *list = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    // The old list is deleted before this point, so a failed creation leaves the session's handle
    // null and not pointing at freed memory. Starting from a new list also keeps entries from
    // piling up over repeated selections.
    if (*list == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failure, 1);
    return KTIniAddListEx(ini, kCountrySettingsSection, key, *list, kCountryListDelimiter);
}

// The server configuration's settings for the data set: search prompts,
// sort order, pick-list configuration and sub-premises switch (each key
// with the identifier as prefix first), the PO box texts, the element sort
// rules and the two US word lists.
StatusCode LoadCountrySettings(UFInstance *session, const char *identifier) {
    // The settings come from the session's cached server configuration, so nothing is opened or
    // closed here.
    HINI ini = &session->tServerIniCache.tEnv;
    CountryData *cdf = session->hCDF;
    KTIniKeyPrefixEx(ini, nullptr);
    StatusCode status = KTCDF_SearchPromptMerge(cdf, ini, kCountrySettingsSection, identifier);
    if (status == KT_OK) status = KTCDF_SetSortOrder(cdf, ini, kCountrySettingsSection, identifier);
    if (status != KT_OK) return status;
    KTCDF_SetPicklistConfiguration(cdf, ini, kCountrySettingsSection, identifier);
    if ((status = KTCDF_LoadSortSubPremisesToTop(cdf, ini, kCountrySettingsSection, identifier)) != KT_OK)
        return status;
    // Read back from the country data after the configuration call above, so the session's copy
    // follows what the country data holds. Moving it earlier would keep a stale value.
    session->wPicklistConfig = KTCDF_GetPicklistConfiguration(cdf);
    if ((status = GetPOBoxText(session)) != KT_OK) return status;
    KTCDF_GetElementSortOrder(cdf, &session->ptElementSortRules, &session->dwElementSortRules);
    // Both lists are loaded whichever data set is chosen, and the second only if the first
    // succeeded.
    status = CountryLoadList(ini, "USAStreetDesc", &session->hUSAStreetDesc, "Creating hUSAStreetDesc List");
    if (status == KT_OK)
        status = CountryLoadList(ini, "USASubPremDesc", &session->hUSASubPremDesc, "Creating hUSASubPremDesc List");
    return status;
}

// Steps 5 on of SetCountry; the first failure ends them.
StatusCode CountryChoose(UFInstance *session, UFSetCountryRequest *request, const char *identifier,
                         const ClientDataSetInfo &info) {
    // The old data set is given up before the new one is built, so a later failure cannot fall
    // back to it.
    DestroySearchEngine(session);
    DestroyCDF(session);
    // Stays empty until the country data, the server and the layouts have all accepted the new
    // data set.
    session->sCountryCode[0] = '\0';
    // The old data set's prompt lines go with it.
    StatusCode status = UFClearSearchPrompt(&session->tSearchPrompt, 0);
    // Must follow DestroyCDF, which deletes the layout array, and precede CountryCreateData, which
    // writes entry 0 of it.
    if (status == KT_OK) status = EnsureLayoutArray(session);
    if (status != KT_OK) return status;
    session->dwCurrentLayout = 0;
    if ((status = CountryCreateData(session, request, identifier)) != KT_OK) return status;
    if ((status = CountryOpenData(session, request, identifier)) != KT_OK) return status;
    if ((status = InitialiseLayouts(session, identifier)) != KT_OK) return status;

    KTStrCpyMax(session->sCountryCode, identifier, sizeof session->sCountryCode);
    // Kept as day, month, year; UFGetCountry hands out this copy.
    session->tDataDate[0] = static_cast<int32_t>(info.tVersionDate.dwDay);
    session->tDataDate[1] = static_cast<int32_t>(info.tVersionDate.dwMonth);
    session->tDataDate[2] = static_cast<int32_t>(info.tVersionDate.dwYear);
    // Packs the first three characters into a number, first character highest: "GBR" gives
    // 0x474252.
    uint64_t key = 0;
    for (size_t i = 0; i < kCountryKeyChars; ++i) {
        // The unsigned cast keeps a byte above 0x7F from being sign-extended and overwriting the
        // characters already packed.
        const auto c = static_cast<unsigned char>(session->sCountryCode[i]);
        key = key << 8 | c;
        if (c == 0) {
            // Short codes are shifted so that their first character still lands in the top byte.
            // "G" stops at i = 1 with 0x4700 and is moved 8 bits to 0x470000; "GB" stops at i = 2
            // with 0x474200 and needs no shift. Stopping here also avoids reading past the NUL.
            key <<= 8 * (kCountryKeyChars - 1 - i);
            break;
        }
    }
    session->dwCountryKey = key;
    // Only from version 7 is the identifier compared, ignoring case, with the code housekeeping
    // reports. An older caller gets a log line and the selection carries on.
    if (request->tHeader.dwVersion >= kDescribeCodeFromVersion) {
        session->bDataIdDiffers = KTStrICmpAnsi(identifier, info.sCountryCode) != 0 ? 1 : 0;
    } else {
        KTLogPrint("WARNING: Old Style UF SelectCountry no longer supported\n\n");
    }
    // The country code is already set by now, so if the settings fail SelectCountry has to empty
    // it again.
    return LoadCountrySettings(session, identifier);
}

}  // namespace

StatusCode UFGetCountries(UFInstance *session, UFCountriesRequest *request) {
    // Slot 0 carries the language in; slots 1 to 5 bring back the count, the names and three
    // parallel outputs. They are copied whatever the status, and the zeroed block gives 0 and null
    // for slots the call leaves alone.
    HouseRequest list{};
    list.qwSize = sizeof list;
    list.dwVersion = kCountryListVersion;
    list.dwFunction = KT_HOUSE_COUNTRY_LIST;
    list.pvInstance = session->hHouse;
    list.aSlot[0] = CountrySlot(session->sLanguage);
    const StatusCode status = KTHouse(&list);
    request->qwCount = static_cast<uint32_t>(list.aSlot[1]);
    // The pointer is passed on as housekeeping returned it; the names are not copied here.
    request->ppsCountries = reinterpret_cast<char **>(list.aSlot[2]);
    if (request->tHeader.dwVersion >= kCountryListsFromVersion) {
        request->pdwList1 = reinterpret_cast<uint32_t *>(list.aSlot[3]);
        request->pdwList2 = reinterpret_cast<uint32_t *>(list.aSlot[4]);
        request->pdwList3 = reinterpret_cast<uint32_t *>(list.aSlot[5]);
    }
    request->tHeader.iStatus = status;
    return status;
}

StatusCode UFGetCountry(UFInstance *session, UFCountryRequest *request) {
    // Points into the session, not to a copy: the text changes with the next selection and is
    // valid only while the session exists. It is empty after a failed selection.
    request->psCountryCode = session->sCountryCode;
    if (request->tHeader.dwVersion >= kCountryDateFromVersion) {
        std::memcpy(request->aiDataDate, session->tDataDate, sizeof request->aiDataDate);
    }
    request->tHeader.iStatus = KT_OK;
    return KT_OK;
}

StatusCode SelectCountry(UFInstance *session, UFSetCountryRequest *request) {
    // The prompt text and its length are cleared on every call, including a describe-only one and
    // one refused for want of an identifier.
    session->sPrompt[0] = '\0';
    session->dwPromptLen = 0;
    // Without an identifier there is nothing to look up; the session stays
    // as it was.
    const char *identifier = request->psIdentifier;
    if (identifier == nullptr || identifier[0] == '\0') {
        request->tHeader.iStatus = _ErrorSignal(KT_ERR_UF_NO_TEXT, "SetCountry: no data set identifier", 1);
        return static_cast<StatusCode>(request->tHeader.iStatus);
    }
    uint32_t level = kDescribeLevelPlain;
    const bool describeOnly = (request->qwFlags & KT_UF_SET_COUNTRY_DESCRIBE) != 0;
    if (describeOnly) {
        // The fuller flag matters only together with the describe flag; a real selection ignores
        // it.
        level = (request->qwFlags & KT_UF_SET_COUNTRY_FULLER) != 0 ? kDescribeLevelVersion : kDescribeLevelShort;
    }
    ClientDataSetInfo info{};
    // Looked up before anything is torn down, so an unknown identifier leaves the current data set
    // in use.
    StatusCode status = CountryDescribe(session, identifier, level, &info);
    if (status != KT_OK) {
        char detail[64];
        // The fixed text takes 25 of the 63 usable characters, so an identifier longer than 38 is
        // cut in the message.
        std::snprintf(detail, sizeof detail, "Unable to set country to %s", identifier);
        // Housekeeping finds no files for an identifier that names no
        // installed data set; the caller is told that, not of a file.
        if (status == KT_ERR_FILE_NOT_FOUND) status = KT_ERR_UF_UNKNOWN_DATA_SET;
        status = _ErrorSignal(status, detail, 1);
        request->tHeader.iStatus = status;
        return status;
    }
    // The caller's buffers are filled before the choice is made, so they hold the description even
    // when choosing then fails.
    CountryHandOut(request, info);
    if (!describeOnly) {
        status = CountryChoose(session, request, identifier, info);
        if (status != KT_OK) {
            // CountryChoose may have stopped at any step; this leaves the session with no data set
            // at all and not a half-built one.
            DestroySearchEngine(session);
            DestroyCDF(session);
            session->sCountryCode[0] = '\0';
        }
    }
    request->tHeader.iStatus = status;
    return status;
}

StatusCode UFDataSet(UFInstance *session, UFDataSetRequest *request) {
    ClientDataSetInfo info{};
    // Describes whatever code the last selection left in the session. On failure only the status
    // is written and the caller's other fields keep their contents.
    const StatusCode status = CountryDescribe(session, session->sCountryCode, kDescribeLevelPlain, &info);
    if (status == KT_OK) {
        // The three status bits are handed over as one value, where SetCountry splits two of them
        // into separate outputs.
        request->qwStatus = info.dwFlags & kDescribeStatusBits;
        request->dwNumber1 = 0;
        request->dwNumber2 = 0;
        request->dwNumber3 = 0;
        CountryCopyText(request->psName, request->dwNameSize, info.sName);
        CountryCopyText(request->psCountryCode, request->dwCountryCodeSize, info.sCountryCode);
        CountryCopyText(request->psCopyright, request->dwCopyrightSize, info.sCopyright);
        CountryCopyText(request->psVersion, request->dwVersionSize, info.sVersion);
        request->aiVersionDate[0] = static_cast<int32_t>(info.tVersionDate.dwDay);
        request->aiVersionDate[1] = static_cast<int32_t>(info.tVersionDate.dwMonth);
        request->aiVersionDate[2] = static_cast<int32_t>(info.tVersionDate.dwYear);
        CountryCopyText(request->psSpecPath, request->dwSpecPathSize, info.sSpecFile);
        CountryCopyText(request->psFileDescription, request->dwFileDescriptionSize, info.sFileDescription);
        CountryCopyText(request->psFileType, request->dwFileTypeSize, info.sFileType);
    }
    request->tHeader.iStatus = status;
    return status;
}

void DestroyCDF(UFInstance *session) {
    // Lets the clean-up in SelectCountry call this again after CountryChoose has already done so.
    // The specs and layouts below are released only while country data exists.
    if (session->hCDF == nullptr) return;
    session->ptSingleLineSpec = KTFormat_DeleteSpec(session->ptSingleLineSpec);
    session->ptSingleLineNoPostcodeSpec = KTFormat_DeleteSpec(session->ptSingleLineNoPostcodeSpec);
    DeleteLayoutArray(session);
    // Goes last, after the specs and layouts made for it. Storing the result matters, because the
    // test at the top relies on this handle.
    session->hCDF = KTCDF_Delete(session->hCDF);
}

}  // namespace kt::capture
