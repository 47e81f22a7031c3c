// Data-set records: creating, resetting and deleting them, the global
// record of the process with its data version text, and reading a record's
// Date and copyright lines back out.
#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/files/kt_file_check.h"
#include "kernel/ini/kt_ini_startup.h"
#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

extern "C" {
const unsigned char gsIniCheckID[6] = {0x00, 0x00, 0xFF, 0xA5, 0x5A, 0xFF};
KT_API DataSetRecord *ghGlobalDataSet;
KT_API char gsIniCheckDate[KT_DATASET_TEXT_SIZE];
}

namespace {

// Cuts to size - 1 characters and terminates; a null or zero-sized buffer is left alone.
void CopyCut(std::string_view text, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace

// Records come from the size class of the running allocator, looked up at
// each creation so that no class handle outlives its start-up.
extern "C" KT_API DataSetRecord *_DataSetCreate(uint64_t qwFlags) {
    auto *record = static_cast<DataSetRecord *>(
        _PAllocFixed(KTAllocPool(sizeof(DataSetRecord)), KT_ALLOC_ZERO, sizeof(DataSetRecord)));
    if (record != nullptr) record->qwFlags = qwFlags;
    return record;
}

// Empties the record for further use; qwFlags is kept. The list handle is replaced by what
// KTListDelete returns, so the deleted list is not used again.
extern "C" KT_API StatusCode KTDataSetReset(DataSetRecord *ptRecord) {
    if (ptRecord == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTDataSetReset", 1);
    ptRecord->sDate[0] = '\0';
    ptRecord->tEarliestDate = CalendarDate{};
    ptRecord->hCopyright = KTListDelete(ptRecord->hCopyright);
    if (ptRecord == ghGlobalDataSet) gsIniCheckDate[0] = '\0';
    return KT_OK;
}

extern "C" KT_API StatusCode KTDataReset(void) { return KTDataSetReset(ghGlobalDataSet); }

extern "C" KT_API void KTDataSetDelete(DataSetRecord *ptRecord) {
    if (ptRecord == nullptr) return;
    // Must run while ghGlobalDataSet still points to this record, or gsIniCheckDate would keep its
    // old text. The global pointer is then cleared before the memory is freed.
    KTDataSetReset(ptRecord);
    if (ptRecord == ghGlobalDataSet) ghGlobalDataSet = nullptr;
    KTFreeFixed(ptRecord);
}

// Gives KT_OK even when the text holds no date, as the result of ExtractDate is not looked at.
extern "C" KT_API StatusCode KTDataSetVerDate(const DataSetRecord *ptRecord, CalendarDate *ptDate) {
    if (ptRecord == nullptr) return KT_ERR_NO_MEMORY;
    ExtractDate(ptDate, ptRecord->sDate);
    return KT_OK;
}

extern "C" KT_API StatusCode KTDataSetVer(const DataSetRecord *ptRecord, char *psBuffer, size_t nSize) {
    if (psBuffer != nullptr && nSize != 0) psBuffer[0] = '\0';
    if (ptRecord == nullptr) return KT_ERR_NO_MEMORY;
    CalendarDate date;
    const char *rest = ExtractDate(&date, ptRecord->sDate);
    // A text without a date is no error: the buffer stays empty.
    if (rest == nullptr) return KT_OK;
    char formatted[KT_DATE_FORMAT_SIZE];
    KTDateFormatEx(formatted, KT_DATE_FORMAT_BUILD, &date);
    std::string text = formatted;
    std::string_view more = rest;
    while (!more.empty() && more.front() == ' ') more.remove_prefix(1);
    while (!more.empty() && more.back() == ' ') more.remove_suffix(1);
    // What follows the date is trimmed of blanks and put in brackets, so a rest of "  4.2 " adds "
    // (4.2)"; a blank rest adds nothing.
    if (!more.empty()) text.append(" (").append(more).append(")");
    CopyCut(text, psBuffer, nSize);
    return KT_OK;
}

extern "C" KT_API StatusCode KTDataSetCopyright(const DataSetRecord *ptRecord, uint64_t qwIndex, char *psBuffer,
                                                size_t nSize) {
    if (psBuffer != nullptr && nSize != 0) psBuffer[0] = '\0';
    if (ptRecord == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTDataSetCopyright", 1);
    // Stays 0 without a list, so every index is then past the end.
    uint64_t count = 0;
    if (ptRecord->hCopyright != nullptr) KTListEntries(ptRecord->hCopyright, &count);
    if (qwIndex >= count) return KT_ERR_INDEX_PAST_END;
    const char *line = static_cast<const char *>(KTListLock(ptRecord->hCopyright, qwIndex));
    // The line is copied before the entry is unlocked.
    if (line != nullptr) CopyCut(line, psBuffer, nSize);
    KTListUnLock(ptRecord->hCopyright, qwIndex);
    return KT_OK;
}

namespace kt {

StatusCode DataSetStartup() {
    // A repeated start-up keeps the existing record.
    if (ghGlobalDataSet != nullptr) return KT_OK;
    ghGlobalDataSet = _DataSetCreate(0);
    if (ghGlobalDataSet == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "global data set", 1);
    return KT_OK;
}

void DataSetShutdown() { KTDataSetDelete(ghGlobalDataSet); }

// Forgets the global record without freeing it or touching its memory; DataSetShutdown is the call
// that frees it.
void DataSetGlobalsReset() {
    ghGlobalDataSet = nullptr;
    gsIniCheckDate[0] = '\0';
}

DataSetRecord *GlobalDataSetRecord() { return ghGlobalDataSet; }

}  // namespace kt
