// The exported functions of the batch component's life and of its
// instances: start-up, shut-down, Open, Close, and the questions about an
// instance's countries and layouts and about an ini file's layouts.
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "batch/batch_exported.h"
#include "kt_api.h"
#include "kt_batch.h"
#include "kt_general.h"
#include "kt_thread.h"

namespace kt::batch {
namespace {

// The started flag of the exported family, read under the family's lock
// held shared and written under it held alone. Start-up and shut-down run
// inside it and take the handle table's lock and, through the components
// they open and close, the kernel's registry lock: a lock of the family's
// own keeps that order the same everywhere (the kernel's thread lock is
// the registry lock, which a Close takes after the table lock).
uint32_t g_exportStarted = 0;

// The lock is made on first use, which the language does once even when threads race for it. It is
// not recursive: a thread that holds it must not ask for it again, so the exported functions call
// the BatchGX_ engine functions and not one another.
std::shared_mutex &ExportLock() {
    static std::shared_mutex lock;
    return lock;
}

// An empty ini file name stands for the main configuration file.
const char *ExportIniName(const char *name) { return name[0] == '\0' ? gsIniDefault : name; }

}  // namespace

// The lock is taken before the flag is read: in the other order a shut-down could finish between
// the two and the call would go on to a freed table. On success the share is kept until the
// ExportCall goes out of scope, after its function has written the results.
bool ExportCall::Started() {
    hold_ = std::shared_lock<std::shared_mutex>(ExportLock());
    if (g_exportStarted == 0) {
        // A refused call gives its share back at once, as it will not touch the table; its
        // function still goes on to write empty results.
        hold_.unlock();
        status = KT_ERR_BATCH_NOT_STARTED;
    }
    return status == KT_OK;
}

// A failing check does not stop the call, so each bad argument gets its own signal: a negative
// index and a zero length together signal twice and return -8620 once. The caller must test Ok()
// after its last check and before the engine call.
void ExportCall::Check(bool failed, const char *text) {
    if (!failed) return;
    _ErrorSignal(KT_ERR_BATCH_ARGUMENT, text, 1);
    if (status == KT_OK) status = KT_ERR_BATCH_ARGUMENT;
}

void ExportPutText(const char *label, char *buffer, int length, const char *text, const char *truncText) {
    // The length counts the terminator: a text of 10 characters fits a length of 11 but signals at
    // 10, as 10 >= 10. Without the first test a length of 0 would signal even for an empty text.
    if (length > 0 && std::strlen(text) >= static_cast<size_t>(length)) {
        _ErrorSignal(KT_ERR_BATCH_TRUNCATED, truncText, 1);
    }
    _PutStrRef(label, buffer, text, length);
}

// Start-up and shut-down run inside the family's lock: two threads cannot
// start or stop the component at once.
StatusCode ExportSetStarted(bool start, long flags) {
    // Held alone, the lock waits for the calls that passed Started() to end and keeps new ones out
    // until the flag is settled.
    std::unique_lock<std::shared_mutex> lock(ExportLock());
    // Starts are not counted: a second one returns KT_OK without reaching the engine, its flags
    // unused, and a single shut-down undoes them all. Stopping a component that is not started is
    // KT_OK too.
    if ((g_exportStarted != 0) == start) return KT_OK;
    const StatusCode status = start ? BatchGX_Startup(static_cast<uint64_t>(flags)) : BatchGX_Shutdown();
    // The flag moves only on success. After a failed start the other functions keep answering
    // -8606; after a failed shut-down the component still counts as started, so the stop can be
    // asked for again.
    if (status == KT_OK) g_exportStarted = start ? 1 : 0;
    return status;
}

}  // namespace kt::batch

using namespace kt::batch;

