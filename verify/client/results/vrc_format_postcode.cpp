// The postcode text of a returned match: taken from the first postcode
// object of its data (USA: the five digits and, when there, "-" and the
// four of level 1), cut at the first word separator and with every
// character other than letters, digits and '-' made a space.
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_engine_countries.h"
#include "kt_string.h"
#include "verify/client/results/vrc_format_steps.h"

namespace kt::vrc {

namespace {

constexpr size_t kPostcodeTextMax = kVrcPostcodeTextSize - 1;

// The tag text cut at its first word separator (byte 5 or 11), every
// character that is neither a letter or digit (after accent folding) nor
// '-' made a space.
kt::String CleanPostcode(const char *text) {
    kt::String clean;
    for (const char *p = text; *p != '\0' && *p != '\x05' && *p != '\x0b'; ++p) {
        const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(*p)];
        const bool keep = (gabyAsciiAttr[folded] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0 || *p == '-';
        clean.push_back(keep ? *p : ' ');
    }
    return clean;
}

const LLDObject *FirstPostcodeObject(const LLD *data) {
    if (data == nullptr) return nullptr;
    for (uint32_t o = 0; o < data->wObjCount; ++o)
        if (data->pptObj[o] != nullptr && data->pptObj[o]->wObjectCode == KT_OBJ_POSTCODE) return data->pptObj[o];
    return nullptr;
}

// The first tag text of the first level numbered number that has tags.
const char *FirstTagOfLevel(const LLDObject &object, uint32_t number) {
    for (uint32_t l = 0; l < object.wLevelCount; ++l) {
        const LLDLevel *level = object.pptLevel[l];
        if (level == nullptr || level->wLevelNum != number || level->wTagCount == 0) continue;
        return level->ptTag[0].sTagData != nullptr ? level->ptTag[0].sTagData : "";
    }
    return nullptr;
}

// The first tag numbered 0 in the levels numbered 0, in level order.
const char *FirstTagZeroOfLevelZero(const LLDObject &object) {
    for (uint32_t l = 0; l < object.wLevelCount; ++l) {
        const LLDLevel *level = object.pptLevel[l];
        if (level == nullptr || level->wLevelNum != 0) continue;
        for (uint32_t t = 0; t < level->wTagCount; ++t)
            if (level->ptTag[t].wTagNum == 0 && level->ptTag[t].sTagData != nullptr) return level->ptTag[t].sTagData;
    }
    return nullptr;
}

void StorePostcodeText(VRCMatch &match, const kt::String &text) {
    KTStrCpyMax(match.sPostcodeText, text.c_str(), kPostcodeTextMax + 1);
}

}  // namespace

void TakePostcodeText(const VRCInstance &instance, VRCMatch &match) {
    const LLDObject *object = FirstPostcodeObject(match.ptData);
    if (object == nullptr) return;
    if (instance.dwEngineCountry != KT_ENGINE_COUNTRY_USA) {
        if (const char *text = FirstTagZeroOfLevelZero(*object)) StorePostcodeText(match, CleanPostcode(text));
        return;
    }
    const char *zip = FirstTagOfLevel(*object, 0);
    if (zip == nullptr) return;
    kt::String text = CleanPostcode(zip);
    if (!text.empty()) {
        const char *plus4 = FirstTagOfLevel(*object, 1);
        if (plus4 != nullptr && *plus4 != '\0') {
            text += '-';
            text += CleanPostcode(plus4);
        }
    }
    StorePostcodeText(match, text);
}

}  // namespace kt::vrc
