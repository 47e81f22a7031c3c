// The housekeeping server glue inside: the glue instance of a connection
// with its reply buffer, the bounded reader of request bodies and the parsed
// form of each request, the writer of replies, the message functions, the
// access rules for requests from remote peers and the administration
// fields.
//
// Wire conventions of every housekeeping message: little-endian, unaligned;
// a text is its characters and one NUL; a list is a u16 count and its
// entries. A field read with a width keeps at most width bytes of the text,
// its NUL included, and the whole text as sent is skipped.
#pragma once

#include "housekeeping/house_wire_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "housekeeping/house_internal.h"
#include "housekeeping/house_messages.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_comms.h"
#include "kt_house.h"
#include "kt_house_glue.h"

// ---- Message ids ---------------------------------------------------------------

namespace kt::house::glue {

// The message version and the request and reply ids (house_messages.h).
using namespace kt::house::messages;

// The ids the glue's handler is registered for.
constexpr uint32_t kGlueLowestId = 1400;
constexpr uint32_t kGlueHighestId = 1500;

// Options of 1400 and 1406 beyond those of the engine (kt_house.h).
constexpr uint32_t kOptExtensionMask = 0x3;       // extension of a data set's file
constexpr uint32_t kOptDropVerifyKeys = 0x10000;  // 1406 with 0x10: drop the verification keys
constexpr uint32_t kOptDropPromptKeys = 0x20000;  // 1406 with 0x10: drop the search prompt keys

// The key of the glue's service descriptor and its administration values.
constexpr uint64_t kGlueServiceKey = 1;
constexpr uint64_t kSelChangeToNew = 0;
constexpr uint64_t kSelResetToOld = 1;
constexpr uint64_t kSelReportCurrent = 2;
constexpr uint64_t kSelReportUnused = 3;
constexpr uint64_t kSelForceReset = 255;  // not described: broadcasts the reset of data

}  // namespace kt::house::glue

// ---- The glue instance ----------------------------------------------------------

// A growable block of the kernel allocator; starts empty and never shrinks.
struct GlueBuffer {
    uint8_t *pbyData;
    int32_t iCapacity;
};

// One per server-side connection, attached to it under the key
// HousekeepingGlueDestroy.
struct HousekeepingGlueInstance {
    CommsConnection *ptConnection;
    HouseInstance *ptHouse;  // owned: made by KTHouseAccess code 6
    GlueBuffer tReply;       // replies of 1405, 1406, 1410 and 1412 are built here
};

// Gives the connection's glue instance, making (and attaching) it when
// there is none. A failing read or attach of the attached value, or the
// failure to make the house instance, is the result (*glue NULL).
StatusCode GetOrCreateGlueInstance(CommsConnection *connection, HousekeepingGlueInstance **glue);
// The attached value's destroy function: frees the house instance, the
// reply buffer and the glue instance.
void HousekeepingGlueDestroy(void *glue);
// The handler registered for the ids 1400 to 1500.
StatusCode HousekeepingGlueHandler(CommsConnection *connection);
// The de-init callback of that handler: stops the engine and frees the
// server's settings (the datum, a kt::house::glue::GlueServerSettings).
void HousekeepingGlueDeInit(void *datum);
// The init and exit callback on gptLibInitChain: the exit frees the server
// caches of the data management. Gives 0.
int HousekeepingGlueLibraryHook(int reason);