extern "C" {

// No ExportCall here: on a started component this thread would hold the lock shared and then wait
// for itself in ExportSetStarted.
KT_API int KTBatchGX_Startup(long lFlags) {
    _Function("KTBatchGX_Startup");
    const long flags = _GetLongVal("Flags (vlFlags)", lFlags);
    return _ReturnInt(ExportSetStarted(true, flags));
}

KT_API int KTBatchGX_Shutdown(void) {
    _Function("KTBatchGX_Shutdown");
    return _ReturnInt(ExportSetStarted(false, 0));
}

KT_API int KTBatchGX_Open(const char *psIniFile, const char *psLayout, long lFlags, int *piHandle) {
    _Function("KTBatchGX_Open");
    char ini[kExportTextSize];
    char layout[kExportTextSize];
    _GetStrVal("Ini file (vsIniFile)", psIniFile, ini, sizeof ini);
    _GetStrVal("Ini section (vsLayout)", psLayout, layout, sizeof layout);
    const long flags = _GetLongVal("Flags (vlFlags)", lFlags);
    const char *iniName = ExportIniName(ini);
    if (layout[0] == '\0') std::strcpy(layout, "KTDefault");
    ExportCall call;
    // The engine may take an instance before it fails. Starting from KT_BATCH_NO_HANDLE lets the
    // test after the Open tell that case from one where none was taken.
    int handle = KT_BATCH_NO_HANDLE;
    if (call.Started()) {
        call.status = BatchGX_Open(iniName, layout, static_cast<uint64_t>(flags), &handle);
        // An instance taken by a failed Open is closed again.
        if (call.status < 0 && handle != KT_BATCH_NO_HANDLE) BatchGX_Close(handle);
    }
    // The caller gets a handle only together with KT_OK. The status of the clean-up Close is
    // dropped, so what is returned is the reason the Open failed.
    if (call.status != KT_OK) handle = KT_BATCH_NO_HANDLE;
    _PutIntRef("Handle (riHandle)", piHandle, handle);
    return _ReturnInt(call.status);
}

// Searches left open on the instance are ended by the engine's Close; one that another thread is
// still working on makes it fail with KT_ERR_BATCH_SEARCH_BUSY.
KT_API int KTBatchGX_Close(int iHandle) {
    _Function("KTBatchGX_Close");
    const int handle = _GetIntVal("Handle (viHandle)", iHandle);
    ExportCall call;
    // Closing KT_BATCH_NO_HANDLE, the value a failed Open gives, is a KT_OK no-op. It is let
    // through before the range check, which is meant for real handles.
    if (call.Started() && handle != KT_BATCH_NO_HANDLE) {
        call.CheckInstance(handle);
        if (call.Ok()) call.status = BatchGX_Close(handle);
    }
    return _ReturnInt(call.status);
}

KT_API int KTBatchGX_LayoutLineCount(int iHandle, const char *psCountry, int *piCount) {
    _Function("KTBatchGX_LayoutLineCount");
    const int handle = _GetIntVal("Handle (viHandle)", iHandle);
    char country[kExportTextSize];
    _GetStrVal("Country code (vsCountry)", psCountry, country, sizeof country);
    ExportCall call;
    int count = 0;
    if (call.Started()) {
        call.CheckInstance(handle);
        if (call.Ok()) call.status = BatchGX_LayoutLineCount(handle, country, &count);
    }
    // The count goes out only after a success; whatever the engine wrote before failing is
    // replaced by 0.
    _PutIntRef("Line count (riCount)", piCount, call.Ok() ? count : 0);
    return _ReturnInt(call.status);
}

// Works from the ini file alone, so no instance has to be open, but the component must be started.
KT_API int KTBatchGX_LayoutCount(const char *psIniFile, int *piCount) {
    _Function("KTBatchGX_LayoutCount");
    char ini[kExportTextSize];
    _GetStrVal("INI file (vsIniFile)", psIniFile, ini, sizeof ini);
    const char *iniName = ExportIniName(ini);
    ExportCall call;
    int count = 0;
    if (call.Started()) call.status = BatchGX_LayoutCount(iniName, &count);
    _PutIntRef("Layout count (riCount)", piCount, call.Ok() ? count : 0);
    return _ReturnInt(call.status);
}

KT_API int KTBatchGX_GetLayout(const char *psIniFile, int iIndex, char *psName, int iLength) {
    _Function("KTBatchGX_GetLayout");
    char ini[kExportTextSize];
    _GetStrVal("INI file (vsIniFile)", psIniFile, ini, sizeof ini);
    const int index = _GetIntVal("Line (viIndex)", iIndex);
    const int length = _GetIntVal("Buffer length (viLength)", iLength);
    const char *iniName = ExportIniName(ini);
    ExportCall call;
    char name[kExportTextSize] = "";
    if (call.Started()) {
        // Only the lower bound of the index is tested here; one past the last layout goes on to
        // the engine.
        call.Check(index < 0, "viIndex: Negative values are not allowed");
        call.Check(length <= 0, "viLength: Zero/negative values are not allowed");
        // The engine fills the local buffer of 1024 bytes, not the caller's. The whole name is
        // then at hand when ExportPutText compares it with the caller's length and decides on the
        // warning.
        if (call.Ok()) call.status = BatchGX_GetLayout(iniName, index, name, sizeof name);
    }
    if (!call.Ok()) name[0] = '\0';
    ExportPutText("Layout (rsName)", psName, length, name, "rsName: Buffer too small, truncation occurred");
    return _ReturnInt(call.status);
}

KT_API int KTBatchGX_CountryCount(int iHandle, int *piCount) {
    _Function("KTBatchGX_CountryCount");
    const int handle = _GetIntVal("Handle (viHandle)", iHandle);
    ExportCall call;
    int count = 0;
    if (call.Started()) {
        call.CheckInstance(handle);
        if (call.Ok()) call.status = BatchGX_CountryCount(handle, &count);
    }
    _PutIntRef("Country count (riCount)", piCount, call.Ok() ? count : 0);
    return _ReturnInt(call.status);
}

}  // extern "C"

