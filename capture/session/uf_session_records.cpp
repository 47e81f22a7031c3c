// Address, Example, Format and Element with the host's copies of the
// session's records (uf_session_records.h).
#include "capture/session/uf_session_records.h"

#include "capture/format/uf_format.h"
#include "capture/format/uf_layout.h"
#include "capture/session/uf_session_registry.h"
#include "capture/uf_session.h"
#include "kt_general.h"
#include "kt_status_capture.h"

namespace kt::capture {
namespace {

// -4315 for a record that is not the session's to read, with the reason;
// KT_OK (and *own, the record to read) otherwise.
StatusCode RecordToRead(UFInstance *session, AddressRecord *given, AddressRecord **own, HostRecordOwner *owner) {
    *owner = OwnerOfHostRecord(session, given, own);
    if (*owner == HostRecordOwner::kClosedSession)
        return _ErrorSignal(KT_ERR_UF_NO_ADDRESS, "The record's session is closed", 1);
    if (*owner == HostRecordOwner::kAnotherSession)
        return _ErrorSignal(KT_ERR_UF_NO_ADDRESS, "The record is another session's", 1);
    return KT_OK;
}

}  // namespace

StatusCode HostAddress(UFInstance *session, UFAddressRequest *request) {
    const StatusCode status = UFAddress(session, request);
    // The copy follows the session's record also when the Address failed
    // after the old record was let go.
    AddressRecord *copy = HostRecordOf(session, &session->tAddress);
    if (request->ptAddress == &session->tAddress) request->ptAddress = copy;
    return status;
}

StatusCode HostExample(UFInstance *session, UFExampleRequest *request) {
    const StatusCode status = GetExampleAddress(session, request);
    AddressRecord *copy = HostRecordOf(session, &session->tExampleAddress);
    if (request->ptAddress == &session->tExampleAddress) request->ptAddress = copy;
    return status;
}

StatusCode HostFormat(UFInstance *session, UFRequest *header) {
    auto *request = reinterpret_cast<UFFormatRequest *>(header);
    AddressRecord *given = request->ptAddress;
    AddressRecord *own = nullptr;
    HostRecordOwner owner = HostRecordOwner::kNotAHostRecord;
    const StatusCode refused = RecordToRead(session, given, &own, &owner);
    if (refused != KT_OK) {
        request->dwLineCount = 0;
        request->ppsLines = nullptr;
        if (header->dwVersion >= 3) request->pqwLineFlags = nullptr;
        header->iStatus = refused;
        return refused;
    }
    request->ptAddress = own;
    const StatusCode status = FormatAddress(session, header);
    request->ptAddress = given;
    // Format uses the record's unknown-premise text once: the copy follows.
    if (owner == HostRecordOwner::kThisSession) HostRecordOf(session, own);
    return status;
}

StatusCode HostElement(UFInstance *session, UFElementRequest *request) {
    AddressRecord *given = request->ptAddress;
    AddressRecord *own = nullptr;
    HostRecordOwner owner = HostRecordOwner::kNotAHostRecord;
    const StatusCode refused = RecordToRead(session, given, &own, &owner);
    if (refused != KT_OK) {
        request->tHeader.iStatus = refused;
        return refused;
    }
    request->ptAddress = own;
    const StatusCode status = UFGetElement(session, request);
    request->ptAddress = given;
    return status;
}

}  // namespace kt::capture
