// The framework server glue's data requests (messages 2002 and 2007): the
// one-object reply of kind 0, the step-in of kind 1 and the objects at the
// references of kind 2 (usg_data_objects.cpp), answered by 2051; the
// sending of 2054 for the refine search; and the progress and abort poll of
// every scan.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "capture/glue/usg_glue.h"
#include "capture/uf_messages.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_capture.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_store.h"
#include "kt_thread.h"
#include "kt_uf_glue.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"

namespace kt::capture::glue {
namespace {

// Measured in store positions. UsgProgressPoll does its work only when the scan is more than this
// far past the last poll and more than this far from its end.
constexpr uint64_t kUsgPollDistance = 1024;
constexpr uint32_t kUsgScanMode = 1;
constexpr uint16_t kUsgOverlayLevel = 0x8000;
constexpr StatusCode kUsgScanStopped = 1;  // the progress poll's answer: the client sent something
constexpr size_t kUsgTermText = 256;

// The scan input term: text in a 256-byte field, then u32 1 for an empty
// text.
struct UsgInputTerm {
    // UsgStepIn passes this zeroed with bEmpty set to 1, so its scan is limited by the reference
    // and the elements and not by a text.
    char sText[kUsgTermText];
    uint32_t bEmpty;
};

// The request is zeroed first, so slots a caller does not set are 0. The caller fills its slots,
// runs KTLL2Access and reads iStatus from the same structure.
LL2Request UsgStoreRequest(void *store, uint32_t code) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwFunction = code;
    request.pvInstance = store;
    return request;
}

// Calls fn for the levels present, object by object in array order, and steps over null objects
// and null levels. A null LLD gives no calls. The callers below rely on this order when they keep
// the first level that fits.
template <typename Fn>
void UsgForEachLevel(const LLD *lld, Fn &&fn) {
    if (lld == nullptr) return;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr) fn(*object, *object->pptLevel[l]);
        }
    }
}

// Makes the reply hold at least needed bytes, doubling.
StatusCode UsgReserve(UsgReplyBody &reply, uint64_t needed) {
    // A reply without a block always goes on to allocate, even when needed is 0, so success means
    // that pbyBytes can be written.
    if (reply.pbyBytes != nullptr && needed <= reply.qwCapacity) return KT_OK;
    // Doubling keeps repeated growth cheap: a capacity of 4096 with 10000 bytes needed goes to
    // 8192 and then 16384. The bytes already written are kept by the reallocation.
    uint64_t capacity = reply.qwCapacity != 0 ? reply.qwCapacity : kUsgReplyStart;
    while (capacity < needed) capacity *= 2;
    // The result is held apart from the reply until it is known to be non-null, so a failure
    // leaves the reply's pointer and capacity as they were.
    void *grown = _ReAllocFixed(reply.pbyBytes, 0, capacity);
    if (grown == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY,
                            reply.pbyBytes == nullptr ? "Failed to allocate base block"
                                                      : "Couldn't reallocate return buffer",
                            1);
    }
    reply.pbyBytes = static_cast<uint8_t *>(grown);
    reply.qwCapacity = capacity;
    return KT_OK;
}

// The head of a list reply: total 0, entries 0, the data flag, the data id.
StatusCode UsgStartListReply(const UFGlueInstance &instance, uint32_t dataFlag, UsgReplyBody &reply) {
    // The counts written here are placeholders. UsgFinishListReply patches them once the matches
    // are known, and a stopped scan sends this head unchanged as its empty reply.
    UfReplyHead head;
    head.dataFlag = dataFlag;
    head.dataId = instance.sCountryCode;
    StatusCode status = UsgReserve(reply, std::max<uint64_t>(kUsgReplyStart, UfReplyHeadSize(head.dataId)));
    if (status != KT_OK) return status;
    size_t written = 0;
    status = WriteUfReplyHead(std::span<uint8_t>(reply.pbyBytes, reply.qwCapacity), head, &written);
    // qwUsed now marks the end of the head. Match entries are appended from there, and
    // UsgFinishListReply comes back to this point if they have to be dropped.
    reply.qwUsed = written;
    return status;
}

