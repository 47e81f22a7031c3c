// The framework's requests to its own server glue: the bodies of 2002 and
// 2005 built from the session's state, the transaction that sends them with
// the session's reply callback, and that callback.
#include <algorithm>
#include <limits>
#include <new>

#include "capture/client/uf_data.h"
#include "capture/client/uf_prompt.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/uf_comms.h"
#include "capture/uf_messages.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_comms.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/comms_calls.h"

namespace kt::capture {

namespace {

constexpr uint32_t kRequestHierarchicalConfig = 1;  // wPicklistConfig of a hierarchical list
// Three u16 values: object, level and item.
constexpr size_t kRequestElementSize = 6;

// The filters of a children request below data that holds neither a lower
// object nor a street: street, PO box, organisation, place, in this order.
constexpr UfElement kRequestFilters[] = {
    {KT_OBJ_STREET, kUfAny, kUfAny},
    {KT_OBJ_POBOX, kUfAny, kUfAny},
    {KT_OBJ_ORGANISATION, kUfAny, kUfAny},
    {KT_OBJ_PLACE, kUfAny, kUfAny},
};

// References as they travel (u32, bit 31 cleared by the encoders). A
// count past the u32 field is refused.
StatusCode RequestReferences(uint64_t count, const uint64_t *references, kt::WireVector<uint32_t> *out) {
    // A count of 0 may come with a null pointer and gives an empty reference list; a null pointer
    // with any other count is refused before it is read.
    if (count > std::numeric_limits<uint32_t>::max() || (count > 0 && references == nullptr)) {
        return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "framework request references", 1);
    }
    out->resize(static_cast<size_t>(count));
    // Reference 0x80000005, for example, travels as 5.
    for (size_t i = 0; i < out->size(); ++i) (*out)[i] = static_cast<uint32_t>(references[i] & kUfReferenceMask);
    return KT_OK;
}

// Saturates instead of cutting off the upper bits: 4294967296 becomes 4294967295, where a plain
// cast would give 0.
uint32_t RequestClampU32(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// The step-level elements that BuildStepLevelElements writes (u16 count,
// then the elements), read back into the body record.
StatusCode RequestStepElements(UFInstance *session, const LLD *lld, kt::WireVector<UfElement> *out) {
    // The 2 is for the leading count: three elements need 3 * 6 + 2 = 20 bytes.
    const uint64_t room = static_cast<uint64_t>(CountStepLevelElements(session)) * kRequestElementSize + 2;
    kt::Vector<uint8_t> buffer(static_cast<size_t>(room), 0);
    size_t position = 0;
    StatusCode status = BuildStepLevelElements(session, buffer.data(), buffer.size(), &position, lld, 0);
    if (status != KT_OK) return status;
    // The reader ends where the writer stopped, not at the end of the buffer, so a count larger
    // than the elements written fails instead of yielding zero elements from the unused room.
    ByteReader reader(buffer.data(), std::min(position, buffer.size()));
    const uint16_t count = reader.GetU16();
    out->clear();
    for (uint16_t i = 0; i < count && reader.Ok(); ++i) {
        UfElement element;
        element.object = reader.GetU16();
        element.level = reader.GetU16();
        element.item = reader.GetU16();
        // An element that the end of the bytes cut short is not kept; the check after the loop
        // then turns the whole result into an error.
        if (reader.Ok()) out->push_back(element);
    }
    if (!reader.Ok()) return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "step-level elements", 1);
    return KT_OK;
}

}  // namespace

StatusCode BuildGetDataMessage(const UFInstance *session, uint32_t kind, uint32_t threshold, bool withFilters,
                               uint64_t count, const uint64_t *references, kt::WireVector<uint8_t> *body) {
    // The wrapper's last argument is the detail text of the out-of-memory status, empty for this
    // message.
    return kt::NoMemoryStatus([&]() -> StatusCode {
        UfGetDataBody request;
        request.kind = kind;
        request.threshold = threshold;
        // Only the value 1 counts as hierarchical; any other configuration travels as 0.
        request.hierarchical = session->wPicklistConfig == kRequestHierarchicalConfig ? 1 : 0;
        request.expandRanges = session->bExpandRanges != 0 ? 1 : 0;
        request.dataIncomplete = session->bDataIncomplete != 0 ? 1 : 0;
        if (withFilters) request.elements.assign(std::begin(kRequestFilters), std::end(kRequestFilters));
        // References are checked before anything is encoded, so a refused count leaves *body as
        // the caller passed it.
        StatusCode status = RequestReferences(count, references, &request.references);
        if (status != KT_OK) return status;
        status = EncodeUfGetData(kUfMsgGetData, request, body);
        if (status != KT_OK) return _ErrorSignal(status, "framework data request", 1);
        return KT_OK;
    }, "");
}

