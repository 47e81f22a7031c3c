// The requests whose replies are string lists: reading an ini value (code
// 0), matching file names (2), the status lines of a data file (3) and the
// installed countries with their instance limits (4); and writing an ini
// value (1), which has no reply.
#include "housekeeping/client/house_client.h"

using namespace kt::house::client;

namespace {

// Runs the body's transaction with the instance's result list as target.
StatusCode ListTransaction(HouseClientInstance *instance, uint32_t id, const ClientBody &body, ReplyKind kind) {
    HclReplyContext context = ReplyContext(kind, instance, instance);
    return HclTransact(instance, id, body.data(), body.size(), &context);
}

// Points the request's count and strings fields at the instance's results.
void HandOutResults(HouseRequest *request, const HouseClientInstance *instance, int countField, int stringsField) {
    request->aSlot[countField] = instance->dwResultCount;
    request->aSlot[stringsField] = PointerField(instance->ppsResults);
}

uint32_t Options(const HouseRequest *request, int field) { return static_cast<uint32_t>(request->aSlot[field]); }

// Codes 2 and 3: the text of field 0 and the word of field 1 sent as the
// request of the id, the string list of its reply handed out in fields 2
// and 3.
void TextAndWordListRequest(HouseRequest *request, uint32_t id) {
    HouseClientInstance *instance = BeginRequest(request);
    if (instance == nullptr) return;
    ClientBody body;
    StatusCode status = BuildTextAndWordBody(FieldPointer<const char>(request, 0), Options(request, 1), &body);
    if (status == KT_OK) status = ListTransaction(instance, id, body, ReplyKind::kStringList);
    HandOutResults(request, instance, 2, 3);
    request->iStatus = status;
}

}  // namespace

// Fields: 0 file name; 1 section; 2 key prefix; 3 key; 4 options; 5 out:
// count; 6 out: values.
extern "C" KT_API void KTHcl_ReadIni(HouseRequest *ptRequest) {
    HouseClientInstance *instance = BeginRequest(ptRequest);
    if (instance == nullptr) return;
    ClientBody body;
    StatusCode status = BuildReadIniBody(FieldPointer<const char>(ptRequest, 0), FieldPointer<const char>(ptRequest, 1),
                                         FieldPointer<const char>(ptRequest, 2), FieldPointer<const char>(ptRequest, 3),
                                         Options(ptRequest, 4), &body);
    if (status == KT_OK) status = ListTransaction(instance, kMsgReadIni, body, ReplyKind::kStringList);
    HandOutResults(ptRequest, instance, 5, 6);
    ptRequest->iStatus = status;
}

// Fields: 0-4 as code 0; 5 value count; 6 values.
extern "C" KT_API void KTHcl_WriteIni(HouseRequest *ptRequest) {
    HouseClientInstance *instance = BeginRequest(ptRequest);
    if (instance == nullptr) return;
    ClientBody body;
    StatusCode status = BuildWriteIniBody(
        FieldPointer<const char>(ptRequest, 0), FieldPointer<const char>(ptRequest, 1),
        FieldPointer<const char>(ptRequest, 2), FieldPointer<const char>(ptRequest, 3), Options(ptRequest, 4),
        static_cast<uint32_t>(ptRequest->aSlot[5]), FieldPointer<const char *const>(ptRequest, 6), &body);
    if (status == KT_OK) status = HclTransact(instance, kMsgWriteIni, body.data(), body.size(), nullptr);
    ptRequest->iStatus = status;
}

// Fields: 0 file specification; 1 listing flags; 2 out: count; 3 out: names.
extern "C" KT_API void KTHcl_MatchFiles(HouseRequest *ptRequest) { TextAndWordListRequest(ptRequest, kMsgMatchFiles); }

// Fields: 0 data file name; 1 options; 2 out: count; 3 out: status lines.
extern "C" KT_API void KTHcl_IsCountryValid(HouseRequest *ptRequest) {
    TextAndWordListRequest(ptRequest, kMsgIsCountryValid);
}

// Fields: 0 text; 1 out: count; 2 out: countries; from version 3 on, 3-5
// out: the three arrays of instance limits (left alone before it, and on
// failure).
extern "C" KT_API void KTHcl_CountryList(HouseRequest *ptRequest) {
    constexpr uint32_t kArraysVersion = 3;
    constexpr int kFirstArrayField = 3;
    HouseClientInstance *instance = BeginRequest(ptRequest);
    if (instance == nullptr) return;
    ClientBody body;
    StatusCode status = BuildTextBody(FieldPointer<const char>(ptRequest, 0), &body);
    if (status == KT_OK) status = ListTransaction(instance, kMsgCountryList, body, ReplyKind::kCountryList);
    HandOutResults(ptRequest, instance, 1, 2);
    if (status == KT_OK && ptRequest->dwVersion >= kArraysVersion) {
        for (uint32_t a = 0; a < kResultArrays; ++a) {
            ptRequest->aSlot[kFirstArrayField + a] = PointerField(instance->apdwResultArrays[a]);
        }
    }
    ptRequest->iStatus = status;
}
