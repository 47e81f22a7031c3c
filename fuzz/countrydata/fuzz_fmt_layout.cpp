// Builds layouts from arbitrary layout section texts against a fixed small
// country (order P11 S11 L21 C11, an Overlay set GRID with three items),
// then reads every line and element back, copies the layout and deletes
// both. Input: byte 0 selects joined labels (bit 0) and the key prefix
// "UK" (bit 1); the rest is the ini text, read as section "Layout".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "countrydata/cdf_create.h"
#include "countrydata/model/cdf_model.h"
#include "fuzz/fuzz_library.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_overlay.h"

namespace fuzz_fmt_layout {

// Keeps two countries for the whole run, built once from this text with flags 0 and 2, and builds
// a fresh layout against one of them for each input. Each layout is read through the accessors,
// cloned, and the clone is read after the original is gone. The countries are shared by all
// inputs, while the ini text, the layout and the clone belong to a single input and are released
// before it returns.
constexpr const char *kFuzzCountry =
    "[GBR]\nCountryName=Britain\nComment=Standard\nDefaultItemOrder=P11 S11 L21 C11\nCDFVersion=3\n"
    "PremiseLevels=1,1\n+Premise\nStreetLevels=1,1\n+Street\nPlaceLevels=2,1,2\n+Town\n+District,Locality\n"
    "PostcodeLevels=2,1,1\n+Postcode\n+Sector\nPersonLevels=1,1\n+Person\n"
    "ElementSeparator={/}S11{+}\nLineTerminator={;}C11{.^!}\nAddressLineCount=2\n";

IniEnv gCountryText{};
CountryData *gCountries[2] = {};

// The overlay structures take char *, so the const is cast away; these are string literals, and
// writing through the result is undefined behaviour.
char *Text(const char *text) { return const_cast<char *>(text); }

void AddOverlaySets(CountryData *cd) {
    // Static, so the array outlives the call and both countries are given the same one; the set
    // that points to it is only a local.
    static OverlayFieldInfo fields[] = {{Text("E"), Text("Easting"), 8, 0x1, Text("%06d"), 0},
                                        {Text("N"), Text("Northing"), 8, 0x1000000u, nullptr, 0},
                                        {Text("B"), Text("Code"), 8, 0x2000000u, nullptr, 0}};
    // The 3 is the number of entries in fields and must change with it.
    OverlaySetInfo set = {Text("GRID"), Text("Grid\x01tag"), 3, fields, 0, 0, nullptr, nullptr, 0, nullptr, 0,
                          nullptr};
    kt::cdf::StoreOverlaySets(cd, &set, 1);
}

void ReadLayout(FormatSpec *spec) {
    char text[256];
    uint32_t type = 0, object = 0, level = 0, item = 0;
    int flag = 0;
    KTFormat_GetComment(spec, text, sizeof text);
    // Goes one line past the count, so every line accessor is also asked for a line that does not
    // exist, even when the layout has no lines.
    for (uint32_t line = 0; line <= KTFormat_GetLineCount(spec); ++line) {
        KTFormat_GetLineWidth(spec, line);
        KTFormat_GetLineLabel(spec, line, text, sizeof text, &type);
        KTFormat_GetLineLabelTag(spec, line, text, sizeof text);
        KTFormat_GetFixedElement(spec, line, &object, &level, &item);
        KTFormat_HasFixedElement(spec, line, &flag);
        KTFormat_LineHasElement(spec, line, &flag);
    }
    uint32_t count = 0;
    char **sets = nullptr;
    KTFormat_GetOVSetList(spec, &count, &sets);
    // Reads the element array directly, with no accessor in between, so this bound must stay
    // strict.
    for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
        const FormatElement &el = spec->ptElements[e];
        KTFormat_IsFixedElement(spec, el.dwObject, el.dwLevel, el.dwItem, el.dwFirstLine);
    }
    KTFormat_GetDefaultSepString(spec);
    KTFormat_GetDefaultTerminator(spec);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    kt::ini::ResetEnv(&gCountryText);
    if (kt::ini::LoadText(&gCountryText, kFuzzCountry) != KT_OK) {
        std::fprintf(stderr, "fuzz_fmt_layout: the country text could not be loaded\n");
        std::abort();
    }
    for (uint64_t flags : {0u, 2u}) {
        // Flags 0 and 2 give slots 0 and 1. The reference makes the creation write straight into
        // the table, which the inputs later index with bit 0 of their first byte.
        CountryData *&cd = gCountries[flags / 2];
        const StatusCode status = kt::cdf::CreateCountryData(&cd, &gCountryText, "GBR", nullptr, flags, nullptr);
        if (status != KT_OK) {
            std::fprintf(stderr, "fuzz_fmt_layout: the country could not be created (%d)\n", status);
            // Without both countries no input could be run, so a failure here ends the process.
            std::abort();
        }
        AddOverlaySets(cd);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    CountryData *cd = gCountries[data[0] & 1];
    // A first byte of 0x03, for example, takes the country created with flags 2 and the prefix
    // "UK", while 0x00 takes the other one without a prefix.
    const char *prefix = (data[0] & 2) != 0 ? "UK" : "";
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    if (kt::ini::LoadText(&env, std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1)) == KT_OK) {
        FormatSpec *spec = nullptr;
        if (KTFormat_CreateSpecEx(&spec, cd, &env, "Layout", prefix) == KT_OK && spec != nullptr) {
            ReadLayout(spec);
            FormatSpec *clone = nullptr;
            if (KTFormat_CloneSpecEx(&clone, spec, cd) == KT_OK) {
                // The original goes before the clone is read, so a pointer the clone still shared
                // with it would show as a use after free.
                KTFormat_DeleteSpec(spec);
                spec = nullptr;
                ReadLayout(clone);
                KTFormat_DeleteSpec(clone);
            }
            // Deletes the original when cloning failed; after a successful clone spec is null
            // here, so KTFormat_DeleteSpec must accept null.
            KTFormat_DeleteSpec(spec);
        }
    }
    KTIniCloseEx(&env);
    return 0;
}

}  // namespace fuzz_fmt_layout
