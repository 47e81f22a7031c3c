// The request switch that every data plugin's exported entry shares: each
// plugin hands its own initialise, release and evaluate operations, and the
// clearing of items is the same for all (FreePluginItems).
// Folder dependencies: the kernel only.
#pragma once

#include <cstdint>

#include "kt_overlay_reader.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/plugins/ovd_plugin_gen_internal.h"

namespace kt::overlay {

// A data plugin's own operations.
struct DataPluginOps {
    StatusCode (*initialise)(OverlayDataSet *set);
    void (*release)(OverlayDataSet *set);
    StatusCode (*evaluate)(OverlayDataSet *set, const uint8_t *bits);
};

// Answers one plugin request (set, request KT_OVD_PLUGIN_*, argument) as the
// contract in kt_overlay_reader.h says: KT_ERR_WD2_BAD_FUNCTION for no set
// or an unknown request (nothing changed); release and clear answer 0; the
// argument of evaluate is the record's bits.
inline StatusCode DispatchDataPlugin(const DataPluginOps &ops, OverlayDataSet *set, uint64_t request,
                                     const void *argument) {
    if (set == nullptr) return KT_ERR_WD2_BAD_FUNCTION;
    switch (request) {
        case KT_OVD_PLUGIN_INITIALISE: return ops.initialise(set);
        case KT_OVD_PLUGIN_RELEASE: ops.release(set); return KT_OK;
        case KT_OVD_PLUGIN_EVALUATE: return ops.evaluate(set, static_cast<const uint8_t *>(argument));
        case KT_OVD_PLUGIN_CLEAR: FreePluginItems(set); return KT_OK;
        default: return KT_ERR_WD2_BAD_FUNCTION;
    }
}

}  // namespace kt::overlay
