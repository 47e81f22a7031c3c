// The replies of the framework's server glue read into the session: data
// replies 2051/2054 (a list of entries, or the one-object form) into the
// current pick list, progress messages 2053 to the caller's callback, and the
// sizing of a list's entry array.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "capture/client/uf_data.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_records.h"
#include "capture/uf_comms.h"
#include "capture/uf_messages.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture {

namespace {

// Wire flags of a reply entry.
constexpr uint32_t kReplyWireBottom = 0x2;
// Looked at only when the entry's data turns out to be missing; it picks a dummy entry over a
// merely opened one.
constexpr uint32_t kReplyWireDummyWhenMissing = 0x8;
constexpr uint32_t kReplyWireCantSearch = 0x10;
constexpr uint32_t kReplyWireAlias = 0x20;
constexpr uint32_t kReplyWireRangeSuffix = 0x40;
constexpr uint32_t kReplyWireAddressLeaf = 0x80;
constexpr uint32_t kReplyWireStoreLeaf = 0x100;

// These replace an entry's other flags when it becomes a dummy, so a dummy shows neither range,
// alias nor leaf marks.
constexpr uint64_t kReplyDummyFlags = KT_UF_ITEM_DUMMY | KT_UF_ITEM_CANT_SELECT | KT_UF_ITEM_BOTTOM;

// The cancel a progress callback sends: id 0, "X" and its NUL.
constexpr uint32_t kReplyCancelId = 0;
// Sent with sizeof, which counts the NUL, so two bytes travel.
constexpr char kReplyCancelBody[] = "X";

// With bDataIncomplete off or no hCDF every address counts as complete. Besides the reply's
// entries, this also judges the position a list was stepped from.
bool ReplyDataMissing(const UFInstance *session, const LLD *lld) {
    return session->bDataIncomplete != 0 && session->hCDF != nullptr && lld != nullptr &&
           KTCDF_DataMissing(session->hCDF, lld) != 0;
}

// The entry flags of the wire flags and the entry's address.
uint64_t ReplyEntryFlags(const UFInstance *session, uint32_t wire, const LLD *lld, uint32_t *allowRangeSuffix) {
    uint64_t flags = 0;
    int resolved = 0;
    // For a range the wire's bottom bit is not consulted; its match text decides. Wire 0x2 on an
    // unresolved range with bExpandRanges 0 gives RANGE and CANT_SELECT but no BOTTOM.
    if (IsRange(lld, &resolved)) {
        flags |= KT_UF_ITEM_RANGE;
        if (resolved) {
            flags |= KT_UF_ITEM_RESOLVED_RANGE | KT_UF_ITEM_BOTTOM;
        } else if (session->bExpandRanges == 0) {
            flags |= KT_UF_ITEM_CANT_SELECT;
        }
    } else if ((wire & kReplyWireBottom) != 0) {
        flags |= KT_UF_ITEM_BOTTOM;
    }
    if ((wire & kReplyWireCantSearch) != 0) flags |= KT_UF_ITEM_CANT_SEARCH;
    if ((wire & kReplyWireAlias) != 0) flags |= KT_UF_ITEM_ALIAS_MATCH;
    *allowRangeSuffix = (wire & kReplyWireRangeSuffix) != 0 ? 1 : 0;
    // The store leaf wins when both leaf bits are set: wire 0x180 gives NO_STREET_LEAF alone.
    if ((wire & kReplyWireStoreLeaf) != 0) {
        flags |= KT_UF_ITEM_NO_STREET_LEAF;
    } else if ((wire & kReplyWireAddressLeaf) != 0) {
        flags |= KT_UF_ITEM_ADDRESS_LEAF;
    }
    if (FindObjectType(lld, KT_OBJ_PERSON) != nullptr) flags |= KT_UF_ITEM_PERSON;
    // Must stay last, because it replaces or trims the flags gathered above. With data missing,
    // wire 0x2A (bottom, dummy, alias) ends as the plain dummy flags, while 0x22 loses BOTTOM and
    // keeps ALIAS_MATCH. *allowRangeSuffix is untouched either way.
    if (ReplyDataMissing(session, lld)) {
        if ((wire & kReplyWireDummyWhenMissing) != 0) {
            flags = kReplyDummyFlags;
        } else {
            flags &= ~KT_UF_ITEM_BOTTOM;
        }
    }
    return flags;
}

// Frees the entries the list holds; its other parts stay.
void ReplyEmptyItems(Picklist *list) {
    // The loop trusts dwExactMatches to match the array. Pointer and count are reset together, so
    // that CreateDataArray can afterwards start from an old count of 0.
    if (list->ptItems != nullptr) {
        for (uint64_t i = 0; i < list->dwExactMatches; ++i) {
            ClearMatchHead(&list->ptItems[i].tChild);
            ClearMatchItem(&list->ptItems[i]);
        }
        KTFreeFixed(list->ptItems);
        list->ptItems = nullptr;
    }
    list->dwExactMatches = 0;
}

// Takes the decoded entries over into the list (whose array has room for
// all of them). dwExactMatches counts each entry as it is made, so the list
// never claims an entry it does not hold.
StatusCode ReadDataEntries(UFInstance *session, Picklist *list, UfDataReplyBody &reply) {
    for (UfReplyEntry &wire : reply.entries) {
        if (wire.lld == nullptr) break;  // the entry the damage cut short
        // dwExactMatches is also the write index, so it must be 0 on entry, as ReplyEmptyItems
        // leaves it.
        PicklistItem &entry = list->ptItems[list->dwExactMatches];
        std::memset(&entry, 0, sizeof entry);
        entry.ptData = wire.lld;
        // The address now belongs to the list entry; clearing the wire pointer keeps it from
        // having two owners.
        wire.lld = nullptr;
        entry.ptHead = list;
        entry.wScore = wire.score;
        // Counted before the allocation below, which can fail: the entry already owns its address,
        // and ReplyEmptyItems frees only counted entries. The memset has left dwDataObjects at 0
        // for that case.
        ++list->dwExactMatches;
        entry.dwFlags = ReplyEntryFlags(session, wire.flags, entry.ptData, &entry.bAllowRangeSuffix);
        entry.pdwDataObject = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(uint64_t)));
        if (entry.pdwDataObject == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating for data pointer", 1);
        entry.dwDataObjects = 1;
        // ExpandDuplicateMatches later compares this first reference with the requested ones to
        // find the entry to copy.
        entry.pdwDataObject[0] = GetMaxOffset(entry.ptData);
    }
    return KT_OK;
}