// ---- Kind 0 -------------------------------------------------------------------------

// The one-object reply for the position the store stands at: the merged
// LLD (of the null object below when there is one), without the range
// level below an Overlay level, after the head, the I/O flag and the level
// positions.
StatusCode UsgSendOneObject(UFGlueInstance &instance) {
    void *store = instance.hStore;
    LLD *lld = nullptr;
    StatusCode status = UsgStoreReadMerged(store, &lld);
    if (status != KT_OK) return status;
    uint32_t type = 0;
    // The first LLD is read before this move because the read works on the current position. Only
    // a null object as first child replaces it with a second read; having no child at all is a
    // normal outcome and keeps the first.
    status = UsgStoreMove(store, KT_LL2_CHILD, nullptr, &type);
    if (status == KT_OK && type == KT_OBJ_NULL) {
        status = UsgStoreReadMerged(store, &lld);
        if (status != KT_OK) return status;
    } else if (status != KT_OK && status != KT_ERR_LL2_NO_OBJECT) {
        return status;
    }

    // An Overlay level to merge replaces the range level below it.
    const LLDLevel *overlay = nullptr;
    UsgForEachLevel(lld, [&](const LLDObject &, const LLDLevel &level) {
        if (overlay == nullptr && (level.wAdsFlags & kUsgOverlayLevel) != 0) overlay = &level;
    });
    if (overlay != nullptr) {
        // The position is copied out of the level because the LLD is changed below, after which
        // the overlay pointer should not be relied on.
        const uint64_t limit = overlay->dwPos;
        uint64_t below = 0;
        bool found = false;
        // Takes the first range level in walking order whose position is smaller than the
        // overlay's. With the overlay at 900 and range levels at 950 and 700, in that order, the
        // one at 700 is destroyed.
        UsgForEachLevel(lld, [&](const LLDObject &object, const LLDLevel &level) {
            if (!found && object.wObjectCode == KT_OBJ_RANGE && level.dwPos < limit) {
                below = level.dwPos;
                found = true;
            }
        });
        // The removal waits until the walk has ended, since destroying a level inside the callback
        // would change the arrays being walked.
        if (found) KTLL2_DestroyLLDPos(lld, below);
    }

    // Collected only after the range level is gone, so the positions sent in the prefix belong to
    // the levels that are packed after it.
    kt::Vector<uint64_t> positions;
    UsgForEachLevel(lld, [&](const LLDObject &, const LLDLevel &level) { positions.push_back(level.dwPos); });

    UsgReplyBody reply;
    const uint64_t prefix = UfSinglePrefixSize(instance.sCountryCode, std::min(positions.size(), kUfSinglePositionsMax));
    status = UsgReserve(reply, std::max(prefix, kUsgReplyStart));
    if (status != KT_OK) return status;
    size_t written = 0;
    status = WriteUfSinglePrefix(std::span<uint8_t>(reply.pbyBytes, reply.qwCapacity), instance.sCountryCode,
                                 static_cast<uint8_t>(instance.bIOReset != 0 ? 1 : 0), positions, &written);
    if (status != KT_OK) return _ErrorSignal(status, "one-object reply", 1);
    reply.qwUsed = written;
    // The packer grows the block from its real capacity past the head.
    status = PackLLDToString(&reply.pbyBytes, reply.qwCapacity, &reply.qwUsed, lld, 0);
    if (status != KT_OK) return _ErrorSignal(status, "Couldn't reallocate return buffer", 1);
    return UsgSendReply(instance.hComms, KT_USG_MSG_DATA_REPLY, reply.pbyBytes, reply.qwUsed);
}

// ---- Kind 1 -------------------------------------------------------------------------

