// Ending a batch search and the accessors that read its results from the
// slot: formatted (or retained) lines, match information, unused input,
// the USPS and CASS results, the data position and the Overlay formatting
// details. Each reads the slot under the table lock and refuses a slot
// that is not active or that another call is working on.
#include <cstdio>

#include "batch/batch_search.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_string.h"

namespace kt::batch {
namespace {

// Hands out, piece by piece, what a search left in its slot, and gives the slot back at the end.
// An accessor passes a small read function to AccessSlot, which checks the handle, takes the table
// lock, tests the slot and runs the read on its results. The reads copy texts into the caller's
// buffers while the lock is held, because much of the text is held only by pointer and belongs to
// the session. BatchGX_EndSearch comes last for a search: it claims the slot through the busy
// flag, drops the results, ends the session's search and frees the slot, after which the accessors
// refuse the handle until the slot is active again.
constexpr uint32_t kAccessRequestVersion = 6;
// These sizes include the terminator, so an ISO code has at most three characters and a match type
// one. They stand in for a length argument in BatchGX_GetMatchInfo and BatchGX_GetCASSInfo, whose
// callers must supply buffers at least this large.
constexpr size_t kAccessIsoSize = 4;
constexpr size_t kAccessMatchTypeSize = 2;
constexpr size_t kAccessCassCodeSize = 5;
constexpr size_t kAccessCassSingleSize = 2;
constexpr size_t kAccessCassTextSize = 41;
constexpr size_t kAccessCassFurtherSize = 4;

// A result text can be null, for instance when StoreMatchInfo met an entry that was not of the
// text kind. The caller then gets an empty string and no error.
const char *AccessText(const char *text) { return text != nullptr ? text : ""; }

void AccessCopy(char *buffer, size_t size, const char *text) {
    if (buffer != nullptr && size > 0) KTStrCpyMax(buffer, AccessText(text), size);
}

// Overload for the lengths callers pass as int. The sign test has to come before the cast: -1
// turned into a size_t would be a huge size and lift the limit on the copy. With a length of 0 or
// less nothing is written, not even a terminator.
void AccessCopy(char *buffer, int length, const char *text) {
    if (length > 0) AccessCopy(buffer, static_cast<size_t>(length), text);
}

// Signals -8611 with the accessor's prefix and the reason.
StatusCode AccessRefuse(const char *prefix, const char *reason) {
    // Prefix and reason are joined to a text such as "Cannot get line, bad handle supplied";
    // snprintf cuts anything beyond 127 characters.
    char text[128];
    std::snprintf(text, sizeof text, "%s, %s", prefix, reason);
    return _ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, text, 1);
}

// Runs `read` on the slot of the search handle under the table lock after
// the slot checks (-8611 with the prefix); a failure goes through the
// filter with the detail.
template <typename Read>
StatusCode AccessSlot(int searchHandle, const char *prefix, const char *detail, Read read) {
    StatusCode status = KT_OK;
    // InstanceOf and SlotOf below are reached only with an existing table and a handle from 0 to
    // KT_BATCH_SEARCH_HANDLES - 1.
    if (g_batchTable == nullptr || searchHandle < 0 || searchHandle >= KT_BATCH_SEARCH_HANDLES) {
        status = AccessRefuse(prefix, "bad handle supplied");
        return ErrorFilter(status, detail);
    }
    {
        // The lock covers both the slot tests and the read. BatchGX_EndSearch needs the same lock
        // to set busy before it drops the results, so it cannot clear them halfway through a read.
        TableLock lock(*g_batchTable);
        const BatchInstance &instance = InstanceOf(searchHandle);
        const SearchSlot &slot = SlotOf(searchHandle);
        if (!instance.IsOpen() || !slot.active) {
            status = AccessRefuse(prefix, "bad handle supplied");
        } else if (slot.busy) {
            status = AccessRefuse(prefix, "handle currently in use");
        } else {
            // The read only signals its own errors and returns the status; the filter is applied
            // once, after the lock is released.
            status = read(slot.results);
        }
    }
    return status != KT_OK ? ErrorFilter(status, detail) : KT_OK;
}

// The lines the line accessors read: the retained input lines while the
// slot keeps them, else the formatted lines.
StatusCode AccessLine(const SlotResults &results, int line, char *buffer, int length) {
    // Count and array must be chosen by the same flag, here and in BatchGX_FormattedLineCount, or
    // a caller looping up to the count would run into range errors. The retained count is the
    // number of lines asked for, up to kRetainedLineCount, so it can include empty lines at the
    // end.
    const uint64_t count = results.retained ? results.retainedCount : results.formattedLineCount;
    if (line < 0 || static_cast<uint64_t>(line) >= count) {
        return _ErrorSignal(KT_ERR_BATCH_LINE_RANGE, "Cannot get address, supplied line is out of range", 1);
    }
    AccessCopy(buffer, length, results.retained ? results.retainedLines[line] : results.formattedLines[line]);
    return KT_OK;
}

// Testing the texts alone also covers unusedDetails, since StoreUnusedLines adds one entry to both
// arrays for each line and leaves both empty when it fails.
StatusCode AccessUnusedIndex(const SlotResults &results, int line) {
    if (line < 0 || static_cast<size_t>(line) >= results.unusedTexts.size()) {
        return _ErrorSignal(KT_ERR_BATCH_LINE_RANGE, "Cannot count unused lines, index invalid", 1);
    }
    return KT_OK;
}

}  // namespace
}  // namespace kt::batch

