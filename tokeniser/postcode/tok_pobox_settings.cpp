// The PO box part of a country's settings: one specifier per descriptor
// variant of every PO box format of the country data, in format order.
#include <cstring>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "tokeniser/tok_internal.h"

namespace kt::tokeniser {
namespace {

constexpr uint32_t kPOBoxMaxElements = 32;

// Parses the comma-separated element text into the specifier (at most 32
// elements; an empty text gives one element of 0xffff).
void ParsePOBoxElements(const char *text, POBoxSpecifier &specifier) {
    uint32_t count = 0;
    const char *part = text;
    for (;;) {
        // count rises before the loop can end, so it is at least 1 and the subtraction after the
        // loop cannot wrap. A text with two elements leaves dwLastElement at 1, an index, which
        // POBoxCutOff turns back into a count by adding 1.
        OLT &e = specifier.atElements[count++];
        KTCDF_ParseSpecifier(part, &e.wObjectCode, &e.wLevel, &e.wTag);
        const char *comma = std::strchr(part, ',');
        if (comma == nullptr || count == kPOBoxMaxElements) break;
        part = comma + 1;
    }
    specifier.dwLastElement = count - 1;
}

// Appends one specifier per comma-separated descriptor of the text.
StatusCode AddPOBoxDescriptors(HLIST list, const char *descriptors, POBoxSpecifier &specifier, uint64_t &count) {
    const char *part = descriptors;
    for (;;) {
        const char *comma = std::strchr(part, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - part) : std::strlen(part);
        // Only the descriptor changes between rounds: "A,BC" adds two entries, with lengths 1 and
        // 2, that share the pattern, elements and flags the caller has already filled in.
        std::memcpy(specifier.sDescriptor, part, length);
        specifier.sDescriptor[length] = '\0';
        const StatusCode status = _ListAdd(list, &specifier, nullptr);
        if (status != KT_OK) return status;
        // Raised only after a successful add, because SplitPOBox uses this count as the bound for
        // the list indexes it locks.
        ++count;
        if (comma == nullptr) return KT_OK;
        part = comma + 1;
    }
}

StatusCode ReadPOBoxFormats(CountryData *cd, POBoxSetting &box) {
    uint64_t formats = 0;
    StatusCode status = KTCDF_GetPOBoxFormatCount(cd, &formats);
    if (status != KT_OK) return status;
    char descriptors[256];
    char elements[256];
    POBoxSpecifier specifier{};
    for (uint64_t n = 0; n < formats; ++n) {
        // Starts each format from zero, so that no elements or pattern of the format before remain
        // in it.
        specifier = POBoxSpecifier{};
        descriptors[0] = elements[0] = '\0';
        uint32_t all = 0, cts = 0, optional = 0;
        status = KTCDF_GetPOBoxFormat(cd, n, descriptors, sizeof descriptors, specifier.sPattern,
                                      sizeof specifier.sPattern, elements, sizeof elements, &all, &cts, &optional);
        if (status != KT_OK) return status;
        ParsePOBoxElements(elements, specifier);
        specifier.dwAnyWord = all;
        specifier.dwCts = cts;
        specifier.dwOptionalNumber = optional;
        // Comes last because the specifier goes into the list as it stands; elements and flags set
        // later would miss these entries.
        status = AddPOBoxDescriptors(box.hSpecifiers, descriptors, specifier, box.qwSpecifierCount);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace
}  // namespace kt::tokeniser

StatusCode CreatePOBoxSettings(TokeniserInstance *ptInstance, PostcodeSetting *ptSetting) {
    DestroyPOBoxSetting(ptSetting);
    POBoxSetting &box = ptSetting->tPOBox;
    // Unsorted, since order matters: SplitPOBox tries the specifiers by index, so an earlier
    // format cuts its tokens before a later one sees them.
    box.hSpecifiers = _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(POBoxSpecifier), nullptr);
    if (box.hSpecifiers == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to create POBox format list", 1);
    }
    // Without country data the setting keeps an empty list and a count of 0, and SplitPOBox then
    // finds nothing to try.
    if (ptInstance->ptCountryData == nullptr) return KT_OK;
    const StatusCode status = kt::tokeniser::ReadPOBoxFormats(ptInstance->ptCountryData, box);
    // A failure at a later format would leave the entries of earlier ones behind; the setting is
    // emptied instead of staying half filled.
    if (status != KT_OK) DestroyPOBoxSetting(ptSetting);
    return status;
}

void DestroyPOBoxSetting(PostcodeSetting *ptSetting) {
    ptSetting->tPOBox.hSpecifiers = KTListDelete(ptSetting->tPOBox.hSpecifiers);
    // AddPOBoxDescriptors only ever adds to this count, so a rebuild through CreatePOBoxSettings
    // relies on it being back at 0.
    ptSetting->tPOBox.qwSpecifierCount = 0;
}
