// Data set descriptions: one data set into a ClientDataSetInfo (code 11),
// the same into the caller's buffers of code 7, and the descriptions of a
// list of data ids (code 14).
#include <cstring>

#include "housekeeping/client/house_client.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

using namespace kt::house::client;

namespace {

constexpr uint32_t kDataSetInfoAVersion = 6;

// Code 7's fields.
constexpr int kInfoDataId = 0;
constexpr int kInfoVersion = 1;
constexpr int kInfoCopyright = 3;
constexpr int kInfoName = 5;
constexpr int kInfoSpecFile = 8;
constexpr int kInfoFileDescription = 10;
constexpr int kInfoFileType = 12;
constexpr int kInfoOptions = 14;
constexpr int kInfoCountryCode = 15;
constexpr uint32_t kDateVersion = 1;
constexpr uint32_t kFilesVersion = 2;
constexpr uint32_t kCountryCodeVersion = 6;

// Copies the text into the buffer of field `field` whose size (u32) is in
// the low half of the next field; a NULL buffer is skipped.
void CopyToField(const HouseRequest *request, int field, const char *text) {
    char *buffer = FieldPointer<char>(request, field);
    if (buffer != nullptr) KTStrCpyMax(buffer, text, static_cast<uint32_t>(request->aSlot[field + 1]));
}

}  // namespace

// Fields: 0 data id; 1 options; 2 the ClientDataSetInfo to fill (filled
// only on success).
extern "C" KT_API void KTHcl_DataSetInfoA(HouseRequest *ptRequest) {
    HouseClientInstance *instance = BeginRequest(ptRequest);
    if (instance == nullptr) return;
    uint8_t body[kDataSetInfoBodySize];
    BuildDataSetInfoBody(FieldPointer<const char>(ptRequest, 0), static_cast<uint32_t>(ptRequest->aSlot[1]), body);
    ClientDataSetInfo info{};
    HclReplyContext context = ReplyContext(ReplyKind::kDataSetInfo, instance, &info);
    const StatusCode status = HclTransact(instance, kMsgDataSetInfoA, body, sizeof body, &context);
    auto *target = FieldPointer<ClientDataSetInfo>(ptRequest, 2);
    if (status == KT_OK && target != nullptr) *target = info;
    ptRequest->iStatus = status;
}

// Code 11 of version 6 on the same instance, then the description copied
// into the caller's buffers as far as the request's version has them.
extern "C" KT_API void KTHcl_DataSetInfo(HouseRequest *ptRequest) {
    auto *info = static_cast<ClientDataSetInfo *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(ClientDataSetInfo)));
    if (info == nullptr) {
        ptRequest->iStatus = _ErrorSignal(KT_ERR_NO_MEMORY, nullptr, 1);
        return;
    }
    HouseRequest describe{};
    describe.qwSize = sizeof describe;
    describe.dwVersion = kDataSetInfoAVersion;
    describe.dwFunction = KT_HOUSE_DATA_SET_DESCRIBE;
    describe.pvInstance = ptRequest->pvInstance;
    describe.aSlot[0] = ptRequest->aSlot[kInfoDataId];
    describe.aSlot[1] = ptRequest->aSlot[kInfoOptions];
    describe.aSlot[2] = PointerField(info);
    KTHcl_DataSetInfoA(&describe);
    const auto status = static_cast<StatusCode>(describe.iStatus);
    if (status == KT_OK) {
        CopyToField(ptRequest, kInfoVersion, info->sVersion);
        CopyToField(ptRequest, kInfoCopyright, info->sCopyright);
        CopyToField(ptRequest, kInfoName, info->sName);
        if (ptRequest->dwVersion >= kDateVersion) {
            std::memcpy(reinterpret_cast<uint8_t *>(ptRequest->aSlot) + kVersionDateOffset, &info->tVersionDate,
                        sizeof info->tVersionDate);
        }
        if (ptRequest->dwVersion >= kFilesVersion) {
            CopyToField(ptRequest, kInfoSpecFile, info->sSpecFile);
            CopyToField(ptRequest, kInfoFileDescription, info->sFileDescription);
            CopyToField(ptRequest, kInfoFileType, info->sFileType);
        }
        if (ptRequest->dwVersion >= kCountryCodeVersion) CopyToField(ptRequest, kInfoCountryCode, info->sCountryCode);
    }
    KTFreeFixed(info);
    ptRequest->iStatus = status;
}

// Fields: 0 data id list; 1 options; 2 out: entry count; 3 out: entries
// (a new array that the caller frees with KTFreeFixed; NULL on failure).
extern "C" KT_API void KTHcl_DataSetBulkInfo(HouseRequest *ptRequest) {
    HouseClientInstance *instance = BeginRequest(ptRequest);
    if (instance == nullptr) return;
    // The reply handler replaces what these fields hold.
    ptRequest->aSlot[2] = 0;
    ptRequest->aSlot[3] = 0;
    ClientBody body;
    StatusCode status = BuildBulkInfoBody(instance, FieldPointer<const char>(ptRequest, 0),
                                          static_cast<uint32_t>(ptRequest->aSlot[1]), &body);
    if (status == KT_OK) {
        HclReplyContext context = ReplyContext(ReplyKind::kBulkInfo, instance, ptRequest);
        status = HclTransact(instance, kMsgDataSetBulkInfo, body.data(), body.size(), &context);
    }
    if (status != KT_OK) {
        // A request that failed after its reply came hands out nothing.
        KTFreeFixed(FieldPointer<DataSetBulkEntry>(ptRequest, 3));
        ptRequest->aSlot[2] = 0;
        ptRequest->aSlot[3] = 0;
    }
    ptRequest->iStatus = status;
}
