// Test support for the Overlay client KTDCPApi: bytes of set list and
// lookup result replies, request blocks, test client plugins with a
// plugin table installed through the client's seam, and a fixture with a
// fake Overlay server on the in-process transport that records every
// request (id, version, body) and answers with scripted replies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/writers/hex_bytes.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay.h"
#include "kt_status_overlay.h"
#include "overlay/client/dcp_client.h"
#include "support/hosts/comms_fixture.h"

namespace kt::test::dcp {

// ---- Bytes ------------------------------------------------------------------------

inline std::string DcpU16(uint16_t v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
// Low byte first on any host: 0x01020304 becomes 04 03 02 01. The braces build the string from a
// list of characters, so zero bytes are kept and the result is four bytes long.
inline std::string DcpU32(uint32_t v) {
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff), static_cast<char>((v >> 16) & 0xff),
            static_cast<char>(v >> 24)};
}
// The terminator is part of the bytes, so an empty text still takes one byte and the text after it
// can be found.
inline std::string DcpText(std::string_view text) { return std::string(text) + '\0'; }


struct WireField {
    std::string code;
    std::string name;
    uint32_t length = 0;
    uint32_t flags = 0;
    std::string format;
    // 0 marks a field of the server and 1 one of the client, as MixedSet uses them.
    uint16_t source = 0;
};
struct WireSubset {
    std::string code;
    std::string name;
};
// ServerSet and MixedSet fill this by position, so a member added or moved here changes what their
// braces mean.
struct WireSet {
    std::string code;
    std::string name;
    std::string identity;
    std::vector<WireField> fields;
    std::string subsetFile;
    std::vector<WireSubset> subsets;
    std::vector<std::string> rules;
};

// A set list reply body (the form of a request of message version 1).
inline std::string SetListBytes(const std::vector<WireSet> &sets) {
    // The count leads, so an empty list is four zero bytes and not an empty body.
    std::string out = DcpU32(static_cast<uint32_t>(sets.size()));
    for (const WireSet &set : sets) {
        out += DcpText(set.code) + DcpText(set.name) + DcpText(set.identity) +
               DcpU32(static_cast<uint32_t>(set.fields.size()));
        for (const WireField &f : set.fields) {
            out += DcpText(f.code) + DcpText(f.name) + DcpU32(f.length) + DcpU32(f.flags) + DcpText(f.format) +
                   DcpU16(f.source);
        }
        // The subset and rule counts take two bytes, unlike the four-byte set and field counts;
        // the cast keeps the low 16 bits, so a list must stay below 65536 entries.
        out += DcpText(set.subsetFile) + DcpU16(static_cast<uint16_t>(set.subsets.size()));
        for (const WireSubset &s : set.subsets) out += DcpText(s.code) + DcpText(s.name);
        out += DcpU16(static_cast<uint16_t>(set.rules.size()));
        for (const std::string &rule : set.rules) out += DcpText(rule);
    }
    return out;
}

// A set the server alone fills: one field "V".
inline WireSet ServerSet(const std::string &code) {
    // The field's source is 0. The name is made from the code: "ABC" gives "Set ABC".
    return WireSet{code, "Set " + code, "", {WireField{"V", "Value", 8, 0, "", 0}}, "", {}, {}};
}
// A set with fields of both kinds.
inline WireSet MixedSet(const std::string &code, std::vector<std::string> rules = {}) {
    // The two fields differ in their source, 0 for "S" and 1 for "C"; the rules go out after the
    // empty subset list.
    return WireSet{code, "Mixed " + code, "", {WireField{"S", "Server", 8, 0, "", 0}, WireField{"C", "Client", 8, 0, "", 1}},
                   "", {}, std::move(rules)};
}

struct WireValue {
    std::string field;
    std::string text;
    uint32_t flags = 0;
};
struct WireResult {
    std::string set;
    // Signed here, but written as its 32-bit pattern: -1 goes out as FF FF FF FF.
    int32_t status = 0;
    std::vector<std::vector<WireValue>> items;
};

// Counts come before what they count at each level: results, items of a result, values of an item.
// A result without items is still written: one for "GBB" with status 0 takes 4 (count) + 4 (code
// and terminator) + 4 (status) + 4 (item count) = 16 bytes.
inline std::string LookupResultBytes(const std::vector<WireResult> &results) {
    std::string out = DcpU32(static_cast<uint32_t>(results.size()));
    for (const WireResult &r : results) {
        out += DcpText(r.set) + DcpU32(static_cast<uint32_t>(r.status)) + DcpU32(static_cast<uint32_t>(r.items.size()));
        for (const auto &item : r.items) {
            out += DcpU32(static_cast<uint32_t>(item.size()));
            for (const WireValue &v : item) out += DcpText(v.field) + DcpText(v.text) + DcpU32(v.flags);
        }
    }
    return out;
}