StatusCode BuildRefineSearchMessage(UFInstance *session, const char *text, uint64_t count,
                                    const uint64_t *references, const LLD *lld, kt::WireVector<uint8_t> *body) {
    return kt::NoMemoryStatus([&]() -> StatusCode {
        UfRefineSearchBody request;
        // A null text travels as an empty one.
        request.text = text != nullptr ? text : "";
        StatusCode status = RequestReferences(count, references, &request.references);
        if (status != KT_OK) return status;
        // lld is the position searched under; its elements are read back from the byte form that
        // BuildStepLevelElements writes, because the request record holds them as single elements.
        if ((status = RequestStepElements(session, lld, &request.stepElements)) != KT_OK) return status;
        const uint32_t *sortOrder = nullptr;
        const uint32_t sortCount = GetSortOrder(session, &sortOrder);
        // The array belongs to its provider and is only copied here. Each value is narrowed to the
        // u16 it has on the wire.
        for (uint32_t i = 0; i < sortCount && sortOrder != nullptr; ++i) {
            request.sortOrder.push_back(static_cast<uint16_t>(sortOrder[i]));
        }
        // Without hCDF there is no layout to ask, and the item order travels empty.
        if (session->hCDF != nullptr) {
            const FormatOrderEntry *itemOrder = nullptr;
            const uint32_t itemCount = KTFormat_GetDefaultItemOrder(session->hCDF, &itemOrder);
            for (uint32_t i = 0; i < itemCount && itemOrder != nullptr; ++i) {
                request.itemOrder.push_back({static_cast<uint16_t>(itemOrder[i].dwObject),
                                             static_cast<uint16_t>(itemOrder[i].dwLevel),
                                             static_cast<uint16_t>(itemOrder[i].dwItem)});
            }
        }
        // dwThreshold is wider than the field on the wire, hence the clamp. Unlike
        // GetDataFromServer, this request has no flag to override the session's value.
        request.threshold = RequestClampU32(session->dwThreshold);
        request.expandRanges = session->bExpandRanges != 0 ? 1 : 0;
        for (uint32_t i = 0; i < session->dwPOBoxCount && session->ppsPOBoxes != nullptr; ++i) {
            // A null text is sent as an empty one rather than skipped, so the number and order of
            // the texts stay those of the session.
            request.poBoxTexts.emplace_back(session->ppsPOBoxes[i] != nullptr ? session->ppsPOBoxes[i] : "");
        }
        status = EncodeUfRefineSearch(request, body);
        if (status != KT_OK) return _ErrorSignal(status, "framework refine search", 1);
        return KT_OK;
    }, "Allocating search buffer");
}

StatusCode SendDataMessage(UFInstance *session, uint32_t messageId, const kt::WireVector<uint8_t> &body) {
    // UFReplyHandler writes this field only for messages it handles or fails to receive. Without
    // the reset, the result of an earlier request would be answered when no such message arrives.
    session->dwReplyStatus = 0;
    const StatusCode status = UFTransaction(nullptr, session->hComms, messageId, body.data(), body.size(), 0,
                                            &UFReplyHandler, session);
    // A failed transaction takes precedence over whatever the reply callback stored.
    if (status != KT_OK) return status;
    // The field is unsigned, so the way back goes through int32_t to restore the sign: -2475 is
    // held as 4294964821 and comes out as -2475 again.
    return static_cast<StatusCode>(static_cast<int32_t>(session->dwReplyStatus));
}

// Runs inside the UFTransaction started by SendDataMessage, with the session as datum. It has no
// return value, so its result travels through dwReplyStatus.
void UFReplyHandler(CommsConnection *connection, void *datum) {
    auto *session = static_cast<UFInstance *>(datum);
    if (connection == nullptr || session == nullptr) return;  // a tick before a wait step
    uint64_t length = 0;
    uint32_t id = 0;
    // This first call passes no buffer and fetches only length and id; the body is read by the
    // second call below.
    StatusCode status = kt::comms::ReceiveBody(connection, nullptr, 0, &length, &id);
    // The marker for an empty body is turned into 0 before the size check and the allocation,
    // which both need a real byte count.
    if (status == KT_OK && length == KT_COMMS_EMPTY_BODY) length = 0;
    // The limit itself is already refused, and nothing is allocated for such a body.
    if (status == KT_OK && length >= KT_COMMS_MAX_BODY) {
        status = _ErrorSignal(KT_ERR_COMMS_TOO_LARGE, "Framework message body", 1);
    }
    if (status == KT_OK && (id == kUfMsgProgress || id == kUfMsgDataReply || id == kUfMsgRefineReply)) {
        // The whole body is read before it is looked at, so that a damaged
        // body is consumed all the same.
        auto *body = static_cast<uint8_t *>(_AllocFixed(0, length > 0 ? length : 1));
        // At least one byte is requested even for an empty body, so null here can only mean that
        // the allocation failed.
        if (body == nullptr) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate return buffer", 1);
        } else {
            // An empty body skips the second receive but still goes to its reader, with a size of
            // 0.
            status = length > 0 ? kt::comms::ReceiveBody(connection, body, length) : KT_OK;
            if (status == KT_OK) {
                status = id == kUfMsgProgress ? ReadProgressReply(session, body, static_cast<size_t>(length))
                                              : ReadDataReply(session, body, static_cast<size_t>(length));
            }
            // The bytes are gone after this, so the readers must copy whatever the session is to
            // keep, as ReadDataReply does with the data id.
            KTFreeFixed(body);
        }
    } else if (status == KT_OK) {
        // Leaves before the store below, so an ignored message does not change the result so far.
        return;  // another id: ignored
    }
    // Receive errors, refused sizes and reader results all end here. Each handled message
    // overwrites the one before, so after several progress messages and a data reply the data
    // reply's status stands.
    session->dwReplyStatus = static_cast<uint32_t>(status);
}

}  // namespace kt::capture
