// Addresses tokenised per second through KTTOKAccess as the verification
// client runs it for every address: code 4 (tokenise) followed by code 8
// (the token arrays, whose tokens the client then reads). A handful of
// typical five-line addresses, comma-separated one part per line, go
// through an instance opened on a small country data with an input line
// specification of five restricted lines and a country file of seven
// countries in a temporary program directory. Beside it in the same run a
// yardstick over the same texts: a plain split at commas and blanks into a
// fixed array of 32 parts with upper-casing, the least any tokeniser does.
// Tokenising must allocate nothing per address once the instance has made
// its specification and settings: the run counts the heap allocations
// made in the timed loop and the change in heap blocks alive, and fails
// when either moves.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "kt_engine_countries.h"
#include "kt_memory.h"
#include "kt_string.h"
#include "kt_tokeniser.h"
#include "tokeniser_bench_host.h"

namespace {

// Five input lines each: organisation or building, number and street (or
// PO box), locality, town, postcode; empty parts are blank lines.
const char *const kTokBenchAddresses[] = {
    "FLAT 3, 12 HIGH STREET, , LONDON, SW1A 1AA",
    "ACME TRADING LTD, UNIT 7 RIVERSIDE WAY, KINGSWOOD, BRISTOL, BS15 4XY",
    "THE OLD RECTORY, CHURCH LANE, LITTLE SNORING, FAKENHAM, NR21 0AA",
    ", 221B BAKER STREET, MARYLEBONE, LONDON, NW1 6XE",
    ", PO BOX 1234, , GLASGOW, G1 1AA",
    "Flat 12a, 5 St John's Wood Road, St John's Wood, London, NW8 8QZ",
};
constexpr size_t kTokBenchAddressCount = std::size(kTokBenchAddresses);

// The tokens each address gives (its parts with text).
constexpr uint32_t kTokBenchTokenCounts[kTokBenchAddressCount] = {4, 5, 5, 4, 3, 5};

constexpr const char *kTokBenchCountry =
    "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
    "AddressLineCount=1\nAddressLine1=S11\n"
    "PremiseLevels=2,2,1\n+Number,Flat\n+Name\n"
    "OrganisationLevels=1,1\n+Name\n"
    "StreetLevels=2,2,1\n+Name,Type\n+Dependent\n"
    "PostcodeLevels=1,1\n+Postcode\n"
    "POBoxLevels=1,1\n+Box\n"
    "PlaceLevels=2,1,1\n+Town\n+Locality\n";

constexpr const char *kTokBenchLayout =
    "[Layout]\nInputLineCount=5\n"
    "InputLine1=O11,P12,P21\n"
    "InputLine2=P11,S11,S12,B11\n"
    "InputLine3=S21,L21\n"
    "InputLine4=L11\n"
    "InputLine5=C11\n";

// The EngineCountry of the instance (GBR).

// What a host holds while it tokenises: the country file of seven
// countries, the country data and an instance with the five restricted
// input lines.
class TokBenchFiveLineHost : public kt::bench::TokBenchHost {
public:
    TokBenchFiveLineHost()
        : kt::bench::TokBenchHost(kt::test::CountryFileWriter()
                                      .Country("AUS", {"AUSTRALIA"})
                                      .Country("DEU", {"GERMANY", "DEUTSCHLAND"})
                                      .Country("FRA", {"FRANCE"})
                                      .Country("GBR", {"UNITED KINGDOM", "WALES", "ENGLAND", "SCOTLAND"})
                                      .Country("LUX", {"LUXEMBOURG"})
                                      .Country("NLD", {"NETHERLANDS", "HOLLAND"})
                                      .Country("USA", {"UNITED STATES", "USA"}),
                                  {.countryText = kTokBenchCountry,
                                   .dataId = "TST",
                                   .layoutText = kTokBenchLayout,
                                   .engineCountry = KT_ENGINE_COUNTRY_GBR}) {}
};

// Code 4 then code 8 for one address; the status of the first that fails.
StatusCode TokeniseAndRead(void *instance, const char *address, TokTokeniseRequest *tokenise,
                           TokTokenArraysRequest *arrays) {
    *tokenise = TokTokeniseRequest{};
    tokenise->tHeader.dwFunction = KT_TOK_TOKENISE;
    tokenise->tHeader.pvInstance = instance;
    tokenise->psAddress = address;
    KTTOKAccess(&tokenise->tHeader);
    if (tokenise->tHeader.iStatus != KT_OK) return static_cast<StatusCode>(tokenise->tHeader.iStatus);
    *arrays = TokTokenArraysRequest{};
    arrays->tHeader.dwFunction = KT_TOK_TOKEN_ARRAYS;
    arrays->tHeader.pvInstance = instance;
    KTTOKAccess(&arrays->tHeader);
    return static_cast<StatusCode>(arrays->tHeader.iStatus);
}

// What the client reads of every token first: its text and its elements.
uint64_t ReadTokens(const TokTokenArraysRequest &arrays) {
    uint64_t sum = 0;
    for (uint32_t n = 0; n < arrays.dwTokenCount; ++n) {
        const Token &token = arrays.ptTokens[n];
        sum += static_cast<unsigned char>(token.sNormalised[0]) + token.dwFixedCount + token.dwEngineCount +
               token.qwFixedMask;
        if (token.dwFixedCount != 0) sum += token.atFixedElements[0].wObjectCode;
    }
    return sum;
}

// Every address gives its tokens, each restricted to its line's elements,
// the first with its text normalised.
bool TokBenchResultsHold(void *instance) {
    TokTokeniseRequest tokenise;
    TokTokenArraysRequest arrays;
    for (size_t n = 0; n < kTokBenchAddressCount; ++n) {
        if (TokeniseAndRead(instance, kTokBenchAddresses[n], &tokenise, &arrays) != KT_OK) return false;
        if (arrays.dwTokenCount != kTokBenchTokenCounts[n] || tokenise.dwHasRestrictions != 1 ||
            tokenise.dwAllRestricted != 1) {
            return false;
        }
        for (uint32_t t = 0; t < arrays.dwTokenCount; ++t) {
            if (arrays.ptTokens[t].dwFixedCount == 0) return false;
        }
    }
    TokeniseAndRead(instance, kTokBenchAddresses[0], &tokenise, &arrays);
    return std::strcmp(arrays.ptTokens[1].sNormalised, "12 HIGH STREET") == 0 &&
           arrays.ptTokens[3].dwInputLine == 4 && arrays.ptTokens[3].dwFixedCount == 1;
}

void BM_TokeniseAndReadTokens(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("the library did not start");
        return;
    }
    TokBenchFiveLineHost host;
    if (!host.ok()) {
        state.SkipWithError("the tokeniser instance could not be opened");
        return;
    }
    // The first tokenising resolves the specification and makes the
    // settings; the check also proves the work is done.
    if (!TokBenchResultsHold(host.instance())) {
        state.SkipWithError("unexpected tokenising result");
        return;
    }
    TokTokeniseRequest tokenise;
    TokTokenArraysRequest arrays;
    uint64_t tokens = 0;
    const kt::bench::AllocationCounter allocations;
    for (auto _ : state) {
        for (const char *address : kTokBenchAddresses) {
            benchmark::DoNotOptimize(TokeniseAndRead(host.instance(), address, &tokenise, &arrays));
            benchmark::DoNotOptimize(ReadTokens(arrays));
            tokens += arrays.dwTokenCount;
            benchmark::ClobberMemory();
        }
    }
    const kt::bench::AllocationsMade made = allocations.Made();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kTokBenchAddressCount));
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
    state.counters["allocs"] = static_cast<double>(made.Total());
    if (made.Any()) state.SkipWithError("tokenising allocated in the timed loop");
}
BENCHMARK(BM_TokeniseAndReadTokens);

