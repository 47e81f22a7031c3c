// French (FRX) addresses per second through the codes the verification
// client runs for each of them: code 65 (forget the last address's extra
// strings), code 4 (tokenise), code 13 (split the postcode), code 37
// (French pre-processing: CEDEX, premise range, departement) and code 38
// (French premise splitting: building, staircase, floor and numero
// segments). A handful of synthetic French addresses, five comma-separated
// parts each, go through an FRX instance opened on the French country data
// of the pre-processing fixtures with an input line specification whose
// first two lines are premise lines. The yardstick in the same run is codes
// 65 and 4 alone over the same addresses: what pre-processing costs is the
// difference. The routines may allocate what the word rules need; the
// allocations per address are reported.
// The run fails visibly (an error, not a figure) while any of the codes
// does not answer 0, as while one of them is not built.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "kt_engine_countries.h"
#include "kt_status_tokeniser.h"
#include "kt_tokeniser.h"
#include "support/datasets/tok_prep_country_merge.h"
#include "tokeniser_bench_host.h"

namespace {

// Building or residence, number and street (with a range, a suffix or a
// numero), sub-premise words, postcode and town (with CEDEX), department.
const char *const kFrBenchAddresses[] = {
    "RESIDENCE LES PINS BAT A ESC 2, 12-16 RUE DE LA PAIX, 3EME ETAGE, 75002 PARIS",
    "SOCIETE DUPONT, 8 BIS AVENUE DES CHAMPS, , 69003 LYON CEDEX 03",
    "BATIMENT C, 14 ROUTE DE LA GARE, APPT 12, 33000 BORDEAUX, 33",
    ", RUE X N 12, PORTE GAUCHE, 13001 MARSEILLE",
    "TOUR EUROPE, 5-7 BOULEVARD ST MICHEL, REZ DE CHAUSSEE, 75005 PARIS, 75",
};
constexpr size_t kFrBenchAddressCount = std::size(kFrBenchAddresses);

constexpr const char *kFrBenchLayout =
    "[Layout]\nInputLineCount=5\nInputLine1=O11,P21,P31\nInputLine2=P11,P12,S11,S12,P32\nInputLine3=P21,P22\n"
    "InputLine4=C11,L21\nInputLine5=L11\n";

// An FRX instance on the French country data of the pre-processing
// fixtures, its batch specials loaded.
class FrBenchHost : public kt::bench::TokBenchHost {
public:
    FrBenchHost()
        : TokBenchHost(kt::test::CountryFileWriter()
                           .Country("DEU", {"GERMANY", "DEUTSCHLAND"})
                           .Country("FRA", {"FRANCE"})
                           .Country("GBR", {"UNITED KINGDOM"})
                           .Country("LUX", {"LUXEMBOURG"}),
                       {.countryText = kt::test::TokPrepFrenchCountryText(),
                        .dataId = "FRX",
                        .layoutText = kFrBenchLayout,
                        .engineCountry = KT_ENGINE_COUNTRY_FRX,
                        .createFlags = KT_CDF_CREATE_VERIFY,
                        .batchSpecials = true}) {}
};

// One code over the instance; failed names the code when it did not answer 0.
struct FrBenchStep {
    StatusCode status = KT_OK;
    uint32_t failed = 0;
};

StatusCode FrBenchRun(TokRequest *header, void *instance, uint32_t code) {
    header->dwFunction = code;
    header->pvInstance = instance;
    KTTOKAccess(header);
    return static_cast<StatusCode>(header->iStatus);
}

// Codes 65 and 4, then, when full, codes 13, 37 and 38.
FrBenchStep FrBenchAddress(void *instance, const char *address, bool full, uint64_t *tokens) {
    TokRequest forget{};
    FrBenchStep step;
    if ((step.status = FrBenchRun(&forget, instance, KT_TOK_FORGET_EXTRA_STRINGS)) != KT_OK) {
        step.failed = KT_TOK_FORGET_EXTRA_STRINGS;
        return step;
    }
    TokTokeniseRequest tokenise{};
    tokenise.psAddress = address;
    if ((step.status = FrBenchRun(&tokenise.tHeader, instance, KT_TOK_TOKENISE)) != KT_OK) {
        step.failed = KT_TOK_TOKENISE;
        return step;
    }
    if (!full) return step;
    TokSplitPostcodeRequest postcode{};
    if ((step.status = FrBenchRun(&postcode.tHeader, instance, KT_TOK_SPLIT_POSTCODE)) != KT_OK) {
        step.failed = KT_TOK_SPLIT_POSTCODE;
        return step;
    }
    TokRequest french{};
    if ((step.status = FrBenchRun(&french, instance, KT_TOK_FRA_PREPROCESS)) != KT_OK) {
        step.failed = KT_TOK_FRA_PREPROCESS;
        return step;
    }
    TokPremiseSplitRequest premise{};
    if ((step.status = FrBenchRun(&premise.tHeader, instance, KT_TOK_FRENCH_PREMISE_SPLIT)) != KT_OK) {
        step.failed = KT_TOK_FRENCH_PREMISE_SPLIT;
        return step;
    }
    *tokens += premise.dwTokenCount;
    return step;
}

void FrBenchRunAll(benchmark::State &state, bool full) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("the library did not start");
        return;
    }
    FrBenchHost host;
    if (!host.ok()) {
        state.SkipWithError("the FRX tokeniser instance could not be opened");
        return;
    }
    uint64_t tokens = 0;
    for (const char *address : kFrBenchAddresses) {
        const FrBenchStep step = FrBenchAddress(host.instance(), address, full, &tokens);
        if (step.status != KT_OK) {
            const std::string why = "code " + std::to_string(step.failed) + " answered " +
                                    std::to_string(step.status) +
                                    (step.status == KT_ERR_TOK_BAD_FUNCTION ? " (not built yet)" : "");
            state.SkipWithError(why.c_str());
            return;
        }
    }
    const kt::bench::AllocationCounter allocations;
    tokens = 0;
    for (auto _ : state) {
        for (const char *address : kFrBenchAddresses) {
            benchmark::DoNotOptimize(FrBenchAddress(host.instance(), address, full, &tokens));
            benchmark::ClobberMemory();
        }
    }
    const kt::bench::AllocationsMade made = allocations.Made();
    const double addresses = static_cast<double>(state.iterations()) * static_cast<double>(kFrBenchAddressCount);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFrBenchAddressCount));
    state.counters["allocs_per_address"] = addresses > 0 ? static_cast<double>(made.Total()) / addresses : 0.0;
    if (full) state.counters["tokens_per_address"] = addresses > 0 ? static_cast<double>(tokens) / addresses : 0.0;
}

// Codes 65, 4, 13, 37 and 38 per address.
void BM_FrenchPreprocess(benchmark::State &state) { FrBenchRunAll(state, true); }
BENCHMARK(BM_FrenchPreprocess);

// Yardstick: codes 65 and 4 alone.
void BM_FrenchTokeniseOnlyYardstick(benchmark::State &state) { FrBenchRunAll(state, false); }
BENCHMARK(BM_FrenchTokeniseOnlyYardstick);

}  // namespace
