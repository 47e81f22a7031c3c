// The Overlay client's lookup (code 7) and results (code 10): the lookup
// message 1607 for the sets the server serves, its result reply 1657 read
// into the handle's result table, then the client pass, in which the
// client plugins of the open sets compute their results.
//
// Lookup result reply (1657), read in one pass:
//   u32 result count (at most one per set open at the server); per result:
//     set code, text; i32 status; u32 item count; per item: u32 value
//     count; per value: field code, text; value text; u32 value flags.
// Texts keep at most 99 characters. Set codes are matched with the set
// list ignoring case, field codes with the set's fields exactly.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/client/dcp_client.h"
#include "overlay/dcp_messages.h"

namespace kt::overlay::dcp {
namespace {

// An item is at least its value count. A value is at least two empty texts of one byte each and
// its flags, 6 bytes, so 60 bytes left can hold no more than 10 values.
constexpr size_t kItemMinBytes = 4;
constexpr size_t kValueMinBytes = 1 + 1 + 4;

// Fills the handle's result table in place and owns neither the handle nor the body. After a
// failure the table may be half filled, and ServerLookup clears it.
class ResultReader {
public:
    ResultReader(OverlayHandle *handle, const uint8_t *body, size_t length) : handle_(handle), in_(body, length) {}

    StatusCode Read(uint64_t serverSets) {
        const uint32_t count = in_.GetU32();
        if (!in_.Ok()) return Malformed("DC2: Overlay lookup result without a result count");
        // This also bounds the index into ptResults, which has one slot per open set. With three
        // sets open, one of them computed by the client alone, serverSets is 2 and a count of 3 is
        // refused.
        if (count > serverSets) return Malformed("DC2: More Overlay results than open sets");
        for (uint32_t i = 0; i < count; ++i) {
            const StatusCode status = ReadResult(&handle_->ptResults[i]);
            if (status != KT_OK) return status;
        }
        if (!in_.AtEnd()) return Malformed("DC2: Bytes left after the Overlay lookup result");
        // Set only once the whole reply has been read, so a failed read never publishes a count.
        handle_->qwResultCount = count;
        return KT_OK;
    }

private:
    StatusCode Fits(uint64_t count, size_t each) {
        // Dividing the bytes left avoids a product that could overflow. With 20 bytes left and 6
        // per value, 20 / 6 gives 3, so a count of 4 is refused.
        return count <= in_.Remaining() / each ? KT_OK : Malformed("DC2: Overlay result count past the end");
    }

    StatusCode Text(kt::String *out) {
        *out = ReadText(in_, kResultTextWidth);
        return in_.Ok() ? KT_OK : Malformed("DC2: Overlay lookup result ends inside a text");
    }

    // The pointer returned leads into the handle's set list, so a result is usable only while that
    // list exists. ClientPass relies on this identity when it looks for a set's result.
    const OverlaySetInfo *FindSet(const kt::String &code) const {
        for (uint64_t i = 0; i < handle_->qwSetCount; ++i) {
            if (SameCodeAnyCase(handle_->ptSets[i].psCode, code.c_str())) return &handle_->ptSets[i];
        }
        return nullptr;
    }

    static const OverlayFieldInfo *FindField(const OverlaySetInfo *set, const kt::String &code) {
        for (uint64_t i = 0; i < set->qwFieldCount; ++i) {
            const char *fieldCode = set->ptFields[i].psCode;
            if (fieldCode != nullptr && code == fieldCode) return &set->ptFields[i];
        }
        return nullptr;
    }

    StatusCode ReadValue(const OverlaySetInfo *set, OverlayValue *value) {
        kt::String code;
        kt::String text;
        StatusCode status = Text(&code);
        if (status == KT_OK) status = Text(&text);
        if (status != KT_OK) return status;
        value->qwFlags = in_.GetU32();
        if (!in_.Ok()) return Malformed("DC2: Overlay lookup result ends inside a value");
        // An unknown field code is no error: the value is kept and its ptInfo is null.
        value->uField.ptInfo = FindField(set, code);
        value->psValue = StoreText(text);
        return value->psValue != nullptr ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to allocate field result", 1);
    }

    StatusCode ReadItem(const OverlaySetInfo *set, OverlayItem *item) {
        const uint32_t count = in_.GetU32();
        if (!in_.Ok()) return Malformed("DC2: Overlay lookup result ends before a value count");
        StatusCode status = Fits(count, kValueMinBytes);
        // An item without values is valid and keeps a null array and a count of 0.
        if (status != KT_OK || count == 0) return status;
        item->ptValues = static_cast<OverlayValue *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(OverlayValue)));
        if (item->ptValues == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to allocate result fields", 1);
        // Set before the values are read, so that FreeResultItems reaches those already stored if
        // a later one fails. The rest are still zeroed.
        item->qwValueCount = count;
        for (uint32_t i = 0; i < count && status == KT_OK; ++i) status = ReadValue(set, &item->ptValues[i]);
        return status;
    }

