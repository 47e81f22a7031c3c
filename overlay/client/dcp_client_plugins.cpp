// The client plugin table of the Overlay client: the sets that client
// plugins compute from the matched address (barcodes, match-quality codes)
// by data id and set code, and the suppression rows that complete the
// suppression sets of a data id. A row's plugin number is its 1-based place
// over the whole table, the zero row after the client rows counted. Rows
// whose plugin is not built in yet have no function: they are skipped when
// sets are described and keep their numbers.
#include <atomic>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "overlay/client/dcp_barcode.h"
#include "overlay/client/dcp_client.h"
#include "overlay/client/dcp_quality.h"
#include "overlay/client/dcp_suppress.h"

namespace kt::overlay::dcp {
namespace {

// Numbers 1 to 10 the client rows, 11 the zero row, 12 the suppression row.
constexpr OverlayClientPluginRow kBuiltInTable[] = {
    {"AUS", "AUSBAR", &AUSBarcodePlugin},
    {"GBR", "GBRBAR", &GBRBarcodePlugin},
    {"GBB", "GBRBAR", &GBRBarcodePlugin},
    {"GBN", "GBRBAR", &GBRBarcodePlugin},
    {"GBB", "GBRKTL", &GBRPAFCodePlugin},
    {"GBN", "GBRKTL", &GBRPAFCodePlugin},
    {"NLD", "NLDBAR", &NLDBarcodePlugin},
    {"USA", "USABAR", &USABarcodePlugin},
    {"USN", "USABAR", &USABarcodePlugin},
    {"USN", "USAKTL", &USAKTLCodePlugin},
    {nullptr, nullptr, nullptr},
    {"GBR", "", &GBRSuppressPlugin},
    {nullptr, nullptr, nullptr},
};

std::atomic<const OverlayClientPluginRow *> g_table{kBuiltInTable};

bool IsEndRow(const OverlayClientPluginRow &row) { return row.psDataId == nullptr; }

// The index of the first suppression row (just past the client rows' end row).
size_t SuppressionStart(const OverlayClientPluginRow *table) {
    size_t i = 0;
    while (!IsEndRow(table[i])) ++i;
    return i + 1;
}

}  // namespace

void SetClientPluginTable(const OverlayClientPluginRow *table) {
    g_table.store(table != nullptr ? table : kBuiltInTable);
}

const OverlayClientPluginRow *ClientPluginTable() { return g_table.load(); }

OverlayClientPluginFn ClientPluginOf(uint64_t number) {
    if (number == 0) return nullptr;
    const OverlayClientPluginRow *table = ClientPluginTable();
    const size_t suppression = SuppressionStart(table);
    size_t end = suppression;
    while (!IsEndRow(table[end])) ++end;
    // Numbers run to the suppression rows' end row.
    if (number > end + 1) return nullptr;
    const OverlayClientPluginRow &row = table[number - 1];
    return IsEndRow(row) ? nullptr : row.pfnPlugin;
}

uint64_t SuppressionPluginNumber(const char *dataId) {
    const OverlayClientPluginRow *table = ClientPluginTable();
    for (size_t i = SuppressionStart(table); !IsEndRow(table[i]); ++i) {
        if (_StrICmp(table[i].psDataId, dataId) == 0) return i + 1;
    }
    return 0;
}

StatusCode AddClientPluginSets(OverlayHandle *handle) {
    const OverlayClientPluginRow *table = ClientPluginTable();
    uint64_t added = 0;
    for (size_t i = 0; !IsEndRow(table[i]); ++i) {
        if (table[i].pfnPlugin != nullptr && std::strcmp(table[i].psDataId, handle->sDataId) == 0) ++added;
    }
    if (added == 0) return KT_OK;

    const uint64_t total = handle->qwSetCount + added;
    auto *grown = static_cast<OverlaySetInfo *>(_ReAllocFixed(handle->ptSets, 0, total * sizeof(OverlaySetInfo)));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to allocate Overlay plugins info", 1);
    handle->ptSets = grown;
    OverlaySetInfo *fresh = grown + handle->qwSetCount;
    std::memset(fresh, 0, added * sizeof(OverlaySetInfo));

    uint64_t next = 0;
    for (size_t i = 0; !IsEndRow(table[i]); ++i) {
        const OverlayClientPluginRow &row = table[i];
        if (row.pfnPlugin == nullptr || std::strcmp(row.psDataId, handle->sDataId) != 0) continue;
        OverlaySetInfo *set = &fresh[next++];
        set->qwPlugin = i + 1;
        const StatusCode status = row.pfnPlugin(KT_DCP_PLUGIN_DESCRIBE, set, set);
        if (status != KT_OK) {
            for (uint64_t k = 0; k < next; ++k) FreeSetInfo(&fresh[k]);
            return status;
        }
    }
    handle->qwSetCount = total;
    return KT_OK;
}

}  // namespace kt::overlay::dcp
