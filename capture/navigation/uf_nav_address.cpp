// Address: the address of an entry of the current pick list (or of the
// entry stepped into) handed out in the session's AddressRecord. The final
// address of a bottom entry is fetched once and kept as the entry's single
// FINAL child; any other address is the entry's data merged with that of
// every entry stepped into above it. The record handed out keeps its own
// copy of what Format reads (KeepAddressRecord).
#include <cstring>

#include "capture/client/uf_data.h"
#include "capture/navigation/uf_nav.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_engine.h"
#include "capture/records/uf_records.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// Entries that stand for no address of their own.
constexpr uint64_t kAddressNotAnAddress =
    KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_DUMMY_PO_BOX | KT_UF_ITEM_NO_STREET;
constexpr uint64_t kAddressNoUnknownPremiseFlag = 2;  // search flag: no premise text for dummy entries
constexpr uint32_t kAddressPlusFourLevel = 1;
// Each step goes one list up; a chain longer than any real one ends a walk.
constexpr uint32_t kAddressChainGuard = 4096;

const PicklistItem *AddressAbove(const PicklistItem *entry) {
    return entry->ptHead != nullptr ? entry->ptHead->ptStepFrom : nullptr;
}

// The entry stepped into that stands for an address: status entries and
// entries without a street are passed over while an entry above exists.
PicklistItem *AddressSteppedInto(const Picklist *list) {
    PicklistItem *entry = list->ptStepFrom;
    for (uint32_t guard = 0; entry != nullptr && guard < kAddressChainGuard; ++guard) {
        if ((entry->dwFlags & kAddressNotAnAddress) == 0 || AddressAbove(entry) == nullptr) return entry;
        entry = entry->ptHead->ptStepFrom;
    }
    return entry;
}

// The first match text in the first level of the address's range object.
const RangeItem *AddressRangeMatch(const LLD *lld) {
    if (lld == nullptr) return nullptr;
    const LLDObject *range = FindObjectType(lld, KT_OBJ_RANGE);
    if (range == nullptr || range->pptLevel == nullptr || range->wLevelCount == 0) return nullptr;
    const LLDLevel *level = range->pptLevel[0];
    if (level == nullptr || level->ptRange == nullptr) return nullptr;
    for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
        if (item->psMatch != nullptr && item->psMatch[0] != '\0') return item;
    }
    return nullptr;
}

// The final address of a bottom entry: its FINAL child, made on the first
// call (fetched from the server, or copied locally for data the engine
// altered) and reused afterwards.
StatusCode AddressFinal(UFInstance *session, PicklistItem *entry, LLD **address) {
    Picklist *child = &entry->tChild;
    if (child->dwExactMatches > 0 && child->ptItems != nullptr) {
        *address = child->ptItems[0].ptData;
        return KT_OK;
    }
    LLD *fetched = nullptr;
    StatusCode status = KT_OK;
    if (entry->dwDataObjects > 0 && entry->pdwDataObject != nullptr) {
        if ((entry->dwFlags & KT_UF_ITEM_DONT_FORMAT) != 0) {
            session->dwAddressIndex = static_cast<int64_t>(entry->dwEnginePosition);
            session->bEngineFormats = 1;
        }
        if ((entry->dwFlags & KT_UF_ITEM_ALTERED_DATA) != 0) {
            fetched = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
            if (fetched == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Retrieving final address", 1);
            if (entry->ptData != nullptr) status = MergeData(fetched, entry->ptData, 0);
        } else {
            status = GetUFSingleData(session, entry->pdwDataObject[0], &fetched);
        }
        if (status != KT_OK) {
            KTLL2_DestroyLLData(&fetched);
            return status;
        }
    }
    PicklistItem *final = nullptr;
    status = SpareAppendEntry(session, child, "Retrieving final address", &final);
    if (status != KT_OK) {
        KTLL2_DestroyLLData(&fetched);
        return status;
    }
    child->dwMatches = child->dwExactMatches;
    final->dwFlags = KT_UF_ITEM_FINAL;
    final->ptData = fetched;
    *address = fetched;
    return KT_OK;
}

void AddressFillRecord(UFInstance *session, PicklistItem *entry, LLD *address) {
    AddressRecord &record = session->tAddress;
    record.psText = "";
    record.dwValue = 0;
    record.ptData = address;
    record.dwRangeOffset = 0;
    if (address != nullptr) OverlayRefFromPTData(address, &entry->tOverlayRef);
    record.ptOverlayRef = &entry->tOverlayRef;
    if ((entry->dwFlags & KT_UF_ITEM_DUMMY) != 0 && (session->dwSearchFlags & kAddressNoUnknownPremiseFlag) == 0 &&
        entry->ptHead != nullptr && entry->ptHead->sSearch[0] != '\0') {
        record.psUnknownPremise = entry->ptHead->sSearch;
    }
    if ((entry->dwFlags & KT_UF_ITEM_FORCED) != 0) {
        session->psExtraText = entry->sPicklist;
    } else {
        session->psExtraText = entry->sExtraText[0] != '\0' ? entry->sExtraText : nullptr;
    }
}

}  // namespace

