// Overlay retrieval of a layout: its Overlay handle, opened on the first
// formatting that needs it; its sets, opened before each lookup and
// dropped from the layout for good when they cannot be; and the one lookup
// per address whose result the Overlay element texts read; the handle is
// closed when the layout is deleted.
#include <cstdint>
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/formatting/fmt_address.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay.h"
#include "kt_status_comms.h"
#include "kt_status_countrydata.h"

namespace kt::cdf {
namespace {

// Request block sizes of the calls made here: the header, the handle and
// the slots each call uses.
constexpr uint64_t kCreateBlockSize = 56;
constexpr uint64_t kListBlockSize = 48;
constexpr uint64_t kIsOpenBlockSize = 48;
constexpr uint64_t kOpenBlockSize = 40;
constexpr uint64_t kLookupBlockSize = 80;
constexpr uint64_t kDestroyBlockSize = 32;
constexpr uint32_t kLookupBlockVersion = 1;

OverlayRequest Block(uint32_t code, uint64_t size, void *handle, uint32_t version = 0) {
    OverlayRequest request{};
    request.qwSize = size;
    request.dwVersion = version;
    request.dwFunction = code;
    request.pvHandle = handle;
    return request;
}

template <typename T>
uint64_t Slot(T *pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// The messaging statuses that end the formatting instead of dropping a set.
bool EndsFormatting(StatusCode status) {
    return status == KT_ERR_COMMS_LOST || status == KT_ERR_COMMS_REFUSED || status == KT_ERR_COMMS_TIMEOUT;
}

// Creates the layout's handle on the country data's Overlay client and
// lists its sets. A handle whose list failed is destroyed again, so that
// the next formatting starts afresh instead of finding no sets.
StatusCode OpenHandle(FormatSpec *spec) {
    CountryData *cd = spec->ptCountry;
    OverlayRequest create = Block(KT_DCP_CREATE, kCreateBlockSize, cd->pvOverlayClient);
    create.aSlot[0] = Slot(cd->sDataId);
    create.aSlot[1] = Slot(cd->sCallerLanguage);
    StatusCode status = KTDCPApi(&create);
    if (status == KT_OK) {
        void *handle = reinterpret_cast<void *>(static_cast<uintptr_t>(create.aSlot[2]));
        OverlayRequest list = Block(KT_DCP_LIST, kListBlockSize, handle);
        status = KTDCPApi(&list);
        if (status == KT_OK) {
            spec->pvOverlayHandle = handle;
            return KT_OK;
        }
        OverlayRequest destroy = Block(KT_DCP_DESTROY, kDestroyBlockSize, handle);
        KTDCPApi(&destroy);
    }
    return _ErrorSignal(status, "CDF: Failed to create and initialise Overlay handle", 0);
}

// Asks whether the set is open and opens it when not; the failing status
// (reported) or 0.
StatusCode EnsureSetOpen(void *handle, const char *code) {
    OverlayRequest isOpen = Block(KT_DCP_IS_SET_OPEN, kIsOpenBlockSize, handle);
    isOpen.aSlot[0] = Slot(code);
    StatusCode status = KTDCPApi(&isOpen);
    if (status != KT_OK) return _ErrorSignal(status, "CDF: Unable to determine whether Overlay set is open", 0);
    if (static_cast<int32_t>(isOpen.aSlot[1]) != 0) return KT_OK;
    OverlayRequest open = Block(KT_DCP_OPEN_SET, kOpenBlockSize, handle);
    open.aSlot[0] = Slot(code);
    status = KTDCPApi(&open);
    if (status != KT_OK) return _ErrorSignal(status, "CDF: Unable to open Overlay set", 0);
    return KT_OK;
}

// Removes set code `index` from the layout; the later codes move up.
void RemoveSetCode(FormatSpec *spec, uint32_t index) {
    KTFreeFixed(spec->ppsOverlaySets[index]);
    const uint32_t after = spec->dwOverlaySetCount - index - 1;
    std::memmove(&spec->ppsOverlaySets[index], &spec->ppsOverlaySets[index + 1], after * sizeof(char *));
    spec->ppsOverlaySets[--spec->dwOverlaySetCount] = nullptr;
}

}  // namespace

StatusCode RetrieveOverlay(FormatSpec *spec, OverlayLookupEntry *entries, uint32_t entryCount,
                           OverlayLookupResult *result) {
    *result = OverlayLookupResult{};
    if (spec->pvOverlayHandle == nullptr) {
        const StatusCode status = OpenHandle(spec);
        if (status != KT_OK) return status;
    }
    void *handle = spec->pvOverlayHandle;

    uint32_t s = 0;
    while (s < spec->dwOverlaySetCount) {
        const StatusCode status = EnsureSetOpen(handle, spec->ppsOverlaySets[s]);
        if (status == KT_OK) {
            ++s;
            continue;
        }
        // A failing connection ends this formatting but says nothing about
        // the set: it stays, to be opened by the next formatting.
        if (EndsFormatting(status)) return status;
        RemoveSetCode(spec, s);
        _ErrorSignal(KT_WARN_FMT_OVERLAY, "CDF: Error while opening Overlay set. Removing", 1);
    }
    if (spec->dwOverlaySetCount == 0 || spec->bSingleLine != 0) return KT_OK;

    OverlayRequest lookup = Block(KT_DCP_LOOKUP, kLookupBlockSize, handle, kLookupBlockVersion);
    lookup.aSlot[0] = Slot(entries);
    lookup.aSlot[3] = KT_DCP_NO_ITEM_LIMIT;
    lookup.aSlot[4] = 0;
    lookup.aSlot[5] = entryCount;
    const StatusCode status = KTDCPApi(&lookup);
    result->status = status;
    result->resultCount = lookup.aSlot[1];
    result->results = reinterpret_cast<OverlayResult *>(static_cast<uintptr_t>(lookup.aSlot[2]));
    if (status == KT_OK) return KT_OK;
    if (EndsFormatting(status)) return status;
    _ErrorSignal(KT_WARN_FMT_OVERLAY, "CDF: Error while retrieving Overlay", 1);
    return KT_OK;
}

void TerminateOverlay(FormatSpec *spec) {
    if (spec->pvOverlayHandle == nullptr) return;
    OverlayRequest destroy = Block(KT_DCP_DESTROY, kDestroyBlockSize, spec->pvOverlayHandle);
    spec->pvOverlayHandle = nullptr;
    const StatusCode status = KTDCPApi(&destroy);
    if (status != KT_OK) _ErrorSignal(status, "CDF: Error while closing Overlay handle. Ignoring", 0);
}

}  // namespace kt::cdf
