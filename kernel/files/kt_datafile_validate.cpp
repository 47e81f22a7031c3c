// Checking a data file's tail block into a data-set record (Date and
// copyright lines), and the data check that the file layer's open runs for
// data files.
#include <cstring>

#include "kernel/files/kt_file_check.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_dataset.h"
#include "kt_status_kernel.h"

namespace {

constexpr const char *kCopyrightKey = "Copyright";
constexpr const char *kDateKey = "Date";

bool Earlier(const CalendarDate &a, const CalendarDate &b) {
    if (a.dwYear != b.dwYear) return a.dwYear < b.dwYear;
    if (a.dwMonth != b.dwMonth) return a.dwMonth < b.dwMonth;
    return a.dwDay < b.dwDay;
}

bool NoDate(const CalendarDate &date) { return date.dwDay == 0 && date.dwMonth == 0 && date.dwYear == 0; }

// Adds the Copyright value and its continuation lines to the record's list.
StatusCode AddCopyright(HINI env, DataSetRecord *record) {
    char line[KT_DATASET_TEXT_SIZE];
    if (!KTIniGetStrEx(env, nullptr, kCopyrightKey, "", line, sizeof line)) return KT_OK;
    if (record->hCopyright == nullptr) {
        record->hCopyright = _ListCreate(KT_LIST_UNIQUE | KT_LIST_UNSORTED, KTListStrICmp, KT_LIST_STRINGS, nullptr);
        if (record->hCopyright == nullptr) return KT_ERR_NO_MEMORY;
    }
    StatusCode status = _ListAdd(record->hCopyright, line, nullptr);
    while (status == KT_OK && KTIniGetNextEx(env, line, sizeof line)) status = _ListAdd(record->hCopyright, line, nullptr);
    return status;
}

}  // namespace

extern "C" KT_API StatusCode KTDataSetValidate(HINI hIni, DataSetRecord *ptRecord, uint64_t qwFlags) {
    if (ptRecord == nullptr) return KT_ERR_NO_MEMORY;
    if (hIni == nullptr || hIni->psText == nullptr || hIni->qwTextLength == 0) return KT_ERR_READ_SEEK;
    StatusCode status = AddCopyright(hIni, ptRecord);
    if (status != KT_OK) return status;

    char date[KT_DATASET_TEXT_SIZE];
    const bool hasDate = KTIniGetStrEx(hIni, nullptr, kDateKey, "", date, sizeof date) != 0 && date[0] != '\0';
    bool taken = false;
    if ((qwFlags & (KT_FILE_CHECK_DATE | KT_FILE_CHECK_SAME_DATE)) != 0) {
        if (!hasDate) {
            status = KT_ERR_DATA_DATE;
        } else if ((qwFlags & KT_FILE_CHECK_SAME_DATE) != 0) {
            if (ptRecord->sDate[0] == '\0') {
                std::memcpy(ptRecord->sDate, date, sizeof date);
                taken = true;
            } else if (!kt::ini::SameName(ptRecord->sDate, date)) {
                status = KT_ERR_DATA_DATE;
            }
        }
    }
    if (status == KT_OK) {
        CalendarDate read;
        if (hasDate && ExtractDate(&read, date) != nullptr &&
            (NoDate(ptRecord->tEarliestDate) || Earlier(read, ptRecord->tEarliestDate))) {
            ptRecord->tEarliestDate = read;
        }
    } else if (taken) {
        ptRecord->sDate[0] = '\0';
    }
    if (ptRecord == ghGlobalDataSet && (qwFlags & KT_FILE_CHECK_SAME_DATE) != 0 && gsIniCheckDate[0] == '\0') {
        KTDataSetVer(ghGlobalDataSet, gsIniCheckDate, sizeof gsIniCheckDate);
    }
    return status;
}

namespace kt {

// With KT_FILE_CHECK_MAIN_INI the checked text replaces gtIniEnv's; the
// open count goes up by one, so that the holders of earlier openings and
// the caller each close once.
StatusCode CheckDataFileBlock(int handle, const char *fullName, uint64_t flags, DataSetRecord *record) {
    IniEnv env{};
    StatusCode status = KTFileLoadIniEx(&env, fullName, handle, nullptr);
    if (status == KT_OK) status = KTDataSetValidate(&env, record, flags);
    if (status == KT_OK && (flags & KT_FILE_CHECK_MAIN_INI) != 0) {
        const int32_t openCount = gtIniEnv.iOpenCount > 0 ? gtIniEnv.iOpenCount : 0;
        KTIniCloseEx(&gtIniEnv);
        gtIniEnv = env;
        gtIniEnv.iOpenCount = openCount + 1;
        return KT_OK;
    }
    KTIniCloseEx(&env);
    return status;
}

}  // namespace kt