// The match is postcode-only: one match whose items with a match state are
// all postcode elements, at least one.
bool UsgPostcodeOnly(const UFGlueSearch &search) {
    if (search.dwMatchCount != 1) return false;
    const UFGlueMatch &match = search.ptMatches[0];
    uint32_t postcodes = 0;
    for (uint32_t i = 0; i < match.dwMatchItems; ++i) {
        const MatchItem &item = match.ptMatchItem[i];
        // Items without a match state are passed over and neither count nor disqualify. One
        // postcode item with a state and two items without one still make the match postcode-only.
        if ((item.dwFlags & kUsgMatchStateBits) == 0) continue;
        if (item.tElement.wObjectCode != KT_OBJ_POSTCODE) return false;
        ++postcodes;
    }
    return postcodes != 0;
}

bool UsgIsUsaData(const UFGlueInstance &instance) {
    return std::strcmp(instance.sCountryCode, "USA") == 0 || std::strcmp(instance.sCountryCode, "USN") == 0;
}

// A postcode level numbered 1, or a range standing for one.
bool UsgHoldsPostcodeOne(const LLD *lld) {
    bool found = false;
    UsgForEachLevel(lld, [&](const LLDObject &object, const LLDLevel &level) {
        if (object.wObjectCode == KT_OBJ_POSTCODE && level.wLevelNum == 1) found = true;
        if (object.wObjectCode == KT_OBJ_RANGE && level.ptRange != nullptr) {
            // The first range item lies inside the range itself and the others hang from its
            // ptNext, so the walk starts from an address that is never null.
            for (const RangeItem *item = &level.ptRange->tFirst; item != nullptr; item = item->ptNext) {
                if (item->wObjType == KT_OBJ_POSTCODE && item->wLevelNum == 1) found = true;
            }
        }
    });
    return found;
}

// Removes the matches the scan added: the list becomes what the snapshot
// held.
void UsgKeepSnapshot(UFGlueSearch &search, const kt::Vector<uint64_t> &snapshot) {
    // Runs from the last match to the first so that a removal does not shift matches still to be
    // tested. Matches are recognised by data position, not by index, and the binary search needs
    // the snapshot in ascending order of position.
    for (uint64_t i = search.dwMatchCount; i-- > 0;) {
        if (!std::binary_search(snapshot.begin(), snapshot.end(), search.ptMatches[i].dwDataPos)) {
            UsgRemoveMatch(search, i);
        }
    }
}

// Below a reference with nothing to list: the end of its chain of single
// children, taken as its own child.
StatusCode UsgDescendSingleChildren(UFGlueInstance &instance, uint64_t reference, uint64_t *reached) {
    // Follows the chain while there is exactly one child and reports the last object reached. If
    // 100 has the single child 140, and 140 has two children, reached is 140. A reference without
    // children, or with several, reports itself.
    void *store = instance.hStore;
    StatusCode status = UsgStorePosition(store, reference, nullptr);
    if (status != KT_OK) return status;
    *reached = reference;
    const uint32_t under = instance.tSearch.wSearchUnder;
    // When the step-in started under a place, postcode or street, the descent halts above
    // premises, PO boxes and organisations, so the object reported is their parent. Under other
    // types the chain is followed through them too.
    const bool stopAtLeaves = under == KT_OBJ_PLACE || under == KT_OBJ_POSTCODE || under == KT_OBJ_STREET;
    for (;;) {
        uint64_t child = 0;
        uint32_t type = 0;
        status = UsgStoreMove(store, KT_LL2_CHILD, &child, &type);
        if (status == KT_ERR_LL2_NO_OBJECT) return KT_OK;
        if (status != KT_OK) return status;
        if (stopAtLeaves && (type == KT_OBJ_PREMISE || type == KT_OBJ_POBOX || type == KT_OBJ_ORGANISATION)) {
            return UsgStoreMove(store, KT_LL2_PARENT, nullptr, nullptr);
        }
        // The move to the next object is the test for a single child. If it succeeds there is a
        // sibling, so the store goes back to the parent and reached keeps its value.
        status = UsgStoreMove(store, KT_LL2_NEXT, nullptr, nullptr);
        if (status == KT_OK) return UsgStoreMove(store, KT_LL2_PARENT, nullptr, nullptr);
        if (status != KT_ERR_LL2_NO_OBJECT) return status;
        *reached = child;
        // The failed move left the store at the child.
        status = UsgStorePosition(store, child, nullptr);
        if (status != KT_OK) return status;
    }
}