using namespace kt::batch;

extern "C" {

// Works in three steps: claim the slot under the lock, end the session's search without the lock,
// then free the slot under the lock. A second call for the same search is refused as a bad handle,
// because the slot is no longer active.
KT_API StatusCode BatchGX_EndSearch(int iSearchHandle) {
    // Ending a search that never got a handle succeeds and does nothing, so a caller can end
    // unconditionally.
    if (iSearchHandle == KT_BATCH_NO_HANDLE) return KT_OK;
    if (g_batchTable == nullptr || iSearchHandle < 0 || iSearchHandle >= KT_BATCH_SEARCH_HANDLES) {
        return ErrorFilter(_ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, "Cannot end search, bad handle supplied", 1),
                           "Unable to end the search");
    }
    BatchInstance &instance = InstanceOf(iSearchHandle);
    SearchSlot &slot = SlotOf(iSearchHandle);
    {
        TableLock lock(*g_batchTable);
        StatusCode refused = KT_OK;
        if (!instance.IsOpen() || !slot.active) {
            refused = _ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, "Cannot end search, bad handle supplied", 1);
        } else if (slot.busy) {
            refused = _ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, "Cannot end search, handle currently in use", 1);
        } else {
            // From here the slot belongs to this call. Accessors and a second end are refused
            // while busy is set, which allows the work below to run without the table lock.
            slot.busy = true;
        }
        if (refused != KT_OK) return ErrorFilter(refused, "Unable to end the search");
    }
    // The lines and texts belong to the session, whose search ends below.
    slot.results = SlotResults{};
    StatusCode status = KT_OK;
    // Only a search that ran has a session search to end.
    const TokCountry &chosen = slot.chosen;
    // The order of the tests matters: the data id is checked against kCountryCount before it
    // indexes the sessions. If no search ran, or the country has no session, the status stays
    // KT_OK and the slot is just freed.
    if (chosen.dwEngineCountry != KT_ENGINE_COUNTRY_NONE && chosen.dwEngineCountry != KT_ENGINE_COUNTRY_NUL &&
        chosen.dwDataId < static_cast<uint32_t>(kCountryCount) && slot.sessions[chosen.dwDataId] != nullptr) {
        UFRequest end{};
        status = CallSession(slot.sessions[chosen.dwDataId], end, sizeof end, kAccessRequestVersion,
                             KT_UF_FN_END_SEARCH);
        // A failure here does not return at once. The status is carried to the end so that the
        // slot is freed even when the session reports an error.
        if (status != KT_OK) status = _ErrorSignal(status, "Endsearch upon UF unsuccessful", 0);
    }
    // `chosen` refers to this same row, so the country may be reset only after the session call
    // above has used it.
    slot.chosen.dwEngineCountry = KT_ENGINE_COUNTRY_NONE;
    {
        // Both flags change under one lock, so no other call holding the lock can see the slot
        // idle but still active with its results already gone.
        TableLock lock(*g_batchTable);
        slot.active = false;
        slot.busy = false;
    }
    return status != KT_OK ? ErrorFilter(status, "Unable to end the search") : KT_OK;
}

