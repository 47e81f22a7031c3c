// The general exported functions that every host may call: the extra
// library count, status texts and levels, the main error history, the
// version and data version texts, the string mode and the instance markers.
// Each traces itself under its own name and argument labels.
#include <cstdio>

#include "kernel/kt_api_internal.h"
#include "kernel/kt_started.h"
#include "kt_api.h"
#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

// Longest host text buffer that the library writes.
constexpr int kMaxHostLength = 65534;

bool LengthAccepted(int length) { return length >= 0 && length <= kMaxHostLength; }

// The room to write into a host buffer: its length, or nothing when the
// length is out of range.
long Room(int length) { return LengthAccepted(length) ? length : 0; }

}  // namespace

extern "C" KT_API void KTInitialise(int bKeepOpen) {
    _Function("KTInitialise");
    _GetIntVal("KeepOpen", bKeepOpen);
    _LockGrab(&ghThreadLock);
    if (bKeepOpen != 0) {
        if (kt::LibraryStarted()) {
            kt::AddLibraryStartCount(1);
        } else {
            ++gwLibExtra;
        }
    } else if (kt::LibraryStarted()) {
        KTEndLibrary(0);
    } else if (gwLibExtra > 0) {
        --gwLibExtra;
    }
    _LockRelease(&ghThreadLock);
    _Return();
}

extern "C" KT_API void KTErrorMessage(StatusCode iStatus, char *psBuffer, int iLength) {
    _Function("KTErrorMessage");
    _GetIntVal("Status", iStatus);
    _GetIntVal("LenBuff", iLength);
    // KTErrMsg's text lives in the thread's buffer: keep a copy.
    char message[128];
    KTStrCpyMax(message, KTErrMsg(iStatus), sizeof message);
    _PutStrRefNativeToOem("Buffer", psBuffer, 0, message, Room(iLength));
    _Return();
}

extern "C" KT_API int KTErrorLevel(StatusCode iStatus) {
    _Function("KTErrorLevel");
    _GetIntVal("Status", iStatus);
    return _ReturnInt(KTErrLvl(iStatus));
}

extern "C" KT_API StatusCode KTErrorHistory(int bAll, int iLine, char *psBuffer, int iLength) {
    _Function("KTErrorHistory");
    _GetIntVal("All", bAll);
    _GetIntVal("LineNo", iLine);
    _GetIntVal("LenBuff", iLength);
    // The entry lives in the history's ring, which a later failure may
    // overwrite: copy it at once.
    char message[512];
    const char *entry = iLine >= 0 ? KTErrorLogGet(bAll, static_cast<uint32_t>(iLine)) : nullptr;
    if (entry != nullptr) KTStrCpyMax(message, entry, sizeof message);
    StatusCode status = KT_OK;
    if (entry == nullptr) {
        status = KT_ERR_INDEX_PAST_END;
    } else if (!LengthAccepted(iLength)) {
        status = KT_ERR_TEXT_LENGTH;
    } else if (iLength > 0) {
        _PutStrRefNativeToOem("Buffer", psBuffer, 0, message, iLength);
    }
    return _ReturnInt(status);
}

extern "C" KT_API void KTVersionInfo(char *psBuffer, int iLength) {
    _Function("KTVersionInfo");
    _GetIntVal("LenBuff", iLength);
    // Room for name, version, revision and the whole library list.
    char text[sizeof gsAppName + sizeof gsAppVer + sizeof gsAppRev + sizeof gsLibVer + 8];
    text[0] = '\0';
    _LockGrab(&ghThreadLock);
    if (kt::LibraryStarted()) std::snprintf(text, sizeof text, "%s %s%s, %s", gsAppName, gsAppVer, gsAppRev, gsLibVer);
    _LockRelease(&ghThreadLock);
    _PutStrRefNativeToOem("Buffer", psBuffer, 0, text, Room(iLength));
    _Return();
}

extern "C" KT_API StatusCode KTDataInfo(char *psBuffer, int iLength) {
    _Function("KTDataInfo");
    _GetIntVal("LenBuff", iLength);
    char version[sizeof gsIniCheckDate];
    KTStrCpyMax(version, gsIniCheckDate, sizeof version);
    _PutStrRefNativeToOem("Buffer", psBuffer, 0, version, Room(iLength));
    return _ReturnInt(KT_OK);
}

extern "C" KT_API StatusCode KTSetStrMode(int iMode) {
    _Function("KTSetStrMode");
    _GetIntVal("NewMode", iMode);
    return _ReturnInt(KT_OK);
}

extern "C" KT_API StatusCode KTBeginInstance(void) { return _BeginInstance(); }

extern "C" KT_API void KTEndInstance(void) { _EndInstance(); }