StatusCode UsgStepIn(UFGlueInstance &instance, const UfGetDataBody &request, const kt::Vector<OLT> &elements,
                     uint64_t reference, uint32_t type) {
    UFGlueSearch &search = instance.tSearch;
    kt::Vector<uint64_t> snapshot;
    snapshot.reserve(search.dwMatchCount);
    // Taken afresh for each reference, because the list may already hold matches of earlier
    // references that UsgKeepSnapshot must not remove.
    for (uint64_t i = 0; i < search.dwMatchCount; ++i) snapshot.push_back(search.ptMatches[i].dwDataPos);
    const uint64_t before = search.dwMatchCount;

    // These three fields must be set before the scan. UsgDescendSingleChildren reads the type to
    // decide where to halt, and UsgProgressPoll measures its distance from dwStartPos and its time
    // against dwCallbackTime.
    search.wSearchUnder = type;
    search.dwStartPos = reference;
    search.dwCallbackTime = KTTickCount() + g_usgProgressIntervalMs.load(std::memory_order_relaxed);

    const UsgScanEnv env = UsgEnvOf(instance);
    // The scan gets the addresses of these locals, and of the term and elements, in its slots, so
    // they have to stay alive until KTLL2Access returns.
    UsgScanCall call{&search, &env};
    UsgInputTerm term{};
    term.bEmpty = 1;
    LL2Request scan = UsgStoreRequest(instance.hStore, KT_LL2_MATCH_SCAN);
    KT_LL2_SLOT(&scan, 5) = kUsgScanMode;
    KT_LL2_SLOT(&scan, 6) = reference;
    KT_LL2_SLOT(&scan, 7) = elements.empty() ? 0 : kt::comms::Slot(elements.data());
    KT_LL2_SLOT(&scan, 8) = elements.size();
    KT_LL2_SLOT(&scan, 11) = kt::comms::Slot(&term);
    KT_LL2_SLOT(&scan, 12) = kt::comms::Slot(&call);
    KT_LL2_SLOT(&scan, 13) = reinterpret_cast<uintptr_t>(&UsgMatchCallback);
    KT_LL2_SLOT(&scan, 14) = reinterpret_cast<uintptr_t>(&UsgScanProgress);
    KT_LL2_SLOT(&scan, 15) = request.expandRanges;
    KTLL2Access(&scan);
    // Results other than KT_OK go straight back to UsgDataRequest, which treats a stopped scan and
    // too many matches differently from real failures.
    const StatusCode status = static_cast<StatusCode>(scan.iStatus);
    if (status != KT_OK) return status;

    // Comparing with the count before the scan keeps matches of earlier references from hiding
    // that this one gave nothing. The postcode test, by contrast, looks at the whole list and
    // needs it to hold a single match.
    const bool nothing = search.dwMatchCount == before;
    const bool postcodeOnly = request.dataIncomplete != 0 && UsgPostcodeOnly(search);
    if (!nothing && !postcodeOnly) return KT_OK;

    if (UsgIsUsaData(instance)) {
        StatusCode moved = UsgStorePosition(instance.hStore, reference, nullptr);
        if (moved != KT_OK) return moved;
        LLD *lld = nullptr;
        moved = UsgStoreReadLLD(instance.hStore, &lld);
        if (moved != KT_OK) return moved;
        // Decided before the move to the child, because the LLD has to be that of the reference
        // and the move changes where the store stands.
        const bool postcodeOne = UsgHoldsPostcodeOne(lld);
        moved = UsgStoreMove(instance.hStore, KT_LL2_CHILD, nullptr, nullptr);
        // Both conditions are needed: the reference has no child and holds a postcode level
        // numbered 1. It is then listed itself, marked as having no children. Other USA and USN
        // references keep the scan's result and do not reach the descent below.
        if (moved == KT_ERR_LL2_NO_OBJECT && postcodeOne) {
            if (search.dwMatchCount != 0) UsgRemoveMatch(search, 0);
            return UsgAddMatch(search, reference, nullptr, 0, 0, kUsgFlagNoChildren, nullptr, 0);
        }
        if (moved != KT_OK && moved != KT_ERR_LL2_NO_OBJECT) return moved;
        return KT_OK;
    }
    // With complete data this point is reached only when the scan found nothing, so a range
    // returns here with no match and other types go on. With incomplete data the descent happens
    // for every type.
    if (request.dataIncomplete == 0 && !(nothing && type != KT_OBJ_RANGE)) return KT_OK;
    uint64_t reached = reference;
    const StatusCode descended = UsgDescendSingleChildren(instance, reference, &reached);
    if (descended != KT_OK) return descended;
    // The descent comes first so that its failure leaves the list alone. Then the scan's own
    // additions, such as the lone postcode match, make way for the single match at the reached
    // object.
    UsgKeepSnapshot(search, snapshot);
    return UsgAddMatch(search, reached, nullptr, 0, 0, kUsgFlagNoChildren | kUsgFlagOwnChild, nullptr, 0);
}