KT_API StatusCode BatchGX_FormattedLineCount(int iSearchHandle, int *piCount) {
    // The output is set before the handle is checked, so a refused call leaves 0 behind. A count
    // of 0 alone does not tell an empty result from an error; the status does.
    if (piCount != nullptr) *piCount = 0;
    return AccessSlot(iSearchHandle, "Cannot get line count", "Unable to get formatted line count",
                      [&](const SlotResults &r) {
                          if (piCount != nullptr) {
                              *piCount = static_cast<int>(r.retained ? r.retainedCount : r.formattedLineCount);
                          }
                          return KT_OK;
                      });
}

KT_API StatusCode BatchGX_GetFormattedLine(int iSearchHandle, int iLine, char *psBuffer, int iLength) {
    // Emptied first so that a bad handle or line number leaves an empty string and not the text of
    // an earlier call. The other accessors that take a buffer length do the same.
    AccessCopy(psBuffer, iLength, "");
    return AccessSlot(iSearchHandle, "Cannot get line", "Unable to get formatted line",
                      [&](const SlotResults &r) { return AccessLine(r, iLine, psBuffer, iLength); });
}

// Reads the same lines as BatchGX_GetFormattedLine, through AccessLine; only the error detail
// differs.
KT_API StatusCode BatchGX_GetLayoutLine(int iSearchHandle, int iLine, char *psBuffer, int iLength) {
    AccessCopy(psBuffer, iLength, "");
    return AccessSlot(iSearchHandle, "Cannot get line", "Unable to get layout line",
                      [&](const SlotResults &r) { return AccessLine(r, iLine, psBuffer, iLength); });
}

KT_API StatusCode BatchGX_GetMatchInfo(int iSearchHandle, char *psIsoCode, char *psMatchType, int *piConfidence,
                                       int *piPostcodeAction, int *piAddressAction, uint64_t *pqwGenericInfo,
                                       uint64_t *pqwCountryInfo, uint64_t *pqwCountryInfo2) {
    // Nothing is preset here: when the slot is refused, the caller's variables keep their old
    // values. Null pointers are skipped, so a caller can ask for just some of the values.
    return AccessSlot(
        iSearchHandle, "Cannot get match info", "Unable to get match information", [&](const SlotResults &r) {
            // The country code comes from the slot's chosen row, not from the results. Reading it
            // inside the callback keeps it under the lock and behind the handle checks.
            AccessCopy(psIsoCode, kAccessIsoSize, SlotOf(iSearchHandle).chosen.sCode);
            if (psMatchType != nullptr) {
                // The match type is a single character, so it is given a terminator before the
                // copy. A match type of 0 comes out as an empty string.
                const char type[kAccessMatchTypeSize] = {r.matchType, '\0'};
                AccessCopy(psMatchType, kAccessMatchTypeSize, type);
            }
            if (piConfidence != nullptr) *piConfidence = r.confidence;
            if (piPostcodeAction != nullptr) *piPostcodeAction = static_cast<int>(r.postcodeAction);
            if (piAddressAction != nullptr) *piAddressAction = static_cast<int>(r.addressAction);
            if (pqwGenericInfo != nullptr) *pqwGenericInfo = r.genericInfo;
            if (pqwCountryInfo != nullptr) *pqwCountryInfo = r.countryInfo;
            if (pqwCountryInfo2 != nullptr) *pqwCountryInfo2 = r.extraCountryInfo;
            return KT_OK;
        });
}

