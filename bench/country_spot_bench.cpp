// Addresses spotted per second through KTCSPAccess code 3 as the batch API
// spots every input address: a spotter opened on a country file of 300
// descriptors (20 countries of 15 each, foreign cities and euro postcode
// rules) in a temporary program directory, spotting a mix of addresses
// (a country name at the end, a name behind street text, a euro postcode,
// a foreign city with the spot-city flag, no clue) for a home country.
// Beside it in the same run a yardstick over the same texts: the last
// comma-separated part upper-cased and looked up by binary search in a
// sorted vector of the same 300 descriptors, the least any spotter does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_library.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_country_spot.h"
#include "support/writers/country_file_writer.h"

namespace {

constexpr int kSpotBenchCountries = 20;
constexpr int kSpotBenchDescriptorsEach = 15;

const char *const kSpotBenchCodes[kSpotBenchCountries] = {"AUS", "DEU", "DNK", "ESP", "FRA", "GBR", "LUX",
                                                           "NLD", "SGP", "USA", "AUT", "BEL", "CHE", "ITA",
                                                           "POL", "PRT", "SWE", "NOR", "FIN", "IRL"};

// "NAME <code> <n>" spelt out in letters, so that every descriptor is a
// distinct run of words.
std::string SpotBenchDescriptor(int country, int n) {
    static const char *const kWords[] = {"NORTH", "SOUTH", "EAST", "WEST", "UPPER", "LOWER", "GREAT", "LITTLE",
                                         "NEW",   "OLD",   "HIGH", "LOW",  "FAR",   "NEAR",  "OUTER"};
    return std::string(kWords[n]) + " " + kSpotBenchCodes[country] + "LAND";
}

kt::test::CountryFileWriter SpotBenchCountryFile() {
    kt::test::CountryFileWriter writer;
    for (int c = 0; c < kSpotBenchCountries; ++c) {
        std::vector<std::string> descriptors;
        for (int n = 0; n < kSpotBenchDescriptorsEach; ++n) descriptors.push_back(SpotBenchDescriptor(c, n));
        writer.Country(kSpotBenchCodes[c], descriptors);
    }
    writer.Cities("GBR", {"PARIS,FRA", "AMSTERDAM,NLD", "BERLIN,DEU", "MADRID,ESP", "ROMA,ITA"});
    writer.EuroRules("FRA", {"F,NNNNN"}).EuroRules("DEU", {"D,NNNNN"}).EuroRules("NLD", {"NL,NNNN?AA"});
    return writer;
}

const char *const kSpotBenchAddresses[] = {
    "FLAT 3, 12 HIGH STREET, LONDON, SW1A 1AA",
    "10 RUE DE RIVOLI, 75001, PARIS, NORTH FRALAND",
    "HAUPTSTRASSE 5, D-10115, BERLIN",
    "KEIZERSGRACHT 1, AMSTERDAM",
    "1 MAIN ST, SPRINGFIELD, EAST USALAND",
    "22 ACACIA AVENUE, LE OUTER IRLLAND",
    "5 GEORGE ST, SYDNEY, NEW AUSLAND",
    "PO BOX 12, GLASGOW, G1 1AA",
};

class SpotBenchIni {
public:
    explicit SpotBenchIni(const char *text) {
        kt::ini::ResetEnv(&env_);
        kt::ini::LoadText(&env_, text);
    }
    ~SpotBenchIni() { KTIniCloseEx(&env_); }
    SpotBenchIni(const SpotBenchIni &) = delete;
    SpotBenchIni &operator=(const SpotBenchIni &) = delete;
    HINI get() { return &env_; }

private:
    IniEnv env_{};
};

// A spotter as the batch API holds one: the country file in a program
// directory, the settings and layout, the spotter opened through code 1.
class SpotBenchHost {
public:
    SpotBenchHost() : settings_("[Spot]\n"), layout_("[Spot]\n") {
        dir_.Write(SpotBenchCountryFile());
        CspOpenRequest open;
        KTCSPBuildOpen(&open, settings_.get(), "Spot", layout_.get(), "Spot");
        KTCSPAccess(&open.tHeader);
        spotter_ = static_cast<CountrySpotter *>(open.tHeader.pvInstance);
    }
    ~SpotBenchHost() {
        CspCloseRequest close;
        KTCSPBuildClose(&close, spotter_);
        KTCSPAccess(&close);
    }
    SpotBenchHost(const SpotBenchHost &) = delete;
    SpotBenchHost &operator=(const SpotBenchHost &) = delete;
    CountrySpotter *spotter() const { return spotter_; }

private:
    kt::test::CountryFileDir dir_;
    SpotBenchIni settings_;
    SpotBenchIni layout_;
    CountrySpotter *spotter_ = nullptr;
};

void BM_CountrySpotCode3(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    SpotBenchHost host;
    if (host.spotter() == nullptr) {
        state.SkipWithError("spotter not opened");
        return;
    }
    const TokCountry home = TOKIsoVal("GBR");
    size_t next = 0;
    uint64_t spotted = 0;
    for (auto _ : state) {
        CspSpotRequest request;
        KTCSPBuildSpot(&request, host.spotter(), kSpotBenchAddresses[next], home, 1);
        KTCSPAccess(&request.tHeader);
        if (request.tHeader.iStatus != KT_OK) {
            state.SkipWithError("spot failed");
            break;
        }
        spotted += request.tCountry.dwEngineCountry != 0 ? 1 : 0;
        next = (next + 1) % std::size(kSpotBenchAddresses);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["spotted"] = benchmark::Counter(static_cast<double>(spotted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CountrySpotCode3);

// The yardstick: the last part of the address, upper-cased, found by binary
// search among the same descriptors.
void BM_CountrySpotYardstick(benchmark::State &state) {
    std::vector<std::string> descriptors;
    for (int c = 0; c < kSpotBenchCountries; ++c) {
        for (int n = 0; n < kSpotBenchDescriptorsEach; ++n) descriptors.push_back(SpotBenchDescriptor(c, n));
    }
    std::sort(descriptors.begin(), descriptors.end());
    size_t next = 0;
    uint64_t spotted = 0;
    char key[96];
    for (auto _ : state) {
        const std::string_view text = kSpotBenchAddresses[next];
        std::string_view last = text.substr(text.rfind(',') + 1);
        while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
        const size_t length = std::min(last.size(), sizeof key - 1);
        for (size_t i = 0; i < length; ++i) key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(last[i])));
        key[length] = '\0';
        spotted += std::binary_search(descriptors.begin(), descriptors.end(), std::string_view(key, length)) ? 1 : 0;
        benchmark::DoNotOptimize(spotted);
        next = (next + 1) % std::size(kSpotBenchAddresses);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CountrySpotYardstick);

}  // namespace