    StatusCode ReadResult(OverlayResult *result) {
        kt::String code;
        StatusCode status = Text(&code);
        if (status != KT_OK) return status;
        const OverlaySetInfo *set = FindSet(code);
        // A result for a set missing from the list fails the whole reply, since its fields could
        // not be looked up either.
        if (set == nullptr) return _ErrorSignal(KT_ERR_DCP_BAD_SET, "DC2: Unable to locate returned set", 1);
        result->ptSet = set;
        result->iStatus = in_.GetI32();
        const uint32_t count = in_.GetU32();
        if (!in_.Ok()) return Malformed("DC2: Overlay lookup result ends before an item count");
        status = Fits(count, kItemMinBytes);
        if (status != KT_OK || count == 0) return status;
        result->ptItems = static_cast<OverlayItem *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(OverlayItem)));
        if (result->ptItems == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to allocate result item", 1);
        // As with the values of an item, the count comes before the loop so that a reply broken
        // halfway can be freed completely.
        result->qwItemCount = count;
        for (uint32_t i = 0; i < count && status == KT_OK; ++i) status = ReadItem(set, &result->ptItems[i]);
        return status;
    }

    OverlayHandle *handle_;
    ByteReader in_;
};

// The most results the server may send. Open sets that only the client computes are left out, so
// their slots stay free for ClientPass.
uint64_t ServerOpenSets(const OverlayHandle *handle) {
    uint64_t count = 0;
    for (uint64_t i = 0; i < handle->qwOpenCount; ++i) count += ServedByServer(handle->ptOpen[i].ptSet) ? 1 : 0;
    return count;
}

StatusCode WriteBody(const OverlayHandle *handle, const OverlayRequest *request, kt::WireVector<uint8_t> *body) {
    // Inputs are slot 0 for the entries, 3 for the item limit, 4 for the items to skip and 5 for
    // the entry count, the last three cut to 32 bits. Slots 1 and 2 are left for Lookup's outputs.
    const auto *entries = reinterpret_cast<const OverlayLookupEntry *>(static_cast<uintptr_t>(request->aSlot[0]));
    const auto itemLimit = static_cast<uint32_t>(request->aSlot[3]);
    const auto itemsToSkip = static_cast<uint32_t>(request->aSlot[4]);
    const auto entryCount = static_cast<uint32_t>(request->aSlot[5]);
    const StatusCode status = WriteLookupBody(static_cast<uint32_t>(handle->qwServerHandle), itemLimit, itemsToSkip,
                                              entries, entryCount, body);
    if (status == KT_ERR_DCP_POSITION_RANGE) {
        return _ErrorSignal(status, "DC2: Data position too large for the lookup message", 1);
    }
    // Every failure other than a position out of range is reported with this text.
    if (status != KT_OK) return _ErrorSignal(status, "DC2: Too many lookup entries", 1);
    return KT_OK;
}

// The server's part: 1607 and its results.
StatusCode ServerLookup(OverlayHandle *handle, const OverlayRequest *request) {
    kt::WireVector<uint8_t> body;
    StatusCode status = WriteBody(handle, request, &body);
    if (status != KT_OK) return status;
    Exchange exchange;
    exchange.dwId = kMsgLookup;
    exchange.dwVersion = kLookupVersion;
    exchange.pvBody = body.data();
    exchange.nLength = body.size();
    exchange.dwReplyId = kReplyLookup;
    exchange.psReplyMemory = "DC2: Unable to allocate lookup buffer";
    ReplyBody reply;
    status = Transact(handle->ptClient->ptConnection, exchange, &reply);
    if (status == KT_OK) {
        status = ResultReader(handle, reply.Data(), reply.Size()).Read(ServerOpenSets(handle));
        if (status != KT_OK) {
            // Goes over all slots, not qwResultCount, because the count is still 0 when a read
            // fails. Freeing the items leaves the set pointer and status, so the slot is reset as
            // well.
            for (uint64_t i = 0; i < handle->qwResultSlots; ++i) {
                FreeResultItems(&handle->ptResults[i]);
                handle->ptResults[i] = OverlayResult{};
            }
            handle->qwResultCount = 0;
        }
    }
    return status == KT_OK ? KT_OK : ReportTransaction("DC2: Error in LOOKUP transaction", status);
}

