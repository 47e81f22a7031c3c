// Country data key lookups per second through a CountryData handle, in a
// synthetic country data of 2,000 keys over the data id's section, the
// section of variation 2 and the base country's section, with a caller
// language of its own (three prefixes per section): hits and misses, lookup
// flags 3 (languages and version tags) and 7 (also variation only), probing
// every name and through the key index that a handle carries while it is
// created.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_library.h"
#include "countrydata/cdf_create.h"
#include "countrydata/cdf_key_index.h"
#include "countrydata/cdf_lookup.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "support/datasets/cdf_synthetic.h"

namespace {

const kt::test::SyntheticCdf &Synthetic() {
    static const kt::test::SyntheticCdf cdf = kt::test::MakeSyntheticCdf(2000);
    return cdf;
}

// The synthetic country data in an environment and a handle over it in
// variation 2, indexed or not.
class Handle {
public:
    explicit Handle(bool indexed) {
        kt::ini::ResetEnv(&env_);
        if (kt::ini::LoadText(&env_, Synthetic().text) != KT_OK) return;
        if (kt::cdf::CreateCountryHandle(&cd_, &env_, kt::test::kSyntheticDataId, "033", 0, nullptr) != KT_OK) return;
        cd_->dwCurrentVariation = kt::test::kSyntheticVariation;
        ok_ = !indexed || kt::cdf::BuildKeyIndex(&env_, &cd_->ptKeyIndex) == KT_OK;
    }
    ~Handle() {
        KTCDF_Delete(cd_);
        KTIniCloseEx(&env_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    bool ok() const { return ok_; }
    int Get(const std::string &key, uint32_t flags, char *buffer, size_t size) {
        return kt::cdf::GetCDFStr(cd_, &env_, nullptr, key.c_str(), "", buffer, size, flags);
    }

private:
    IniEnv env_{};
    CountryData *cd_ = nullptr;
    bool ok_ = false;
};

// Keys that the flags find (hits) or that exist nowhere (misses); with
// flag 4 in variation 2 only the variation's own keys are found.
std::vector<std::string> Keys(uint32_t flags, bool hits) {
    const kt::test::SyntheticCdf &cdf = Synthetic();
    if (!hits) return cdf.missingKeys;
    std::vector<std::string> keys = cdf.variationKeys;
    if ((flags & KT_CDF_LOOKUP_VARIATION_ONLY) == 0) {
        keys.insert(keys.end(), cdf.dataIdKeys.begin(), cdf.dataIdKeys.end());
        keys.insert(keys.end(), cdf.baseKeys.begin(), cdf.baseKeys.end());
    }
    return keys;
}

void BM_CountryDataLookup(benchmark::State &state) {
    const uint32_t flags = static_cast<uint32_t>(state.range(0));
    const bool hits = state.range(1) != 0;
    // The library runs for the whole program: handles and texts need its
    // allocator.
    const bool started = kt::bench::BenchLibrary::Started();
    Handle handle(state.range(2) != 0);
    if (!started || !handle.ok()) {
        state.SkipWithError("the handle could not be made");
        return;
    }
    const std::vector<std::string> keys = Keys(flags, hits);
    char buffer[128];
    for (const std::string &key : keys) {
        if (handle.Get(key, flags, buffer, sizeof buffer) != (hits ? 1 : 0)) {
            state.SkipWithError(("unexpected result for " + key).c_str());
            return;
        }
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(handle.Get(keys[next], flags, buffer, sizeof buffer));
        if (++next == keys.size()) next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CountryDataLookup)
    ->ArgsProduct({{3, 7}, {1, 0}, {0, 1}})
    ->ArgNames({"flags", "hit", "indexed"});

}  // namespace
