// Addresses per second through the postcode and PO box splits as the
// verification client runs them for every address: code 4 (tokenise), then
// code 16 (split the PO box, three PO box formats of five descriptors) or
// code 13 (split the postcode, six GBR postcode formats with look-alike
// substitutions and one tolerated mistake). An instance is opened on a
// small GBR country data with no input line restrictions, so that every
// token may hold a postcode or a PO box and every format is tried.
// The yardstick in the same run is code 4 alone over the same addresses:
// what a split costs is the difference.
// Both splits read formats and specifiers in place and must allocate
// nothing per address: the run counts the heap allocations made in the
// timed loop and the change in heap blocks alive, and fails when either
// moves.
// The postcode split fails visibly (an error, not a figure) while code 13
// does not answer 0.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "kt_engine_countries.h"
#include "kt_memory.h"
#include "kt_status_tokeniser.h"
#include "kt_tokeniser.h"
#include "tokeniser/tok_internal.h"
#include "tokeniser_bench_host.h"

namespace {

// Five comma-separated parts each, as typed; half carry a PO box.
const char *const kPcBenchAddresses[] = {
    "FLAT 3, 12 HIGH STREET, , LONDON, SW1A 1AA",
    "ACME TRADING LTD, PO BOX 1234, KINGSWOOD, BRISTOL, BS15 4XY",
    "THE OLD RECTORY, CHURCH LANE, LITTLE SNORING, FAKENHAM, NR21 0AA",
    ", 221B BAKER STREET, MARYLEBONE, LONDON NW1 6XE",
    "GLASGOW CITY COUNCIL, P.O. BOX 77, , GLASGOW, G1 1AA",
    "ORCHARD HOUSE, PRIVATE BAG 9, ST JOHN'S WOOD, LONDON, NW8 8QZ",
};
constexpr size_t kPcBenchAddressCount = std::size(kPcBenchAddresses);

// The addresses that hold a PO box.
constexpr size_t kPcBenchPOBoxAddresses = 3;

// Six GBR shapes (outward code, optional blank, inward code), each written
// back in its standard form; look-alike zero and one for the letters O
// and I and the other way round; one mistake.
constexpr const char *kPcBenchCountry =
    "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
    "AddressLineCount=1\nAddressLine1=S11\n"
    "PremiseLevels=2,2,1\n+Number,Flat\n+Name\n"
    "OrganisationLevels=1,1\n+Name\n"
    "StreetLevels=2,2,1\n+Name,Type\n+Dependent\n"
    "PostcodeLevels=1,1\n+Postcode\n"
    "POBoxLevels=1,3\n+Box,Bag,Locked\n"
    "PlaceLevels=2,1,1\n+Town\n+Locality\n"
    "PostcodeAlphaSubs=0,O\n+1,I\n"
    "PostcodeNumericSubs=O,0\n+I,1\n"
    "PostcodeFormats=6\n"
    "PostcodeFormat1=PAT:AN?NAA\n+LEN:Full\n+SUB:1\n+MIS:1\n+OLT:C11\n+OUT:AN\\ NAA\n"
    "PostcodeFormat2=PAT:ANN?NAA\n+LEN:Full\n+SUB:1\n+MIS:1\n+OLT:C11\n+OUT:ANN\\ NAA\n"
    "PostcodeFormat3=PAT:AAN?NAA\n+LEN:Full\n+SUB:1\n+MIS:1\n+OLT:C11\n+OUT:AAN\\ NAA\n"
    "PostcodeFormat4=PAT:AANN?NAA\n+LEN:Full\n+SUB:1\n+MIS:1\n+OLT:C11\n+OUT:AANN\\ NAA\n"
    "PostcodeFormat5=PAT:ANA?NAA\n+LEN:Full\n+SUB:1\n+MIS:1\n+OLT:C11\n+OUT:ANA\\ NAA\n"
    "PostcodeFormat6=PAT:AANA?NAA\n+LEN:Full\n+SUB:1\n+MIS:1\n+OLT:C11\n+OUT:AANA\\ NAA\n";

constexpr uint64_t kPcBenchPostcodeFormats = 6;

// Three PO box formats, five descriptors (lines of the country's section).
constexpr const char *kPcBenchPOBoxFormats =
    "POBoxFormats=3\n"
    "POBoxFormat1=DES:PO?BOX,P?O?BOX\n+PAT:+d\n+OLT:B11\n"
    "POBoxFormat2=DES:PRIVATE?BAG\n+PAT:+d\n+OLT:B12\n"
    "POBoxFormat3=DES:LOCKED?BAG,LOCKED?BOX\n+PAT:+d\n+OLT:B13\n";

constexpr uint64_t kPcBenchSpecifiers = 5;

// A host that splits postcodes and PO boxes: country file, country data
// with the formats above and an instance opened through code 1.
class PcBenchHost : public kt::bench::TokBenchHost {
public:
    PcBenchHost()
        : TokBenchHost(kt::test::CountryFileWriter()
                           .Country("FRA", {"FRANCE"})
                           .Country("GBR", {"UNITED KINGDOM", "WALES", "ENGLAND", "SCOTLAND"})
                           .Country("USA", {"UNITED STATES", "USA"}),
                       {.countryText = std::string(kPcBenchCountry) + kPcBenchPOBoxFormats,
                        .dataId = "TST",
                        .layoutText = "[Layout]\n",
                        .engineCountry = KT_ENGINE_COUNTRY_GBR,
                        .createFlags = KT_CDF_CREATE_VERIFY,
                        .batchSpecials = true,
                        .recognition = true}) {}

