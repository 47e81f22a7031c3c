// The client plugin of the set "AUSBAR": the Australian 4-state customer
// barcode of a matched address in its 37, 52 and 67-bar lengths.
//
// Inputs: the DPID, a big-endian u32 in the ancillary bytes of a level (the
// last level of 4 or more bytes wins; with 5 or more the first is skipped),
// and the customer information, the text of tag 0 of level 0 of an object
// of code 15 (the last wins; at most 15 characters).
#include <charconv>
#include <string_view>

#include "kt_general.h"
#include "kt_status_overlay.h"
#include "overlay/client/dcp_barcode.h"

namespace kt::overlay::dcp {
namespace {

constexpr uint32_t kAusEngineObject = 15;
constexpr size_t kAusCustomerMax = 15;

struct AusInputs {
    bool hasDpid = false;
    std::array<char, 11> dpid{};  // decimal of a u32, terminated
    std::string_view customer;
};

AusInputs ReadAusInputs(const LLD *lld) {
    AusInputs in;
    if (lld == nullptr) return in;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (level->dwAncLength >= 4 && level->pbyAncillary != nullptr) {
                const uint8_t *b = level->pbyAncillary + (level->dwAncLength >= 5 ? 1 : 0);
                const uint32_t value = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
                in.dpid = {};
                std::to_chars(in.dpid.data(), in.dpid.data() + in.dpid.size() - 1, value);
                in.hasDpid = true;
            }
            if (object->wObjectCode != kAusEngineObject || level->wLevelNum != 0) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                if (tag.wTagNum == 0 && tag.sTagData != nullptr) {
                    in.customer = std::string_view(tag.sTagData).substr(0, kAusCustomerMax);
                }
            }
        }
    }
    return in;
}

StatusCode AusDescribe(OverlaySetInfo *set) {
    return DescribeBarcodeSet(set, "AUSBAR", "Customer barcode\x01" "font=Lumenpost 4State Barcode;bold",
                              {{"", "", 37, ""}, {"Ext52", "Ext52", 52, ""}, {"Ext67", "Ext67", 67, ""}});
}

// Encodes one length into its value: -2910 with the failure text when the
// bars cannot be built, -1001 with the memory text.
StatusCode AusEncodeInto(BarcodeItem *item, uint64_t index, std::string_view fcc, const AusInputs &in,
                         std::string_view customer, const char *failureText, const char *memoryText) {
    AusBars bars;
    if (!EncodeAusBars(fcc, in.dpid.data(), customer, &bars)) return _ErrorSignal(KT_ERR_DCP_BARCODE, failureText, 1);
    return item->SetValue(index, bars.View(), memoryText);
}

StatusCode AusCompute(OverlayLookupRequest *lookup) {
    const AusInputs in = ReadAusInputs(lookup->ptLLD);
    if (!in.hasDpid) return _ErrorSignal(KT_ERR_DCP_BARCODE, "Failed to create barcode (no DPID found)", 1);
    BarcodeItem item(lookup->ptSet);
    StatusCode status = item.Create({"allocating barcode item", "allocating barcode fields"});
    if (status != KT_OK) return status;
    status = AusEncodeInto(&item, 0, "11", in, {}, "Failed to create barcode 37", "allocating barcode37 value");
    if (status != KT_OK) return status;
    // The 67-bar code is built first: its customer information may have 10
    // characters, that of the 52-bar code 5; longer information is dropped.
    std::string_view customer = in.customer.size() > 10 ? std::string_view{} : in.customer;
    status = AusEncodeInto(&item, 2, "62", in, customer, "Failed to create barcode 67 (invalid customer information)",
                           "allocating barcode67 value");
    if (status != KT_OK) return status;
    if (customer.size() > 5) customer = {};
    status = AusEncodeInto(&item, 1, "59", in, customer, "Failed to create barcode 52 (invalid customer information)",
                           "allocating barcode52 value");
    if (status != KT_OK) return status;
    item.Keep(lookup->ptResult);
    return KT_OK;
}

}  // namespace

StatusCode AUSBarcodePlugin(uint64_t request, void *record, void *) {
    if (request == KT_DCP_PLUGIN_DESCRIBE) return AusDescribe(static_cast<OverlaySetInfo *>(record));
    if (request == KT_DCP_PLUGIN_COMPUTE) return AusCompute(static_cast<OverlayLookupRequest *>(record));
    return KT_OK;
}

}  // namespace kt::overlay::dcp
