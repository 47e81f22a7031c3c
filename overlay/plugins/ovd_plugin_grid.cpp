// GridPlugin, the data plugin of Overlay sets whose code begins "GRID": a
// fixed set of three fields, a five-digit easting and a five-digit
// northing packed into the first five bytes of a record. Byte k holds
// easting digit k in its bits 7, 5, 3, 1 and northing digit k in its bits
// 6, 4, 2, 0; each 4-bit digit d is written as the character 48 + d (so a
// digit above 9 shows as one of ":;<=>?"). The set has no data block and
// takes the file's own name.
// kt-build: own-unit
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/plugins/ovd_plugin_dispatch.h"
#include "overlay/plugins/ovd_plugin_fixed.h"
#include "overlay/plugins/ovd_plugin_gen_internal.h"

namespace kt::overlay {
namespace {

constexpr uint32_t kGridBytes = 5;
constexpr uint64_t kGridBits = kGridBytes * 8;

struct GridFieldSpec {
    const char *name;
    uint64_t length;
};
constexpr GridFieldSpec kGridFields[] = {{"Grid Info", 11}, {"Easting", 5}, {"Northing", 5}};
constexpr uint64_t kGridFieldCount = sizeof kGridFields / sizeof kGridFields[0];

char *CopyGridText(const char *text, size_t length) {
    char *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

StatusCode Initialise(OverlayDataSet *set) {
    OverlaySetDefinition *definition =
        static_cast<OverlaySetDefinition *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlaySetDefinition)));
    if (definition == nullptr) return KT_ERR_NO_MEMORY;
    set->ptDefinition = definition;
    definition->ptFields =
        static_cast<OverlayDataField *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayDataField) * kGridFieldCount));
    if (definition->ptFields == nullptr) {
        ReleaseFixedFields(set);
        return KT_ERR_NO_MEMORY;
    }
    definition->qwFieldCount = kGridFieldCount;
    for (uint64_t i = 0; i < kGridFieldCount; ++i) {
        OverlayDataField &field = definition->ptFields[i];
        field.psCode = CopyGridText(kGridFields[i].name, std::strlen(kGridFields[i].name));
        field.psFormat = CopyGridText("", 0);
        field.qwLength = kGridFields[i].length;
        field.qwFlags = 0;
        if (field.psCode == nullptr || field.psFormat == nullptr) {
            ReleaseFixedFields(set);
            return KT_ERR_NO_MEMORY;
        }
    }
    return KT_OK;
}

StatusCode Evaluate(OverlayDataSet *set, const uint8_t *bits) {
    FreePluginItems(set);
    if (set->ptDefinition == nullptr || set->ptDefinition->qwFieldCount != kGridFieldCount) {
        return KT_ERR_WD2_NO_PLUGIN_DATA;
    }
    if (bits == nullptr || set->qwBitLength < kGridBits) {
        return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record of the wrong length");
    }
    char easting[kGridBytes], northing[kGridBytes];
    for (uint32_t k = 0; k < kGridBytes; ++k) {
        const uint8_t byte = bits[k];
        easting[k] = static_cast<char>('0' + (((byte >> 4) & 8) | ((byte >> 3) & 4) | ((byte >> 2) & 2) | ((byte >> 1) & 1)));
        northing[k] = static_cast<char>('0' + (((byte >> 3) & 8) | ((byte >> 2) & 4) | ((byte >> 1) & 2) | (byte & 1)));
    }
    char info[2 * kGridBytes + 1];
    std::memcpy(info, easting, kGridBytes);
    info[kGridBytes] = ' ';
    std::memcpy(info + kGridBytes + 1, northing, kGridBytes);
    const std::string_view texts[kGridFieldCount] = {
        {info, sizeof info}, {easting, kGridBytes}, {northing, kGridBytes}};

    OverlayItem *item = AllocPluginItem(kGridFieldCount);
    if (item == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating result structure", 1);
    set->ptItems = item;
    set->qwItemCount = 1;
    for (uint64_t i = 0; i < kGridFieldCount; ++i) {
        OverlayValue &value = item->ptValues[i];
        value.uField.ptData = &set->ptDefinition->ptFields[i];
        value.qwFlags = 0;
        value.psValue = CopyGridText(texts[i].data(), texts[i].size());
        if (value.psValue == nullptr) {
            FreePluginItems(set);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating result structure", 1);
        }
    }
    return KT_OK;
}

}  // namespace
}  // namespace kt::overlay

extern "C" KT_API StatusCode GridPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument) {
    using namespace kt::overlay;
    static constexpr DataPluginOps kOps{&Initialise, &ReleaseFixedFields, &Evaluate};
    return DispatchDataPlugin(kOps, ptSet, qwRequest, pvArgument);
}
