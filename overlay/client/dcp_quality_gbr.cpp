// The client plugin of the set "GBRKTL": how well the matched address
// agrees with the input, as an address code and a postcode code.
//
// A level is matched when its flags have bit 0 or bit 1, marked when they
// have 0x8000. Address bits (A) and postcode bits (B) gathered from the
// levels of the matched address and the items of its ranges:
//   A 0x1   a person level with flag bit 0
//   A 0x2   organisation level 0, matched with bit 1 or not matched, has
//           tag 0 (its text O1)
//   A 0x4   organisation level 0, matched with bit 1, has tag 1 (text O2)
//   A 0x8   premise level 1 matched, not marked, tagged; an organisation
//           level matched with bit 0 only, tagged; a range item of premise
//           level 1 on a matched range level; and, at the end, 0x20 with
//           any of 0x100, 0x10, 0x2
//   A 0x10  premise level 0 or 1 tagged and not matched, marked or with
//           flag 0x2000; a range item of premise level 0 or 1 on a range
//           level not matched
//   A 0x20  premise level 0 matched, not marked, tagged; a range item of
//           premise level 0 on a matched range level
//   A 0x40  a matched street level tagged; A 0x80 one not matched
//   A 0x100 a PO box level tagged
//   A 0x200 at the end: 0x2 and 0x4 with O1 equal to O2
//   B 0x1   a postcode level tagged, not matched or marked; a range item
//           of the postcode on a range level not matched
//   B 0x2   a postcode level tagged, matched and not marked; a range item
//           of the postcode on a matched range level
// O1 and O2 are the texts up to the first byte 5 or 11, at most 255
// characters.
#include <string_view>

#include "overlay/client/dcp_quality.h"

