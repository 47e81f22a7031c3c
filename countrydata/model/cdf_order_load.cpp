// The default item order of a variation (DefaultItemOrder) with the joins
// that Concatenated marks, and its copy of objects, levels and items.
#include <algorithm>
#include <cstring>
#include <vector>

#include "countrydata/cdf_lookup.h"
#include "countrydata/model/cdf_order.h"
#include "countrydata/model/cdf_specifier.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kOrderValueSize = 256;
constexpr size_t kSpecifierSize = 8;   // at most 7 characters

// The join flags of a specifier: where its text first occurs in the
// Concatenated value, a '+' right after its first three characters joins
// it to the next element and a '+' right before it to the previous one.
uint64_t JoinFlags(const char *concatenated, const char *specifier) {
    const char *at = std::strstr(concatenated, specifier);
    if (at == nullptr) return 0;
    uint64_t flags = 0;
    if (std::strlen(at) > 3 && at[3] == '+') flags |= kOrderJoinNext;
    if (at > concatenated && at[-1] == '+') flags |= kOrderJoinPrev;
    return flags;
}

}  // namespace

StatusCode SetOrder(Variation *variation, const OrderEntry *entries, uint32_t count) {
    KTFreeFixed(variation->ptOrder);
    KTFreeFixed(variation->ptOrderCopy);
    variation->ptOrder = nullptr;
    variation->ptOrderCopy = nullptr;
    variation->dwOrderCount = 0;
    if (count == 0) return KT_OK;
    variation->ptOrder = static_cast<OrderEntry *>(KTStoreFixed(entries, count * sizeof(OrderEntry)));
    if (variation->ptOrder == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating element order", 1);
    variation->ptOrderCopy = static_cast<OrderCopy *>(_AllocFixed(0, count * sizeof(OrderCopy)));
    if (variation->ptOrderCopy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to create order list", 1);
    for (uint32_t n = 0; n < count; ++n) {
        variation->ptOrderCopy[n] = {entries[n].dwObject, entries[n].dwLevel, entries[n].dwItem};
    }
    variation->dwOrderCount = count;
    return KT_OK;
}

StatusCode LoadOrderData(CountryData *cd, HINI cdf, const char *section) {
    char value[kOrderValueSize];
    if (GetCDFStr(cd, cdf, section, "DefaultItemOrder", "", value, sizeof value, KT_CDF_LOOKUP_VERSIONS) == 0) {
        return _ErrorSignal(KT_ERR_CDF_ORDER, "Order data omitted", 1);
    }
    char concatenated[kOrderValueSize];
    GetCDFStr(cd, cdf, section, "Concatenated", "", concatenated, sizeof concatenated, 0);

    kt::Vector<OrderEntry> entries;
    char specifier[kSpecifierSize];
    for (const char *p = value; p != nullptr;) {
        p = KTStrCpyDelim(specifier, p, sizeof specifier, ' ');
        if (specifier[0] == '\0') break;
        OrderEntry entry{};
        ParseSpecifier(specifier, &entry.dwObject, &entry.dwLevel, &entry.dwItem, &entry.dwSubItem, &entry.qwFlags);
        if (entry.dwObject == kNone) return _ErrorSignal(KT_ERR_CDF_ORDER, "Invalid order string", 1);
        entry.qwFlags |= JoinFlags(concatenated, specifier);
        entries.push_back(entry);
    }
    return SetOrder(&cd->atVariations[cd->dwCurrentVariation], entries.data(), static_cast<uint32_t>(entries.size()));
}

}  // namespace kt::cdf
