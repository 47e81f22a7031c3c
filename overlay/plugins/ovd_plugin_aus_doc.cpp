// AusDocPlugin, the data plugin of Overlay sets whose code begins
// "AUSDOC-DX": one field, "Account Number" (length 5), the document
// exchange account of an address. A 32-bit record is the big-endian offset,
// from the plugin data offset, of the account's NUL-terminated text.
#include <cstring>
#include <string_view>

#include "kt_file.h"
#include "kt_general.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/plugins/ovd_plugin_dispatch.h"
#include "overlay/plugins/ovd_plugin_fixed.h"

namespace kt::overlay {
namespace {

constexpr FixedFieldSpec kAusDocFields[] = {{"Account Number", 5}};
constexpr uint64_t kAusDocRecordBits = 32;
constexpr uint64_t kAusDocReadSize = 256;
// Fewer bytes than this after the account's offset: the record is refused.
constexpr int64_t kAusDocLeastBytes = 38;

StatusCode InitialiseAusDoc(OverlayDataSet *set) { return DescribeFixedFields(set, kAusDocFields); }

StatusCode EvaluateAusDoc(OverlayDataSet *set, const uint8_t *bits) {
    FreePluginItems(set);
    if (bits == nullptr || set->qwBitLength != kAusDocRecordBits) {
        return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record of the wrong length");
    }
    if (set->qwPluginDataOffset == 0) return KT_ERR_WD2_NO_PLUGIN_DATA;
    const uint64_t offset = uint64_t{bits[0]} << 24 | uint64_t{bits[1]} << 16 | uint64_t{bits[2]} << 8 | bits[3];
    char bytes[kAusDocReadSize];
    const int64_t got = KTFileSeekReadAvail(set->hFile, set->qwPluginDataOffset + offset, bytes, sizeof bytes);
    if (got < kAusDocLeastBytes) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "document cut short");
    const void *end = std::memchr(bytes, '\0', static_cast<size_t>(got));
    const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - bytes)
                                         : static_cast<size_t>(got);
    const std::string_view texts[] = {{bytes, length}};
    return SetFixedItem(set, texts);
}

}  // namespace
}  // namespace kt::overlay

extern "C" KT_API StatusCode AusDocPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument) {
    using namespace kt::overlay;
    static constexpr DataPluginOps kOps{&InitialiseAusDoc, &ReleaseFixedFields, &EvaluateAusDoc};
    return DispatchDataPlugin(kOps, ptSet, qwRequest, pvArgument);
}