// ---- Test client plugins -------------------------------------------------------------

// One compute call of a test plugin.
struct PluginCall {
    std::string set;
    uint64_t setIndex = 0;
    // The pointer as the plugin got it; the record behind it is not copied.
    const LLD *lld = nullptr;
    uint64_t itemsBefore = 0;  // items the slot held when the plugin was called
};

// One list for the whole process, filled by DcpRecordCall. It outlives a test, which is why SetUp
// clears it.
inline std::vector<PluginCall> &DcpPluginCalls() {
    static std::vector<PluginCall> calls;
    return calls;
}

// Has to run before the plugin adds an item of its own, or itemsBefore would count that item too.
// A set without a code is recorded with an empty one.
inline void DcpRecordCall(void *record) {
    const auto *lookup = static_cast<const OverlayLookupRequest *>(record);
    DcpPluginCalls().push_back(PluginCall{lookup->ptSet->psCode != nullptr ? lookup->ptSet->psCode : "",
                                          lookup->qwSetIndex, lookup->ptLLD, lookup->ptResult->qwItemCount});
}

// Describes the set of its row (code = the row's set code, one barcode
// field "BAR"); computes one item whose value is "computed:" and the code.
inline StatusCode DcpTestPlugin(uint64_t request, void *record, void *) {
    if (request == KT_DCP_PLUGIN_DESCRIBE) {
        auto *set = static_cast<OverlaySetInfo *>(record);
        // Plugin numbers start at 1 and table rows at 0, so plugin 2 is described from row 1,
        // "GBRKTL".
        const char *code = kt::overlay::dcp::ClientPluginTable()[set->qwPlugin - 1].psSetCode;
        set->psCode = kt::overlay::dcp::StoreText(code);
        set->psName = kt::overlay::dcp::StoreText(std::string("Test ") + code);
        // Zeroed memory, so the members of the field that are not set below read as zero or null.
        set->ptFields = static_cast<OverlayFieldInfo *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayFieldInfo)));
        if (set->psCode == nullptr || set->psName == nullptr || set->ptFields == nullptr) return KT_ERR_NO_MEMORY;
        set->qwFieldCount = 1;
        set->ptFields[0].psCode = kt::overlay::dcp::StoreText("BAR");
        set->ptFields[0].psName = kt::overlay::dcp::StoreText("Barcode");
        set->ptFields[0].psFormat = kt::overlay::dcp::StoreText("(raw)");
        set->ptFields[0].qwFlags = KT_OVERLAY_FIELD_BARCODE;
        return KT_OK;
    }
    // Requests other than describe and compute are accepted without doing anything.
    if (request != KT_DCP_PLUGIN_COMPUTE) return KT_OK;
    // Recorded before the early return below, so a call on a slot that already holds items shows
    // up as well, with itemsBefore above 0.
    DcpRecordCall(record);
    auto *lookup = static_cast<OverlayLookupRequest *>(record);
    OverlayResult *result = lookup->ptResult;
    if (result->qwItemCount != 0) return KT_OK;  // a server result is completed as it is
    result->ptItems = static_cast<OverlayItem *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayItem)));
    if (result->ptItems == nullptr) return KT_ERR_NO_MEMORY;
    // Counted as soon as the item exists. If the allocation of its values fails next, the result
    // holds one zeroed item with a value count of 0, so no count exceeds what is allocated.
    result->qwItemCount = 1;
    OverlayItem &item = result->ptItems[0];
    item.ptValues = static_cast<OverlayValue *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayValue)));
    if (item.ptValues == nullptr) return KT_ERR_NO_MEMORY;
    item.qwValueCount = 1;
    // Points into the set's own field array, so the set has to outlive the result. Null for a set
    // without fields.
    item.ptValues[0].uField.ptInfo = lookup->ptSet->qwFieldCount > 0 ? &lookup->ptSet->ptFields[0] : nullptr;
    item.ptValues[0].psValue = kt::overlay::dcp::StoreText(std::string("computed:") + lookup->ptSet->psCode);
    return item.ptValues[0].psValue != nullptr ? KT_OK : KT_ERR_NO_MEMORY;
}

