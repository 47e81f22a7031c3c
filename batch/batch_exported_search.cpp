// The exported functions of a search: cleaning one address, ending the
// search and reading its formatted lines, match information and unused
// input.
#include <cstring>

#include "batch/batch_exported.h"
#include "kt_api.h"
#include "kt_batch.h"
#include "kt_general.h"

namespace kt::batch {
namespace {

// The whole match code and its terminator, and the part that
// KTBatchGX_Search gives.
constexpr int kCleanCodeSize = 29;
// Twelve characters and the terminator. It must not exceed kCleanCodeSize, because ExportClean has
// one buffer of that size for both functions.
constexpr int kSearchCodeSize = 13;

// KTBatchGX_Clean and KTBatchGX_Search: they differ in the match code
// buffer given to the engine and the label of the search handle.
int ExportClean(const char *function, const char *handleLabel, int codeSize, int iHandle, const char *psSearch,
                int *piSearchHandle, char *psPostcode, int iPostcodeLength, char *psIsoCode, char *psReturnCode,
                int iReturnLength) {
    // The arguments are read and traced before the started test, so a refused call still shows
    // them in the trace. The search text is held in a local buffer of 1024 bytes, terminator
    // included.
    _Function(function);
    const int handle = _GetIntVal("Handle (viHandle)", iHandle);
    char search[kExportTextSize];
    _GetStrVal("Search string (vsSearch)", psSearch, search, sizeof search);
    const int postcodeLength = _GetIntVal("Postal code length (viPostcodeLength)", iPostcodeLength);
    const int returnLength = _GetIntVal("Match code length (viReturnLength)", iReturnLength);
    ExportCall call;
    // Stays at this value unless the engine takes a slot, so that a call refused by a check has no
    // handle to give.
    int searchHandle = KT_BATCH_NO_HANDLE;
    char postcode[kExportTextSize] = "";
    char iso[kExportIsoSize] = "";
    char code[kCleanCodeSize] = "";
    if (call.Started()) {
        call.CheckInstance(handle);
        call.Check(postcodeLength <= 0, "viPostcodeLength: Zero/negative values are not allowed");
        call.Check(returnLength <= 0, "viReturnLength: Zero/negative values are not allowed");
        if (call.Ok()) {
            // The match code's size is codeSize and not the size of the buffer: this is what gives
            // KTBatchGX_Search 12 characters at most where KTBatchGX_Clean can have 28. The status
            // of the EndSearch after a failure is dropped, so the caller sees why the search
            // failed.
            call.status = BatchGX_Clean(handle, search, &searchHandle, postcode, sizeof postcode, iso, code, codeSize);
            // A failed search that took a slot gives it back at once.
            if (call.status < 0) BatchGX_EndSearch(searchHandle);
        }
    }
    // After a failure the slot is already given back, so the handle must not reach the caller: the
    // slot may by then serve another thread's search.
    if (call.status != KT_OK) {
        searchHandle = KT_BATCH_NO_HANDLE;
        postcode[0] = iso[0] = code[0] = '\0';
    }
    // A postcode of 8 characters needs a length of 9; with 8 the warning is signalled, as 8 >= 8.
    // The status stays KT_OK and the search stays open, so the caller still has to end it.
    if (postcodeLength > 0 && std::strlen(postcode) >= static_cast<size_t>(postcodeLength)) {
        _ErrorSignal(KT_ERR_BATCH_TRUNCATED, "rsPostcode: Buffer too small, truncation occurred", 1);
    }
    _PutIntRef(handleLabel, piSearchHandle, searchHandle);
    _PutStrRef("Postal code (rsPostcode)", psPostcode, postcode, postcodeLength);
    _PutStrRef("Country code (rsIsoCode)", psIsoCode, iso, kExportIsoSize);
    // The match code is bounded by the caller's length as well, but no truncation warning goes
    // with it: only the postcode is compared above.
    _PutStrRef("Match code (rsReturnCode)", psReturnCode, code, returnLength);
    return _ReturnInt(call.status);
}

using LineFn = StatusCode (*)(int, int, char *, int);

// KTBatchGX_GetLayoutLine and KTBatchGX_GetFormattedLine.
int ExportLine(const char *function, LineFn engine, int iSearchHandle, int iLine, char *psBuffer, int iBuffLen) {
    // The engine function is passed in, so both line readers share the same checks, the same 1024
    // byte buffer and the same truncation warning.
    _Function(function);
    const int handle = _GetIntVal("Handle (viSearchHandle)", iSearchHandle);
    const int line = _GetIntVal("Line (viLine)", iLine);
    const int length = _GetIntVal("Buffer length (viBuffLen)", iBuffLen);
    ExportCall call;
    char text[kExportTextSize] = "";
    if (call.Started()) {
        // A search handle is the instance number times kSlotCount plus the slot number: slot 0 of
        // instance 2 has the handle 2 * kSlotCount. The range check keeps both parts inside their
        // arrays; it does not tell whether the search is still active, which is left to the
        // engine.
        call.CheckSearch(handle);
        call.Check(line < 0, "vlLine: Negative values are not allowed");
        call.Check(length <= 0, "viBuffLen: Zero/negative values are not allowed");
        if (call.Ok()) call.status = engine(handle, line, text, sizeof text);
    }
    // A failed read gives an empty line, which a layout may also produce on success; the status
    // tells them apart.
    if (!call.Ok()) text[0] = '\0';
    ExportPutText("Address line (rsBuffer)", psBuffer, length, text, "rsBuffer: Buffer too small, truncation occurred");
    return _ReturnInt(call.status);
}

}  // namespace
}  // namespace kt::batch

