// Formats arbitrary addresses: the input is read as one LLDString with the
// bounded reader, and each record read is formatted through a fixed
// two-line layout (premise and street joined on narrow lines, place and
// postcode below) with every range offset, as a FormattedAddress and as a
// string list; the pick-list line and a copy are read back. Damaged input
// gives a status; no formatting may read or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "countrydata/cdf_create.h"
#include "datastore/lld/lld_wire.h"
#include "fuzz/fuzz_library.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_list.h"
#include "kt_lld.h"

namespace fuzz_fmt_address {

constexpr const char *kFuzzCountry =
    "[GBR]\nCountryName=Britain\nComment=Standard\nDefaultItemOrder=P11 S11 L11 L21 C11\nCDFVersion=3\n"
    "PremiseLevels=1,1\n+Premise\nStreetLevels=1,1\n+Street\nPlaceLevels=2,1,2\n+Town\n+District,Locality\n"
    "PostcodeLevels=2,1,1\n+Postcode\n+Sector\nPersonLevels=1,1\n+Person\nPushInvalidNumeric=P11\n"
    "AddressLineCount=2\n";
constexpr const char *kFuzzLayout =
    "[Layout]\nAddressLineCount=3\nAddressLine1=W12,P11,S11\nAddressLine2=W16,L11,L21\nAddressLine3=W8,C11\n"
    "CharacterSubstitutions=&-AND\n";

IniEnv gCountryText{};
IniEnv gLayoutText{};
CountryData *gCountry = nullptr;
FormatSpec *gLayout = nullptr;

void Check(StatusCode status, FormattedAddress *addr) {
    if (addr == nullptr) return;
    char text[64];
    for (uint32_t i = 0; i < KTFAddr_LineCount(addr); ++i) {
        KTFAddr_GetLine(addr, i, text, sizeof text);
        // A line is never longer than its width (no special formatting here).
        if (std::strlen(addr->ptLines[i].psText) > gLayout->ptLines[i].dwWidth) __builtin_trap();
    }
    uint32_t o = 0, l = 0, it = 0;
    for (uint32_t v = 0; v < KTFAddr_VisibleElementCount(addr); ++v) KTFAddr_GetVisibleElement(addr, v, &o, &l, &it);
    KTFAddr_GetPicklistLine(addr, text, sizeof text, 1);
    FormattedAddress *copy = nullptr;
    KTFAddr_Copy(&copy, addr);
    KTFAddr_Delete(copy);
    KTFAddr_Delete(addr);
    (void)status;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    kt::ini::ResetEnv(&gCountryText);
    kt::ini::ResetEnv(&gLayoutText);
    if (kt::ini::LoadText(&gCountryText, kFuzzCountry) != KT_OK ||
        kt::ini::LoadText(&gLayoutText, kFuzzLayout) != KT_OK) {
        std::fprintf(stderr, "fuzz_fmt_address: the ini texts could not be loaded\n");
        std::abort();
    }
    StatusCode status = kt::cdf::CreateCountryData(&gCountry, &gCountryText, "GBR", nullptr, 0, nullptr);
    if (status == KT_OK) status = KTFormat_CreateSpecEx(&gLayout, gCountry, &gLayoutText, "Layout", "");
    if (status != KT_OK || gLayout == nullptr) {
        std::fprintf(stderr, "fuzz_fmt_address: the country or layout could not be created (%d)\n", status);
        std::abort();
    }
    for (uint32_t e = 0; e < gLayout->dwElementCount; ++e) {
        FormatElement &el = gLayout->ptElements[e];
        if (el.dwObject == KT_OBJ_PREMISE) el.qwFlags |= KT_FMT_ELEM_JOIN_NEXT;
        if (el.dwObject == KT_OBJ_STREET) el.qwFlags |= KT_FMT_ELEM_JOIN_PREV;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    LLD *lld = nullptr;
    uint64_t offset = 0;
    if (kt::store::UnpackLLDString(data, size, &offset, &lld) != KT_OK || lld == nullptr) {
        KTLL2_DestroyData(&lld);
        return 0;
    }
    for (int32_t rangeOffset = -6; rangeOffset <= 3; ++rangeOffset) {
        FormattedAddress *addr = nullptr;
        const StatusCode status =
            KTFAddr_CreateV2(gLayout, &addr, lld, rangeOffset == 0 ? "12A" : nullptr, nullptr, rangeOffset, nullptr, 0, 1);
        Check(status, addr);
    }
    FormattedAddress *addr = nullptr;
    Check(KTFAddr_Create(gLayout, &addr, lld, nullptr, nullptr), addr);
    HLIST list = nullptr;
    KTFormat_CreateAddressExtra(gLayout, lld, "FLAT 2", &list);
    if (list != nullptr) KTListDelete(list);
    KTLL2_DestroyData(&lld);
    return 0;
}

}  // namespace fuzz_fmt_address
