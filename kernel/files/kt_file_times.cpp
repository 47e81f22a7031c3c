// File times and change detection: reading a file's status-change, access
// or modification time as local date and time, and recording a file's size
// and modification time to tell later whether either has changed.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kt_date.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace {

// Detail of a failing status read: the system's text for the error, or
// "system error %d" when it has none.
void SystemErrorText(int err, char (&detail)[128]) {
    // The result is used as a pointer because this strerror_r (the GNU form) may return a string
    // of its own and leave detail unfilled.
    const char *text = strerror_r(err, detail, sizeof detail);
    if (text == nullptr || text[0] == '\0') {
        std::snprintf(detail, sizeof detail, "system error %d", err);
    } else if (text != detail) {
        // The copy is made only for text that lies elsewhere, since snprintf must not copy a
        // buffer onto itself. Longer text is cut to 127 characters.
        std::snprintf(detail, sizeof detail, "%s", text);
    }
}

// The recorded properties of an open file: size and modification time.
StatusCode ReadProperties(int handle, uint64_t *size, CalendarDate *date, ClockTime *time) {
    struct stat info {};
    if (fstat(handle, &info) != 0) {
        char detail[128];
        SystemErrorText(errno, detail);
        return _ErrorSignal(KT_ERR_FILE_TIME, detail, 1);
    }
    *size = static_cast<uint64_t>(info.st_size);
    // On failure the size is already stored while date and time are blank, so callers use the
    // values only after KT_OK.
    return KTFileTimeGet(handle, KT_FILE_TIME_MODIFY, date, time);
}

}  // namespace

// Both outputs are cleared first and filled only at the very end, so every failure leaves them
// blank. Either pointer may be null when the caller wants just the date or just the time.
extern "C" KT_API StatusCode KTFileTimeGet(int hFile, uint32_t dwWhich, CalendarDate *ptDate, ClockTime *ptTime) {
    if (ptDate != nullptr) *ptDate = CalendarDate{};
    if (ptTime != nullptr) *ptTime = ClockTime{};
    struct stat info {};
    if (fstat(hFile, &info) != 0) {
        char detail[128];
        SystemErrorText(errno, detail);
        return _ErrorSignal(KT_ERR_FILE_TIME, detail, 1);
    }
    time_t chosen;
    switch (dwWhich) {
        case KT_FILE_TIME_CHANGE:
            // st_ctime moves when the content, mode, owner or link count changes; it is not a
            // creation time.
            chosen = info.st_ctime;
            break;
        case KT_FILE_TIME_ACCESS:
            chosen = info.st_atime;
            break;
        case KT_FILE_TIME_MODIFY:
            chosen = info.st_mtime;
            break;
        default:
            return _ErrorSignal(KT_ERR_FILE_TIME, "invalid option", 1);
    }
    CalendarDate date{};
    ClockTime time{};
    // The conversion goes into locals so that a failure cannot leave half a result with the
    // caller. Note the argument order: time before date, the reverse of this function's own
    // parameters.
    if (SystemTimeToDateTime(chosen, &time, &date) != KT_OK) {
        return _ErrorSignal(KT_ERR_FILE_TIME, "failed to convert file time to local time", 0);
    }
    if (ptDate != nullptr) *ptDate = date;
    if (ptTime != nullptr) *ptTime = time;
    return KT_OK;
}

extern "C" KT_API StatusCode KTFileTimeSet(int hFile, const CalendarDate *ptDate, const ClockTime *ptTime) {
    return _ErrorSignal(KT_ERR_FILE_TIME_SET, "file times are not set", 1);
}

extern "C" KT_API int KTFileTimeCompare(const void *pvTime1, const void *pvTime2) { return 0; }

