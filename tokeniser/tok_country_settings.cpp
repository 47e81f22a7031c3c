// The per-country postcode and PO box settings of an instance. Until the
// postcode formats are read from the country data, a country's settings
// are built empty: no formats, substitutions, spacing characters or PO box
// specifiers.
#include <cstring>

#include "tokeniser/tok_internal.h"

StatusCode CreatePostcodeSettings(TokeniserInstance *, PostcodeSetting *ptSetting) {
    DestroyPostcodeSetting(ptSetting);
    return KT_OK;
}

StatusCode CreatePOBoxSettings(TokeniserInstance *, PostcodeSetting *ptSetting) {
    DestroyPOBoxSetting(ptSetting);
    return KT_OK;
}

void DestroyPostcodeSetting(PostcodeSetting *ptSetting) {
    ptSetting->hFormats = KTListDelete(ptSetting->hFormats);
    ptSetting->hSubstitutions = KTListDelete(ptSetting->hSubstitutions);
    ptSetting->dwMade = 0;
    ptSetting->dwFindMultiples = ptSetting->dwScanning = ptSetting->dwScanAllTokensExact = 0;
    std::memset(ptSetting->sAlphaSubstitutes, 0, sizeof ptSetting->sAlphaSubstitutes);
    std::memset(ptSetting->sNumericSubstitutes, 0, sizeof ptSetting->sNumericSubstitutes);
}

void DestroyPOBoxSetting(PostcodeSetting *ptSetting) {
    ptSetting->tPOBox.hSpecifiers = KTListDelete(ptSetting->tPOBox.hSpecifiers);
    ptSetting->tPOBox.qwSpecifierCount = 0;
}