KT_API StatusCode BatchGX_UnusedLineCount(int iSearchHandle, int *piCount) {
    if (piCount != nullptr) *piCount = 0;
    return AccessSlot(iSearchHandle, "Cannot count unused lines", "Unable to count unused lines",
                      [&](const SlotResults &r) {
                          if (piCount != nullptr) *piCount = static_cast<int>(r.unusedTexts.size());
                          return KT_OK;
                      });
}

KT_API StatusCode BatchGX_GetUnusedLine(int iSearchHandle, int iLine, char *psBuffer, int iLength) {
    AccessCopy(psBuffer, iLength, "");
    return AccessSlot(iSearchHandle, "Cannot count unused lines", "Unable to get unused line",
                      [&](const SlotResults &r) {
                          // The index is tested before the text is touched; on failure the buffer
                          // keeps the empty string set above.
                          const StatusCode status = AccessUnusedIndex(r, iLine);
                          if (status == KT_OK) AccessCopy(psBuffer, iLength, r.unusedTexts[iLine]);
                          return status;
                      });
}

KT_API StatusCode BatchGX_GetUnusedInput(int iSearchHandle, int iLine, char *psBuffer, int iLength,
                                         uint64_t *pqwCompleteness, uint64_t *pqwType, uint64_t *pqwPosition,
                                         int *piCareOf, int *piPremSuffix) {
    AccessCopy(psBuffer, iLength, "");
    return AccessSlot(iSearchHandle, "Cannot count unused lines", "Unable to get unused input",
                      [&](const SlotResults &r) {
                          const StatusCode status = AccessUnusedIndex(r, iLine);
                          if (status != KT_OK) return status;
                          const UnusedDetail &detail = r.unusedDetails[iLine];
                          AccessCopy(psBuffer, iLength, r.unusedTexts[iLine]);
                          if (pqwCompleteness != nullptr) *pqwCompleteness = detail.completeness;
                          if (pqwType != nullptr) *pqwType = detail.type;
                          if (pqwPosition != nullptr) *pqwPosition = detail.position;
                          if (piCareOf != nullptr) *piCareOf = static_cast<int>(detail.careOf);
                          if (piPremSuffix != nullptr) *piPremSuffix = static_cast<int>(detail.premiseSuffix);
                          return KT_OK;
                      });
}

KT_API StatusCode BatchGX_GetUSPS(int iSearchHandle, char *psBuffer, int iLength) {
    AccessCopy(psBuffer, iLength, "");
    return AccessSlot(iSearchHandle, "Cannot get USPS match code", "Unable to get USPS information",
                      [&](const SlotResults &r) {
                          AccessCopy(psBuffer, iLength, r.uspsMatchCode);
                          return KT_OK;
                      });
}

KT_API StatusCode BatchGX_GetDPBC(int iSearchHandle, char *psBuffer, int iLength) {
    AccessCopy(psBuffer, iLength, "");
    return AccessSlot(iSearchHandle, "Cannot get USPS barcode", "Unable to get DPBC information",
                      [&](const SlotResults &r) {
                          AccessCopy(psBuffer, iLength, r.uspsBarcode);
                          return KT_OK;
                      });
}

KT_API StatusCode BatchGX_GetDataPosition(int iSearchHandle, uint64_t *pqwPosition, char *psBuffer, int iLength) {
    if (pqwPosition != nullptr) *pqwPosition = 0;
    AccessCopy(psBuffer, iLength, "");
    return AccessSlot(iSearchHandle, "Cannot get data position", "Unable to get datastore position",
                      [&](const SlotResults &r) {
                          // Number and text come from separate match information entries, ids 11
                          // and 10, so one can be filled while the other is still at its default.
                          if (pqwPosition != nullptr) *pqwPosition = r.dataPosition;
                          AccessCopy(psBuffer, iLength, r.dataPositionText);
                          return KT_OK;
                      });
}

