// AusMosPlugin and AusRelPlugin, the data plugins of Overlay sets whose
// code begins "AUSMOS" and "AUSREL": a one-byte code and its description
// from the set's code table block ("Code" of length 2, "Desc" of 256). The
// table is read on the first evaluation and kept as the plugin state; AUSREL
// prints its code with two digits.
#include <cstdio>
#include <new>
#include <string_view>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/plugins/ovd_plugin_aus_internal.h"
#include "overlay/plugins/ovd_plugin_dispatch.h"
#include "overlay/plugins/ovd_plugin_fixed.h"
#include "overlay/plugins/ovd_plugin_table.h"

namespace kt::overlay {
namespace {

// Both exported entries run the same initialise and release operations and reach one shared
// evaluation, which takes a flag for the width of the printed code. Initialisation builds just the
// field list; the table block is loaded by the first evaluation that has a definition and a record
// of the right length. Later evaluations index the kept table directly. The state hangs from the
// set's definition, so it has to be freed before the definition is.
constexpr FixedFieldSpec kAusCodeFields[] = {{"Code", 2}, {"Desc", 256}};
constexpr uint64_t kAusCodeRecordBits = 8;

struct AusCodeState {
    uint8_t *block = nullptr;  // the table's bytes; the descriptions point into them
    // Indexed by the code itself; null marks a code without an entry.
    const char *descriptions[kAusCodeCount] = {};
};

// Null means either no definition or a table not loaded yet. Evaluation tests the definition
// itself first, so there null can only mean that the table must be loaded.
AusCodeState *AusCodeStateOf(const OverlayDataSet *set) {
    return set->ptDefinition == nullptr ? nullptr : static_cast<AusCodeState *>(set->ptDefinition->pvPluginState);
}

StatusCode InitialiseAusCodes(OverlayDataSet *set) { return DescribeFixedFields(set, kAusCodeFields); }

void ReleaseAusCodes(OverlayDataSet *set) {
    if (AusCodeState *state = AusCodeStateOf(set)) {
        // The state owns the block, and the state is reachable only through the definition that
        // ReleaseFixedFields frees, so both go before that call.
        KTFreeFixed(state->block);
        state->~AusCodeState();
        KTFreeFixed(state);
        set->ptDefinition->pvPluginState = nullptr;
    }
    ReleaseFixedFields(set);
}

// Reads and parses the set's code table block into a new plugin state.
StatusCode LoadAusCodes(OverlayDataSet *set) {
    uint8_t *block = nullptr;
    uint64_t size = 0;
    StatusCode status = ReadPluginDataBlock(set, &block, &size);
    if (status != KT_OK) return status;
    void *memory = _AllocFixed(KT_ALLOC_ZERO, sizeof(AusCodeState));
    if (memory == nullptr) {
        KTFreeFixed(block);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating the code table", 1);
    }
    // The memory is raw, so the object is built in place; each path that frees it runs the
    // destructor by hand first.
    auto *state = new (memory) AusCodeState();
    state->block = block;
    status = ParseAusCodeTable({block, size}, state->descriptions);
    // The state is not attached to the set yet. After a failure pvPluginState stays null, and the
    // next evaluation tries the load again.
    if (status != KT_OK) {
        KTFreeFixed(block);
        state->~AusCodeState();
        KTFreeFixed(state);
        return status;
    }
    set->ptDefinition->pvPluginState = state;
    return KT_OK;
}

StatusCode EvaluateAusCodes(OverlayDataSet *set, const uint8_t *bits, bool twoDigits) {
    FreePluginItems(set);
    if (set->ptDefinition == nullptr) return KT_ERR_WD2_NO_PLUGIN_DATA;
    // One record is exactly one byte, so bits[0] below is the whole code.
    if (bits == nullptr || set->qwBitLength != kAusCodeRecordBits) {
        return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record of the wrong length");
    }
    if (AusCodeStateOf(set) == nullptr) {
        const StatusCode status = LoadAusCodes(set);
        if (status != KT_OK) return status;
    }
    const uint8_t code = bits[0];
    char codeText[4];
    // Code 7 gives "07" with two digits and "7" without; 123 gives "123" either way. Three digits
    // and the NUL fill codeText exactly.
    const int length = twoDigits ? std::snprintf(codeText, sizeof codeText, "%02u", unsigned{code})
                                : std::snprintf(codeText, sizeof codeText, "%u", unsigned{code});
    // A byte is at most 255 and the table has 256 places, so the index needs no check.
    const char *description = AusCodeStateOf(set)->descriptions[code];
    // A code without a description still gives an item, with an empty second value. SetFixedItem
    // copies the texts, so the local buffer may end with this call.
    const std::string_view texts[] = {{codeText, static_cast<size_t>(length)},
                                      description != nullptr ? description : ""};
    return SetFixedItem(set, texts);
}

StatusCode EvaluateAusMos(OverlayDataSet *set, const uint8_t *bits) { return EvaluateAusCodes(set, bits, false); }
StatusCode EvaluateAusRel(OverlayDataSet *set, const uint8_t *bits) { return EvaluateAusCodes(set, bits, true); }

}  // namespace
}  // namespace kt::overlay

extern "C" KT_API StatusCode AusMosPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument) {
    using namespace kt::overlay;
    static constexpr DataPluginOps kOps{&InitialiseAusCodes, &ReleaseAusCodes, &EvaluateAusMos};
    return DispatchDataPlugin(kOps, ptSet, qwRequest, pvArgument);
}

extern "C" KT_API StatusCode AusRelPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument) {
    using namespace kt::overlay;
    static constexpr DataPluginOps kOps{&InitialiseAusCodes, &ReleaseAusCodes, &EvaluateAusRel};
    return DispatchDataPlugin(kOps, ptSet, qwRequest, pvArgument);
}
