// The extended-barcode customer information of a search (the text the
// tokeniser split off with its barcode specifier): checked against the
// Australian rules, marked in the match's country information word, and
// stored into the match's data when it can be printed.
#include <cstring>

#include "kt_engine_countries.h"
#include "kt_vrh_lld.h"
#include "verify/client/results/vrc_prepare.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrc {
namespace {

constexpr uint32_t kCustomerInfoObject = 15;
constexpr size_t kCustomerInfoStored = 10;   // longer texts are not stored
constexpr size_t kCustomerInfoShort = 5;     // longer texts are marked

bool HasText(const char *text) { return text != nullptr && text[0] != '\0'; }

void Mark(uint64_t *info, uint64_t bits) {
    if (info != nullptr) *info |= bits;
}

}  // namespace

void ValidateExtBarcodeInfo(uint32_t dwEngineCountry, const char *psSpecifier, char *psCustomerText,
                            uint64_t *pqwInfo) {
    if (!HasText(psSpecifier) || psCustomerText == nullptr) return;
    size_t length = std::strlen(psCustomerText);
    if (length > 1 && psCustomerText[0] == '"' && psCustomerText[length - 1] == '"') {
        length -= 2;
        std::memmove(psCustomerText, psCustomerText + 1, length);
        psCustomerText[length] = '\0';
    }
    if (dwEngineCountry != KT_ENGINE_COUNTRY_AUS) return;
    bool content = false, invalid = false;
    for (const char *p = psCustomerText; *p != '\0'; ++p) {
        if (kt::vrh::VrhIsLetterOrDigit(*p) || *p == '#') {
            content = true;
        } else if (!kt::vrh::VrhIsSpace(*p)) {
            invalid = true;
            break;
        }
    }
    if (invalid) {
        Mark(pqwInfo, kBarcodeInfoInvalid);
        psCustomerText[0] = '\0';
    } else if (!content) {
        Mark(pqwInfo, kBarcodeInfoNoContent);
    }
    if (length > kCustomerInfoShort) Mark(pqwInfo, kBarcodeInfoLong);
    if (length > kCustomerInfoStored) {
        Mark(pqwInfo, kBarcodeInfoTooLong);
        psCustomerText[0] = '\0';
    }
}

StatusCode StoreExtBarcodeInfo(LLD *ptData, uint32_t dwEngineCountry, const char *psSpecifier,
                               const char *psCustomerText) {
    if (!HasText(psSpecifier) || dwEngineCountry != KT_ENGINE_COUNTRY_AUS || !HasText(psCustomerText)) return KT_OK;
    if (std::strlen(psCustomerText) > kCustomerInfoStored) return KT_OK;
    return AddItemToData(ptData, 0, kCustomerInfoObject, 0, 0, psCustomerText);
}

}  // namespace kt::vrc
