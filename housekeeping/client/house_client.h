// The housekeeping client inside: the client instance (the form of a
// HouseInstance that KTHouse hands out), its result list and send buffer,
// request bodies, the transaction with its reply handler, and the parsers
// of every reply body.
//
// Wire conventions of the housekeeping messages: little-endian, unaligned;
// a text is its characters and one NUL; a list is a u16 count and its
// entries. A reply comes from a peer: every parser reads it through one
// bounded reader (ReplyReader), so a malformed reply gives
// KT_ERR_COMMS_BAD_VALUE and never a read past its end.
#pragma once

#include "housekeeping/house_messages.h"
#include "housekeeping/house_wire_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kt_comms.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_ini_cache.h"

namespace kt::house::client {

// ---- Messages ------------------------------------------------------------------

// Every request is sent with kMessageVersion; the request and reply ids
// (house_messages.h).
using namespace kt::house::messages;

// The instance limits of a country list: three values per country.
constexpr uint32_t kResultArrays = 3;
// A text of a string list is kept to this many characters.
constexpr size_t kResultTextMax = 255;

// ---- The client instance ---------------------------------------------------------

// Made by code 6, freed by code 5. The strings and arrays that a request
// hands out belong to it and stay valid until its next request.
struct HouseClientInstance {
    uint32_t dwResultCount;
    char **ppsResults;                        // owned texts of the last string list
    CommsConnection *ptConnection;            // the caller's connection, not owned
    uint8_t *pbySend;                         // bodies of codes 9 and 14; grows, never shrinks
    int32_t iSendCapacity;
    uint32_t *apdwResultArrays[kResultArrays];  // instance limits of the last country list
};

// The client instance of a request, or NULL.
inline HouseClientInstance *RequestInstance(const HouseRequest *request) {
    return static_cast<HouseClientInstance *>(request->pvInstance);
}

// Frees the result strings, their array and the result arrays; count 0.
void HclClearResults(HouseClientInstance *instance);

// The start of every request on an instance: its results cleared. Without
// an instance KT_ERR_HOUSE_NO_INSTANCE is left in the request and the
// result is NULL.
HouseClientInstance *BeginRequest(HouseRequest *request);

// A field holding a pointer, and a pointer as a field.
template <typename T>
T *FieldPointer(const HouseRequest *request, int field) {
    return reinterpret_cast<T *>(static_cast<uintptr_t>(request->aSlot[field]));
}
inline uint64_t PointerField(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// ---- Request bodies ----------------------------------------------------------------

// A request body: an owned block of the kernel allocator sized to its
// content, or a view of the instance's send buffer.
class ClientBody {
public:
    ClientBody() = default;
    ClientBody(const ClientBody &) = delete;
    ClientBody &operator=(const ClientBody &) = delete;
    ~ClientBody();

    // A new block of the length; -1001 raised with the detail and level
    // when it cannot be had.
    StatusCode Allocate(size_t length, const char *detail, int level);
    // Views bytes owned elsewhere.
    void View(const uint8_t *data, size_t length);

    const uint8_t *data() const { return data_; }
    uint8_t *block() { return owned_; }
    size_t size() const { return size_; }

private:
    uint8_t *owned_ = nullptr;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// Writes fields into a block sized for them beforehand; a field that would
// pass the end is not written and makes Overflowed() true.
class BodyWriter {
public:
    BodyWriter(uint8_t *block, size_t size) : block_(block), size_(size) {}
    void PutText(std::string_view text);  // its characters and a NUL
    void PutU16(uint16_t value);
    void PutU32(uint32_t value);
    void PutBytes(const void *bytes, size_t length);
    size_t Position() const { return position_; }
    bool Overflowed() const { return overflowed_; }

private:
    uint8_t *block_;
    size_t size_;
    size_t position_ = 0;
    bool overflowed_ = false;
};

// A caller's text, NULL read as empty.
inline std::string_view CallerText(const char *text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// Appends to the instance's send buffer at *position. Before a text the
// capacity grows by 1024 bytes at a time until it is greater than the
// position after the text and its NUL; before a u32 by 512 once when the
// position plus 4 reaches it. A failed growth raises -1001 with an empty
// detail and leaves the buffer as it was.
StatusCode SendBufferPutText(HouseClientInstance *instance, size_t *position, std::string_view text);
StatusCode SendBufferPutU32(HouseClientInstance *instance, size_t *position, uint32_t value);
// Frees the send buffer.
void FreeSendBuffer(HouseClientInstance *instance);

// Bodies sized to their content ("Error allocating send buffer" when the
// block cannot be had).
// Code 0 (1400): four texts and the options.
StatusCode BuildReadIniBody(const char *fileName, const char *section, const char *keyPrefix, const char *key,
                            uint32_t options, ClientBody *body);
// Code 1 (1404): four texts, the options, a u16 count and the values (a
// NULL value or array sends empty texts). More than 0xffff values cannot
// be carried: KT_ERR_COMMS_TOO_LARGE.
StatusCode BuildWriteIniBody(const char *fileName, const char *section, const char *keyPrefix, const char *key,
                             uint32_t options, uint32_t count, const char *const *values, ClientBody *body);
// Codes 2 and 3 (1401, 1403): a text and a u32.
StatusCode BuildTextAndWordBody(const char *text, uint32_t word, ClientBody *body);
// Code 4 (1402): a text.
StatusCode BuildTextBody(const char *text, ClientBody *body);
// Code 8 (1406): the options, the u16 count and the u32 keys of the
// ascending key list (NULL: none), and with KT_HOUSE_OPT_DATA_FILE the
// data set name cut to 255 characters. -1001 "HCL: Allocate return buffer
// for ReadIniEnv" (level 0).
StatusCode BuildReadIniEnvBody(uint32_t options, HLIST keys, const char *dataSet, ClientBody *body);
// Code 9 (1407), in the send buffer: each section's name and text, then
// "=". The environment's enumeration state is kept.
StatusCode BuildWriteIniEnvBody(HouseClientInstance *instance, HINI env, ClientBody *body);
// Code 11 (1410): the data id's first 3 characters and a NUL in 4 bytes,
// then the options.
constexpr size_t kDataSetInfoBodySize = 8;
void BuildDataSetInfoBody(const char *dataId, uint32_t options, uint8_t (&body)[kDataSetInfoBodySize]);
// Code 14 (1412), in the send buffer: the data id list and the options.
StatusCode BuildBulkInfoBody(HouseClientInstance *instance, const char *list, uint32_t options, ClientBody *body);

// ---- Reading replies -------------------------------------------------------------------

// Replies are read through the shared bounded reader.
using ReplyReader = kt::house::WireReader;

// ---- Replies ------------------------------------------------------------------------------

// What a request expects its replies to be; the reply id picks the parser
// and must pick this one.
enum class ReplyKind {
    kStringList,   // 1451, 1452, 1454 and any id not below
    kCountryList,  // 1453: a string list with the three instance limits
    kIniEnv,       // 1457
    kDataSetInfo,  // 1461
    kBulkInfo,     // 1463
};
ReplyKind ReplyKindOf(uint32_t replyId);

// The reply datum of a transaction: the target the reply fills (the
// instance for string lists, the IniCacheInfo for 1457, the
// ClientDataSetInfo for 1461, the code-14 request for 1463), whether a
// successful request must have had a reply, the first failure of the
// handler and the number of replies handled.
struct HclReplyContext {
    ReplyKind eExpected;
    HouseClientInstance *ptInstance;
    void *pvTarget;
    bool bReplyRequired;
    StatusCode iStatus;
    uint32_t dwReplies;
};
// The context of a request whose replies are of the kind.
inline HclReplyContext ReplyContext(ReplyKind expected, HouseClientInstance *instance, void *target,
                                    bool replyRequired = true) {
    return HclReplyContext{expected, instance, target, replyRequired, KT_OK, 0};
}

// The reply callback: opens the message, reads its whole body and parses
// it by its id into the context's target.
void HclReplyHandler(CommsConnection *connection, void *datum);

// Runs one transaction on the instance's connection (code 5, message
// version 3). With a context the replies go to HclReplyHandler; without,
// none is expected. The result is the transaction's final status, else the
// handler's first failure, else KT_ERR_COMMS_BAD_VALUE when a reply was
// required and none came.
StatusCode HclTransact(HouseClientInstance *instance, uint32_t id, const void *body, size_t length,
                       HclReplyContext *context);

// Parsers: each gives 0, KT_ERR_COMMS_BAD_VALUE for a malformed body, or
// -1001 (raised) when memory runs out.
//
// A string list into the instance's results: texts cut to 255 characters,
// then with arrays (k = kResultArrays) the k u16 values of each entry.
// Any failure leaves the results cleared.
StatusCode UnpackStringList(HouseClientInstance *instance, const uint8_t *body, size_t length, uint32_t arrays);
// The nine fields of a 1461 description, each text cut to its field.
StatusCode UnpackDataSetInfo(ReplyReader &reader, ClientDataSetInfo *info);
// The version date of a description from its "yyyymmdd" text: a day of 0
// gives 0/0/0.
CalendarDate VersionDateOfText(const char *text);
// 1457 into the info's environment and the client cache.
StatusCode HclIniEnvReply(const uint8_t *body, size_t length, IniCacheInfo *info);
// 1463 into the code-14 request: the entry count and a new zeroed array of
// entries (none for count 0; freed again, with count 0, when the body is
// malformed).
StatusCode HclBulkInfoReply(const uint8_t *body, size_t length, HouseRequest *request);

// ---- Request fields -----------------------------------------------------------------------

// Code 7's version date: a CalendarDate in the request right after the
// name size (the high half of field 6 and field 7).
constexpr size_t kVersionDateOffset = 6 * sizeof(uint64_t) + sizeof(uint32_t);

}  // namespace kt::house::client
