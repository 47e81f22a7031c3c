// The Overlay server glue inside: the glue instance of a connection with its
// table of glue handles, a glue handle (one Overlay data file reader over
// the connection's current data set), the data set specification as the
// glue reads it, the set list body (1654, 1658) and the lookup reply (1657),
// and the message functions the handler routes to. Folder dependencies: the
// kernel, messaging (KTComms), housekeeping (KTHsg_GetServerInstance,
// KTHouseAccess) and the reader KTWD2Api.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_comms.h"
#include "kt_house.h"
#include "kt_ini.h"
#include "kt_overlay_reader.h"
#include "overlay/dcp_messages.h"

namespace kt::overlay::glue {

// Tables of the instance and of a handle grow by this many entries.
constexpr size_t kTableGrowth = 5;
// Widths of the texts a handle keeps (characters + 1).
constexpr size_t kDataIdSize = 4;
constexpr size_t kListSize = 256;
// A name of the Overlay file list or of the other stores keeps at most 19
// characters.
constexpr size_t kListNameSize = 20;

// One glue handle: a reader over the data set that the connection's
// housekeeping instance had current when the handle was made.
struct OverlayGlueHandle {
    OverlayReader *reader = nullptr;
    kt::Vector<OverlayDataSet *> openSets;  // opened through 1605 (nullptr: free); the reader owns them
    DataSetRecord *dataSet = nullptr;        // housekeeping's
    kt::String dataId;                      // of the data set, at most 3 characters
    kt::String overlayFiles;                // comma-separated Overlay data file names
    kt::String specFile;                    // the tree file with the extension "dts"
    kt::String language;                    // key prefix of the specification, at most 3 characters
    kt::String otherStores;                 // comma-separated names of other address data stores

    OverlayGlueHandle() = default;
    OverlayGlueHandle(const OverlayGlueHandle &) = delete;
    OverlayGlueHandle &operator=(const OverlayGlueHandle &) = delete;
    // Closes the reader, which frees the sets it holds.
    ~OverlayGlueHandle();
};
using GlueHandlePtr = kt::UniquePtr<OverlayGlueHandle>;

// One per connection, attached to it under OverlayGlueDestroy. The index of
// a handle in the table is the u32 glue handle of the messages.
struct OverlayGlueInstance {
    CommsConnection *connection = nullptr;
    kt::Vector<GlueHandlePtr> handles;  // nullptr: a free entry
};

// The attached value's destroy function: frees every handle, the instance,
// and ends the library the instance began.
void OverlayGlueDestroy(void *value);

// The connection's instance, made (library begun, attached) when there is
// none. 0, KT_ERR_NO_MEMORY or the status of the begin or the attach.
StatusCode GetOrCreateInstance(CommsConnection *connection, OverlayGlueInstance **instance);
// The connection's instance or nullptr.
OverlayGlueInstance *FindInstance(CommsConnection *connection);

// Makes a glue handle for the connection's current data set: the peer's
// data id names the reader (letters and digits only, else
// KT_ERR_WD2_BAD_DATA_ID), the language is the specification's key prefix.
// KT_ERR_DCP_NOT_STARTED for a connection without housekeeping; statuses of
// housekeeping and the reader pass through.
StatusCode CreateGlueHandle(CommsConnection *connection, const kt::String &dataId, const kt::String &language,
                            GlueHandlePtr *handle);

// The handle of a u32 glue handle, or nullptr (outside the table, free).
OverlayGlueHandle *FindHandle(OverlayGlueInstance *instance, uint32_t index);

// ---- The data set specification ---------------------------------------------

// The names of a comma-separated list, each cut to 19 characters, empty
// ones left out, in list order.
kt::Vector<kt::String> SplitNameList(const kt::String &list);

// The specification's ini block, loaded from the handle's specification file
// with the glue's mode (no "KTDefault", exact sections, plain key after the
// prefixed key) and the handle's language as key prefix. Closed with it.
class SpecificationIni {
public:
    SpecificationIni() = default;
    SpecificationIni(const SpecificationIni &) = delete;
    SpecificationIni &operator=(const SpecificationIni &) = delete;
    ~SpecificationIni() { KTIniCloseEx(&env_); }
    // 0 or the file layer's status.
    StatusCode Load(const OverlayGlueHandle &handle);
    HINI env() { return &env_; }

