// Builds a country's postcode settings from arbitrary settings text over a
// small country data, chooses formats with them and frees them (input
// format in support/fuzz/postcode_settings_fuzz_driver.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "fuzz/fuzz_library.h"
#include "kernel/ini/kt_ini_internal.h"
#include "support/fuzz/postcode_settings_fuzz_driver.h"

namespace fuzz_tok_postcode_settings {

CountryData *g_postcodeSettingsCountry = nullptr;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    if (kt::ini::LoadText(&env, kt::test::PostcodeSettingsCountry()) != KT_OK ||
        kt::cdf::CreateCountryData(&g_postcodeSettingsCountry, &env, "TST", nullptr, KT_CDF_CREATE_VERIFY,
                                   nullptr) != KT_OK ||
        kt::cdf::LoadBatchSpecials(g_postcodeSettingsCountry, &env, "") != KT_OK) {
        std::abort();
    }
    KTIniCloseEx(&env);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DrivePostcodeSettings(data, size, g_postcodeSettingsCountry)) __builtin_trap();
    return 0;
}

}  // namespace fuzz_tok_postcode_settings