KT_API StatusCode BatchGX_GetCASSInfo(int iSearchHandle, int *pbFlag, char *psCode, char *psCode1, char *psCode2,
                                      char *psCode3, char *psCode4, char *psText, char *psFurtherText,
                                      int *piFurtherValue) {
    const char *detail = "Unable to get CASS information";
    // The country test comes before the slot tests, so an instance without USA reports the bad
    // country even if no search is active. A handle out of range skips this block and is refused
    // by AccessSlot. The lock is released in between, and AccessSlot takes it again and does its
    // own tests.
    if (g_batchTable != nullptr && iSearchHandle >= 0 && iSearchHandle < KT_BATCH_SEARCH_HANDLES) {
        const TokCountry usa = TOKCountryVal(KT_ENGINE_COUNTRY_USA, 0);
        bool usaOpen = false;
        {
            TableLock lock(*g_batchTable);
            // An id outside the country table counts as not open; testing it first keeps it from
            // indexing `countries`.
            usaOpen = usa.dwDataId < static_cast<uint32_t>(kCountryCount) &&
                      InstanceOf(iSearchHandle).countries[usa.dwDataId].initialised;
        }
        if (!usaOpen) {
            return ErrorFilter(
                _ErrorSignal(KT_ERR_BATCH_BAD_COUNTRY, "The country USA is not being used with this handle", 1),
                detail);
        }
    }
    return AccessSlot(iSearchHandle, "Cannot get data position", detail, [&](const SlotResults &r) {
        if (pbFlag != nullptr) *pbFlag = r.cassFlag != 0 ? 1 : 0;
        // The output order is not the storage order. StoreMatchInfo puts ids 12 to 15 into
        // cassCodes[0] to [3] and ids 17 and 18 into cassTexts[0] and [1]. So id 17 goes to
        // psCode, ids 13 to 15 to psCode1 to psCode3, id 12 to psCode4 and id 18 to psText.
        AccessCopy(psCode, kAccessCassCodeSize, r.cassTexts[0]);
        AccessCopy(psCode1, kAccessCassSingleSize, r.cassCodes[1]);
        AccessCopy(psCode2, kAccessCassSingleSize, r.cassCodes[2]);
        AccessCopy(psCode3, kAccessCassSingleSize, r.cassCodes[3]);
        AccessCopy(psCode4, kAccessCassSingleSize, r.cassCodes[0]);
        AccessCopy(psText, kAccessCassTextSize, r.cassTexts[1]);
        AccessCopy(psFurtherText, kAccessCassFurtherSize, r.cassFurtherText);
        if (piFurtherValue != nullptr) *piFurtherValue = r.cassFurtherValue;
        return KT_OK;
    });
}

KT_API StatusCode BatchGX_GetOVFormatCount(int iSearchHandle, int *piCount) {
    if (piCount != nullptr) *piCount = 0;
    return AccessSlot(iSearchHandle, "Cannot get overlay set count", "Unable to get get overlay set count",
                      [&](const SlotResults &r) {
                          if (piCount != nullptr) *piCount = static_cast<int>(r.overlayDetails.size());
                          return KT_OK;
                      });
}

KT_API StatusCode BatchGX_GetOVFormatDetails(int iSearchHandle, int iIndex, char *psBuffer, int iLength,
                                             uint32_t *pdwValue) {
    if (pdwValue != nullptr) *pdwValue = 0;
    AccessCopy(psBuffer, iLength, "");
    return AccessSlot(iSearchHandle, "Cannot get overlay set details", "Unable to get get overlay set details",
                      [&](const SlotResults &r) {
                          // Valid indexes run from 0 to one below the count given by
                          // BatchGX_GetOVFormatCount; with no details stored, even index 0 is
                          // refused.
                          if (iIndex < 0 || static_cast<size_t>(iIndex) >= r.overlayDetails.size()) {
                              return _ErrorSignal(KT_ERR_BATCH_LINE_RANGE,
                                                  "Cannot get overlay set details, index invalid", 1);
                          }
                          // The text is null when the detail had no item record, and is then
                          // returned as an empty string while the value is still filled.
                          AccessCopy(psBuffer, iLength, r.overlayDetails[iIndex].text);
                          if (pdwValue != nullptr) *pdwValue = r.overlayDetails[iIndex].value;
                          return KT_OK;
                      });
}

}  // extern "C"
