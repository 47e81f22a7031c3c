// The Overlay client KTDCPApi inside: the client and handle records behind
// the opaque types of kt_overlay.h, the transaction helper, the readers of
// the set list (1654, 1658) and lookup result (1657) replies, the client
// plugin tables and the frees of everything the client hands out.
//
// Depends on the kernel (memory, errors, strings) and on messaging through
// KTComms only; never on the server glue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_comms.h"
#include "kt_overlay.h"

// One client per messaging connection: its handles, a free entry NULL.
struct OverlayClient {
    CommsConnection *ptConnection;
    uint64_t qwCapacity;
    OverlayHandle **pptHandles;
};

// One open set: its description and the plugin that computes it (NULL for
// a set the server alone serves, or a bound row without a function).
struct OverlayOpenSet {
    OverlaySetInfo *ptSet;
    OverlayClientPluginFn pfnPlugin;
};

// The client's view of one data id's sets. The set list owns its records;
// the open set table has room for one entry per set; the result table has
// one slot per set open when the last lookup ran.
struct OverlayHandle {
    uint64_t qwServerHandle;
    char sDataId[KT_DCP_DATA_ID_SIZE];
    OverlayClient *ptClient;
    uint64_t qwSetCount;
    OverlaySetInfo *ptSets;
    uint64_t qwResultCount;
    uint64_t qwResultSlots;
    OverlayResult *ptResults;
    uint64_t qwOpenCount;
    OverlayOpenSet *ptOpen;
};

namespace kt::overlay::dcp {

// ---- Transactions ------------------------------------------------------------

// One request and the body of its reply, when it has one.
struct Exchange {
    uint32_t dwId = 0;           // request id
    uint32_t dwVersion = 0;      // message version
    const void *pvBody = nullptr;
    size_t nLength = 0;
    uint32_t dwReplyId = 0;      // 0: the status alone answers
    const char *psReplyMemory = nullptr;  // detail when the reply's buffer cannot be had
};

// The reply's body, read whole into a block of its own (freed with the
// holder). Empty when the request has no reply.
class ReplyBody {
public:
    ReplyBody() = default;
    ~ReplyBody();
    ReplyBody(const ReplyBody &) = delete;
    ReplyBody &operator=(const ReplyBody &) = delete;

    const uint8_t *Data() const { return pbyData_; }
    size_t Size() const { return nSize_; }

private:
    friend struct ReplyContext;
    uint8_t *pbyData_ = nullptr;
    size_t nSize_ = 0;
};

// Sends the request on the connection and waits for its status. With a
// reply id, exactly one reply of that id must come and is read into body:
// another id, a second reply, or success without the reply gives
// KT_ERR_COMMS_BAD_VALUE; no room for it -1001 with the exchange's detail.
// Gives the transport's failure, the server's status, or the reply's.
StatusCode Transact(CommsConnection *connection, const Exchange &exchange, ReplyBody *body);

// Reports a failed transaction: -2906 with the text, then its own status
// with the same text; gives the status.
StatusCode ReportTransaction(const char *text, StatusCode status);

// Every malformed reply passes here: -2475 with the detail.
StatusCode Malformed(const char *what);

// The body of 1602 and 1608: data id as Text(10), language as Text(4).
void WriteIdentityBody(const char *dataId, const char *language, kt::Vector<uint8_t> *body);
// The body of 1603 and 1604 (the handle) and of 1605 and 1606 (the
// handle and a set code).
void WriteHandleBody(uint32_t handle, const char *setCode, kt::Vector<uint8_t> *body);

// ---- Texts and records ---------------------------------------------------------

// True when the two codes are equal ignoring case (NULL counts as "").
bool SameCodeAnyCase(const char *a, const char *b);

// True for a set the server serves (no client plugin, or fields of both
// kinds): it is opened and closed at the server, and its results come
// from there.
bool ServedByServer(const OverlaySetInfo *set);

// A copy of the text in a block of its own; NULL without memory.
char *StoreText(std::string_view text);

// Frees what one set description holds (not the record) and zeroes it.
void FreeSetInfo(OverlaySetInfo *set);
// Frees the handle's set list, results and open set table.
void FreeSetList(OverlayHandle *handle);
void FreeResults(OverlayHandle *handle);
// Frees the items one result holds and zeroes its item count.
void FreeResultItems(OverlayResult *result);

// ---- Replies ---------------------------------------------------------------------

// Reads a set list reply (the form of a request of message version 1) into
// the handle's set list, which must be empty; sets with suppression rules
// are bound to the suppression row of the handle's data id (any case), and
// refused with -2911 when there is none. On failure the set list stays
// empty. -2475 for a malformed body, -1001 without memory.
StatusCode ReadSetList(OverlayHandle *handle, const uint8_t *body, size_t length);

// Reads a lookup result reply into the handle's result table (its slots
// zeroed), at most serverSets results: the result count is set on success;
// on failure every slot is emptied and the count is 0. -2908 for a set not
// in the set list, -2475 for a malformed body, -1001 without memory.
StatusCode ReadLookupResults(OverlayHandle *handle, uint64_t serverSets, const uint8_t *body, size_t length);

// ---- Client plugins ---------------------------------------------------------------

// The table in force (the built-in one unless a test installed its own).
const OverlayClientPluginRow *ClientPluginTable();
// The function of a plugin number (1-based over the whole table), NULL for
// number 0, an end row, a number past the table or a row without one.
OverlayClientPluginFn ClientPluginOf(uint64_t number);
// The plugin number of the first suppression row whose data id equals the
// data id ignoring case; 0 when none.
uint64_t SuppressionPluginNumber(const char *dataId);

// Adds the set of every client row whose data id equals the handle's
// exactly, in table order, each described by its plugin (request 0). The
// set count grows only when every describe succeeded; the first failure is
// the status. -1001 without memory.
StatusCode AddClientPluginSets(OverlayHandle *handle);

// Test seam: installs a client plugin table (client rows, a zero row,
// suppression rows, a zero row); nullptr restores the built-in one. The
// table must outlive its use.
void SetClientPluginTable(const OverlayClientPluginRow *table);

// ---- Functions of the entry ----------------------------------------------------------

StatusCode Startup(OverlayRequest *request);
StatusCode Shutdown(OverlayRequest *request);
StatusCode Create(OverlayRequest *request);
StatusCode Destroy(OverlayRequest *request);
StatusCode List(OverlayRequest *request);
StatusCode OpenSet(OverlayRequest *request);
StatusCode CloseSet(OverlayRequest *request);
StatusCode Lookup(OverlayRequest *request);
StatusCode InitialiseAndList(OverlayRequest *request);
StatusCode IsSetOpen(OverlayRequest *request);
StatusCode Results(OverlayRequest *request);

// Sends 1603 for the handle (a failure reported with the text) and frees
// it with everything it holds, emptying its table entry; gives the
// transaction's status.
StatusCode DestroyHandle(OverlayHandle *handle, const char *failureText);

}  // namespace kt::overlay::dcp