// ---- List reply -----------------------------------------------------------------------

// Totals, entries and data flag of a list reply once the scans ended.
StatusCode UsgFinishListReply(UFGlueInstance &instance, UsgReplyBody &reply, uint32_t startFlag) {
    UFGlueSearch &search = instance.tSearch;
    const uint64_t headEnd = reply.qwUsed;
    // Cleared before the entries are written, so that a list too long to send reports 0 entries
    // and not a count from an earlier search.
    search.dwExactMatches = 0;
    const bool hierarchical = search.bHierarchical != 0;
    // Entries are sent when the matches fit the threshold or, in a hierarchical search, when a
    // nonzero count of primary points does. With threshold 50, 200 matches over 30 primary points
    // are sent, while 200 matches of a flat search are not.
    const bool withinThreshold = search.dwMatchCount <= search.dwThreshold ||
                                 (hierarchical && search.dwPrimPointCount != 0 &&
                                  search.dwPrimPointCount <= search.dwThreshold);
    bool tooBig = false;
    if (withinThreshold) {
        const StatusCode status = UsgWriteMatchEntries(search, UsgEnvOf(instance), &reply.pbyBytes, &reply.qwUsed,
                                                       &reply.qwCapacity, true, &tooBig);
        if (status != KT_OK) return status;
    }
    uint32_t entries = 0;
    uint32_t dataFlag = startFlag;
    if (tooBig) {
        // Entries already written are dropped by moving the end back to the head; the block keeps
        // its size.
        reply.qwUsed = headEnd;
    } else if (search.dwThreshold < search.dwMatchCount &&
               (!hierarchical || search.dwThreshold < search.dwPrimPointCount || search.dwPrimPointCount == 0)) {
        entries = static_cast<uint32_t>(search.dwExactMatches);
        if (search.dwExactMatches != 0) dataFlag = 1;
    } else {
        entries = static_cast<uint32_t>(search.dwMatchCount);
        dataFlag = 1;
    }
    uint64_t total = 0;
    // A flat search is held to dwMaxMatches by its matches, a hierarchical one by its primary
    // points. With a maximum of 1000, 3000 matches over 80 primary points are not too many.
    if (tooBig || (!hierarchical && search.dwMatchCount > search.dwMaxMatches) ||
        search.dwPrimPointCount > search.dwMaxMatches) {
        total = KT_USG_TOO_MANY;
    } else if (!hierarchical || search.dwMatchCount <= search.dwThreshold ||
               search.dwPrimPointCount <= search.dwThreshold) {
        total = search.dwMatchCount;
    } else {
        // Reached by a hierarchical search in which both counts exceed the threshold. With
        // threshold 50, 200 matches and 80 primary points, the total is 80 and no entries are
        // sent.
        total = search.dwPrimPointCount;
    }
    if (tooBig) entries = 0;
    // The span is built from the reply's current pointer because writing the entries may have
    // moved the block. The total is capped at the largest 32-bit value so that a greater count
    // cannot wrap to a small one.
    return PatchUfReplyCounts(std::span<uint8_t>(reply.pbyBytes, reply.qwUsed),
                              static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)), entries, dataFlag);
}

}  // namespace