    // The value and its continuation lines of a key (empty when absent);
    // each line cut to width - 1 characters.
    kt::Vector<kt::String> Lines(const char *section, const char *key, size_t width);
    // The value of a key (found: true), cut to width - 1 characters.
    bool Value(const char *section, const char *key, size_t width, kt::String *value);

private:
    IniEnv env_{};
};

// One field of a set as the list describes it.
struct ListedField {
    kt::String code;
    kt::String name;
    uint32_t length = 0;
    uint32_t flags = 0;
    kt::String format;
    uint16_t source = 0;  // 0 the server's data file, 1 the client plugin
};

// A suppression set's own part, read from its store's section.
struct SubsetEntry {
    kt::String code;
    kt::String name;
};
struct SuppressionDescription {
    kt::String link;      // the Overlay file it extends, empty when none
    kt::String name;      // the set name when there is no link
    kt::Vector<ListedField> linkFields;
    kt::String subsetFile;
    kt::Vector<SubsetEntry> subsets;
    kt::Vector<kt::String> rules;
};

// Reads the description of store name from the specification. *isSet false
// (status 0) when its rule count is 0 or absent; KT_ERR_DCP_NO_PLUGIN with
// the detail of the part missing when it is incomplete.
StatusCode ReadSuppressionDescription(SpecificationIni &spec, const kt::String &store,
                                      SuppressionDescription *description, bool *isSet);

// The Overlay file that the suppression set of a store extends: empty when
// the store is no suppression set or names no link.
kt::String SuppressionLink(SpecificationIni &spec, const kt::String &store);

// The names that 1605 may open on the handle: the Overlay file list and the
// files that the suppression sets of the other stores link to.
kt::Vector<kt::String> OpenableSetNames(const OverlayGlueHandle &handle, SpecificationIni &spec);

// ---- Bodies ----------------------------------------------------------------------

// The set list body for message version v (0: the short form, data file
// sets only). Statuses of the specification's file, the reader and
// KT_ERR_DCP_NO_PLUGIN for an incomplete suppression set pass through.
StatusCode BuildSetList(OverlayGlueHandle &handle, uint32_t version, kt::WireVector<uint8_t> *body);

// Evaluates a lookup on the handle's reader and writes the 1657 body. The
// reader's status passes through.
StatusCode EvaluateLookup(OverlayGlueHandle &handle, const kt::overlay::dcp::LookupBody &lookup,
                          kt::WireVector<uint8_t> *body);

// 1605 and 1606 on a handle: open the set of a code (KT_ERR_DCP_TRANSACTION
// when the code names no set the list gives for the handle, or the set does
// not open), close the first open set of the code (KT_ERR_DCP_SET_NOT_OPEN).
StatusCode OpenGlueSet(OverlayGlueHandle &handle, const kt::String &code);
StatusCode CloseGlueSet(OverlayGlueHandle &handle, const kt::String &code);

// ---- Message functions -------------------------------------------------------------
// Each is given the request's connection, version and whole body, and gives
// the request's final status.

StatusCode InitialiseMessage(CommsConnection *connection);
StatusCode CreateMessage(CommsConnection *connection, std::span<const uint8_t> body);
StatusCode DestroyMessage(CommsConnection *connection, std::span<const uint8_t> body);
StatusCode ListMessage(CommsConnection *connection, uint32_t version, std::span<const uint8_t> body);
StatusCode OpenSetMessage(CommsConnection *connection, std::span<const uint8_t> body);
StatusCode CloseSetMessage(CommsConnection *connection, std::span<const uint8_t> body);
StatusCode LookupMessage(CommsConnection *connection, uint32_t version, std::span<const uint8_t> body);
StatusCode InitListMessage(CommsConnection *connection, uint32_t version, std::span<const uint8_t> body);

// Sends a reply on the request's connection (code 5, send only, message
// version 0).
StatusCode SendGlueReply(CommsConnection *connection, uint32_t id, const kt::WireVector<uint8_t> &body);

// The handler registered for the ids 1601 to 1700.
StatusCode OverlayGlueHandler(CommsConnection *connection);

// KTWD2Api with a request of the code, version and handle; slots in order.
StatusCode ReaderCall(uint32_t code, void *handle, std::initializer_list<uint64_t> slots, uint32_t version = 4);

}  // namespace kt::overlay::glue
