// Input components pre-processed per second by KTCDF_RemoveWords (the
// normalising of each component of every address on the batch road):
// six typical components against a certified filter block of about three
// hundred records (street types, premise, place and PO box words and
// words that match nothing), with the PO box names of the country. Beside
// it in the same run two yardsticks over the same components: a plain copy
// with upper-casing (the least any normaliser does) and a naive
// std::string find-and-replace of the same filter words at word
// boundaries. The pre-processing must allocate nothing per call when no
// substitution list is given: the run counts the heap allocations made in
// the timed loop and the change in heap blocks alive, and fails when either moves.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "countrydata/cdf_create.h"
#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_cdf_words.h"
#include "kt_memory.h"
#include "kt_string.h"

namespace {

const char *const kComponents[] = {"12 HIGH ST",    "FLT 3 ROSE CT", "PO BOX 1234", "ST JOHNS WOOD",
                                   "UPPER NORWOOD", "THE OLD RECTORY CHURCH LN"};
constexpr size_t kComponentCount = std::size(kComponents);

// Filter lines of a country: real-looking words first, then lines of
// synthetic words that match nothing, up to about three hundred records.
std::string FilterLines() {
    std::vector<std::string> lines = {
        "S,E,STREET,ST,STR",      "S,E,ROAD,RD",          "S,E,AVENUE,AV,AVE",     "S,E,LANE,LN",
        "S,E,DRIVE,DR,DRV",       "S,E,COURT,CT,CRT",     "S,E,PLACE,PL",          "S,E,CRESCENT,CRES,CR",
        "S,E,GARDENS,GDNS,GDN",   "S,E,TERRACE,TCE,TER",  "S,E,CLOSE,CL",          "S,E,SQUARE,SQ",
        "S,E,PARADE,PDE",         "S,E,HIGHWAY,HWY",      "S,E,BOULEVARD,BLVD",    "S,E,PARKWAY,PKWY",
        "S,E,GROVE,GR,GRV",       "S,E,HILL,HL",          "S,E,WALK,WK",           "S,E,MEWS,MWS",
        "P,S,FLAT,FLT,FL",        "P,S,APARTMENT,APT,APPT", "P,S,UNIT,U",          "P,S,SUITE,STE",
        "P,S,FLOOR,FLR",          "P,S,BUILDING,BLDG",    "P,S,HOUSE,HSE",         "P,S,COTTAGE,COTT",
        "L,S,NORTH,N",            "L,S,SOUTH,S",          "L,S,EAST,E",            "L,S,WEST,W",
        "L,S,SAINT,ST,STE",       "L,S,MOUNT,MT",         "L,S,FORT,FT",           "L,S,UPPER,UPR",
        "L,S,LOWER,LWR",          "L,S,GREAT,GT",         "L,S,LITTLE,LTL",        "B,S,PO BOX,P O BOX,POB",
        "B,S,LOCKED BAG,LB",      "B,S,PRIVATE BAG,PRIVATE BG,PB"};
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    while (lines.size() < 100) {
        std::string line = "S,E";
        for (int word = 0; word < 3; ++word) {
            std::string text;
            const int length = 4 + static_cast<int>(next() % 5);
            for (int n = 0; n < length; ++n) text += static_cast<char>('A' + next() % 26);
            line += "," + text + "Q";   // no English street word ends in Q
        }
        lines.push_back(line);
    }
    std::string text = "Filters=" + lines[0] + "\n";
    for (size_t n = 1; n < lines.size(); ++n) text += "+" + lines[n] + "\n";
    return text;
}

// The country: its handle with the filter block and PO box names loaded.
class Country {
public:
    Country() {
        kt::ini::ResetEnv(&env_);
        const std::string text = "[TST]\nCountryName=Testland\n" + FilterLines() +
                                 "POBoxName=PO BOX\n+Post Office Box#POB\n+LOCKED BAG\n";
        if (kt::ini::LoadText(&env_, text) != KT_OK) return;
        if (kt::cdf::CreateCountryHandle(&cd_, &env_, "TST", nullptr, 0, nullptr) != KT_OK) return;
        ok_ = kt::cdf::LoadFilters(cd_, &env_, "") == KT_OK && kt::cdf::LoadPOBoxData(cd_, &env_, "") == KT_OK;
        cd_->tSettings.iItemSeparator = ',';
        cd_->tSettings.bCapitaliseFilter = 1;
    }
    ~Country() {
        KTCDF_Delete(cd_);
        KTIniCloseEx(&env_);
    }
    Country(const Country &) = delete;
    Country &operator=(const Country &) = delete;

