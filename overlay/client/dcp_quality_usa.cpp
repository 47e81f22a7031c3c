// The client plugin of the set "USAKTL": how well the matched address
// agrees with the input, as an address code and a ZIP code.
//
// A level is matched when its flags have bit 0, marked when they have
// 0x8000. The conditions read from the matched address:
//   Z  ZIP+4 known: level 1 of the postcode object has a first text, or a
//      range item stands for the postcode object;
//   P  premise agrees: a premise level, matched and not marked, with a tag
//      0 or 1 (level 0) or any tag (level 1); a range item of premise level
//      0 (level 1) on a matched range level whose range's first item has a
//      tag 0 or 1 (any tag);
//   Q  a premise level as for P but marked, or a matched person level;
//   S1 street agrees: a street level, matched and not marked, with tag 0;
//   S2 street differs: a street level not matched, or marked, with tag 0,
//      or any street level with tag 1.
// Codes (address, ZIP): with Z, ("4" with P, else "3" with Q, else "0",
// "0"); else with S2 and P ("5", "2"); else with S1 ("6", "2"); else both
// empty.
#include "overlay/client/dcp_barcode.h"
#include "overlay/client/dcp_quality.h"

namespace kt::overlay::dcp {
namespace {

struct UsaQualityConditions {
    bool zip4 = false;
    bool premise = false;
    bool premiseMarked = false;
    bool streetAgrees = false;
    bool streetDiffers = false;
};

// The premise tags a level of number levelNum must have to count.
bool UsaPremiseTagged(uint32_t levelNum, bool hasTag0, bool hasTag1, bool hasAny) {
    if (levelNum == 0) return hasTag0 || hasTag1;
    return levelNum == 1 && hasAny;
}

void ReadUsaQualityRange(const LLDLevel &level, UsaQualityConditions *c) {
    if (level.ptRange == nullptr) return;
    const bool matched = (level.wAdsFlags & kQualityMatchBit0) != 0;
    const RangeItem *first = &level.ptRange->tFirst;
    const bool premiseTagged0 = QualityItemHasTag(first, 0) || QualityItemHasTag(first, 1);
    const bool premiseTagged1 = QualityItemHasTag(first, kQualityAnyTag);
    ForEachQualityRangeItem(level, [&](const RangeItem &item) {
        if (item.wObjType == KT_OBJ_POSTCODE) c->zip4 = true;
        if (item.wObjType != KT_OBJ_PREMISE || !matched) return;
        if (UsaPremiseTagged(item.wLevelNum, premiseTagged0, premiseTagged0, premiseTagged1)) c->premise = true;
    });
}

void ReadUsaQualityLevel(uint32_t objectCode, const LLDLevel &level, UsaQualityConditions *c) {
    const bool matched = (level.wAdsFlags & kQualityMatchBit0) != 0;
    const bool marked = (level.wAdsFlags & kQualityMarked) != 0;
    switch (objectCode) {
    case KT_OBJ_POSTCODE:
        if (level.wLevelNum == 1 && !FirstText(&level).empty()) c->zip4 = true;
        break;
    case KT_OBJ_PREMISE:
        if (matched && UsaPremiseTagged(level.wLevelNum, QualityHasTag(&level, 0), QualityHasTag(&level, 1),
                                        QualityHasTag(&level, kQualityAnyTag))) {
            (marked ? c->premiseMarked : c->premise) = true;
        }
        break;
    case KT_OBJ_PERSON:
        if (matched) c->premiseMarked = true;
        break;
    case KT_OBJ_STREET:
        if (QualityHasTag(&level, 0)) (matched && !marked ? c->streetAgrees : c->streetDiffers) = true;
        if (QualityHasTag(&level, 1)) c->streetDiffers = true;
        break;
    case KT_OBJ_RANGE:
        ReadUsaQualityRange(level, c);
        break;
    default:
        break;
    }
}

StatusCode UsaQualityCompute(OverlayLookupRequest *lookup) {
    UsaQualityConditions c;
    ForEachQualityLevel(lookup->ptLLD,
                        [&c](uint32_t objectCode, const LLDLevel &level) { ReadUsaQualityLevel(objectCode, level, &c); });
    if (c.zip4) return StoreQualityCodes(lookup, c.premise ? "4" : c.premiseMarked ? "3" : "0", "0");
    if (c.streetDiffers && c.premise) return StoreQualityCodes(lookup, "5", "2");
    if (c.streetAgrees) return StoreQualityCodes(lookup, "6", "2");
    return StoreQualityCodes(lookup, "", "");
}

}  // namespace

StatusCode USAKTLCodePlugin(uint64_t request, void *record, void *) {
    if (request == KT_DCP_PLUGIN_DESCRIBE) {
        return DescribeQualitySet(static_cast<OverlaySetInfo *>(record), "USAKTL", "Address Match Quality",
                                  {"Address", "Quality of Address"}, {"ZIP", "Quality of ZIP"});
    }
    if (request == KT_DCP_PLUGIN_COMPUTE) return UsaQualityCompute(static_cast<OverlayLookupRequest *>(record));
    return KT_OK;
}

}  // namespace kt::overlay::dcp
