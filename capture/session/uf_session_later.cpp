#include "capture/session/uf_session_later.h"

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

StatusCode FormatAddress(UFInstance *, UFRequest *request) { return LaterRecord("FormatAddress", request); }
StatusCode UFGetPrompt(UFInstance *, UFRequest *request) { return LaterRecord("UFGetPrompt", request); }
StatusCode UFGetResultCount(UFInstance *, UFRequest *request) { return LaterRecord("UFGetResultCount", request); }
StatusCode FormatPicklistItem(UFInstance *, UFRequest *request) { return LaterRecord("FormatPicklistItem", request); }
StatusCode UFItemText(UFInstance *, UFRequest *request) { return LaterRecord("UFItemText", request); }
StatusCode UFLayoutOperation(UFInstance *, UFRequest *request) { return LaterRecord("UFLayoutOperation", request); }
StatusCode SetCustomerInfo(UFInstance *, UFRequest *request) { return LaterRecord("SetCustomerInfo", request); }
StatusCode UFStepIn(UFInstance *, UFRequest *request) { return LaterRecord("UFStepIn", request); }
StatusCode UFStepOut(UFInstance *, UFRequest *request) { return LaterRecord("UFStepOut", request); }
StatusCode UFRefine(UFInstance *, UFRequest *request) { return LaterRecord("UFRefine", request); }
StatusCode UFGetAddress(UFInstance *, UFRequest *request) { return LaterRecord("UFGetAddress", request); }
StatusCode MonikerToAddress(UFInstance *, const char *) { return LaterRecord("MonikerToAddress", nullptr); }
StatusCode InitialiseLayouts(UFInstance *, const char *) { return LaterRecord("InitialiseLayouts", nullptr); }
StatusCode GetPOBoxText(UFInstance *) { return LaterRecord("GetPOBoxText", nullptr); }
void DumpSession(UFInstance *, const char *, uint32_t) { LaterRecord("DumpSession", nullptr); }

}  // namespace kt::capture