// Describes part of its set, then fails.
inline StatusCode DcpFailingDescribePlugin(uint64_t request, void *record, void *) {
    if (request != KT_DCP_PLUGIN_DESCRIBE) return KT_OK;
    // The code is stored before the failure is reported, so the client is left with a partly
    // filled set to deal with.
    static_cast<OverlaySetInfo *>(record)->psCode = kt::overlay::dcp::StoreText("HALF");
    return KT_ERR_NO_MEMORY;
}

// The suppression plugin of the tests: describes nothing, records each
// compute call and answers a status of its own.
constexpr StatusCode kDcpSuppressStatus = 17;
// Leaves the result as it found it; a test sees the call through the recorded entry and the
// returned status.
inline StatusCode DcpTestSuppressPlugin(uint64_t request, void *record, void *) {
    if (request != KT_DCP_PLUGIN_COMPUTE) return KT_OK;
    DcpRecordCall(record);
    return kDcpSuppressStatus;
}

// Plugin numbers: 1 GBB GBRBAR, 2 GBB GBRKTL, 3 GBB without a function,
// 4 "gbb" LOWER, 5 AUS AUSBAR, 6 the zero row, 7 the GBR suppression row.
inline const OverlayClientPluginRow kDcpTestTable[] = {
    {"GBB", "GBRBAR", &DcpTestPlugin}, {"GBB", "GBRKTL", &DcpTestPlugin}, {"GBB", "NOFN", nullptr},
    {"gbb", "LOWER", &DcpTestPlugin},  {"AUS", "AUSBAR", &DcpTestPlugin}, {nullptr, nullptr, nullptr},
    {"GBR", "", &DcpTestSuppressPlugin}, {nullptr, nullptr, nullptr},
};

// ---- Request blocks ------------------------------------------------------------------