    // The settings the first tokenise made: every format and specifier.
    bool SettingsHold() const {
        return Setting().dwMade == 1 && Formats() == kPcBenchPostcodeFormats &&
               Setting().tPOBox.qwSpecifierCount == kPcBenchSpecifiers;
    }
    std::string SettingsText() const {
        return "made " + std::to_string(Setting().dwMade) + ", formats " + std::to_string(Formats()) +
               ", PO box specifiers " + std::to_string(Setting().tPOBox.qwSpecifierCount);
    }

private:
    const PostcodeSetting &Setting() const {
        return static_cast<TokeniserInstance *>(instance())->atSettings[KT_ENGINE_COUNTRY_GBR];
    }
    uint64_t Formats() const {
        uint64_t formats = 0;
        if (Setting().hFormats == nullptr || KTListEntries(Setting().hFormats, &formats) != KT_OK) return 0;
        return formats;
    }
};

StatusCode PcBenchTokenise(void *instance, const char *address) {
    TokTokeniseRequest request{};
    request.tHeader.dwFunction = KT_TOK_TOKENISE;
    request.tHeader.pvInstance = instance;
    request.psAddress = address;
    KTTOKAccess(&request.tHeader);
    return static_cast<StatusCode>(request.tHeader.iStatus);
}

// Code 16; the status, the PO box types in *types.
StatusCode PcBenchSplitPOBox(void *instance, uint32_t *types) {
    TokSplitPOBoxRequest request{};
    request.tHeader.dwFunction = KT_TOK_SPLIT_PO_BOX;
    request.tHeader.pvInstance = instance;
    KTTOKAccess(&request.tHeader);
    *types = request.dwPoBoxTypes;
    return static_cast<StatusCode>(request.tHeader.iStatus);
}

// Code 13; the status, the located postcode in postcode.
StatusCode PcBenchSplitPostcode(void *instance, char (&postcode)[KT_TOK_TEXT_SIZE]) {
    uint32_t tokens = 0;
    return kt::test::TokCallSplitPostcode(instance, postcode, sizeof postcode, &tokens);
}

// Checks that the host is open and that its first tokenise made the
// settings; false (with the benchmark skipped) when not.
bool PcBenchReady(benchmark::State &state, const PcBenchHost &host) {
    if (!host.ok()) {
        state.SkipWithError("the tokeniser instance could not be opened");
        return false;
    }
    const StatusCode status = PcBenchTokenise(host.instance(), kPcBenchAddresses[0]);
    if (status != KT_OK || !host.SettingsHold()) {
        const std::string why = "the postcode and PO box settings were not made: tokenise " + std::to_string(status) +
                                ", " + host.SettingsText();
        state.SkipWithError(why.c_str());
        return false;
    }
    return true;
}

// The library started first: the host's country data and instance need it.
bool PcBenchLibrary(benchmark::State &state) {
    if (kt::bench::BenchLibrary::Started()) return true;
    state.SkipWithError("the library did not start");
    return false;
}

void PcBenchFinish(benchmark::State &state, const kt::bench::AllocationCounter &allocations, const char *what) {
    const kt::bench::AllocationsMade made = allocations.Made();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPcBenchAddressCount));
    state.counters["allocs"] = static_cast<double>(made.Total());
    if (made.Any()) state.SkipWithError(what);
}

