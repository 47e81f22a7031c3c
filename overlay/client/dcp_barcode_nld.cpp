// The client plugin of the set "NLDBAR": the characters of the Dutch KIX
// code (postcode, house number, "X" and the extension) that a barcode font
// prints.
//
// Inputs: the postcode, the first text of the postcode object's first
// level (at most 7 characters); from the premise object's first text the
// number, its leading digits (or, when it does not begin with a digit, its
// leading letters; at most 6), and, unless the text ends there or goes on
// with a byte 11 or 5, the extension, the next run of letters and digits
// (at most 7); a PO box object's first text gives the number (at most 5).
// Objects are read in record order until one has made postcode and number
// known.
#include <array>
#include <string_view>

#include "kt_general.h"
#include "kt_status_overlay.h"
#include "overlay/client/dcp_barcode.h"

namespace kt::overlay::dcp {
namespace {

constexpr size_t kKixPostcodeMax = 7;
constexpr size_t kKixNumberMax = 6;
constexpr size_t kKixBoxNumberMax = 5;
constexpr size_t kKixExtensionMax = 7;
constexpr size_t kKixCodeMax = 18;

struct KixInputs {
    std::string_view postcode;
    std::string_view number;
    std::string_view extension;
};

bool KixIsLetterOrDigit(char c) { return BarcodeIsDigit(c) || BarcodeIsLetter(c); }

// The leading run of characters that pass, at most max of them.
template <typename Pass>
std::string_view KixLeadingRun(std::string_view text, size_t max, Pass pass) {
    size_t end = 0;
    while (end < text.size() && end < max && pass(text[end])) ++end;
    return text.substr(0, end);
}

void ReadKixPremise(std::string_view text, KixInputs *in) {
    in->number = !text.empty() && BarcodeIsDigit(text[0]) ? KixLeadingRun(text, kKixNumberMax, BarcodeIsDigit)
                                                          : KixLeadingRun(text, kKixNumberMax, BarcodeIsLetter);
    in->extension = {};
    std::string_view rest = text.substr(in->number.size());
    if (rest.empty() || rest[0] == '\x0b' || rest[0] == '\x05') return;
    size_t skip = 0;
    while (skip < rest.size() && !KixIsLetterOrDigit(rest[skip])) ++skip;
    in->extension = KixLeadingRun(rest.substr(skip), kKixExtensionMax, KixIsLetterOrDigit);
}

KixInputs ReadKixInputs(const LLD *lld) {
    KixInputs in;
    if (lld == nullptr) return in;
    for (uint32_t o = 0; o < lld->wObjCount && (in.postcode.empty() || in.number.empty()); ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wLevelCount == 0) continue;
        const std::string_view first = FirstText(object->pptLevel[0]);
        if (object->wObjectCode == KT_OBJ_POSTCODE) {
            in.postcode = first.substr(0, kKixPostcodeMax);
        } else if (object->wObjectCode == KT_OBJ_PREMISE) {
            ReadKixPremise(first, &in);
        } else if (object->wObjectCode == KT_OBJ_POBOX) {
            in.number = first.substr(0, kKixBoxNumberMax);
            in.extension = {};
        }
    }
    return in;
}

StatusCode KixDescribe(OverlaySetInfo *set) {
    return DescribeBarcodeSet(set, "NLDBAR", "TPG KIX Barcode\x01" "font=CustomerCode Plain",
                              {{"TPGKIXBar", "TPG KIX Barcode", kKixCodeMax, ""}});
}

// The code into buffer; -2910 with its text when it cannot be built.
// Length 0 for an address without a code.
StatusCode KixCode(const KixInputs &in, std::array<char, kKixCodeMax> *buffer, size_t *length) {
    *length = 0;
    bool hasLetter = false;
    for (char c : in.postcode) hasLetter = hasLetter || BarcodeIsLetter(c);
    if (!hasLetter || in.number.empty()) return KT_OK;
    size_t used = 0;
    for (char c : in.postcode) {
        if (!KixIsLetterOrDigit(c)) continue;
        if (used == 6) return _ErrorSignal(KT_ERR_DCP_BARCODE, "Invalid postcode", 1);
        (*buffer)[used++] = c;
    }
    if (used != 6) return _ErrorSignal(KT_ERR_DCP_BARCODE, "Invalid postcode", 1);
    const std::string_view separator = in.extension.empty() ? std::string_view{} : "X";
    for (std::string_view part : {in.number, separator, in.extension}) {
        for (char c : part) {
            if (used == kKixCodeMax) return _ErrorSignal(KT_ERR_DCP_BARCODE, "Invalid house extension number", 1);
            (*buffer)[used++] = c;
        }
    }
    *length = used;
    return KT_OK;
}

StatusCode KixCompute(OverlayLookupRequest *lookup) {
    std::array<char, kKixCodeMax> code{};
    size_t length = 0;
    StatusCode status = KixCode(ReadKixInputs(lookup->ptLLD), &code, &length);
    if (status != KT_OK) return status;
    BarcodeItem item(lookup->ptSet);
    status = item.Create({"Allocating barcode item", "Allocating barcode fields"});
    if (status == KT_OK) status = item.SetValue(0, {code.data(), length}, "Allocating barcode value");
    if (status == KT_OK) item.Keep(lookup->ptResult);
    return status;
}

}  // namespace

StatusCode NLDBarcodePlugin(uint64_t request, void *record, void *) {
    if (request == KT_DCP_PLUGIN_DESCRIBE) return KixDescribe(static_cast<OverlaySetInfo *>(record));
    if (request == KT_DCP_PLUGIN_COMPUTE) return KixCompute(static_cast<OverlayLookupRequest *>(record));
    return KT_OK;
}

}  // namespace kt::overlay::dcp