namespace kt::house::glue {

// ---- Reading request bodies ------------------------------------------------------

// Request bodies are read through the shared bounded reader.
using GlueRequestReader = kt::house::WireReader;

// ---- Parsed requests (pure functions of the body bytes) ---------------------------
// Each gives 0, or KT_ERR_COMMS_BAD_VALUE for a malformed body; a field
// taken with a width is cut to it, except in 1404, which refuses a text
// that does not fit its field (KT_ERR_COMMS_BAD_VALUE) rather than write
// it cut.

// 1400 ReadIni (and the first five fields of 1404).
struct ReadIniFields {
    char sFileName[256];  // a data set name with KT_HOUSE_OPT_DATA_FILE
    char sSection[80];
    char sKeyPrefix[40];
    char sKey[40];
    uint32_t dwOptions;
};
StatusCode ParseReadIni(const uint8_t *body, size_t length, ReadIniFields *fields);

// 1401 MatchFiles.
struct MatchFilesFields {
    char sSpec[256];
    uint32_t dwFlags;
};
StatusCode ParseMatchFiles(const uint8_t *body, size_t length, MatchFilesFields *fields);

// 1402 CountryList: at most 8 bytes; an empty body is an empty text.
constexpr size_t kCountryListBodyMax = 8;
struct CountryListFields {
    char sText[kCountryListBodyMax];
};
StatusCode ParseCountryList(const uint8_t *body, size_t length, CountryListFields *fields);

// 1403 IsCountryValid.
struct IsCountryValidFields {
    char sFileName[256];
    uint32_t dwOptions;
};
StatusCode ParseIsCountryValid(const uint8_t *body, size_t length, IsCountryValidFields *fields);

// 1404 WriteIni: the five fields of 1400, then a u16 count of values; every
// text whole (a value of at most 255 characters).
struct WriteIniFields {
    ReadIniFields tKey;
    kt::Vector<kt::String> values;
};
StatusCode ParseWriteIni(const uint8_t *body, size_t length, WriteIniFields *fields);

// 1405 and 1410: 8 bytes, the data id (at most 3 characters) in the first
// four and the options in the last four; bytes after them are ignored.
struct DataSetInfoFields {
    char sDataId[4];
    uint32_t dwOptions;
};
StatusCode ParseDataSetInfo(const uint8_t *body, size_t length, DataSetInfoFields *fields);

// 1406 ReadIniEnv.
struct ReadIniEnvFields {
    uint32_t dwOptions;
    kt::Vector<uint32_t> keys;  // the cache keys the client holds
    char sDataSet[64];           // with KT_HOUSE_OPT_DATA_FILE
};
StatusCode ParseReadIniEnv(const uint8_t *body, size_t length, ReadIniEnvFields *fields);

// 1407 WriteIniEnv: section name and text pairs up to a name beginning
// with '=' or the end of the body.
struct IniEnvSection {
    char sName[80];
    std::string_view text;  // in the body
};
struct WriteIniEnvFields {
    kt::Vector<IniEnvSection> sections;
};
StatusCode ParseWriteIniEnv(const uint8_t *body, size_t length, WriteIniEnvFields *fields);

// 1408 ReleaseIniEnv: the content is not read; at most 224 bytes.
constexpr size_t kReleaseIniEnvBodyMax = 224;
StatusCode ParseReleaseIniEnv(const uint8_t *body, size_t length);

// 1412 DataSetBulkInfo.
struct BulkInfoFields {
    char sList[128];
    uint32_t dwOptions;  // not used
};
StatusCode ParseBulkInfo(const uint8_t *body, size_t length, BulkInfoFields *fields);
// The data ids of a 1412 list: split at ',', each cut to 15 characters,
// empty pieces left out, in list order.
kt::Vector<kt::String> SplitDataIdList(std::string_view list);

// Parses a body as the request id says (the fuzz target's entry): 0,
// KT_ERR_COMMS_BAD_VALUE, or KT_ERR_COMMS_NOT_SERVED for an id that is no
// request.
StatusCode ParseGlueRequest(uint32_t id, const uint8_t *body, size_t length);

// The key filter of 1406: false when the key is dropped from a data set's
// environment (only with KT_HOUSE_OPT_DATA_FILE and kOptDropVerifyKeys or
// kOptDropPromptKeys).
bool IniEnvKeyAllowed(const char *key, uint32_t options);

// ---- Writing replies ----------------------------------------------------------------

// Grows the buffer in steps of 512 bytes until its capacity is greater than
// needed. A failed growth raises -1001 with the detail (may be empty) and
// leaves the buffer as it was.
StatusCode GrowGlueBuffer(GlueBuffer *buffer, uint64_t needed, const char *detail = "");

// Appends fields at a position of a glue buffer, growing it as needed. The
// first failure sticks: later appends do nothing and Status() gives it.
class GlueReplyWriter {
public:
    explicit GlueReplyWriter(GlueBuffer *buffer, uint32_t position = 0) : buffer_(buffer), position_(position) {}

    void PutU16(uint16_t value);
    void PutU32(uint32_t value);
    void PutI32(int32_t value) { PutU32(static_cast<uint32_t>(value)); }
    void PutText(std::string_view text);  // its characters and a NUL
    // Writes a u16 over bytes written before.
    void PatchU16(uint32_t at, uint16_t value);

    uint32_t Position() const { return position_; }
    StatusCode Status() const { return status_; }
    const uint8_t *Data() const { return buffer_->pbyData; }

private:
    bool Reserve(uint64_t size);