// The decoder's status is carried along instead of being returned at once, so that entries read
// before the damage still reach the list.
StatusCode ReadListReply(UFInstance *session, Picklist *list, UfDataReplyBody &reply, StatusCode decoded) {
    list->bDataAtClient = reply.head.dataFlag != 0 ? 1 : 0;
    ReplyEmptyItems(list);
    if (reply.head.total == 0) {
        list->dwMatches = 0;
        if (decoded != KT_OK) return decoded;
        const PicklistItem *from = list->ptStepFrom;
        // An intact but empty reply below a position with missing data gives the list a dummy
        // entry instead of leaving it empty.
        if (from != nullptr && ReplyDataMissing(session, from->ptData)) return CreateDummy(list);
        return KT_OK;
    }
    // This is the server's total, whereas dwExactMatches counts the entries held here. Without the
    // data flag the list keeps this total and no entries.
    list->dwMatches = reply.head.total;
    if (list->bDataAtClient) {
        const auto read = [](const UfReplyEntry &e) { return e.lld != nullptr; };
        // Sized by the addresses really decoded, not by the total: a reply announcing 50 entries
        // but cut off after 12 gets room for 12. ReadDataEntries stops at the first null address,
        // so it cannot write more than this count.
        const auto held = static_cast<uint64_t>(std::count_if(reply.entries.begin(), reply.entries.end(), read));
        StatusCode status = CreateDataArray(list, 0, held);
        if (status == KT_OK) status = ReadDataEntries(session, list, reply);
        // A failure to store the entries takes precedence over the decoder's status.
        if (status != KT_OK) return status;
    }
    return decoded;
}

}  // namespace