StatusCode MergeStepFromData(UFInstance *session, const PicklistItem *entry) {
    KTLL2_DestroyLLData(&session->ptData);
    session->ptData = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    if (session->ptData == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating local data", 1);
    uint32_t guard = 0;
    for (const PicklistItem *at = entry; at != nullptr && guard < kAddressChainGuard; at = AddressAbove(at), ++guard) {
        if (at->ptData == nullptr) continue;
        const StatusCode status = MergeData(session->ptData, at->ptData, 0);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

void ApplyRangeMatchToAddress(const PicklistItem *entry, LLD *address) {
    if (entry == nullptr || address == nullptr) return;
    const char *text = entry->ptHead != nullptr ? entry->ptHead->sRangeMatch : "";
    uint32_t objectCode = KT_OBJ_POSTCODE;
    uint32_t level = kAddressPlusFourLevel;
    uint32_t guard = 0;
    for (const PicklistItem *at = entry; text[0] == '\0' && at != nullptr && guard < kAddressChainGuard;
         at = AddressAbove(at), ++guard) {
        if ((at->dwFlags & kAddressNotAnAddress) != 0) break;
        if (const RangeItem *item = AddressRangeMatch(at->ptData); item != nullptr) {
            text = item->psMatch;
            objectCode = item->wObjType;
            level = item->wLevelNum;
        }
    }
    if (text[0] != '\0') ApplyRangeMatch(address, text, objectCode, level);
    CopyMatchNumbers(entry, address);
}

namespace {

// The final address of an entry a house number found below its street is
// that street: the number without the address below it (its postcode) is
// no whole address, and must not read as one.
StatusCode AddressNumberEntryStreet(UFInstance *session, PicklistItem *entry) {
    NumberEntryStep street;
    StatusCode status = NumberEntryStreet(session, entry->ptHead, entry->ptData, entry->dwFlags, &street);
    if (status != KT_OK || street.street == nullptr) return status;
    KTLL2_DestroyLLData(&session->ptData);
    session->ptData = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    if (session->ptData == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating local data", 1);
    return MergeData(session->ptData, street.street, 0);
}

}  // namespace

StatusCode UFGetAddress(UFInstance *session, UFRequest *request) {
    auto *asked = reinterpret_cast<UFAddressRequest *>(request);
    asked->ptAddress = nullptr;
    session->bEngineFormats = 0;
    session->dwAddressIndex = -1;
    const Picklist *list = session->ptCurrent != nullptr ? session->ptCurrent : &session->tBase;

    // An index that names no entry (any index of an empty list, a negative
    // one where nothing was stepped into) is the caller's error, not an
    // entry without an address.
    const int64_t index = asked->iIndex;
    if (index >= 0 && (static_cast<uint64_t>(index) >= list->dwExactMatches || list->ptItems == nullptr)) {
        return FinishRequest(request, _ErrorSignal(KT_ERR_UF_BAD_INDEX, "Get Address", 1));
    }
    PicklistItem *entry = index < 0 ? AddressSteppedInto(list) : &list->ptItems[index];
    if (entry == nullptr) {
        return FinishRequest(request, _ErrorSignal(KT_ERR_UF_BAD_INDEX, "Get Address: no entry stepped into", 1));
    }
    if ((entry->dwFlags & kAddressNotAnAddress) != 0 || entry->ptData == nullptr) {
        return FinishRequest(request, KT_OK);
    }

    if ((entry->dwFlags & KT_UF_ITEM_DONT_FORMAT) != 0) session->bEngineFormats = 1;
    session->dwAddressIndex = index;
    std::memset(&session->tAddress, 0, sizeof session->tAddress);
    // The extra text belongs to the record made now, not to an earlier one.
    session->psExtraText = nullptr;

    LLD *address = nullptr;
    StatusCode status;
    if (asked->dwFinal == 1 && (entry->dwFlags & KT_UF_ITEM_BOTTOM) != 0) {
        status = AddressFinal(session, entry, &address);
        if (status == KT_OK) AddressFillRecord(session, entry, address);
    } else {
        status = MergeStepFromData(session, entry);
        if (status == KT_OK && asked->dwFinal != 0) status = AddressNumberEntryStreet(session, entry);
        if (status == KT_OK) {
            address = session->ptData;
            if (index < 0 && std::strcmp(session->sCountryCode, "AUS") == 0 && list->sSearch[0] == '\0' &&
                IsPhantomPrimaryPoint(session->hCDF, address) != 0) {
                RemoveAncillaryData(address);
            }
            session->tAddress.ptData = address;
            if (asked->dwFinal != 0) AddressFillRecord(session, entry, address);
        }
    }
    if (status != KT_OK) return FinishRequest(request, status);
    ApplyRangeMatchToAddress(entry, address);
    // The record must outlive the lists it was read from.
    status = KeepAddressRecord(session, session->tAddress);
    if (status != KT_OK) {
        std::memset(&session->tAddress, 0, sizeof session->tAddress);
        session->psExtraText = nullptr;
        session->dwAddressIndex = -1;
        session->bEngineFormats = 0;
        return FinishRequest(request, status);
    }
    asked->ptAddress = &session->tAddress;
    return FinishRequest(request, KT_OK);
}

}  // namespace kt::capture
