// AusGCCDPlugin and AusGHSEPlugin, the data plugins of Overlay sets whose
// code begins "AUSGCD" and "AUSGHS": a latitude and a longitude (fields of
// length 10) from an 80-bit record of two interleaved 40-bit numbers
// (ovd_plugin_aus_internal.h). A value holds every character printed (up
// to 12), the fields keep their width.
#include <string_view>

#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/plugins/ovd_plugin_aus_internal.h"
#include "overlay/plugins/ovd_plugin_dispatch.h"
#include "overlay/plugins/ovd_plugin_fixed.h"

namespace kt::overlay {
namespace {

constexpr FixedFieldSpec kAusGeoFields[] = {{"Latitude", 10}, {"Longitude", 10}};
constexpr uint64_t kAusGeoRecordBits = 80;

StatusCode InitialiseAusGeo(OverlayDataSet *set) { return DescribeFixedFields(set, kAusGeoFields); }

StatusCode EvaluateAusGeo(OverlayDataSet *set, const uint8_t *bits) {
    FreePluginItems(set);
    if (bits == nullptr || set->qwBitLength != kAusGeoRecordBits) {
        return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record of the wrong length");
    }
    uint64_t latitude = 0, longitude = 0;
    SplitAusCoordinates(bits, &latitude, &longitude);
    char latitudeText[kAusCoordinateSize], longitudeText[kAusCoordinateSize];
    const std::string_view texts[] = {{latitudeText, PrintAusCoordinate(latitude, latitudeText)},
                                      {longitudeText, PrintAusCoordinate(longitude, longitudeText)}};
    return SetFixedItem(set, texts);
}

}  // namespace
}  // namespace kt::overlay

// The two sets differ only in their data.
extern "C" KT_API StatusCode AusGCCDPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument) {
    using namespace kt::overlay;
    static constexpr DataPluginOps kOps{&InitialiseAusGeo, &ReleaseFixedFields, &EvaluateAusGeo};
    return DispatchDataPlugin(kOps, ptSet, qwRequest, pvArgument);
}

extern "C" KT_API StatusCode AusGHSEPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument) {
    return AusGCCDPlugin(ptSet, qwRequest, pvArgument);
}