// Works on capacities, not counts, so a change within the same capacity leaves the array alone.
// When shrinking, the caller must already have released the entries beyond newCount, as
// UF_GetMatch does, since nothing is freed inside them here.
StatusCode CreateDataArray(Picklist *list, uint64_t oldCount, uint64_t newCount) {
    const uint64_t before = PicklistCapacity(oldCount);
    const uint64_t after = PicklistCapacity(newCount);
    if (before == after) return KT_OK;
    if (after == 0) {
        KTFreeFixed(list->ptItems);
        list->ptItems = nullptr;
        return KT_OK;
    }
    // Keeps the byte count below from wrapping round to a small allocation.
    if (after > std::numeric_limits<uint64_t>::max() / sizeof(PicklistItem)) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't create data array", 1);
    }
    void *grown = _ReAllocFixed(list->ptItems, 0, after * sizeof(PicklistItem));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't create data array", 1);
    // Stored only after success, so a failed call does not overwrite the list's pointer with null.
    list->ptItems = static_cast<PicklistItem *>(grown);
    if (after > before) std::memset(&list->ptItems[before], 0, (after - before) * sizeof(PicklistItem));
    return KT_OK;
}

namespace {

StatusCode ReadDataReplyBody(UFInstance *session, const uint8_t *body, size_t size) {
    Picklist *list = session->ptCurrent;
    if (list == nullptr) return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "data reply without a list", 1);
    UfDataReplyBody reply;
    StatusCode decoded = DecodeUfDataReply(body, size, &reply);
    // Running out of memory ends here with list and sPath unchanged; a malformed body goes on
    // below with its status kept in decoded.
    if (decoded == KT_ERR_NO_MEMORY) return _ErrorSignal(decoded, "Couldn't allocate return buffer", 1);
    if (decoded != KT_OK) decoded = kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "malformed data reply", 1);

    // One byte is held back for the NUL: an id of 300 characters keeps its first 255. The id is
    // stored for a damaged reply too.
    const size_t kept = std::min(reply.head.dataId.size(), sizeof session->sPath - 1);
    std::memcpy(session->sPath, reply.head.dataId.data(), kept);
    session->sPath[kept] = '\0';

    if (reply.singleObject) {
        list->bDataAtClient = reply.head.dataFlag != 0 ? 1 : 0;
        // Freed before the status is checked, so a damaged reply leaves no address of an earlier
        // request for GetUFSingleData to hand out.
        KTLL2_DestroyLLData(&session->ptSingleData);
        if (decoded != KT_OK) return decoded;
        session->dwIOFlag = reply.ioReset;
        session->ptSingleData = reply.single;
        // Ownership passes to the session, and from there to the caller of GetUFSingleData.
        reply.single = nullptr;
        return KT_OK;
    }
    return ReadListReply(session, list, reply, decoded);
}

}  // namespace

StatusCode ReadDataReply(UFInstance *session, const uint8_t *body, size_t size) {
    return kt::NoMemoryStatus([&]() -> StatusCode {
        return ReadDataReplyBody(session, body, size);
    }, "Couldn't allocate return buffer");
}

StatusCode ReadProgressReply(UFInstance *session, const uint8_t *body, size_t size) {
    // Without a callback there is nobody to ask, so progress counts as accepted and the request
    // runs on.
    if (session->pfnUserCallback == nullptr) return KT_OK;
    // The text ends at its NUL or at the end of the body, whichever comes first.
    const char *text = reinterpret_cast<const char *>(body);
    // The body need not hold a NUL, so the search is bounded by size; the copy below gives
    // KTStrVal a terminated string. The two bytes "42" without a NUL read as 42.
    const size_t length = text != nullptr ? strnlen(text, size) : 0;
    int64_t number = 0;
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        const kt::String value(text != nullptr ? text : "", length);
        number = KTStrVal(value.c_str(), nullptr);
    }, "Couldn't allocate return buffer");
    if (allocated != KT_OK) return allocated;
    // Clamped rather than cast, so that -5 becomes 0 and 5000000000 becomes 4294967295 instead of
    // wrapping.
    const auto progress =
        static_cast<uint32_t>(std::clamp<int64_t>(number, 0, std::numeric_limits<uint32_t>::max()));
    if (session->pfnUserCallback(session->pvUserData, KT_UF_CALLBACK_SERVER_PROGRESS, "", progress) != 0) return KT_OK;
    // Set before the cancel is sent, so the session counts as cancelled even when the sending
    // fails. The status of the sending becomes this reply's result.
    session->bCancelled = 1;
    return UFTransaction(nullptr, session->hComms, kReplyCancelId, kReplyCancelBody, sizeof kReplyCancelBody, 0);
}

}  // namespace kt::capture