namespace kt::overlay::dcp {
namespace {

enum GbrAddressBit : uint32_t {
    kGbrPerson = 0x1,
    kGbrOrgName = 0x2,
    kGbrOrgAlias = 0x4,
    kGbrSubPremise = 0x8,
    kGbrPremiseDiffers = 0x10,
    kGbrPremise = 0x20,
    kGbrStreet = 0x40,
    kGbrStreetDiffers = 0x80,
    kGbrPoBox = 0x100,
    kGbrOrgSame = 0x200,
};
enum GbrPostcodeBit : uint32_t {
    kGbrPostcodeDiffers = 0x1,
    kGbrPostcodeAgrees = 0x2,
};

constexpr size_t kGbrOrgTextMax = 255;

struct GbrQualityBits {
    uint32_t address = 0;
    uint32_t postcode = 0;
    std::string_view org1;
    std::string_view org2;
};

std::string_view GbrOrgText(std::string_view text) {
    return text.substr(0, text.find_first_of("\x05\x0b")).substr(0, kGbrOrgTextMax);
}

void ReadGbrQualityRange(const LLDLevel &level, GbrQualityBits *bits) {
    const bool matched = (level.wAdsFlags & (kQualityMatchBit0 | kQualityMatchBit1)) != 0;
    ForEachQualityRangeItem(level, [&](const RangeItem &item) {
        if (item.wObjType == KT_OBJ_POSTCODE) bits->postcode |= matched ? kGbrPostcodeAgrees : kGbrPostcodeDiffers;
        if (item.wObjType != KT_OBJ_PREMISE || item.wLevelNum > 1) return;
        if (!matched) {
            bits->address |= kGbrPremiseDiffers;
        } else {
            bits->address |= item.wLevelNum == 0 ? kGbrPremise : kGbrSubPremise;
        }
    });
}

void ReadGbrOrganisation(const LLDLevel &level, GbrQualityBits *bits) {
    const uint32_t match = level.wAdsFlags & (kQualityMatchBit0 | kQualityMatchBit1);
    if (match == kQualityMatchBit0 && QualityHasTag(&level, kQualityAnyTag)) bits->address |= kGbrSubPremise;
    if (level.wLevelNum != 0) return;
    const bool byBit1 = (match & kQualityMatchBit1) != 0;
    if ((byBit1 || match == 0) && QualityHasTag(&level, 0)) {
        bits->address |= kGbrOrgName;
        bits->org1 = GbrOrgText(QualityTagText(&level, 0));
    }
    if (byBit1 && QualityHasTag(&level, 1)) {
        bits->address |= kGbrOrgAlias;
        bits->org2 = GbrOrgText(QualityTagText(&level, 1));
    }
}

void ReadGbrPremise(const LLDLevel &level, GbrQualityBits *bits) {
    if (level.wLevelNum > 1 || !QualityHasTag(&level, kQualityAnyTag)) return;
    const bool matched = (level.wAdsFlags & (kQualityMatchBit0 | kQualityMatchBit1)) != 0;
    const bool marked = (level.wAdsFlags & kQualityMarked) != 0;
    if (!matched || marked || (level.wAdsFlags & kQualityAbsorbed) != 0) bits->address |= kGbrPremiseDiffers;
    if (matched && !marked) bits->address |= level.wLevelNum == 0 ? kGbrPremise : kGbrSubPremise;
}

void ReadGbrQualityLevel(uint32_t objectCode, const LLDLevel &level, GbrQualityBits *bits) {
    const bool matched = (level.wAdsFlags & (kQualityMatchBit0 | kQualityMatchBit1)) != 0;
    const bool marked = (level.wAdsFlags & kQualityMarked) != 0;
    const bool tagged = QualityHasTag(&level, kQualityAnyTag);
    switch (objectCode) {
    case KT_OBJ_PERSON:
        if ((level.wAdsFlags & kQualityMatchBit0) != 0) bits->address |= kGbrPerson;
        break;
    case KT_OBJ_ORGANISATION:
        ReadGbrOrganisation(level, bits);
        break;
    case KT_OBJ_PREMISE:
        ReadGbrPremise(level, bits);
        break;
    case KT_OBJ_STREET:
        if (tagged) bits->address |= matched ? kGbrStreet : kGbrStreetDiffers;
        break;
    case KT_OBJ_POBOX:
        if (tagged) bits->address |= kGbrPoBox;
        break;
    case KT_OBJ_POSTCODE:
        if (tagged) bits->postcode |= matched && !marked ? kGbrPostcodeAgrees : kGbrPostcodeDiffers;
        break;
    case KT_OBJ_RANGE:
        ReadGbrQualityRange(level, bits);
        break;
    default:
        break;
    }
}

const char *GbrAddressCode(uint32_t a) {
    const auto any = [a](uint32_t mask) { return (a & mask) != 0; };
    if (any(kGbrStreet) || !any(kGbrStreetDiffers | kGbrPoBox | kGbrPremiseDiffers | kGbrOrgName)) return "6";
    if (!any(kGbrPoBox | kGbrPremiseDiffers | kGbrOrgName)) return "5";
    if (any(kGbrOrgAlias)) {
        if (any(kGbrOrgName)) return any(kGbrOrgSame) ? "1" : "2";
        return any(kGbrSubPremise) ? "4" : "3";
    }
    if (any(kGbrSubPremise)) return "4";
    if (any(kGbrPerson)) return "3";
    return "0";
}

const char *GbrPostcodeCode(uint32_t b) {
    if ((b & kGbrPostcodeDiffers) != 0) return "0";
    if ((b & kGbrPostcodeAgrees) != 0) return "1";
    return "";
}

StatusCode GbrQualityCompute(OverlayLookupRequest *lookup) {
    GbrQualityBits bits;
    ForEachQualityLevel(lookup->ptLLD, [&bits](uint32_t objectCode, const LLDLevel &level) {
        ReadGbrQualityLevel(objectCode, level, &bits);
    });
    uint32_t &a = bits.address;
    if ((a & kGbrPremise) != 0 && (a & (kGbrPoBox | kGbrPremiseDiffers | kGbrOrgName)) != 0) a |= kGbrSubPremise;
    if ((a & kGbrOrgName) != 0 && (a & kGbrOrgAlias) != 0 && bits.org1 == bits.org2) a |= kGbrOrgSame;
    return StoreQualityCodes(lookup, GbrAddressCode(a), GbrPostcodeCode(bits.postcode));
}

}  // namespace

StatusCode GBRPAFCodePlugin(uint64_t request, void *record, void *) {
    if (request == KT_DCP_PLUGIN_DESCRIBE) {
        return DescribeQualitySet(static_cast<OverlaySetInfo *>(record), "GBRKTL", "PAF Match Quality",
                                  {"Address", "PAF Quality of Address"}, {"Postcode", "PAF Quality of Postcode"});
    }
    if (request == KT_DCP_PLUGIN_COMPUTE) return GbrQualityCompute(static_cast<OverlayLookupRequest *>(record));
    return KT_OK;
}

}  // namespace kt::overlay::dcp
