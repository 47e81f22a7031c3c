// Reads arbitrary layout text as an input line specification, resolves it
// against a small country data for the EngineCountry the input chooses,
// describes its lines and frees it (input format in
// support/fuzz/linespec_fuzz_driver.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "fuzz/fuzz_library.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_memory.h"
#include "support/fuzz/linespec_fuzz_driver.h"

namespace fuzz_tok_line_spec {

// Room for a hundred lines of elements; beyond it the reader answers -1001
// as it would when memory runs out.
constexpr uint64_t kLinespecFuzzMemoryLimit = 16u << 20;

CountryData *g_linespecCountry = nullptr;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    if (kt::ini::LoadText(&env, kt::test::LinespecCountry()) != KT_OK ||
        kt::cdf::CreateCountryData(&g_linespecCountry, &env, "TST", nullptr, KT_CDF_CREATE_VERIFY, nullptr) != KT_OK ||
        kt::cdf::LoadBatchSpecials(g_linespecCountry, &env, "") != KT_OK) {
        std::abort();
    }
    KTIniCloseEx(&env);
    gdwMaxMemBytes = kLinespecFuzzMemoryLimit;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveLinespec(data, size, g_linespecCountry)) __builtin_trap();
    return 0;
}

}  // namespace fuzz_tok_line_spec
