// AusCCDPlugin, the data plugin of Overlay sets whose code begins "AUSCCD"
// or "AUSNCD": one field with an empty name (length 7), a district number.
// A 32-bit record is the big-endian number, printed in decimal; the value
// holds every digit printed (up to ten), the field keeps its width.
#include <cstdio>
#include <string_view>

#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/plugins/ovd_plugin_dispatch.h"
#include "overlay/plugins/ovd_plugin_fixed.h"

namespace kt::overlay {
namespace {

constexpr FixedFieldSpec kAusCCDFields[] = {{"", 7}};
constexpr uint64_t kAusCCDRecordBits = 32;

StatusCode InitialiseAusCCD(OverlayDataSet *set) { return DescribeFixedFields(set, kAusCCDFields); }

StatusCode EvaluateAusCCD(OverlayDataSet *set, const uint8_t *bits) {
    FreePluginItems(set);
    if (bits == nullptr || set->qwBitLength != kAusCCDRecordBits) {
        return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record of the wrong length");
    }
    const uint32_t number = uint32_t{bits[0]} << 24 | uint32_t{bits[1]} << 16 | uint32_t{bits[2]} << 8 | bits[3];
    char text[11];
    const int length = std::snprintf(text, sizeof text, "%u", number);
    const std::string_view texts[] = {{text, static_cast<size_t>(length)}};
    return SetFixedItem(set, texts);
}

}  // namespace
}  // namespace kt::overlay

extern "C" KT_API StatusCode AusCCDPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument) {
    using namespace kt::overlay;
    static constexpr DataPluginOps kOps{&InitialiseAusCCD, &ReleaseFixedFields, &EvaluateAusCCD};
    return DispatchDataPlugin(kOps, ptSet, qwRequest, pvArgument);
}
