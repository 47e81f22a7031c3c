// The match type letter of a returned match (not certified USA) and the
// check that drops unusable matches after an interactive search.
#include "kt_string.h"
#include "kt_verify_client.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_reply_rebuild.h"
#include "verify/client/results/vrc_reply_rebuild_steps.h"

namespace kt::vrc {

namespace {

constexpr uint64_t kFlagsSecondMark = 0x2;   // match flags bit 1
constexpr uint64_t kFlagsFurtherMarks = 0xC; // match flags bits 2 and 3

// A letter or digit once accents are folded.
bool StartsAlphanumeric(const char *text) {
    if (text == nullptr) return false;
    const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(text[0])];
    return (gabyAsciiAttr[folded] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

bool RangeStandsForPostcode(const RangeObject *range) {
    if (range == nullptr) return false;
    for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext)
        if (item->wObjType == KT_OBJ_POSTCODE) return true;
    return false;
}

// The data holds a postcode: a postcode level whose first tag starts with a
// letter or digit, or a range level with an item standing for a postcode.
bool HoldsPostcode(const LLD &data) {
    for (uint32_t o = 0; o < data.wObjCount; ++o) {
        const LLDObject *object = data.pptObj[o];
        if (object == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (object->wObjectCode == KT_OBJ_POSTCODE && level->wTagCount != 0 && level->ptTag != nullptr &&
                StartsAlphanumeric(level->ptTag[0].sTagData))
                return true;
            if (RangeStandsForPostcode(level->ptRange)) return true;
        }
    }
    return false;
}

}  // namespace

uint32_t DeriveTypeLetter(const LLD *data, uint64_t matchFlags) {
    uint32_t letter = kVrcTypeNoSearch;
    if (data == nullptr || data->wObjCount == 0) return letter;
    if ((matchFlags & kFlagsFurtherMarks) == 0 && HoldsPostcode(*data)) letter += 1;
    if ((matchFlags & kFlagsSecondMark) != 0)
        letter += 2;
    else if ((matchFlags & kVrcMatchPartial) != 0)
        letter += 4;
    else
        letter += 6;
    return letter;
}

int CheckMatchValidity(const VRCMatch *ptMatch) {
    if (ptMatch == nullptr) return 1;
    const bool unusable = ptMatch->ptData == nullptr || ptMatch->ptData->wObjCount == 0 ||
                          ptMatch->dwTypeLetter == kVrcTypeNoSearch || ptMatch->dwConfidence == 0;
    return unusable ? 1 : 0;
}

void DropRejectedMatches(VRCInstance *ptInstance, bool bDropAll) {
    VrcSearchState &search = ptInstance->tSearch;
    for (uint64_t i = search.qwMatchCount; i-- > 0;)
        if (bDropAll || CheckMatchValidity(&search.ptMatches[i]) != 0) VRCDestroyMatch(ptInstance, i);
}

}  // namespace kt::vrc