// Atomic so that it can be changed while scans run. A new value takes effect when the next
// callback time is set, not for the one already running.
std::atomic<uint64_t> g_usgProgressIntervalMs{kUsgProgressIntervalMs};

UsgScanEnv UsgEnvOf(UFGlueInstance &instance) {
    // The environment refers back to the instance, which is also the user pointer handed to
    // UsgProgressPoll, so it must not be used after the instance is gone.
    return UsgScanEnv{instance.hStore, instance.sCountryCode, &UsgProgressPoll, &instance, &instance};
}

StatusCode UsgSendReply(CommsConnection *connection, uint32_t id, const uint8_t *body, uint64_t length) {
    // The limit itself is refused: a body of exactly KT_COMMS_MAX_BODY bytes is too large.
    if (length >= KT_COMMS_MAX_BODY) return _ErrorSignal(KT_ERR_COMMS_TOO_LARGE, "reply body too large", 1);
    return kt::comms::GlueSend(connection, id, body, length, KT_USG_MSG_VERSION);
}

StatusCode UsgProgressPoll(void *user, uint64_t end, uint64_t current) {
    auto *instance = static_cast<UFGlueInstance *>(user);
    UFGlueSearch &search = instance->tSearch;
    // The order of the comparisons guards the unsigned subtractions, here and in the next test.
    // With a start of 5000, position 6024 is exactly 1024 on and returns, while 6025 goes on if
    // the end is beyond 7049.
    if (current <= search.dwStartPos || current - search.dwStartPos <= kUsgPollDistance) return KT_OK;
    if (current >= end || end - current <= kUsgPollDistance) return KT_OK;
    // Moved forward before the connection is asked, so the next poll waits for another stretch
    // even when no progress message is due.
    search.dwStartPos = current;
    const StatusCode waiting = kt::comms::TakeStop(instance->hComms);
    // KT_OK here means that something from the client was waiting, which ends the scan.
    // KT_ERR_COMMS_NO_MESSAGE is the usual answer and lets it continue.
    if (waiting == KT_OK) return kUsgScanStopped;
    if (waiting != KT_OK && waiting != KT_ERR_COMMS_NO_MESSAGE) return waiting;
    const uint64_t now = KTTickCount();
    if (now >= search.dwCallbackTime) {
        const uint8_t empty = 0;
        const StatusCode sent = UsgSendReply(instance->hComms, KT_USG_MSG_PROGRESS, &empty, sizeof empty);
        if (sent != KT_OK) return sent;
        // The next time is counted from now and not from the missed time, so a slow stretch is not
        // followed by a burst of progress messages.
        search.dwCallbackTime = now + g_usgProgressIntervalMs.load(std::memory_order_relaxed);
    }
    return KT_OK;
}