    GlueBuffer *buffer_;
    uint32_t position_;
    StatusCode status_ = 0;
};

// A glue buffer of one message function, freed with it.
class LocalGlueBuffer {
public:
    LocalGlueBuffer() = default;
    LocalGlueBuffer(const LocalGlueBuffer &) = delete;
    LocalGlueBuffer &operator=(const LocalGlueBuffer &) = delete;
    ~LocalGlueBuffer();
    GlueBuffer *get() { return &buffer_; }

private:
    GlueBuffer buffer_{nullptr, 0};
};

// A fixed text field as a text, never beyond the field.
template <size_t N>
std::string_view FixedText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// The bytes of a list packed by PackStringList.
uint64_t StringListSize(uint32_t count, const char *const *strings);
// Appends a list: u16 count, then the texts.
StatusCode PackStringList(GlueReplyWriter &writer, uint32_t count, const char *const *strings);
// Appends a description: for request 1405 the u16 7 and seven texts (reply
// 1456), otherwise the nine fields of 1461; *replyId the reply's id.
StatusCode PackDataSetInfo(GlueReplyWriter &writer, const DataSetInfo &info, uint32_t requestId, uint32_t *replyId);

// Data ids compared as the kernel's string lists compare them.
struct ByteWiseLess {
    bool operator()(const kt::String &a, const kt::String &b) const;
};
struct CaseInsensitiveLess {
    bool operator()(const kt::String &a, const kt::String &b) const;
};
using ReportedIds = std::set<kt::String, CaseInsensitiveLess, kt::KernelAllocator<kt::String>>;

// Appends one 1463 entry per file id of the comma-separated list (each at
// most 7 characters) that reported does not hold yet: status 0, the
// upper-cased id and the data set's description made the file's (its
// specification file, name, copyright and kind). Files that are missing
// (-1010, -1028) are left out; another failure ends the request with it.
StatusCode PackSubFileInfos(HouseInstance *house, GlueReplyWriter &writer, const DataSetInfo &info,
                            const DataFileDetails &details, std::string_view list, uint64_t kind, const char *extension,
                            ReportedIds *reported, uint32_t *count);

// ---- Message plumbing -------------------------------------------------------------------

// A request body read whole into a block of the kernel allocator.
class GlueBody {
public:
    GlueBody() = default;
    GlueBody(const GlueBody &) = delete;
    GlueBody &operator=(const GlueBody &) = delete;
    ~GlueBody();
    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

    // Reads the rest of the open request (length as code 4 reported it;
    // KT_COMMS_EMPTY_BODY for none) with one code-4 read. -1001 raised with
    // the detail when the block cannot be had; the body is consumed then
    // too.
    StatusCode Receive(CommsConnection *connection, uint64_t length, const char *memoryDetail);

private:
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// The memory detail of the bodies of 1400, 1401, 1404 and 1406 and of the
// replies of 1400, 1401 and 1402.
constexpr const char *kSearchBufferText = "Couldn't allocate search buffer";

// The start of every message function: the whole body read (GlueBody::Receive
// with the memory detail), then the connection's glue instance (made when
// there is none), then, given a parser, the body parsed into the fields. The
// first failure is the result; the body is consumed before anything else.
// The body, and so the texts of fields that view it, live as long as this.
class GlueMessage {
public:
    StatusCode Open(CommsConnection *connection, uint64_t length, const char *memoryDetail);
    template <typename Fields>
    StatusCode Open(CommsConnection *connection, uint64_t length, const char *memoryDetail,
                    StatusCode (*parse)(const uint8_t *, size_t, Fields *), Fields *fields) {
        const StatusCode status = Open(connection, length, memoryDetail);
        if (status != KT_OK) return status;
        return parse(body_.data(), body_.size(), fields);
    }

