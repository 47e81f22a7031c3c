// Writing a moniker into a caller's buffer: of the whole current pick list
// (or, when that does not fit, of the session's search), of one entry, or
// of an informational entry.
#include <algorithm>
#include <cstring>
#include <string>

#include "capture/navigation/uf_moniker_codec.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/session/uf_session_registry.h"
#include "capture/uf_instance.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_moniker.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

constexpr StatusCode kMonikerCannotEncode = -1000;
constexpr size_t kMonikerHeadLength = 5;  // check character, type letter, country

// The body bytes a buffer of length characters can take: a length below 4
// takes none (no unsigned wrap).
size_t MonikerWriteBodyLimit(uint64_t length) {
    if (length < 4) return 0;
    const uint64_t capped = std::min<uint64_t>(length, 4 * kMonikerBodyMax);
    return std::min<size_t>(kMonikerBodyMax, static_cast<size_t>((3 * capped - 12) / 4));
}

// Leaves an empty text (when the buffer has room for one) and length 0.
void MonikerWriteEmpty(char *buffer, uint64_t *length) {
    if (buffer != nullptr && *length > 0) buffer[0] = '\0';
    *length = 0;
}

void MonikerWriteHeader(MonikerBodyWriter &writer, const UFInstance &session) {
    writer.PutByte(static_cast<uint8_t>(session.tDataDate[0]));
    writer.PutByte(static_cast<uint8_t>(session.tDataDate[1]));
    writer.PutU16(static_cast<uint32_t>(session.tDataDate[2]) & 0xffffu);
    writer.PutByte(static_cast<uint8_t>(session.dwCurrentEngineID));
    writer.PutByte((session.dwSearchFlags & KT_UF_SEARCH_NO_PREMISE) != 0 ? 1 : 0);
}

// Builds the body of the given type and lays out the text. -4337 (an empty
// text left) when either does not fit.
StatusCode MonikerEncode(char type, char *buffer, uint64_t *length, const UFInstance &session, const PicklistItem *entry) {
    MonikerBodyWriter writer(MonikerWriteBodyLimit(*length));
    MonikerWriteHeader(writer, session);
    const Picklist *list = session.ptCurrent;
    switch (type) {
    case 'S': {
        const kt::WireString text =
            MonikerCutSearchText(std::string_view(session.sSearch, strnlen(session.sSearch, sizeof session.sSearch)));
        writer.PutText(text.c_str(), kMonikerTextMax);
        writer.PutU32(static_cast<uint32_t>(session.dwSearchFlags));
        break;
    }
    case 'O':
        WriteMonikerReference(writer, entry);
        writer.PutText(entry->sExtraText, kMonikerTextMax);
        break;
    case 'I':
        WriteMonikerReference(writer, list->ptStepFrom);
        writer.PutText(list->sSearch, kMonikerTextMax);
        break;
    case 'M':
        if (list->dwExactMatches > 0xffff) writer.Fail();
        writer.PutU16(static_cast<uint32_t>(list->dwExactMatches));
        for (uint64_t i = 0; i < list->dwExactMatches && !writer.Overflowed(); ++i)
            WriteMonikerReference(writer, &list->ptItems[i]);
        break;
    default:
        return _ErrorSignal(kMonikerCannotEncode, "Cannot encode this message type", 1);
    }
    const size_t textLength = kMonikerHeadLength + MonikerBodyTextLength(writer.Size());
    if (writer.Overflowed() || buffer == nullptr || textLength + 1 > *length) {
        MonikerWriteEmpty(buffer, length);
        return KT_ERR_UF_MONIKER_TOO_LONG;
    }
    buffer[1] = type;
    const size_t countryLength = strnlen(session.sCountryCode, 3);
    for (size_t i = 0; i < 3; ++i) buffer[2 + i] = i < countryLength ? session.sCountryCode[i] : ' ';
    MonikerEncodeBody(writer.Bytes(), writer.Size(), buffer + kMonikerHeadLength);
    buffer[textLength] = '\0';
    buffer[0] = MonikerCheckCharacter(buffer + 1, textLength - 1);
    *length = textLength + 1;
    return KT_OK;
}

StatusCode MonikerWrite(char *buffer, uint64_t *length, UFInstance *session, int index) {
    if (session->dwCurrentEngineID == kMonikerEngineSieve) {
        MonikerWriteEmpty(buffer, length);
        return KT_OK;
    }
    const Picklist *list = session->ptCurrent;
    const uint64_t count = list != nullptr && list->ptItems != nullptr ? list->dwExactMatches : 0;
    if (index < 0) {
        if (count == 0 || (count == 1 && (list->ptItems[0].dwFlags & KT_UF_ITEM_ALTERED_DATA) != 0)) return KT_OK;
        const uint64_t room = *length;
        StatusCode status = MonikerEncode('M', buffer, length, *session, nullptr);
        if (status != KT_ERR_UF_MONIKER_TOO_LONG) return status;
        if (session->bRestrictInitialPicklist != 0)
            return _ErrorSignal(KT_ERR_UF_TOO_MANY, "Moniker does not fit into buffer", 1);
        *length = room;
        return MonikerEncode('S', buffer, length, *session, nullptr);
    }
    if (static_cast<uint64_t>(index) >= count) {
        MonikerWriteEmpty(buffer, length);
        return KT_OK;
    }
    const PicklistItem &entry = list->ptItems[index];
    if ((entry.dwFlags & KT_UF_ITEM_ALTERED_DATA) != 0) return KT_OK;
    const char type = (entry.dwFlags & KT_UF_ITEM_INFORMATIONAL) != 0 ? 'I' : 'O';
    return MonikerEncode(type, buffer, length, *session, &entry);
}

}  // namespace

}  // namespace kt::capture

extern "C" KT_API StatusCode MonikerFromAddress(char *psBuffer, uint64_t *pqwLength, UFInstance *ptSession, int iIndex) {
    if (pqwLength == nullptr || ptSession == nullptr) return KT_ERR_UF_MONIKER_TOO_LONG;
    // A host passes the handle Open gave it; the framework (Count, Item)
    // passes the session itself.
    UFInstance *const given = ptSession;
    ptSession = kt::capture::SessionOfHostPointer(ptSession);
    if (ptSession == nullptr) return KT_ERR_UF_NOT_OPEN;
    const bool fromHost = ptSession != given;
    return kt::NoExceptionStatus([&]() -> StatusCode {
        // A host may ask right after Search, before any Count: the list is
        // taken from the engine first, as Item does, so that both give the
        // same moniker. The drill-down engine's lists have none.
        if (fromHost && ptSession->dwCurrentEngineID != kt::capture::kMonikerEngineSieve)
            kt::capture::BringToUFIfEngineHolds(ptSession);
        return kt::capture::MonikerWrite(psBuffer, pqwLength, ptSession, iIndex);
    }, "writing moniker");
}