    bool ok() const { return ok_; }
    CountryData *get() const { return cd_; }
    uint64_t FilterCount() const { return cd_->tWords.atFilters[kt::cdf::kFiltersCertified].qwCount; }

private:
    IniEnv env_{};
    CountryData *cd_ = nullptr;
    bool ok_ = false;
};

struct Outputs {
    char text[256], search[256], remainder[256];
    uint32_t object, levelMask, itemMask, index;
};

StatusCode RemoveWordsOnce(CountryData *cd, const char *component, Outputs *out) {
    KTStrCpyMax(out->text, component, sizeof out->text);
    uint64_t mask = 0;
    uint32_t count = 0;
    return KTCDF_RemoveWords(cd, 1, out->text, out->search, out->remainder, nullptr, sizeof out->text, 1, &mask,
                             &count, nullptr, &out->object, &out->levelMask, &out->itemMask, &out->index, nullptr);
}

void BM_RemoveWords(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("the library did not start");
        return;
    }
    Country country;
    if (!country.ok()) {
        state.SkipWithError("the country could not be made");
        return;
    }
    Outputs out{};
    // The work is done: "12 HIGH ST" gives a street, "FLT 3 ROSE CT" a
    // premise, "PO BOX 1234" a PO box.
    if (RemoveWordsOnce(country.get(), kComponents[0], &out) != KT_OK || std::strcmp(out.text, "12 HIGH STREET") != 0 ||
        RemoveWordsOnce(country.get(), kComponents[1], &out) != KT_OK || std::strcmp(out.text, "FLAT 3 ROSE COURT") != 0 ||
        RemoveWordsOnce(country.get(), kComponents[2], &out) != KT_OK || out.object != 5) {
        state.SkipWithError("unexpected pre-processing result");
        return;
    }
    const kt::bench::AllocationCounter allocations;
    for (auto _ : state) {
        for (const char *component : kComponents) {
            benchmark::DoNotOptimize(RemoveWordsOnce(country.get(), component, &out));
            benchmark::ClobberMemory();
        }
    }
    const kt::bench::AllocationsMade made = allocations.Made();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kComponentCount));
    state.counters["filters"] = static_cast<double>(country.FilterCount());
    state.counters["allocs"] = static_cast<double>(made.Total());
    if (made.Any()) state.SkipWithError("the pre-processing allocated in the timed loop");
}
BENCHMARK(BM_RemoveWords);

// Yardstick: copying each component and upper-casing it.
void BM_CopyUpperYardstick(benchmark::State &state) {
    char buffer[256];
    for (auto _ : state) {
        for (const char *component : kComponents) {
            std::strcpy(buffer, component);
            for (char *p = buffer; *p != '\0'; ++p) *p = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(*p)]);
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kComponentCount));
}
BENCHMARK(BM_CopyUpperYardstick);

// Yardstick: the same filter words replaced naively in a std::string, each
// occurrence that stands between blanks or the ends of the text.
void BM_NaiveFindReplaceYardstick(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("the library did not start");
        return;
    }
    std::vector<std::pair<std::string, std::string>> filters;
    {
        Country country;
        if (!country.ok()) {
            state.SkipWithError("the country could not be made");
            return;
        }
        const kt::cdf::FilterBlock &block = country.get()->tWords.atFilters[kt::cdf::kFiltersCertified];
        for (uint64_t n = 0; n < block.qwCount; ++n) {
            filters.emplace_back(block.ptRecords[n].sWord, block.ptRecords[n].sReplacement);
        }
    }
    for (auto _ : state) {
        for (const char *component : kComponents) {
            std::string text = component;
            for (char &c : text) c = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(c)]);
            for (const auto &[word, replacement] : filters) {
                for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
                    const size_t end = at + word.size();
                    if ((at == 0 || text[at - 1] == ' ') && (end == text.size() || text[end] == ' ')) {
                        text.replace(at, word.size(), replacement);
                        at += replacement.size();
                    } else {
                        at = end;
                    }
                }
            }
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kComponentCount));
    state.counters["filters"] = static_cast<double>(filters.size());
}
BENCHMARK(BM_NaiveFindReplaceYardstick);

}  // namespace