    const GlueBody &body() const { return body_; }
    HousekeepingGlueInstance *glue() const { return glue_; }

private:
    GlueBody body_;
    HousekeepingGlueInstance *glue_ = nullptr;
};

// Sends a reply on the request's connection (code 5, send only, version 3).
StatusCode SendGlueReply(CommsConnection *connection, uint32_t id, const void *body, uint64_t length);
// Sends what the writer holds as the reply; a failed writer sends nothing
// and its failure is the result.
StatusCode SendWriterReply(CommsConnection *connection, uint32_t id, const GlueReplyWriter &writer);
// Sends a string list (PackStringList) as the reply, from a buffer of the
// function grown for it first (-1001 raised with the memory detail when it
// cannot be).
StatusCode SendStringListReply(CommsConnection *connection, uint32_t id, uint32_t count, const char *const *strings,
                               const char *memoryDetail);
// The names of an environment's sections, in its order (the enumeration
// starts again).
kt::Vector<kt::String> SectionNames(HINI env);
// A HouseRequest of the code and version on the instance.
HouseRequest GlueHouseRequest(uint32_t code, uint32_t version, HouseInstance *house);
// The file name of a data set's file: the data directory joined with the
// engine's name for the data set (code 3) and the extension that bits 0
// and 1 of the options choose. name holds KT_PATH_SIZE bytes.
StatusCode DataSetFileName(HouseInstance *house, const char *dataSet, uint32_t options, char *name);
// Sets the glue's administration value 255 to 1 on the connection's server
// (code 10 with the connection as the requester), which broadcasts the
// reset of data to every handler on every connection.
StatusCode RequestServerReset(CommsConnection *connection);

// ---- The settings of a server -------------------------------------------------------------

// The administration peers of a server: the IPv4 addresses of a
// comma-separated list (blanks and tabs around an entry are skipped; an
// entry that is no IPv4 address lists nothing).
class AdminPeerList {
public:
    AdminPeerList() = default;
    explicit AdminPeerList(std::string_view peers);
    // Whether the peer's address text is an IPv4 address on the list.
    bool Lists(std::string_view peer) const;

private:
    kt::Vector<uint32_t> addresses_;  // network byte order
};

// The settings that the glue of one server needs. They are read once, where
// the glue starts on the server (KTHousekeepingServerGlue), through the
// kernel's settings interface, and registered as the de-init datum of the
// glue's handler; requests find them through their connection (KTComms
// code 18). Never changed after that, so any worker may read them.
struct GlueServerSettings {
    AdminPeerList adminPeers;  // AdminPeers; "127.0.0.1" when the key is absent
};

// Reads the settings of the application section; nullptr without memory.
// The caller owns the result (delete).
GlueServerSettings *ReadGlueServerSettings();
// The settings of the glue on the server of a connection (a server handle
// or one of its server-side connections); nullptr when the glue's handler
// is not registered there.
const GlueServerSettings *GlueServerSettingsOf(CommsConnection *connection);
// Registers HousekeepingGlueHandler for the ids 1400 to 1500 on the server,
// with HousekeepingGlueDeInit and the settings as its de-init callback and
// datum (house_glue_handler.cpp).
StatusCode RegisterGlueHandler(CommsConnection *server, GlueServerSettings *settings);

// ---- Access ------------------------------------------------------------------------------

// The transport prefix and address of a connection (code 12), e.g.
// "KTLOCAL:name" or "KTTCPIP:10.0.0.5:4000".
StatusCode DescribeConnection(CommsConnection *connection, kt::String *text);
// Whether a description names the in-process transport.
bool IsInProcessDescription(std::string_view description);
// 0 when a connection so described may change the server: in-process, or
// a TCP peer whose IPv4 address is on the server's administration peers;
// else KT_ERR_HOUSE_REFUSED.
StatusCode CheckAdministratorDescription(const AdminPeerList &peers, std::string_view description);
// The same for a connection, with the settings of its server (NULL: the
// in-process host itself). A remote connection on a server without the
// glue's settings is refused.
StatusCode CheckAdministrator(CommsConnection *connection);
// Whether the list of administration peers (comma-separated IPv4
// addresses) holds the peer address.
bool AdminPeerListed(std::string_view peers, std::string_view peer);
// A file name or specification that a remote peer may use: not absolute,
// no ".." component, no '!' or '$' prefix. 0 or KT_ERR_HOUSE_REFUSED.
StatusCode CheckPeerFileName(std::string_view name);
// The confinement of a data reference (CheckDataReference) or a file name
// (CheckPeerFileName) applied to the description of the requesting
// connection: in-process callers are trusted.
StatusCode CheckPeerDataReference(std::string_view description, std::string_view reference);
StatusCode CheckPeerFile(std::string_view description, std::string_view name);
// The same for a connection.
StatusCode CheckRemoteDataReference(CommsConnection *connection, std::string_view reference);
StatusCode CheckRemoteFile(CommsConnection *connection, std::string_view name);

// ---- Message functions --------------------------------------------------------------------
// Each is given the request's connection and body length (as code 4
// reported it), reads the whole body, and gives the request's final status.

StatusCode ReadIniMessage(CommsConnection *connection, uint64_t length);
StatusCode MatchFilesMessage(CommsConnection *connection, uint64_t length);
StatusCode CountryListMessage(CommsConnection *connection, uint64_t length);
StatusCode IsCountryValidMessage(CommsConnection *connection, uint64_t length);
StatusCode WriteIniMessage(CommsConnection *connection, uint64_t length);
StatusCode DataSetInfoMessage(CommsConnection *connection, uint64_t length, uint32_t requestId);
StatusCode ReadIniEnvMessage(CommsConnection *connection, uint64_t length);
StatusCode WriteIniEnvMessage(CommsConnection *connection, uint64_t length);
StatusCode ReleaseIniEnvMessage(CommsConnection *connection, uint64_t length);
StatusCode DataSetBulkInfoMessage(CommsConnection *connection, uint64_t length);
StatusCode ForceServerIOResetMessage(CommsConnection *connection, uint64_t length);

// ---- Administration fields -----------------------------------------------------------------
// Messages 1, 2 and 3 on the server handle: the body is the address of the
// messaging layer's record.

StatusCode GlueReportFields(CommsConnection *connection, uint64_t length);
StatusCode GlueGetValue(CommsConnection *connection, uint64_t length);
StatusCode GlueSetValue(CommsConnection *connection, uint64_t length);

}  // namespace kt::house::glue