// The client pass: each open set with a plugin, in open order. A set of
// both kinds completes the server's result for it; a set of the client
// alone takes the next free slot. A plugin's status stays in its result.
StatusCode ClientPass(OverlayHandle *handle, const OverlayRequest *request) {
    const auto *entries = reinterpret_cast<const OverlayLookupEntry *>(static_cast<uintptr_t>(request->aSlot[0]));
    const auto entryCount = static_cast<uint32_t>(request->aSlot[5]);
    // Plugins get the address data of the first entry only, or null when there are no entries.
    const LLD *lld = entries != nullptr && entryCount > 0 ? entries[0].ptLLD : nullptr;
    // Taken before the loop because qwResultCount grows in it. With two server results and one set
    // of the client alone, the search covers slots 0 and 1 and the client's set takes slot 2.
    const uint64_t serverResults = handle->qwResultCount;
    for (uint64_t i = 0; i < handle->qwOpenCount; ++i) {
        const OverlayOpenSet &open = handle->ptOpen[i];
        if (open.pfnPlugin == nullptr) continue;
        OverlaySetInfo *set = open.ptSet;
        OverlayResult *slot = nullptr;
        if (set->bMixed != 0) {
            for (uint64_t r = 0; r < serverResults && slot == nullptr; ++r) {
                // Comparing pointers is enough, since both come from the same set list.
                if (handle->ptResults[r].ptSet == set) slot = &handle->ptResults[r];
            }
        } else if (handle->qwResultCount < handle->qwResultSlots) {
            // The server answers at most its own open sets, so a slot is
            // free for every set the client alone computes.
            slot = &handle->ptResults[handle->qwResultCount++];
        }
        // Reached when the server sent no result for a set of both kinds. This ends the pass, so
        // plugins of later sets do not run.
        if (slot == nullptr) return _ErrorSignal(KT_ERR_DCP_NO_PLUGIN, "DC2: Unable to locate overlay server result", 1);
        slot->ptSet = set;
        // The second member is the set's index in the handle's list, found by pointer distance, so
        // open sets must point into ptSets.
        OverlayLookupRequest lookup{set, static_cast<uint64_t>(set - handle->ptSets), slot, lld};
        // A failing plugin does not stop the loop. For a set of both kinds this replaces the
        // status the server sent.
        slot->iStatus = open.pfnPlugin(KT_DCP_PLUGIN_COMPUTE, &lookup, slot);
    }
    return KT_OK;
}

StatusCode LookupInto(OverlayHandle *handle, const OverlayRequest *request) {
    // Results handed out by an earlier Lookup or Results call die here, even if this lookup then
    // fails.
    FreeResults(handle);
    // With no set open there is no table, yet the message is still sent. The reply may then carry
    // no results, as the limit is 0.
    if (handle->qwOpenCount > 0) {
        handle->ptResults =
            static_cast<OverlayResult *>(_AllocFixed(KT_ALLOC_ZERO, handle->qwOpenCount * sizeof(OverlayResult)));
        if (handle->ptResults == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to allocate results", 1);
        handle->qwResultSlots = handle->qwOpenCount;
    }
    // The server's part must come first, because the client pass completes its results and counts
    // on from them.
    StatusCode status = ServerLookup(handle, request);
    if (status != KT_OK) return status;
    status = ClientPass(handle, request);
    if (status != KT_OK) return _ErrorSignal(status, "DC2: Error during client Overlay lookup", 0);
    return KT_OK;
}

}  // namespace

StatusCode Lookup(OverlayRequest *request) {
    auto *handle = static_cast<OverlayHandle *>(request->pvHandle);
    if (handle == nullptr) return KT_ERR_DCP_NO_HANDLE;
    const StatusCode status = LookupInto(handle, request);
    // The outputs are written on failure too. After a failed server part the count is 0, but after
    // a failed client pass the results gathered so far remain visible.
    request->aSlot[1] = handle->qwResultCount;
    request->aSlot[2] = reinterpret_cast<uintptr_t>(handle->ptResults);
    return status;
}

StatusCode Results(OverlayRequest *request) {
    auto *handle = static_cast<OverlayHandle *>(request->pvHandle);
    if (handle == nullptr) return KT_ERR_DCP_NO_HANDLE;
    // Sends nothing and only repeats what the last lookup left, in slots 0 and 1 where Lookup uses
    // 1 and 2. The handle still owns the table.
    request->aSlot[0] = handle->qwResultCount;
    request->aSlot[1] = reinterpret_cast<uintptr_t>(handle->ptResults);
    return KT_OK;
}

}  // namespace kt::overlay::dcp