// Yardstick: code 4 alone.
void BM_TokeniseOnlyYardstick(benchmark::State &state) {
    if (!PcBenchLibrary(state)) return;
    PcBenchHost host;
    if (!PcBenchReady(state, host)) return;
    const kt::bench::AllocationCounter allocations;
    for (auto _ : state) {
        for (const char *address : kPcBenchAddresses) {
            benchmark::DoNotOptimize(PcBenchTokenise(host.instance(), address));
            benchmark::ClobberMemory();
        }
    }
    PcBenchFinish(state, allocations, "tokenising allocated in the timed loop");
}
BENCHMARK(BM_TokeniseOnlyYardstick);

// Code 4 then code 16, every address.
void BM_TokeniseSplitPOBox(benchmark::State &state) {
    if (!PcBenchLibrary(state)) return;
    PcBenchHost host;
    if (!PcBenchReady(state, host)) return;
    uint32_t types = 0;
    size_t found = 0;
    for (const char *address : kPcBenchAddresses) {
        if (PcBenchTokenise(host.instance(), address) != KT_OK ||
            PcBenchSplitPOBox(host.instance(), &types) != KT_OK) {
            state.SkipWithError("code 16 failed");
            return;
        }
        if (types != 0) ++found;
    }
    if (found != kPcBenchPOBoxAddresses) {
        state.SkipWithError("code 16 did not find the PO boxes");
        return;
    }
    const kt::bench::AllocationCounter allocations;
    for (auto _ : state) {
        for (const char *address : kPcBenchAddresses) {
            benchmark::DoNotOptimize(PcBenchTokenise(host.instance(), address));
            benchmark::DoNotOptimize(PcBenchSplitPOBox(host.instance(), &types));
            benchmark::ClobberMemory();
        }
    }
    PcBenchFinish(state, allocations, "code 16 allocated in the timed loop");
}
BENCHMARK(BM_TokeniseSplitPOBox);

// Code 4 then code 13, every address.
void BM_TokeniseSplitPostcode(benchmark::State &state) {
    if (!PcBenchLibrary(state)) return;
    PcBenchHost host;
    if (!PcBenchReady(state, host)) return;
    char postcode[KT_TOK_TEXT_SIZE];
    for (const char *address : kPcBenchAddresses) {
        if (PcBenchTokenise(host.instance(), address) != KT_OK) {
            state.SkipWithError("code 4 failed");
            return;
        }
        const StatusCode status = PcBenchSplitPostcode(host.instance(), postcode);
        if (status != KT_OK) {
            const std::string why = "code 13 answered " + std::to_string(status) +
                                    (status == KT_ERR_TOK_BAD_FUNCTION ? " (not built yet)" : "");
            state.SkipWithError(why.c_str());
            return;
        }
        if (postcode[0] == '\0') {
            state.SkipWithError("code 13 located no postcode");
            return;
        }
    }
    const kt::bench::AllocationCounter allocations;
    for (auto _ : state) {
        for (const char *address : kPcBenchAddresses) {
            benchmark::DoNotOptimize(PcBenchTokenise(host.instance(), address));
            benchmark::DoNotOptimize(PcBenchSplitPostcode(host.instance(), postcode));
            benchmark::ClobberMemory();
        }
    }
    PcBenchFinish(state, allocations, "code 13 allocated in the timed loop");
}
BENCHMARK(BM_TokeniseSplitPostcode);

}  // namespace
