// The client plugin of the set "USABAR": the digits of the USPS delivery
// point barcode (ZIP, ZIP+4, delivery point code, check digit), the code
// and the check digit, from the matched address.
//
// Inputs, later objects and levels overwriting earlier ones:
// - postcode object: level 0's first text the ZIP (at most 5), level 1's
//   the ZIP+4 (at most 4);
// - object 15 (filled by the verification engine): level 1, tag 0 the
//   delivery point code (at most 2), tag 1 the check digit (at most 1);
// - premise object: level 0's first text up to its first byte 11 the
//   premise number, level 1's the secondary number; PO box object: the
//   first level's first text the premise number (at most 127 each);
// - range object: each level's range items (tag text then match text):
//   element premise level 0 the premise number, premise level 1 the
//   secondary number, PO box the premise number, postcode level 1 the
//   ZIP+4 (the match text alone);
// - any object of code 9 marks an address without a delivery point.
#include <array>
#include <string>
#include <string_view>

#include "kt_general.h"
#include "kt_status_overlay.h"
#include "overlay/client/dcp_barcode.h"

namespace kt::overlay::dcp {
namespace {

constexpr uint32_t kUsaEngineObject = 15;
constexpr size_t kUsaNumberMax = 127;

// A text of at most N characters kept by value (a range item's number is
// put together from two texts).
template <size_t N>
class UsaText {
public:
    void Set(std::string_view first, std::string_view second = {}) {
        length_ = 0;
        for (std::string_view part : {first, second}) {
            for (char c : part) {
                if (length_ == N) return;
                text_[length_++] = c;
            }
        }
    }
    std::string_view View() const { return {text_.data(), length_}; }
    bool Empty() const { return length_ == 0; }

private:
    std::array<char, N> text_{};
    size_t length_ = 0;
};

struct UsaInputs {
    UsaText<5> zip;
    UsaText<4> zip4;
    UsaText<2> dpc;
    UsaText<1> check;
    UsaText<kUsaNumberMax> premise;
    UsaText<kUsaNumberMax> secondary;
    bool noDeliveryPoint = false;
};

void ReadUsaRange(const RangeObject *range, UsaInputs *in) {
    for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
        const std::string_view tag =
            item->wTagCount > 0 && item->ptTag != nullptr && item->ptTag[0].sTagData != nullptr ? item->ptTag[0].sTagData : "";
        const std::string_view match = item->psMatch != nullptr ? item->psMatch : "";
        if (item->wObjType == KT_OBJ_PREMISE && item->wLevelNum == 0) {
            in->premise.Set(tag, match);
        } else if (item->wObjType == KT_OBJ_PREMISE && item->wLevelNum == 1) {
            in->secondary.Set(tag, match);
        } else if (item->wObjType == KT_OBJ_POBOX) {
            in->premise.Set(tag, match);
        } else if (item->wObjType == KT_OBJ_POSTCODE && item->wLevelNum == 1) {
            in->zip4.Set(match);
        }
    }
}

void ReadUsaLevel(uint32_t objectCode, uint32_t index, const LLDLevel *level, UsaInputs *in) {
    const std::string_view first = FirstText(level);
    switch (objectCode) {
    case KT_OBJ_POSTCODE:
        if (level->wLevelNum == 0) in->zip.Set(first);
        if (level->wLevelNum == 1) in->zip4.Set(first);
        break;
    case kUsaEngineObject:
        if (level->wLevelNum != 1) break;
        for (uint32_t t = 0; t < level->wTagCount; ++t) {
            const LLDTag &tag = level->ptTag[t];
            if (tag.sTagData == nullptr) continue;
            if (tag.wTagNum == 0) in->dpc.Set(tag.sTagData);
            if (tag.wTagNum == 1) in->check.Set(tag.sTagData);
        }
        break;
    case KT_OBJ_PREMISE:
        if (level->wLevelNum == 0) in->premise.Set(TextBefore(first, '\x0b', kUsaNumberMax));
        if (level->wLevelNum == 1) in->secondary.Set(TextBefore(first, '\x0b', kUsaNumberMax));
        break;
    case KT_OBJ_POBOX:
        if (index == 0) in->premise.Set(first);
        break;
    case KT_OBJ_RANGE:
        if (level->ptRange != nullptr) ReadUsaRange(level->ptRange, in);
        break;
    default:
        break;
    }
}

UsaInputs ReadUsaInputs(const LLD *lld) {
    UsaInputs in;
    if (lld == nullptr) return in;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        if (object->wObjectCode == KT_OBJ_NULL) in.noDeliveryPoint = true;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr) ReadUsaLevel(object->wObjectCode, l, object->pptLevel[l], &in);
        }
    }
    return in;
}

StatusCode UsaDescribe(OverlaySetInfo *set) {
    return DescribeBarcodeSet(set, "USABAR", "Postnet barcode\x01" "font=USPS Barcode",
                              {{"", "", 14, "/raw/"}, {"DPC", "DPC", 2, ""}, {"CheckDigit", "Check Digit", 1, ""}});
}

StatusCode UsaCompute(OverlayLookupRequest *lookup) {
    const UsaInputs in = ReadUsaInputs(lookup->ptLLD);
    std::array<char, 2> derived{};
    std::string_view dpc = in.dpc.View();
    char checkDigit = 0;
    std::string_view check = in.check.View();
    if (in.dpc.Empty() || in.check.Empty()) {
        // No barcode without both parts of the ZIP; not an error worth a text.
        if (in.zip.Empty() || in.zip4.Empty()) return _ErrorSignal(KT_ERR_DCP_BARCODE, nullptr, 1);
        derived = in.secondary.Empty() ? DeliveryPointFromPremise(in.premise.View())
                                       : DeliveryPointFromSecondary(in.secondary.View(), in.noDeliveryPoint);
        dpc = {derived.data(), derived.size()};
        checkDigit = PostnetCheckDigit({in.zip.View(), in.zip4.View(), dpc});
        check = {&checkDigit, 1};
    }
    std::array<char, 5 + 4 + 2 + 1> digits{};
    size_t length = 0;
    for (std::string_view part : {in.zip.View(), in.zip4.View(), dpc, check}) {
        for (char c : part) digits[length++] = c;
    }
    BarcodeItem item(lookup->ptSet);
    StatusCode status = item.Create({"Allocating barcode item", "Allocating barcode fields"});
    if (status == KT_OK) status = item.SetValue(0, {digits.data(), length}, "Allocating barcode value");
    if (status == KT_OK) status = item.SetValue(1, dpc, "Allocating barcode value");
    if (status == KT_OK) status = item.SetValue(2, check, "Allocating barcode value");
    if (status == KT_OK) item.Keep(lookup->ptResult);
    return status;
}

}  // namespace

StatusCode USABarcodePlugin(uint64_t request, void *record, void *) {
    if (request == KT_DCP_PLUGIN_DESCRIBE) return UsaDescribe(static_cast<OverlaySetInfo *>(record));
    if (request == KT_DCP_PLUGIN_COMPUTE) return UsaCompute(static_cast<OverlayLookupRequest *>(record));
    return KT_OK;
}

}  // namespace kt::overlay::dcp