template <typename P>
uint64_t DcpSlot(P *pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// The values fill the slots from index 0 and the rest stay zero, so an output slot reads as zero
// unless the call writes it. The list must not be longer than aSlot.
inline OverlayRequest DcpBlock(uint32_t code, void *handle, std::initializer_list<uint64_t> slots = {}) {
    OverlayRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = 1;
    request.dwFunction = code;
    request.pvHandle = handle;
    size_t i = 0;
    for (uint64_t slot : slots) request.aSlot[i++] = slot;
    return request;
}

// The newest entries of the calling thread's error history, newest first,
// one a line ("" when none).
inline std::string DcpLastReport(uint32_t entries = 6) {
    std::string joined;
    for (uint32_t n = 0; n < entries; ++n) {
        // Entry 0 is the newest; the first missing entry ends the report, even when fewer than the
        // asked number were found.
        const char *entry = LowErrorLogGet(KT_ERRQUERY_ALL, n);
        if (entry == nullptr) break;
        joined += std::string(entry) + "\n";
    }
    return joined;
}

// ---- The fake server and the fixture ----------------------------------------------------

struct DcpCapturedRequest {
    uint32_t id = 0;
    uint32_t version = 0;
    std::string body;
};

// The answer to a request id: a reply (id 0: none) and the final status.
struct DcpAnswer {
    uint32_t replyId = 0;
    std::string body;
    StatusCode status = KT_OK;
};

// The test scripts answers_ and reads captured_, while Serve does the reverse from inside the
// server's handler. Both go through mutex_, so the handler may run on another thread than the
// test.
class DcpClientTest : public CommsTest {
protected:
    static constexpr const char *kAddress = "KTLOCAL:dcpfake";
    // The value the fake server hands out in its reply to request 1602.
    static constexpr uint32_t kServerHandle = 7;

    void SetUp() override {
        CommsTest::SetUp();
        // Installed before a test can start its client, so the client finds the test rows from the
        // beginning.
        kt::overlay::dcp::SetClientPluginTable(kDcpTestTable);
        DcpPluginCalls().clear();
        // Default answers, set before the server exists so that no request can arrive ahead of
        // them. Each reply id is the request id plus 50, as in 1602 and 1652. A test overrides one
        // by calling Answer again.
        Answer(1602, {1652, DcpU32(kServerHandle)});
        Answer(1604, {1654, SetListBytes({})});
        Answer(1607, {1657, DcpU32(0)});
        Answer(1608, {1658, SetListBytes({})});
        CommsConnection *server = nullptr;
        ASSERT_EQ(StartServer(kAddress, &server), KT_OK);
        // The handler keeps a pointer to this fixture. That holds because the base TearDown closes
        // the server and clears the handler table before the fixture is destroyed. An id in the
        // range without a scripted answer gets no reply and KT_OK.
        ASSERT_EQ(Register(server, 1601, 1700,
                           [this](CommsConnection *connection, const ReceivedMessage &) { return Serve(connection); }),
                  KT_OK);
        ASSERT_EQ(Connect(kAddress, &connection_), KT_OK);
    }

    void TearDown() override {
        // The client is shut down first, while its connection, the server and the plugin table are
        // still there. A test that shuts it down itself must set client_ to null, or it is shut
        // down again here.
        if (client_ != nullptr) {
            OverlayRequest request = DcpBlock(KT_DCP_SHUTDOWN, client_);
            EXPECT_EQ(KTDCPApi(&request), KT_OK);
            client_ = nullptr;
        }
        // Takes the test rows out again, so that they do not stay installed for later tests.
        kt::overlay::dcp::SetClientPluginTable(nullptr);
        CommsTest::TearDown();
    }

    // Replaces the earlier answer for the id. It then serves every later request with that id,
    // since Serve copies an answer and does not use it up.
    void Answer(uint32_t requestId, DcpAnswer answer) {
        std::lock_guard<std::mutex> guard(mutex_);
        answers_[requestId] = std::move(answer);
    }
    // Changes the answer to 1604 only; 1608 keeps its own set list.
    void AnswerList(const std::vector<WireSet> &sets) { Answer(1604, {1654, SetListBytes(sets)}); }
    void AnswerResults(const std::vector<WireResult> &results) { Answer(1607, {1657, LookupResultBytes(results)}); }

    // Gives a copy made under the lock, so the caller can walk it while further requests are
    // recorded.
    std::vector<DcpCapturedRequest> Requests() {
        std::lock_guard<std::mutex> guard(mutex_);
        return captured_;
    }
    std::vector<uint32_t> RequestIds() {
        std::vector<uint32_t> ids;
        // Requests() takes mutex_ itself. Locking it in this method as well would deadlock, as the
        // mutex is not recursive.
        for (const DcpCapturedRequest &r : Requests()) ids.push_back(r.id);
        return ids;
    }
    // Drops the recorded requests only; the scripted answers stay in force.
    void ForgetRequests() {
        std::lock_guard<std::mutex> guard(mutex_);
        captured_.clear();
    }

    // ---- Client calls ----

    StatusCode StartClient() {
        // Startup gets the address of client_, through which the new client comes back; the other
        // client calls pass client_ itself.
        OverlayRequest request = DcpBlock(KT_DCP_STARTUP, &client_, {DcpSlot(connection_)});
        return KTDCPApi(&request);
    }
    OverlayHandle *CreateHandle(const char *dataId, const char *language = "044", StatusCode *status = nullptr) {
        OverlayRequest request = DcpBlock(KT_DCP_CREATE, client_, {DcpSlot(dataId), DcpSlot(language)});
        const StatusCode result = KTDCPApi(&request);
        if (status != nullptr) *status = result;
        // Slot 2 starts as zero, so the handle is null when the call writes none.
        return reinterpret_cast<OverlayHandle *>(request.aSlot[2]);
    }
    // A started client and a handle of the data id listed with the sets.
    OverlayHandle *ListedHandle(const char *dataId, const std::vector<WireSet> &sets) {
        // Started only when there is no client yet, so one test can ask for several listed
        // handles.
        if (client_ == nullptr) {
            EXPECT_EQ(StartClient(), KT_OK);
        }
        OverlayHandle *handle = CreateHandle(dataId);
        EXPECT_NE(handle, nullptr);
        // Scripted before List, which needs it. The same sets remain the answer to 1604 for later
        // handles until the test scripts others.
        AnswerList(sets);
        EXPECT_EQ(List(handle), KT_OK);
        // Startup, creation and listing are dropped, so what a test reads from Requests()
        // afterwards comes from its own calls.
        ForgetRequests();
        return handle;
    }
    // The call leaves the number of sets in slot 0 and their array in slot 1. The pointers given
    // back lead into that array and hold only as long as it does.
    StatusCode List(OverlayHandle *handle, std::vector<const OverlaySetInfo *> *sets = nullptr) {
        OverlayRequest request = DcpBlock(KT_DCP_LIST, handle);
        const StatusCode status = KTDCPApi(&request);
        if (sets != nullptr) {
            sets->clear();
            const auto *array = reinterpret_cast<const OverlaySetInfo *>(request.aSlot[1]);
            for (uint64_t i = 0; i < request.aSlot[0]; ++i) sets->push_back(&array[i]);
        }
        return status;
    }
    static std::vector<std::string> Codes(const std::vector<const OverlaySetInfo *> &sets) {
        std::vector<std::string> codes;
        // A set without a code keeps its place in the list, so positions still match those of the
        // sets.
        for (const OverlaySetInfo *set : sets) codes.emplace_back(set->psCode != nullptr ? set->psCode : "<null>");
        return codes;
    }
    StatusCode Open(OverlayHandle *handle, const char *code) {
        OverlayRequest request = DcpBlock(KT_DCP_OPEN_SET, handle, {DcpSlot(code)});
        return KTDCPApi(&request);
    }
    // Hides the Close of CommsTest, which takes a connection; a test that wants that one has to
    // write CommsTest::Close.
    StatusCode Close(OverlayHandle *handle, const char *code) {
        OverlayRequest request = DcpBlock(KT_DCP_CLOSE_SET, handle, {DcpSlot(code)});
        return KTDCPApi(&request);
    }
    // The codes of the open sets, in order, with their plugins.
    static std::vector<std::pair<std::string, OverlayClientPluginFn>> OpenSets(const OverlayHandle *handle) {
        std::vector<std::pair<std::string, OverlayClientPluginFn>> open;
        for (uint64_t i = 0; i < handle->qwOpenCount; ++i) {
            open.emplace_back(handle->ptOpen[i].ptSet->psCode, handle->ptOpen[i].pfnPlugin);
        }
        return open;
    }
    // Code 7 with the entries; the results through *results.
    StatusCode Lookup(OverlayHandle *handle, const OverlayLookupEntry *entries, uint32_t count,
                      std::vector<const OverlayResult *> *results = nullptr, uint32_t limit = KT_DCP_NO_ITEM_LIMIT,
                      uint32_t skip = 0) {
        // Slots 1 and 2 are outputs and start as zero: the number of results and their array. The
        // inputs are the entries in slot 0, then limit, skip and count in slots 3 to 5.
        OverlayRequest request = DcpBlock(KT_DCP_LOOKUP, handle, {DcpSlot(entries), 0, 0, limit, skip, count});
        const StatusCode status = KTDCPApi(&request);
        if (results != nullptr) {
            results->clear();
            const auto *array = reinterpret_cast<const OverlayResult *>(request.aSlot[2]);
            for (uint64_t i = 0; i < request.aSlot[1]; ++i) results->push_back(&array[i]);
        }
        return status;
    }
    // A lookup by one reference.
    StatusCode LookupOne(OverlayHandle *handle, std::vector<const OverlayResult *> *results = nullptr) {
        OverlayRef ref{};
        // Four bytes, so the terminator of "GBR" is copied with its three letters.
        std::memcpy(ref.sDataId, "GBR", 4);
        ref.adwPos[0] = 500;
        ref.dwMergedRangeOffset = 0xFFFFFFFFu;
        // Only the reference is set. It and the entry are locals, alive just until Lookup returns.
        const OverlayLookupEntry entry{nullptr, nullptr, nullptr, 0, nullptr, &ref};
        return Lookup(handle, &entry, 1, results);
    }

    // CommsTest tracks this connection from Connect on and closes it in its TearDown, so nothing
    // here closes it.
    CommsConnection *connection_ = nullptr;
    OverlayClient *client_ = nullptr;

private:
    StatusCode Serve(CommsConnection *connection) {
        // The handler table has already opened the message to read its header; this opens the same
        // message again and reads its body as well.
        const ReceivedMessage message = ReceiveMessage(connection);
        DcpAnswer answer;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Recorded before the reply is sent, so a client call that has received its reply
            // finds its request in Requests().
            captured_.push_back(DcpCapturedRequest{message.dwId, message.dwVersion, message.sBody});
            const auto found = answers_.find(message.dwId);
            // Copied under the lock, so that the reply can be sent after the lock is released and
            // a test may change the answer meanwhile.
            if (found != answers_.end()) answer = found->second;
        }
        if (answer.replyId != 0) {
            const StatusCode status = SendReply(connection, answer.replyId, answer.body, 0);
            if (status != KT_OK) return status;
        }
        // Returned after the reply, so a script can send a reply and still end the request with an
        // error, or give an error alone with reply id 0.
        return answer.status;
    }

    // Guards answers_ and captured_.
    std::mutex mutex_;
    std::map<uint32_t, DcpAnswer> answers_;
    std::vector<DcpCapturedRequest> captured_;
};

}  // namespace kt::test::dcp
