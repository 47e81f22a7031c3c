// Description replies: a data set's description (1461) into a
// ClientDataSetInfo, its version date from the "yyyymmdd" text, and the
// bulk descriptions (1463) into a new array of DataSetBulkEntry.
#include <cstring>

#include "housekeeping/client/house_client.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::house::client {

namespace {

constexpr size_t kDateTextWidth = 10;
// The smallest entry of 1463: its status and an empty data id.
constexpr uint64_t kSmallestBulkEntry = sizeof(int32_t) + 1;

// The number in the characters [first, first + count) of the text (its
// characters after a shorter text's end read as nothing).
uint32_t DigitsAt(const char *text, size_t first, size_t count) {
    char digits[5] = "";
    const size_t length = strnlen(text, kDateTextWidth);
    for (size_t i = 0; i < count && first + i < length; ++i) digits[i] = text[first + i];
    return static_cast<uint32_t>(KTStrVal(digits, nullptr));
}

// Frees the request's entries and leaves count 0.
void DropBulkEntries(HouseRequest *request) {
    KTFreeFixed(reinterpret_cast<void *>(static_cast<uintptr_t>(request->aSlot[3])));
    request->aSlot[2] = 0;
    request->aSlot[3] = 0;
}

}  // namespace

CalendarDate VersionDateOfText(const char *text) {
    CalendarDate date{};
    date.dwDay = DigitsAt(text, 6, 2);
    if (date.dwDay != 0) {
        date.dwMonth = DigitsAt(text, 4, 2);
        date.dwYear = DigitsAt(text, 0, 4);
    }
    return date;
}

StatusCode UnpackDataSetInfo(ReplyReader &reader, ClientDataSetInfo *info) {
    char date[kDateTextWidth];
    StatusCode status = reader.Text(info->sVersion, sizeof info->sVersion);
    if (status == KT_OK) status = reader.Text(info->sCountryCode, sizeof info->sCountryCode);
    if (status == KT_OK) status = reader.Text(info->sCopyright, sizeof info->sCopyright);
    if (status == KT_OK) status = reader.Text(info->sName, sizeof info->sName);
    if (status == KT_OK) status = reader.Text(date, sizeof date);
    if (status == KT_OK) status = reader.Text(info->sSpecFile, sizeof info->sSpecFile);
    if (status == KT_OK) status = reader.Text(info->sFileDescription, sizeof info->sFileDescription);
    if (status == KT_OK) status = reader.Text(info->sFileType, sizeof info->sFileType);
    if (status == KT_OK) status = reader.U32(&info->dwFlags);
    if (status == KT_OK) info->tVersionDate = VersionDateOfText(date);
    return status;
}

StatusCode HclBulkInfoReply(const uint8_t *body, size_t length, HouseRequest *request) {
    // A second list in one transaction replaces the first.
    DropBulkEntries(request);
    ReplyReader reader(body, length);
    uint16_t count = 0;
    StatusCode status = reader.U16(&count);
    if (status == KT_OK && count * kSmallestBulkEntry > reader.Remaining()) {
        status = kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "bulk information count larger than its body");
    }
    // No entries, no array: nothing for the caller to free.
    if (status != KT_OK || count == 0) return status;

    auto *array = static_cast<DataSetBulkEntry *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(DataSetBulkEntry)));
    if (array == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Create array to store returned data set infos", 1);
    request->aSlot[2] = count;
    request->aSlot[3] = reinterpret_cast<uintptr_t>(array);
    for (uint32_t i = 0; i < count && status == KT_OK; ++i) {
        DataSetBulkEntry &entry = array[i];
        int32_t entryStatus = 0;
        status = reader.I32(&entryStatus);
        entry.iStatus = entryStatus;
        if (status == KT_OK) status = reader.Text(entry.sDataId, sizeof entry.sDataId);
        if (status == KT_OK && entryStatus == KT_OK) status = UnpackDataSetInfo(reader, &entry.tInfo);
    }
    if (status != KT_OK) DropBulkEntries(request);
    return status;
}

}  // namespace kt::house::client
