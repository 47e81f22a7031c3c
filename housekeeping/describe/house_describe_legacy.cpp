// KTHouseAccess code 7 (KTHsv_DataSetInfo): the older description of a data
// set into the caller's buffers, through code 13.
//
// Fields: 0 data reference; 1 out: DataSetRecord*; 2/3 version buffer and
// size; 4/5 copyright; 6/7 name; 8-9 out: version date (version 1);
// 10/11 specification file, 12/13 file description, 14/15 file type
// (version 2); 16 flags (version 4); 17/18 country code (version 6).
// kt-build: own-unit
#include <cstring>

#include "housekeeping/house_internal.h"
#include "kt_string.h"

namespace {

constexpr uint64_t kFlagKeepInstance = 0x1;
constexpr uint64_t kFlagVersionOnly = 0x2;
constexpr uint32_t kInfoAVersion = 6;
constexpr uint32_t kDateVersion = 1;
constexpr uint32_t kFileTextsVersion = 2;
constexpr uint32_t kFlagsVersion = 4;
constexpr uint32_t kCountryVersion = 6;

// Copies text into the buffer of slot bufferSlot, whose size is the low half
// of the next slot; a NULL buffer is skipped.
void CopyOut(HouseRequest *request, size_t bufferSlot, const char *text) {
    char *buffer = reinterpret_cast<char *>(request->aSlot[bufferSlot]);
    const auto size = static_cast<uint32_t>(request->aSlot[bufferSlot + 1]);
    if (buffer != nullptr) KTStrCpyMax(buffer, text, size);
}

}  // namespace

extern "C" KT_API void KTHsv_DataSetInfo(HouseRequest *ptRequest) {
    const uint32_t version = ptRequest->dwVersion;
    const uint64_t flags = version >= kFlagsVersion ? ptRequest->aSlot[16] : 0;
    DataSetInfo info{};
    HouseRequest describe{};
    describe.qwSize = sizeof describe;
    describe.dwVersion = kInfoAVersion;
    describe.dwFunction = KT_HOUSE_DATA_SET_INFO_A;
    describe.pvInstance = ptRequest->pvInstance;
    describe.aSlot[0] = ptRequest->aSlot[0];
    describe.aSlot[1] = flags;
    describe.aSlot[2] = reinterpret_cast<uint64_t>(&info);
    KTHsv_DataSetInfoA(&describe);
    const auto status = static_cast<StatusCode>(describe.iStatus);
    ptRequest->iStatus = status;

    auto *instance = static_cast<HouseInstance *>(ptRequest->pvInstance);
    if ((flags & kFlagKeepInstance) == 0 && instance != nullptr) {
        ptRequest->aSlot[1] = reinterpret_cast<uint64_t>(instance->ptDataSet);
    }
    if ((flags & (kFlagKeepInstance | kFlagVersionOnly)) == (kFlagKeepInstance | kFlagVersionOnly)) return;
    if (status != KT_OK) return;

    CopyOut(ptRequest, 2, info.sVersion);
    CopyOut(ptRequest, 4, info.sCopyright);
    CopyOut(ptRequest, 6, info.sName);
    if (version >= kDateVersion) std::memcpy(&ptRequest->aSlot[8], &info.tVersionDate, sizeof info.tVersionDate);
    if (version >= kFileTextsVersion) {
        CopyOut(ptRequest, 10, info.sSpecFile);
        CopyOut(ptRequest, 12, info.sFileDescription);
        CopyOut(ptRequest, 14, info.sFileType);
    }
    if (version >= kCountryVersion) CopyOut(ptRequest, 17, info.sCountryCode);
}
