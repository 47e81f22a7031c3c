// KTFormat_CreateAddress and KTFormat_CreateAddressExtra: an address
// formatted through a layout as a string list, one entry per layout line.
#include "countrydata/formatting/fmt_address.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"

namespace {

// The caller's list pointer is cleared first and set only once every line has been added, so a
// failure leaves it null and never gives a partly filled list.
StatusCode FormatToList(FormatSpec *spec, LLD *lld, const char *unknown, HLIST *list) {
    *list = nullptr;
    kt::cdf::FmtBuildInput in;
    in.spec = spec;
    in.address = lld;
    in.tab = 1;
    FormattedAddress *addr = nullptr;
    const StatusCode status = kt::cdf::BuildWithUnknownPremise(in, unknown, nullptr, 0, &addr);
    // The address pointer, not the status, decides whether to go on: a status other than KT_OK
    // that comes with an address is kept and returned with the finished list.
    if (addr == nullptr) return status;
    HLIST lines = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    if (lines == nullptr) {
        KTFAddr_Delete(addr);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to create address list", 1);
    }
    for (uint32_t i = 0; i < addr->dwLineCount; ++i) {
        const StatusCode added = _ListAdd(lines, addr->ptLines[i].psText, nullptr);
        // One line that cannot be added gives up the whole list.
        if (added != KT_OK) {
            KTListDelete(lines);
            KTFAddr_Delete(addr);
            return added;
        }
    }
    KTFAddr_Delete(addr);
    *list = lines;
    return status;
}

}  // namespace

// The null unknown text means nothing is pushed into the address before formatting.
extern "C" KT_API StatusCode KTFormat_CreateAddress(FormatSpec *ptSpec, LLD *ptLLD, HLIST *phList) {
    return FormatToList(ptSpec, ptLLD, nullptr, phList);
}

// An empty psUnknown is treated like null, which makes this call equal to KTFormat_CreateAddress.
extern "C" KT_API StatusCode KTFormat_CreateAddressExtra(FormatSpec *ptSpec, LLD *ptLLD, const char *psUnknown,
                                                         HLIST *phList) {
    return FormatToList(ptSpec, ptLLD, psUnknown, phList);
}
