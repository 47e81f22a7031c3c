// The client plugin of the set "GBRBAR": the characters of the Royal Mail
// 4-state customer code (postcode, delivery point suffix, check character)
// that a barcode font prints.
//
// Inputs: the postcode, the first text of the first level of a postcode
// object up to its first byte 5 (at most 9 characters), and the delivery
// point suffix, the byte of a level whose ancillary data is exactly one
// byte. Objects are read in record order until one has made both known;
// within an object the last such level counts.
#include <array>
#include <string_view>

#include "kt_general.h"
#include "kt_status_overlay.h"
#include "kt_string.h"
#include "overlay/client/dcp_barcode.h"

namespace kt::overlay::dcp {
namespace {

constexpr std::string_view kRoyalMailCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Indexed by (row sum mod 6) x 6 + (column sum mod 6).
constexpr std::string_view kRoyalMailCheckTable = "ZUVWXY501234B6789AHCDEFGNIJKLMTOPQRS";
constexpr size_t kRoyalMailPostcodeMax = 9;
constexpr size_t kRoyalMailTextMax = 11;

struct RoyalMailInputs {
    std::string_view postcode;
    bool hasPostcode = false;
    bool hasSuffix = false;
    uint8_t suffix = 0;
};

RoyalMailInputs ReadRoyalMailInputs(const LLD *lld) {
    RoyalMailInputs in;
    if (lld == nullptr) return in;
    for (uint32_t o = 0; o < lld->wObjCount && !(in.hasPostcode && in.hasSuffix); ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        if (object->wObjectCode == KT_OBJ_POSTCODE && object->wLevelCount > 0) {
            const std::string_view text = FirstText(object->pptLevel[0]);
            if (!text.empty()) {
                in.postcode = TextBefore(text, '\x05', kRoyalMailPostcodeMax);
                in.hasPostcode = true;
            }
        }
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level != nullptr && level->dwAncLength == 1 && level->pbyAncillary != nullptr) {
                in.suffix = level->pbyAncillary[0];
                in.hasSuffix = true;
            }
        }
    }
    return in;
}

// The postcode's letters (lower case raised) and digits, then the two
// characters of the suffix, cut to 11. A suffix byte v gives the digit
// 1 + (v - 1) div 26 and the letter "A" + (v - 1) mod 26, so 0 gives a
// character outside the table, which the check then refuses.
std::string_view RoyalMailText(const RoyalMailInputs &in, std::array<char, kRoyalMailTextMax + 1> *buffer) {
    size_t length = 0;
    for (char c : in.postcode) {
        if (BarcodeIsDigit(c) || BarcodeIsLetter(c)) (*buffer)[length++] = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(c)]);
    }
    const int v = in.suffix;
    const int quotient = (v - 1) / 26;
    const int remainder = (v - 1) - quotient * 26;
    (*buffer)[length++] = static_cast<char>('1' + quotient);
    (*buffer)[length++] = static_cast<char>('A' + remainder);
    return {buffer->data(), length < kRoyalMailTextMax ? length : kRoyalMailTextMax};
}

StatusCode RoyalMailDescribe(OverlaySetInfo *set) {
    return DescribeBarcodeSet(set, "GBRBAR", "Customer Barcode\x01" "font=CustomerCode Plain",
                              {{"CustBar", "Customer Barcode", 12, "(raw)"}});
}

constexpr BarcodeMemoryTexts kRoyalMailMemoryTexts = {"Allocating barcode item", "Allocating barcode fields"};

StatusCode RoyalMailCompute(OverlayLookupRequest *lookup) {
    const RoyalMailInputs in = ReadRoyalMailInputs(lookup->ptLLD);
    std::array<char, kRoyalMailTextMax + 2> value{};
    size_t length = 0;
    if (in.hasPostcode && in.hasSuffix) {
        std::array<char, kRoyalMailTextMax + 1> buffer{};
        const std::string_view text = RoyalMailText(in, &buffer);
        const char check = RoyalMailCheck(text);
        if (check == '\0') return _ErrorSignal(KT_ERR_DCP_BARCODE, "Invalid char in Postcde / Dps", 1);
        for (char c : text) value[length++] = c;
        value[length++] = check;
    }
    BarcodeItem item(lookup->ptSet);
    StatusCode status = item.Create(kRoyalMailMemoryTexts);
    if (status == KT_OK) status = item.SetValue(0, {value.data(), length}, "Allocating barcode value");
    if (status == KT_OK) item.Keep(lookup->ptResult);
    return status;
}

}  // namespace

char RoyalMailCheck(std::string_view text) {
    unsigned rows = 0;
    unsigned columns = 0;
    for (char c : text) {
        const size_t k = kRoyalMailCharacters.find(c);
        if (c == '\0' || k == std::string_view::npos) return '\0';
        rows += (k / 6 + 1) % 6;
        columns += (k % 6 + 1) % 6;
    }
    return kRoyalMailCheckTable[(rows % 6) * 6 + columns % 6];
}

StatusCode GBRBarcodePlugin(uint64_t request, void *record, void *) {
    if (request == KT_DCP_PLUGIN_DESCRIBE) return RoyalMailDescribe(static_cast<OverlaySetInfo *>(record));
    if (request == KT_DCP_PLUGIN_COMPUTE) return RoyalMailCompute(static_cast<OverlayLookupRequest *>(record));
    return KT_OK;
}

}  // namespace kt::overlay::dcp