// Yardstick: each address split at commas and blanks into a fixed array of
// 32 parts (each cut to 95 characters), upper-cased.
struct TokBenchSplitParts {
    char text[KT_TOK_MAX_TOKENS][KT_TOK_TEXT_SIZE];
    uint32_t count;
};

void TokBenchSplitUpper(const char *address, TokBenchSplitParts *parts) {
    uint32_t count = 0;
    size_t length = 0;
    for (const char *p = address; count < KT_TOK_MAX_TOKENS; ++p) {
        const char c = *p;
        if (c == ',' || c == ' ' || c == '\0') {
            if (length != 0) {
                parts->text[count++][length] = '\0';
                length = 0;
            }
            if (c == '\0') break;
            continue;
        }
        if (length < KT_TOK_TEXT_SIZE - 1) {
            parts->text[count][length++] = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(c)]);
        }
    }
    parts->count = count;
}

void BM_SplitUpperYardstick(benchmark::State &state) {
    auto parts = std::make_unique<TokBenchSplitParts>();
    uint64_t tokens = 0;
    for (auto _ : state) {
        for (const char *address : kTokBenchAddresses) {
            TokBenchSplitUpper(address, parts.get());
            tokens += parts->count;
            benchmark::DoNotOptimize(parts.get());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kTokBenchAddressCount));
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SplitUpperYardstick);

}  // namespace
