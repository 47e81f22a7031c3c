// The retained input texts of a French match that belong to a data
// element: each is tidied and written into the match's data, and its
// CountryInfo bit says that the element's text came from the input.
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/rules/frx/rules_frx_info.h"
#include "verify/engine/rules/frx/rules_frx_post.h"

namespace kt::engine {

namespace {

// Walks the match's retained items in order, finds each element's bit in a small table, cleans the
// text in place and adds it to the match's data. Items kept as plain text are passed over, and the
// walk ends at the first failed write. The premise suffix bit set here is what
// FRXTypedSuffixUnconfirmed tests first to learn that the suffix came from the input.
constexpr uint32_t kFrxRetainAny = 0xffff;

struct FrxRetainBit {
    uint32_t objectCode, level, tag;
    uint64_t bit;
};

// The first row that fits an element gives its bit.
constexpr FrxRetainBit kFrxRetainBits[] = {
    {KT_OBJ_ORGANISATION, kFrxRetainAny, kFrxRetainAny, kFrxInfoOrganisation},
    {KT_OBJ_POBOX, kFrxRetainAny, kFrxRetainAny, kFrxInfoPoBox},
    {KT_OBJ_PLACE, 2, 0, kFrxInfoL31},
    {KT_OBJ_STREET, 0, 0, kFrxInfoStreet},
    {KT_OBJ_PLACE, 3, 1, kFrxInfoLieuDit},
    {KT_OBJ_PREMISE, 0, 0, kFrxInfoPremiseNumber},
    {KT_OBJ_PREMISE, 0, 1, kFrxInfoPremiseSuffix},
    {KT_OBJ_PREMISE, 1, 0, kFrxInfoSecondNumber},
    {KT_OBJ_PREMISE, 1, 1, kFrxInfoSecondSuffix},
};

bool FrxRetainFits(uint32_t wanted, uint32_t value) { return wanted == kFrxRetainAny || wanted == value; }

uint64_t FrxRetainBitOf(const FrenchListElement &element) {
    for (const FrxRetainBit &row : kFrxRetainBits) {
        if (row.objectCode == element.objectCode && FrxRetainFits(row.level, element.level) &&
            FrxRetainFits(row.tag, element.tag)) {
            return row.bit;
        }
    }
    // An element without a row sets no bit, yet its text is still written to the data.
    return 0;
}

bool FrxRetainIsAlnum(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (gabyAsciiAttr[gachAsciiCodePage[byte]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

}  // namespace

// Works in place: the write index cannot pass the read index, because a blank is written only
// after at least one character was dropped. "-12--bis." becomes "12 bis".
void FRXNormaliseRetainedText(char *text) {
    size_t out = 0;
    bool pendingBlank = false;  // other characters seen since the last letter or digit of the part
    bool partHasText = false;
    for (size_t in = 0; text[in] != '\0'; ++in) {
        const char c = text[in];
        if (c == kRetainPartMark) {
            text[out++] = c;
            pendingBlank = false;
            partHasText = false;
        } else if (FrxRetainIsAlnum(c)) {
            // The blank waits for the next letter or digit, so no part starts or ends with one.
            if (pendingBlank && partHasText) text[out++] = ' ';
            text[out++] = c;
            pendingBlank = false;
            partHasText = true;
        } else {
            pendingBlank = true;
        }
    }
    text[out] = '\0';
}

StatusCode FRXWriteRetainedElements(EngineInstance *, MatchRecord *match) {
    FRXMatchInfo &info = match->frx;
    if (match->lld == nullptr || info.retainItems == nullptr) return KT_OK;
    StatusCode status = KT_OK;
    for (uint32_t i = 0; status == KT_OK && i < info.retainCount; ++i) {
        RetainItem &item = info.retainItems[i];
        if (item.retainAsText != 0) continue;
        const FrenchListElement &element = item.element;
        const bool isL31 = element.objectCode == KT_OBJ_PLACE && element.level == 2 && element.tag == 0;
        // Without a PLACE 1/1 element in the data or a special postcode, this item adds neither
        // bit nor text.
        if (isL31 && ElementExists(match->lld, 0, KT_OBJ_PLACE, 1, 1, 1) == 0 && info.specialPostcode == 0) continue;
        match->countryInfo |= FrxRetainBitOf(element);
        // The tidying loop stops only at a null, so one is forced at the end of the array.
        item.text[sizeof item.text - 1] = '\0';
        // Organisation names keep their punctuation and spacing.
        if (element.objectCode != KT_OBJ_ORGANISATION) FRXNormaliseRetainedText(item.text);
        status = AddItemToDataEx(match->lld, 0, element.objectCode, element.level, element.tag, item.text, 1, 0);
    }
    return status;
}

}  // namespace kt::engine
