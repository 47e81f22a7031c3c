// Loads the address model from arbitrary country data text through the
// creation of a CountryData handle, then reads every level, item, sub-item,
// order entry, construct, PO box name and global element back through the
// accessors. Input: byte 0 selects the creation flag 0x200 (bit 0) and the
// data id (bits 1-2: GBR, USA, XY, none); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "countrydata/cdf_create.h"
#include "fuzz/fuzz_library.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"

namespace fuzz_cdf_model {

// Builds one CountryData per input and walks it with nested index loops whose bounds come from the
// model's own count accessors. Most loops run one index past the count, so the accessors must also
// cope with an index just out of range. Statuses are mostly ignored: nothing is compared, and a
// bad read shows only as a crash or a sanitizer report. The entry point owns the ini text and the
// handle, and deletes the handle before closing the text.
void ReadModel(CountryData *cd) {
    char name[256], specifier[32], level[64];
    for (uint32_t object = 0; object < 14; ++object) {
        for (uint32_t l = 0; l < KTCDF_GetLevels(cd, object); ++l) {
            const uint32_t items = KTCDF_GetItemCount(cd, object, l);
            for (uint32_t item = 0; item <= items; ++item) {
                uint64_t attributes = 0;
                if (KTCDF_GetItemNameEx(cd, object, l, item, KT_CDF_NONE, name, sizeof name, specifier,
                                        sizeof specifier, level, sizeof level, &attributes) != KT_OK) {
                    continue;
                }
                const uint32_t subs = KTCDF_GetSubItemCount(cd, object, l, item);
                for (uint32_t sub = 0; sub <= subs; ++sub) {
                    KTCDF_GetItemNameEx(cd, object, l, item, sub, name, sizeof name, specifier, sizeof specifier,
                                        nullptr, 0, nullptr);
                }
            }
            KTCDF_GetItemName(cd, object, l, KT_CDF_NONE, name, sizeof name, nullptr);
        }
    }
    int variations = 0;
    KTCDF_GetVariations(cd, &variations);
    for (int v = 0; v < variations; ++v) {
        KTCDF_SetVariation(cd, static_cast<uint32_t>(v));
        // Stops strictly below the count, unlike the loops around it: o, l, i and s have no
        // initial values and go straight into KTCDF_FindOrderItem, so each index must be one that
        // fills them.
        for (uint32_t n = 0; n < KTCDF_GetOrderCount(cd); ++n) {
            uint32_t o, l, i, s;
            uint64_t flags;
            KTCDF_GetOrderItem(cd, n, &o, &l, &i, &s, &flags);
            KTCDF_FindOrderItem(cd, o, l, i, s);
        }
        for (uint32_t n = 0; n <= KTCDF_GetOutOfOrderCount(cd); ++n) {
            uint32_t o1, l1, i1, o2, l2, i2, notSec;
            // The call takes no size for this buffer, so 13 bytes must hold the longest text it
            // can write, terminator included.
            char text[13];
            KTCDF_GetOutOfOrderItem(cd, n, &o1, &l1, &i1, &o2, &l2, &i2, text, &notSec);
        }
        KTCDF_ElementBreak(cd, 3, 0, 0, 6, 0, 0);
    }
    for (uint32_t n = 0; n <= KTCDF_GetPOBoxCount(cd); ++n) {
        int alias;
        KTCDF_GetPOBoxInfo(cd, n, name, sizeof name, &alias);
    }
    for (const char *global : {"GN11", "GS11", "GL31", "GX13", "GC11"}) {
        int found;
        KTCDF_GlobalFormat(cd, global, 1, level, sizeof level, name, sizeof name, &found);
    }
    for (char key : {'a', 'S', '\0'}) KTCDF_ConvertConstraint(cd, key);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint64_t flags = (data[0] & 1) != 0 ? 0x200 : 0;
    const char *dataIds[] = {"GBR", "USA", "XY", ""};
    // Byte 0x05, for example, sets the flag through bit 0 and gives 5 >> 1 = 2, so "XY"; bits 3 to
    // 7 have no effect.
    const char *dataId = dataIds[(data[0] >> 1) & 3];
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    if (kt::ini::LoadText(&env, std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1)) == KT_OK) {
        CountryData *cd = nullptr;
        if (kt::cdf::CreateCountryData(&cd, &env, dataId, nullptr, flags, nullptr) == KT_OK) {
            ReadModel(cd);
            KTCDF_Delete(cd);
        }
    }
    // Reached whether or not the load or the creation succeeded, so what a refused text left in
    // env is released too.
    KTIniCloseEx(&env);
    return 0;
}

}  // namespace fuzz_cdf_model