using namespace kt::batch;

extern "C" {

// On KT_OK the caller owns the search handle and must give it to KTBatchGX_EndSearch, or close the
// instance. Until then the slot stays taken, and once all slots of the instance are taken further
// searches fail.
KT_API int KTBatchGX_Clean(int iHandle, const char *psSearch, int *piSearchHandle, char *psPostcode,
                           int iPostcodeLength, char *psIsoCode, char *psReturnCode, int iReturnLength) {
    return ExportClean("KTBatchGX_Clean", "Search handle (riSearchHandle)", kCleanCodeSize, iHandle, psSearch,
                       piSearchHandle, psPostcode, iPostcodeLength, psIsoCode, psReturnCode, iReturnLength);
}

// Takes a slot just as KTBatchGX_Clean does, so its handle has to be ended in the same way.
KT_API int KTBatchGX_Search(int iHandle, const char *psSearch, int *piSearchHandle, char *psPostcode,
                            int iPostcodeLength, char *psIsoCode, char *psReturnCode, int iReturnLength) {
    return ExportClean("KTBatchGX_Search", "Handle located (riSearchHandle)", kSearchCodeSize, iHandle, psSearch,
                       piSearchHandle, psPostcode, iPostcodeLength, psIsoCode, psReturnCode, iReturnLength);
}

// Frees the slot for the next search. The result texts are valid only until the search ends, so
// lines, match information and unused input have to be read before this call.
KT_API int KTBatchGX_EndSearch(int iSearchHandle) {
    _Function("KTBatchGX_EndSearch");
    const int handle = _GetIntVal("Handle (viSearchHandle)", iSearchHandle);
    ExportCall call;
    // KT_BATCH_NO_HANDLE is accepted and does nothing. As a failed search gives that value, a
    // caller can end its search without first looking at how it went.
    if (call.Started() && handle != KT_BATCH_NO_HANDLE) {
        call.CheckSearch(handle);
        if (call.Ok()) call.status = BatchGX_EndSearch(handle);
    }
    return _ReturnInt(call.status);
}

// Gives the number of lines to ask KTBatchGX_GetFormattedLine for; 0 comes back on failure too, so
// a loop over the lines then simply does not run.
KT_API int KTBatchGX_FormattedLineCount(int iSearchHandle, int *piCount) {
    _Function("KTBatchGX_FormattedLineCount");
    const int handle = _GetIntVal("Handle (viSearchHandle)", iSearchHandle);
    ExportCall call;
    int count = 0;
    if (call.Started()) {
        call.CheckSearch(handle);
        if (call.Ok()) call.status = BatchGX_FormattedLineCount(handle, &count);
    }
    _PutIntRef("Formatted line count (riCount)", piCount, call.Ok() ? count : 0);
    return _ReturnInt(call.status);
}

KT_API int KTBatchGX_GetLayoutLine(int iSearchHandle, int iLine, char *psBuffer, int iBuffLen) {
    return ExportLine("KTBatchGX_GetLayoutLine", &BatchGX_GetLayoutLine, iSearchHandle, iLine, psBuffer, iBuffLen);
}

KT_API int KTBatchGX_GetFormattedLine(int iSearchHandle, int iLine, char *psBuffer, int iBuffLen) {
    return ExportLine("KTBatchGX_GetFormattedLine", &BatchGX_GetFormattedLine, iSearchHandle, iLine, psBuffer,
                      iBuffLen);
}

// Neither text has a length argument: the caller's buffers must hold 4 bytes for the ISO code and
// 2 for the match type.
KT_API int KTBatchGX_GetMatchInfo(int iSearchHandle, char *psIsoCode, char *psMatchType, int *piConfidence,
                                  int *piPostcodeAction, int *piAddressAction, long *plGenericInfo,
                                  long *plCountryInfo, long *plCountryInfo2) {
    _Function("KTBatchGX_GetMatchInfo");
    const int handle = _GetIntVal("Handle (viSearchHandle)", iSearchHandle);
    ExportCall call;
    char iso[kExportIsoSize] = "";
    // One match type letter and its terminator.
    char type[2] = "";
    int confidence = 0, postcodeAction = 0, addressAction = 0;
    uint64_t generic = 0, country = 0, country2 = 0;
    if (call.Started()) {
        call.CheckSearch(handle);
        if (call.Ok()) {
            call.status = BatchGX_GetMatchInfo(handle, iso, type, &confidence, &postcodeAction, &addressAction,
                                               &generic, &country, &country2);
        }
    }
    // The engine may have filled some of the results before it failed. All eight are cleared
    // together, so the caller does not see half of a match.
    if (!call.Ok()) {
        iso[0] = type[0] = '\0';
        confidence = postcodeAction = addressAction = 0;
        generic = country = country2 = 0;
    }
    _PutStrRef("ISO code (rsIsoCode)", psIsoCode, iso, kExportIsoSize);
    _PutStrRef("Match type (rsMatchType)", psMatchType, type, sizeof type);
    _PutIntRef("Confidence (riConfidence)", piConfidence, confidence);
    _PutIntRef("Postcode action (riPostcodeAction)", piPostcodeAction, postcodeAction);
    _PutIntRef("Address action (riAddressAction)", piAddressAction, addressAction);
    _PutLongRef("Generic information (rlGenericInfo)", plGenericInfo, static_cast<long>(generic));
    _PutLongRef("Country information (rlCountryInfo)", plCountryInfo, static_cast<long>(country));
    _PutLongRef("Extra country info (rlCountryInfo2)", plCountryInfo2, static_cast<long>(country2));
    return _ReturnInt(call.status);
}

KT_API int KTBatchGX_UnusedLineCount(int iSearchHandle, int *piCount) {
    _Function("KTBatchGX_UnusedLineCount");
    const int handle = _GetIntVal("Handle (viSearchHandle)", iSearchHandle);
    ExportCall call;
    int count = 0;
    if (call.Started()) {
        call.CheckSearch(handle);
        if (call.Ok()) call.status = BatchGX_UnusedLineCount(handle, &count);
    }
    _PutIntRef("Line count (riCount)", piCount, call.Ok() ? count : 0);
    return _ReturnInt(call.status);
}

// The line is tested for being negative only; one past the count goes on to the engine, whose
// status is returned.
KT_API int KTBatchGX_GetUnusedLine(int iSearchHandle, int iLine, char *psBuffer, int iLength) {
    _Function("KTBatchGX_GetUnusedLine");
    const int handle = _GetIntVal("Handle (viSearchHandle)", iSearchHandle);
    const int line = _GetIntVal("Line (viLine)", iLine);
    const int length = _GetIntVal("Buffer length (viLength)", iLength);
    ExportCall call;
    char text[kExportTextSize] = "";
    if (call.Started()) {
        call.CheckSearch(handle);
        call.Check(line < 0, "viLine: Negative values are not allowed");
        call.Check(length <= 0, "viLength: Zero/negative values are not allowed");
        if (call.Ok()) call.status = BatchGX_GetUnusedLine(handle, line, text, sizeof text);
    }
    if (!call.Ok()) text[0] = '\0';
    ExportPutText("Unused line (rsBuffer)", psBuffer, length, text, "rsBuffer: Buffer too small, truncation occurred");
    return _ReturnInt(call.status);
}

// Gives one unused line together with its details, where KTBatchGX_GetUnusedLine gives the text
// alone.
KT_API int KTBatchGX_GetUnusedInput(int iSearchHandle, int iLine, char *psBuffer, int iLength, long *plCompleteness,
                                    long *plType, long *plPosition, int *piCareOf, int *piPremSuffix) {
    _Function("KTBatchGX_GetUnusedInput");
    const int handle = _GetIntVal("Handle (viSearchHandle)", iSearchHandle);
    const int line = _GetIntVal("Line (viLine)", iLine);
    const int length = _GetIntVal("Buffer length (viLength)", iLength);
    ExportCall call;
    char text[kExportTextSize] = "";
    // The engine writes these through its own unsigned 64-bit type; they are turned into long only
    // when given back, so the caller's pointers do not reach the engine.
    uint64_t completeness = 0, type = 0, position = 0;
    int careOf = 0, premSuffix = 0;
    if (call.Started()) {
        call.CheckSearch(handle);
        call.Check(line < 0, "viLine: Negative values are not allowed");
        call.Check(length <= 0, "viLength: Zero/negative values are not allowed");
        if (call.Ok()) {
            call.status = BatchGX_GetUnusedInput(handle, line, text, sizeof text, &completeness, &type, &position,
                                                 &careOf, &premSuffix);
        }
    }
    // A failed call gives the same empty text and zeros whether a check, the started test or the
    // engine refused it.
    if (!call.Ok()) {
        text[0] = '\0';
        completeness = type = position = 0;
        careOf = premSuffix = 0;
    }
    // A text cut here leaves the details below whole: the warning concerns the buffer only, and
    // the same line can be asked for again with a longer one while the search is open.
    ExportPutText("Unused input (rsBuffer)", psBuffer, length, text, "rsBuffer: Buffer too small, truncation occurred");
    _PutLongRef("Unused input completeness (rlLineCompleteness)", plCompleteness, static_cast<long>(completeness));
    _PutLongRef("Unused input type (rlLineType)", plType, static_cast<long>(type));
    _PutLongRef("Unused input position (rlLinePosition)", plPosition, static_cast<long>(position));
    _PutIntRef("Care of (riCareOf)", piCareOf, careOf);
    _PutIntRef("Premise suffix (riPremSuffix)", piPremSuffix, premSuffix);
    return _ReturnInt(call.status);
}

}  // extern "C"