StatusCode UsgDataRequest(UFGlueInstance &instance, uint32_t id, const uint8_t *body, uint64_t length) {
    StatusCode status = UsgRefreshDataSet(instance);
    if (status != KT_OK) return status;
    UFGlueSearch &search = instance.tSearch;
    // The old matches go before the body is decoded, so a malformed request leaves an empty list
    // and not the previous search's matches.
    UsgEmptyMatches(search);
    search.bStepIn = 1;

    UfGetDataBody request;
    status = DecodeUfGetData(id, body, length, &request);
    if (status != KT_OK) return _ErrorSignal(status, "malformed data request", 1);
    search.dwThreshold = request.threshold;
    search.bHierarchical = request.hierarchical;
    kt::Vector<OLT> elements;
    elements.reserve(request.elements.size());
    for (const UfElement &element : request.elements) elements.push_back(OLT{element.object, element.level, element.item});
    // A copy, because the removal of subordinates below works on this array in place and the list
    // is then shortened.
    kt::Vector<uint64_t> references(request.references.begin(), request.references.end());

    // Peer positions are checked by the store before anything uses them.
    kt::Vector<uint32_t> types(references.size());
    // The whole request is checked before a reply is begun, so one bad position refuses it without
    // a partial answer.
    for (size_t i = 0; i < references.size(); ++i) {
        status = UsgStorePosition(instance.hStore, references[i], &types[i]);
        if (status != KT_OK) return status;
    }
    for (uint32_t grandparent : request.grandparents) {
        status = UsgStorePosition(instance.hStore, grandparent, nullptr);
        if (status != KT_OK) return status;
    }
    if (request.kind == kUfKindSingle || request.kind == kUfKindObjects) ++g_usgSearchCount;

    // The flag starts at 0 for a step-in and is raised to 1 when UsgFinishListReply has entries to
    // send; for objects it is 1 from the start.
    const uint32_t startFlag = request.kind == kUfKindChildren ? 0 : 1;
    UsgReplyBody reply;
    if (request.kind != kUfKindSingle) {
        status = UsgStartListReply(instance, startFlag, reply);
        if (status != KT_OK) return status;
    }
    // References lying below others in the list would have their matches found twice, so the store
    // removes them first. A single reference has nothing to be compared with.
    if (request.kind == kUfKindChildren && references.size() > 1) {
        LL2Request remove = UsgStoreRequest(instance.hStore, KT_LL2_REMOVE_SUBORDINATES);
        KT_LL2_SLOT(&remove, 5) = references.size();
        KT_LL2_SLOT(&remove, 6) = kt::comms::Slot(references.data());
        KTLL2Access(&remove);
        if (remove.iStatus != KT_OK) return static_cast<StatusCode>(remove.iStatus);
        // Slot 5 carries the count in and the remaining count back in its low 32 bits. Three
        // references and an answer of 2 keep the first two; the minimum stops a larger answer from
        // lengthening the list.
        references.resize(std::min<uint64_t>(references.size(), KT_LL2_SLOT(&remove, 5) & 0xffffffffu));
    }
    for (uint64_t reference : references) {
        uint32_t type = 0;
        // Positioned again for each reference because the checks, the removal and the work on the
        // previous reference all leave the store elsewhere.
        status = UsgStorePosition(instance.hStore, reference, &type);
        if (status != KT_OK) break;
        switch (request.kind) {
        case kUfKindSingle: status = UsgSendOneObject(instance); break;
        case kUfKindChildren: status = UsgStepIn(instance, request, elements, reference, type); break;
        default: status = UsgObjectAt(instance, reference, type, request.grandparents); break;
        }
        if (status != KT_OK) break;
    }
    // Too many matches ends the loop early but is not an error for the client: the list reply is
    // still finished from the matches held, and its total tells the client how the search ended.
    if (status == KT_ERR_UF_GLUE_TOO_MANY) status = KT_OK;
    if (request.kind == kUfKindSingle) return status;
    if (status == kUsgScanStopped) {
        // The client moved on: an empty reply, as started.
        return UsgSendReply(instance.hComms, KT_USG_MSG_DATA_REPLY, reply.pbyBytes, reply.qwUsed);
    }
    if (status != KT_OK) return status;
    status = UsgFinishListReply(instance, reply, startFlag);
    if (status != KT_OK) return status;
    return UsgSendReply(instance.hComms, KT_USG_MSG_DATA_REPLY, reply.pbyBytes, reply.qwUsed);
}

StatusCode UsgRefineMessage(UFGlueInstance &instance, const uint8_t *body, uint64_t length) {
    // The refine search does not reopen the data set: after a 2000 that
    // could not open it there is nothing to search, as before any 2000.
    if (instance.hStore == nullptr) return _ErrorSignal(KT_ERR_UF_GLUE_NOT_OPEN, "", 0);
    UsgReplyBody reply;
    // The search builds the whole reply itself, so nothing is sent unless it returns KT_OK.
    const StatusCode status = UsgRefineSearch(instance.tSearch, UsgEnvOf(instance), body, length, &reply);
    if (status != KT_OK) return status;
    return UsgSendReply(instance.hComms, KT_USG_MSG_REFINE_REPLY, reply.pbyBytes, reply.qwUsed);
}

}  // namespace kt::capture::glue
