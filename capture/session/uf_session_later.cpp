#include "capture/session/uf_session_later.h"

#include <map>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::capture {

std::vector<std::string> &LaterCalls() {
    static std::vector<std::string> calls;
    return calls;
}

namespace {

StatusCode LaterRecord(const char *name, UFRequest *request) {
    LaterCalls().emplace_back(name);
    if (request != nullptr) request->iStatus = KT_OK;
    return KT_OK;
}

}  // namespace

StatusCode UFGetPrompt(UFInstance *, UFRequest *request) { return LaterRecord("UFGetPrompt", request); }
StatusCode UFGetResultCount(UFInstance *, UFRequest *request) { return LaterRecord("UFGetResultCount", request); }
StatusCode UFStepIn(UFInstance *, UFRequest *request) { return LaterRecord("UFStepIn", request); }
StatusCode UFStepOut(UFInstance *, UFRequest *request) { return LaterRecord("UFStepOut", request); }
StatusCode UFRefine(UFInstance *, UFRequest *request) { return LaterRecord("UFRefine", request); }
StatusCode UFGetAddress(UFInstance *, UFRequest *request) { return LaterRecord("UFGetAddress", request); }
StatusCode SendSearchToServer(UFInstance *, const char *) { return LaterRecord("SendSearchToServer", nullptr); }
StatusCode MonikerToAddress(UFInstance *, const char *) { return LaterRecord("MonikerToAddress", nullptr); }
uint32_t MonikerFromAddress(UFInstance *, const LLD *, char *buffer, uint64_t size) {
    LaterRecord("MonikerFromAddress", nullptr);
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}

namespace {

// The stand-in's addresses by reference, each kept as its LLDString so that
// every request unpacks a copy of its own, as a reply would.
std::map<uint64_t, std::vector<uint8_t>> &LaterSingleData() {
    static std::map<uint64_t, std::vector<uint8_t>> table;
    return table;
}

}  // namespace

StatusCode RegisterSingleDataForTests(uint64_t reference, const LLD *data) {
    constexpr uint64_t kStartRoom = 256;
    auto *buffer = static_cast<uint8_t *>(_AllocFixed(0, kStartRoom));
    if (buffer == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    uint64_t used = 0;
    const StatusCode status = PackLLDToString(&buffer, kStartRoom, &used, data, 0);
    if (status == KT_OK) LaterSingleData()[reference].assign(buffer, buffer + used);
    KTFreeFixed(buffer);
    return status;
}

void ClearSingleDataForTests() { LaterSingleData().clear(); }

StatusCode GetUFSingleData(UFInstance *session, uint64_t reference, LLD **data) {
    LaterCalls().emplace_back("GetUFSingleData");
    *data = nullptr;
    if (session != nullptr) KTLL2_DestroyLLData(&session->ptData);
    const auto found = LaterSingleData().find(reference);
    if (found == LaterSingleData().end()) return _ErrorSignal(KT_ERR_LL2_NO_OBJECT, "", 1);
    uint64_t offset = 0;
    return KTLL2_UnpackStringToLLD(found->second.data(), &offset, data);
}

}  // namespace kt::capture