namespace kt::batch {
namespace {

using DataInfoFn = StatusCode (*)(int, const char *, char *, int, char *, int);

// KTBatchGX_DataInfo and KTBatchGX_DataSetInfo.
int ExportDataInfo(const char *function, DataInfoFn engine, int iHandle, const char *psIsoCode, char *psVersion,
                   int iVerLength, char *psCopyright, int iCopyrightLength) {
    // The two exported functions differ only in the name traced and the engine function called,
    // which is why both engine functions must keep the DataInfoFn signature.
    _Function(function);
    const int handle = _GetIntVal("Handle (viHandle)", iHandle);
    char code[kExportTextSize];
    _GetStrVal("ISO code (vsIsoCode)", psIsoCode, code, sizeof code);
    const int verLength = _GetIntVal("Version buffer length (viVerLength)", iVerLength);
    const int copyrightLength = _GetIntVal("Copyright buffer length (viCopyrightLength)", iCopyrightLength);
    ExportCall call;
    char version[kExportTextSize] = "";
    char copyright[kExportTextSize] = "";
    if (call.Started()) {
        call.CheckInstance(handle);
        call.Check(verLength <= 0, "viVerLength: Zero/negative values are not allowed");
        call.Check(copyrightLength <= 0, "viCopyrightLength: Zero/negative values are not allowed");
        if (call.Ok()) call.status = engine(handle, code, version, sizeof version, copyright, sizeof copyright);
    }
    if (!call.Ok()) version[0] = copyright[0] = '\0';
    ExportPutText("Version (rsVersion)", psVersion, verLength, version,
                  "rsVersion: Buffer too small, truncation occurred");
    ExportPutText("Copyright (rsCopyright)", psCopyright, copyrightLength, copyright,
                  "rsCopyright: Buffer too small, truncation occurred");
    return _ReturnInt(call.status);
}

}  // namespace
}  // namespace kt::batch

extern "C" {

KT_API int KTBatchGX_DataInfo(int iHandle, const char *psIsoCode, char *psVersion, int iVerLength,
                              char *psCopyright, int iCopyrightLength) {
    return ExportDataInfo("KTBatchGX_DataInfo", &BatchGX_DataInfo, iHandle, psIsoCode, psVersion, iVerLength,
                          psCopyright, iCopyrightLength);
}

KT_API int KTBatchGX_DataSetInfo(int iHandle, const char *psIsoCode, char *psVersion, int iVerLength,
                                 char *psCopyright, int iCopyrightLength) {
    return ExportDataInfo("KTBatchGX_DataSetInfo", &BatchGX_DataSetInfo, iHandle, psIsoCode, psVersion, iVerLength,
                          psCopyright, iCopyrightLength);
}

KT_API int KTBatchGX_GetCountry(int iHandle, int iIndex, char *psIsoCode, char *psCountry, int iLength) {
    _Function("KTBatchGX_GetCountry");
    const int handle = _GetIntVal("Handle (viHandle)", iHandle);
    const int index = _GetIntVal("Index (viIndex)", iIndex);
    const int length = _GetIntVal("Buffer length (viLength)", iLength);
    ExportCall call;
    char iso[kExportIsoSize] = "";
    char country[kExportTextSize] = "";
    if (call.Started()) {
        call.CheckInstance(handle);
        call.Check(index < 0, "viIndex: Negative values are not allowed");
        call.Check(length <= 0, "viLength: Zero/negative values are not allowed");
        if (call.Ok()) call.status = BatchGX_GetCountry(handle, index, iso, country, sizeof country);
    }
    if (!call.Ok()) iso[0] = country[0] = '\0';
    // The ISO code has no length argument: the caller's buffer must hold 4 bytes, three characters
    // and the terminator. The length passed in covers the country name only.
    _PutStrRef("ISO code (rsIsoCode)", psIsoCode, iso, kExportIsoSize);
    ExportPutText("Country (rsCountry)", psCountry, length, country, "rsCountry: Buffer too small, truncation occurred");
    return _ReturnInt(call.status);
}

KT_API int KTBatchGX_LayoutLineElements(int iHandle, const char *psCountry, int iLine, char *psBuffer, int iLength,
                                        long *plLineType) {
    _Function("KTBatchGX_LayoutLineElements");
    const int handle = _GetIntVal("Handle (viHandle)", iHandle);
    char country[kExportTextSize];
    _GetStrVal("Country code (vsCountry)", psCountry, country, sizeof country);
    const int line = _GetIntVal("Line (viLine)", iLine);
    const int length = _GetIntVal("Buffer length (viLength)", iLength);
    ExportCall call;
    char elements[kExportTextSize] = "";
    uint64_t type = 0;
    if (call.Started()) {
        call.CheckInstance(handle);
        call.Check(line < 0, "viLine: Negative values are not allowed");
        call.Check(length <= 0, "viLength: Zero/negative values are not allowed");
        if (call.Ok()) call.status = BatchGX_LayoutLineElements(handle, country, line, elements, sizeof elements, &type);
    }
    // The line type is cleared with the text: a type of 0 next to an empty text can therefore also
    // mean failure, and only the status tells the two apart.
    if (!call.Ok()) {
        elements[0] = '\0';
        type = 0;
    }
    ExportPutText("Line elements (rsBuffer)", psBuffer, length, elements,
                  "rsBuffer: Buffer too small, truncation occurred");
    _PutLongRef("Flags (rlFlags)", plLineType, static_cast<long>(type));
    return _ReturnInt(call.status);
}

}  // extern "C"