// Takes the snapshot that KTFileChangeDetect later compares against. On success the caller owns
// the record and gives it back through KTFileChangeEnd; on failure *pptRecord stays null and
// nothing needs freeing.
extern "C" KT_API StatusCode KTFileChangeBegin(char *psFullName, const char *psDir, const char *psName,
                                               const char *psExt, FileChangeRecord **pptRecord) {
    if (pptRecord != nullptr) *pptRecord = nullptr;
    if (psFullName != nullptr) psFullName[0] = '\0';
    if (pptRecord == nullptr) return _ErrorSignal(KT_ERR_FILE_CHANGE, psName, 1);

    auto *record = static_cast<FileChangeRecord *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FileChangeRecord)));
    if (record == nullptr) {
        _ErrorSignal(KT_ERR_NO_MEMORY, "file change information", 1);
        return _ErrorSignal(KT_ERR_FILE_CHANGE, psName, 0);
    }
    int handle = -1;
    StatusCode status = KTFileOpenEx(record->sFullName, psDir, psName, psExt, 0, &handle, nullptr);
    // The whole array is copied, so psFullName needs room for all of sFullName however short the
    // name is. Copying before the status is looked at lets the error below show the full name even
    // when the open failed.
    if (psFullName != nullptr) std::memcpy(psFullName, record->sFullName, sizeof record->sFullName);
    if (status == KT_OK) {
        status = ReadProperties(handle, &record->qwSize, &record->tDate, &record->tTime);
        // The record keeps the name and values but no open handle, which is why detection has to
        // open the file again.
        KTFileClose(handle);
    }
    if (status != KT_OK) {
        KTFreeFixed(record);
        return _ErrorSignal(KT_ERR_FILE_CHANGE, psFullName != nullptr ? psFullName : psName, 0);
    }
    // Marks which properties hold recorded values; detection ignores any asked for outside this
    // set.
    record->dwProperties = KT_FILE_CHANGE_SIZE | KT_FILE_CHANGE_TIME;
    *pptRecord = record;
    return KT_OK;
}

// Reads the file afresh and compares it with the record, which is left as it was, so the same
// difference is reported on each call until a new record is taken. A file that can no longer be
// opened gives an error status, not a change bit.
extern "C" KT_API StatusCode KTFileChangeDetect(const FileChangeRecord *ptRecord, uint64_t dwMask,
                                                uint64_t *pdwChanges) {
    if (pdwChanges != nullptr) *pdwChanges = 0;
    if (ptRecord == nullptr || pdwChanges == nullptr) return _ErrorSignal(KT_ERR_FILE_CHANGE, nullptr, 0);

    int handle = -1;
    StatusCode status = KTFileOpenEx(nullptr, nullptr, ptRecord->sFullName, nullptr, 0, &handle, nullptr);
    uint64_t changes = 0;
    if (status == KT_OK) {
        uint64_t size = 0;
        CalendarDate date{};
        ClockTime time{};
        status = ReadProperties(handle, &size, &date, &time);
        KTFileClose(handle);
        // With a mask of KT_FILE_CHANGE_SIZE alone, a file rewritten at the same length gives 0
        // even though its time moved.
        const uint64_t asked = dwMask & ptRecord->dwProperties;
        if (status == KT_OK && (asked & KT_FILE_CHANGE_SIZE) != 0 && size != ptRecord->qwSize) {
            changes |= KT_FILE_CHANGE_SIZE;
        }
        // Any difference counts, so a file replaced by an older copy is reported too.
        if (status == KT_OK && (asked & KT_FILE_CHANGE_TIME) != 0 &&
            (std::memcmp(&date, &ptRecord->tDate, sizeof date) != 0 ||
             std::memcmp(&time, &ptRecord->tTime, sizeof time) != 0)) {
            changes |= KT_FILE_CHANGE_TIME;
        }
    }
    if (status != KT_OK) return _ErrorSignal(KT_ERR_FILE_CHANGE, ptRecord->sFullName, 0);
    *pdwChanges = changes;
    return KT_OK;
}

// The result is null in every case, so a caller can assign it to its own pointer. The caller's
// pointer is cleared as well, which makes a second call do nothing.
extern "C" KT_API FileChangeRecord *KTFileChangeEnd(FileChangeRecord **pptRecord) {
    if (pptRecord != nullptr && *pptRecord != nullptr) {
        KTFreeFixed(*pptRecord);
        *pptRecord = nullptr;
    }
    return nullptr;
}
