// The framework's refine or show-all search at its server glue (2005) under
// the current list's position, and the list made ready from its reply.
#include "capture/client/uf_data.h"
#include "capture/client/uf_group.h"
#include "capture/format/uf_format.h"
#include "capture/format/ufdump.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_engine.h"
#include "capture/uf_messages.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_capture_sort.h"
#include "kt_engine_protocol.h"

namespace kt::capture {

namespace {

constexpr uint32_t kSearchDumpLevel = 3;
constexpr uint64_t kSearchPremiseOrPerson = (1ull << KT_OBJ_PREMISE) | (1ull << KT_OBJ_PERSON);
constexpr uint64_t kSearchNoGrouping = 0x2;  // dwSearchFlags: leave flat entries ungrouped

// Where the search runs: the references and address of the list's
// step-from entry, or at the root the engine's result the list came from.
struct SearchPosition {
    uint64_t count = 0;
    const uint64_t *references = nullptr;
    const LLD *lld = nullptr;
    NumberEntryStep street;  // a root entry a house number found: its street
};

StatusCode SearchFindPosition(UFInstance *session, const Picklist *list, UFEngineResultReply *result,
                              SearchPosition *position) {
    if (list->ptStepFrom != nullptr) {
        const PicklistItem *from = list->ptStepFrom;
        position->count = from->dwDataObjects;
        position->references = from->pdwDataObject;
        position->lld = from->ptData;
        // Searched under the street it was stepped into as.
        const StatusCode status =
            NumberEntryStreet(session, from->ptHead, from->ptData, from->dwFlags, &position->street);
        if (status != KT_OK || position->street.street == nullptr) return status;
        // Entries of streets of one name merged hold those streets.
        if (position->count <= 1) {
            position->count = 1;
            position->references = &position->street.reference;
        }
        position->lld = position->street.street;
        return KT_OK;
    }
    InitEngineRequest(&result->tHeader, KT_UFE_RESULT_SIZE, KT_UFE_GET_RESULT);
    result->qwIndex = list->dwStepFromOffset;
    StatusCode status = SendEngineRequest(session, &result->tHeader);
    if (status != KT_OK) return status;
    position->count = result->pqwDataRefs != nullptr ? result->qwDataRefCount : 0;
    position->references = result->pqwDataRefs;
    position->lld = result->ptLLD;
    // Searched under the street it was stepped into as.
    status = NumberEntryStreet(session, nullptr, result->ptLLD, result->qwItemFlags, &position->street);
    if (status != KT_OK || position->street.street == nullptr) return status;
    position->count = 1;
    position->references = &position->street.reference;
    position->lld = position->street.street;
    return KT_OK;
}

bool SearchClearsScores(UFInstance *session, Picklist *list) {
    return session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE || CrudestMatchHead(list) != session->ptCrude;
}

// The reply's entries grouped, formatted, sorted and merged as the list
// shows them.
StatusCode SearchPrepareList(UFInstance *session, Picklist *list, const LLD *position) {
    DumpPicklist(kSearchDumpLevel, session, "ufin_SendSearchToServer");
    const bool allHeld = list->dwExactMatches == list->dwMatches;
    StatusCode status = KT_OK;
    if (PicklistContainsObject(list, kSearchPremiseOrPerson) && (session->dwSearchFlags & kSearchNoGrouping) == 0 &&
        (status = GroupData(session)) != KT_OK)
        return status;
    if ((status = BuildMatchedElementArray(session, list, position)) != KT_OK) return status;
    if ((status = FormatPicklist(session, 0)) != KT_OK) return status;
    if ((status = SortAddresses(session, list, session->hLocale, 1, 0)) != KT_OK) return status;
    if (allHeld) list->dwMatches = list->dwExactMatches;

    if (HasPremiseData(list)) {
        if ((status = SortAddresses(session, list, session->hLocale, 0, 1)) != KT_OK) return status;
        if (SearchClearsScores(session, list)) ClearScores(list);
        return KT_OK;
    }
    if (SearchClearsScores(session, list)) ClearScores(list);
    if ((status = MergePicklist(session)) != KT_OK) return status;
    return SortAddresses(session, list, session->hLocale, 0, 1);
}

}  // namespace

StatusCode SendSearchToServer(UFInstance *session, const char *text) {
    Picklist *list = session->ptCurrent;
    UFEngineResultReply result{};
    SearchPosition position;
    StatusCode status = SearchFindPosition(session, list, &result, &position);
    if (status != KT_OK) return status;
    kt::WireVector<uint8_t> body;
    status = BuildRefineSearchMessage(session, text, position.count, position.references, position.lld, &body);
    if (status != KT_OK) return status;
    status = SendDataMessage(session, kUfMsgRefineSearch, body);
    if (status != KT_OK || !list->bDataAtClient) return status;
    return SearchPrepareList(session, list, position.lld);
}

}  // namespace kt::capture
