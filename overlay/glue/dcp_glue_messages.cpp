// The message functions of the Overlay glue, 1601 to 1608: each checks and
// reads its body, finds the connection's instance and glue handle, does its
// work and sends at most one reply.
//
// Request bodies (little-endian, texts NUL-terminated, a text read with a
// width keeps at most width - 1 characters):
//   1602, 1608: data id Text(10), data language Text(4); 1602 at most 10
//     bytes, 1608 at most 11
//   1603, 1604: u32 glue handle, exactly 4 bytes
//   1605, 1606: u32 glue handle, set code Text(10)
//   1607: the lookup body (dcp_messages.h)
#include <algorithm>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "kernel/log/kt_no_memory.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/glue/dcp_glue.h"

namespace kt::overlay::glue {

namespace {

using namespace kt::overlay::dcp;

constexpr size_t kHandleBodySize = 4;

// Shared by 1602 and 1608. The texts are held as std::string and become kt::String only when
// passed to CreateGlueHandle.
struct IdAndLanguage {
    std::string dataId;
    std::string language;
};

// Data id and language, nothing after them. False for a malformed body.
bool ParseIdAndLanguage(std::span<const uint8_t> body, IdAndLanguage *fields) {
    // Both texts are read without a check in between, and the reader's state is tested once at the
    // end. A body of "ab", NUL, "en", NUL is 6 bytes and passes; a seventh byte makes AtEnd false
    // and the body is refused.
    kt::ByteReader in(body.data(), body.size());
    fields->dataId = ReadText(in, kDataIdWidth);
    fields->language = ReadText(in, kLanguageWidth);
    return in.Ok() && in.AtEnd();
}

struct HandleAndCode {
    uint32_t handle = 0;
    std::string code;
};

// Glue handle and set code, nothing after them. False for a malformed body.
bool ParseHandleAndCode(std::span<const uint8_t> body, HandleAndCode *fields) {
    // For handle 2 and code "abc" the body is 02 00 00 00 61 62 63 00: four bytes of handle, then
    // the text with its NUL.
    kt::ByteReader in(body.data(), body.size());
    fields->handle = in.GetU32();
    fields->code = ReadText(in, kSetCodeWidth);
    return in.Ok() && in.AtEnd();
}

// A body of exactly one u32 glue handle.
bool ParseHandle(std::span<const uint8_t> body, uint32_t *handle) {
    // The size is tested first, so a longer body is refused as well as a short one and GetU32 has
    // exactly its four bytes.
    if (body.size() != kHandleBodySize) return false;
    kt::ByteReader in(body.data(), body.size());
    *handle = in.GetU32();
    return in.Ok();
}

std::vector<uint8_t> U32Body(uint32_t value) {
    std::vector<uint8_t> bytes;
    // The writer appends to bytes by reference, so the temporary may end before the return. Value
    // 5 gives 05 00 00 00.
    kt::ByteWriter(bytes).PutU32(value);
    return bytes;
}

StatusCode NoInstance() { return _ErrorSignal(KT_ERR_DCP_NO_GLUE, "DS2: No Overlay glue on the connection", 1); }
// Passes the same status as NoInstance; only the text tells a malformed body from a missing
// instance.
StatusCode WrongBody(const char *detail) { return kt::DataCorruptSignal(KT_ERR_DCP_NO_GLUE, detail, 1); }
StatusCode InvalidHandle() { return _ErrorSignal(KT_ERR_DCP_BAD_GLUE_HANDLE, "DS2: Invalid glue handle", 1); }

}  // namespace

// Repeating 1601 is harmless: GetOrCreateInstance then finds the attached instance and returns
// KT_OK. No reply body is sent.
StatusCode InitialiseMessage(CommsConnection *connection) {
    OverlayGlueInstance *instance = nullptr;
    return GetOrCreateInstance(connection, &instance);
}

StatusCode CreateMessage(CommsConnection *connection, std::span<const uint8_t> body) {
    OverlayGlueInstance *instance = FindInstance(connection);
    if (instance == nullptr) return NoInstance();
    IdAndLanguage fields;
    // The total is limited apart from the width of each text: a data id of 5 characters and a
    // language of 3 take 6 + 4 = 10 bytes and just fit.
    if (body.size() > kCreateBodyMax || !ParseIdAndLanguage(body, &fields)) {
        return WrongBody("DS2: Create transaction buffer incorrect size");
    }
    // The lowest empty slot is taken, so numbers are reused: with 0, 1 and 2 in use and 1
    // destroyed, the next create answers 1.
    auto free = std::find(instance->handles.begin(), instance->handles.end(), nullptr);
    if (free == instance->handles.end()) {
        // The new slots are empty pointers, which the second search relies on. Growing moves the
        // owning pointers, not the handles they own.
        const StatusCode grown = kt::NoMemoryStatus(
            [instance] { instance->handles.resize(instance->handles.size() + kTableGrowth); },
            [] { return _ErrorSignal(KT_ERR_DCP_TRANSACTION, "DS2: Unable to extend Overlay glue handle table", 0); });
        if (grown != KT_OK) return grown;
        // The resize invalidated the old iterator, so the search is repeated; it now ends at the
        // first added slot.
        free = std::find(instance->handles.begin(), instance->handles.end(), nullptr);
    }
    GlueHandlePtr handle;
    // Every failure is reported as the one status here, while 1608 returns the original. The slot
    // is still empty, so nothing has to be undone.
    if (CreateGlueHandle(connection, kt::String(fields.dataId), kt::String(fields.language), &handle) != KT_OK) {
        return _ErrorSignal(KT_ERR_DCP_NO_GLUE_HANDLE, "DS2: Unable to create Overlay glue", 0);
    }
    *free = std::move(handle);
    // The slot's position is the handle number the client sends back in 1603 to 1607.
    const auto index = static_cast<uint32_t>(free - instance->handles.begin());
    const StatusCode status = SendGlueReply(connection, kReplyCreate, U32Body(index));
    // A client that did not get the handle cannot destroy it.
    if (status != KT_OK) instance->handles[index].reset();
    return status;
}

StatusCode DestroyMessage(CommsConnection *connection, std::span<const uint8_t> body) {
    OverlayGlueInstance *instance = FindInstance(connection);
    if (instance == nullptr) return NoInstance();
    uint32_t index = 0;
    if (!ParseHandle(body, &index)) return WrongBody("DS2: Destroy transaction buffer incorrect size");
    // Null covers an index past the table and an empty slot alike, so destroying the same handle
    // twice gives the invalid handle error.
    if (FindHandle(instance, index) == nullptr) return InvalidHandle();
    // The slot is emptied, not erased: erasing would shift later handles and change the numbers
    // clients hold. The handle's destructor closes its reader.
    instance->handles[index].reset();
    return KT_OK;
}

StatusCode ListMessage(CommsConnection *connection, uint32_t version, std::span<const uint8_t> body) {
    OverlayGlueInstance *instance = FindInstance(connection);
    if (instance == nullptr) return NoInstance();
    uint32_t index = 0;
    if (!ParseHandle(body, &index)) return WrongBody("DS2: List transaction buffer incorrect size");
    OverlayGlueHandle *handle = FindHandle(instance, index);
    if (handle == nullptr) return InvalidHandle();
    std::vector<uint8_t> reply;
    // The reply is built whole before anything is sent, so a failure leaves no partial list with
    // the client. Version 0 gives the shorter form without suppression sets.
    const StatusCode status = BuildSetList(*handle, version, &reply);
    if (status != KT_OK) return status;
    return SendGlueReply(connection, kReplyList, reply);
}

StatusCode OpenSetMessage(CommsConnection *connection, std::span<const uint8_t> body) {
    OverlayGlueInstance *instance = FindInstance(connection);
    if (instance == nullptr) return NoInstance();
    HandleAndCode fields;
    if (!ParseHandleAndCode(body, &fields)) return WrongBody("DS2: Open set transaction buffer malformed");
    OverlayGlueHandle *handle = FindHandle(instance, fields.handle);
    if (handle == nullptr) return InvalidHandle();
    // The set stays in the handle's table until 1606 closes it or the handle is destroyed. The
    // client gets a status and no reply body.
    return OpenGlueSet(*handle, kt::String(fields.code));
}

StatusCode CloseSetMessage(CommsConnection *connection, std::span<const uint8_t> body) {
    OverlayGlueInstance *instance = FindInstance(connection);
    if (instance == nullptr) return NoInstance();
    HandleAndCode fields;
    if (!ParseHandleAndCode(body, &fields)) return WrongBody("DS2: Close set transaction buffer malformed");
    OverlayGlueHandle *handle = FindHandle(instance, fields.handle);
    if (handle == nullptr) return InvalidHandle();
    // Closing compares the code exactly with the one in the set's definition, while opening
    // ignores case against the listed names. A set defined as "ABC" and opened as "abc" closes
    // only with "ABC".
    return CloseGlueSet(*handle, kt::String(fields.code));
}

StatusCode LookupMessage(CommsConnection *connection, uint32_t version, std::span<const uint8_t> body) {
    OverlayGlueInstance *instance = FindInstance(connection);
    if (instance == nullptr) return NoInstance();
    LookupBody lookup;
    // The handle number is part of the lookup body, so parsing has to come before FindHandle. Any
    // parse failure becomes the wrong body error.
    if (ParseLookupBody(body.data(), body.size(), version, &lookup) != KT_OK) {
        return WrongBody("DS2: Lookup transaction buffer malformed");
    }
    OverlayGlueHandle *handle = FindHandle(instance, lookup.dwHandle);
    if (handle == nullptr) return InvalidHandle();
    std::vector<uint8_t> reply;
    // The reader is given pointers into lookup's text and vectors, so lookup must outlive this
    // call.
    const StatusCode status = EvaluateLookup(*handle, lookup, &reply);
    if (status != KT_OK) return status;
    return SendGlueReply(connection, kReplyLookup, reply);
}

StatusCode InitListMessage(CommsConnection *connection, uint32_t version, std::span<const uint8_t> body) {
    OverlayGlueInstance *instance = nullptr;
    // Unlike 1602, this needs no earlier 1601. The instance is made before the body is checked and
    // stays attached even when the body is refused.
    StatusCode status = GetOrCreateInstance(connection, &instance);
    if (status != KT_OK) return status;
    if (body.size() > kInitListBodyMax) {
        return _ErrorSignal(KT_ERR_DCP_NO_GLUE_HANDLE, "DS2: Init and List buffer too large", 1);
    }
    IdAndLanguage fields;
    if (!ParseIdAndLanguage(body, &fields)) return WrongBody("DS2: Init and List buffer malformed");
    // This handle never enters the instance's table and the client gets no number for it. It is
    // destroyed on every return, which closes its reader; opening sets or looking up needs a
    // handle from 1602.
    GlueHandlePtr handle;
    status = CreateGlueHandle(connection, kt::String(fields.dataId), kt::String(fields.language), &handle);
    if (status != KT_OK) return status;
    std::vector<uint8_t> reply;
    status = BuildSetList(*handle, version, &reply);
    if (status != KT_OK) return status;
    return SendGlueReply(connection, kReplyInitList, reply);
}

}  // namespace kt::overlay::glue
