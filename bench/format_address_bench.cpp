// Formatted addresses per second through a typical six-line layout (person;
// premise and street; district; town; postcode; sector), the premise a
// house-number range resolved with offset -2 (the matched member) through
// KTFAddr_CreateV2. The yardstick builds the same six lines from the same
// element texts, fetched once, with snprintf into one allocated block per
// line: the least any formatter must do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_library.h"
#include "countrydata/cdf_create.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "support/writers/lld_builder.h"

namespace {

constexpr const char *kBenchCountry =
    "[GBR]\nCountryName=Britain\nComment=Standard\nDefaultItemOrder=N11 P11 S11 L21 L11 C11 C21\nCDFVersion=3\n"
    "PremiseLevels=1,1\n+Premise\nStreetLevels=1,1\n+Street\nPlaceLevels=2,1,2\n+Town\n+District,Locality\n"
    "PostcodeLevels=2,1,1\n+Postcode\n+Sector\nPersonLevels=1,1\n+Person\nAddressLineCount=2\n";
constexpr const char *kBenchLayout =
    "[Layout]\nAddressLineCount=6\nAddressLine1=N11\nAddressLine2=P11,S11\nAddressLine3=L21\nAddressLine4=L11\n"
    "AddressLine5=C11\nAddressLine6=C21\n";

// The country, the layout and one address, made once for the program.
class BenchFormatSetup {
public:
    static BenchFormatSetup &Get() {
        static BenchFormatSetup setup;
        return setup;
    }
    bool ok() const { return spec_ != nullptr && lld_ != nullptr; }
    FormatSpec *spec() const { return spec_; }
    LLD *lld() const { return lld_.get(); }

private:
    BenchFormatSetup() {
        if (!kt::bench::BenchLibrary::Started()) return;
        kt::ini::ResetEnv(&country_);
        kt::ini::ResetEnv(&layout_);
        if (kt::ini::LoadText(&country_, kBenchCountry) != KT_OK || kt::ini::LoadText(&layout_, kBenchLayout) != KT_OK)
            return;
        if (kt::cdf::CreateCountryData(&cd_, &country_, "GBR", nullptr, 0, nullptr) != KT_OK) return;
        if (KTFormat_CreateSpecEx(&spec_, cd_, &layout_, "Layout", "") != KT_OK) spec_ = nullptr;
        kt::test::LLDBuilder b("GBR");
        b.Object(KT_OBJ_PERSON).Level(0, 10).Tag(0, "MR J SMITH");
        b.Object(KT_OBJ_RANGE).Level(0, 11).Range(0, 10).Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Match(
            "8");
        b.Object(KT_OBJ_STREET).Level(0, 12).Tag(0, "HIGH STREET");
        b.Object(KT_OBJ_PLACE).Level(1, 13).Tag(0, "OLD TOWN");
        b.Object(KT_OBJ_PLACE).Level(0, 14).Tag(0, "NEWBURY");
        b.Object(KT_OBJ_POSTCODE).Level(0, 15).Tag(0, "RG14");
        b.Object(KT_OBJ_POSTCODE).Level(1, 16).Tag(0, "5XY");
        lld_ = b.Build();
    }
    ~BenchFormatSetup() {
        lld_.reset();
        KTFormat_DeleteSpec(spec_);
        KTCDF_Delete(cd_);
        KTIniCloseEx(&country_);
        KTIniCloseEx(&layout_);
    }
    IniEnv country_{};
    IniEnv layout_{};
    CountryData *cd_ = nullptr;
    FormatSpec *spec_ = nullptr;
    kt::test::LLDPtr lld_;
};

void BM_FormatAddressCreateV2(benchmark::State &state) {
    BenchFormatSetup &setup = BenchFormatSetup::Get();
    if (!setup.ok()) {
        state.SkipWithError("the layout could not be made");
        return;
    }
    for (auto _ : state) {
        FormattedAddress *addr = nullptr;
        const StatusCode status =
            KTFAddr_CreateV2(setup.spec(), &addr, setup.lld(), nullptr, nullptr, -2, nullptr, 0, 0);
        if (status != KT_OK || addr == nullptr) {
            state.SkipWithError("formatting failed");
            break;
        }
        benchmark::DoNotOptimize(addr->ptLines[1].psText);
        KTFAddr_Delete(addr);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same six lines from the element texts (as the range and tags give
// them), joined with snprintf into one allocated line each.
void BM_FormatAddressYardstick(benchmark::State &state) {
    const char *texts[] = {"MR J SMITH", "8", "HIGH STREET", "OLD TOWN", "NEWBURY", "RG14", "5XY"};
    constexpr size_t kWidth = 60;
    for (auto _ : state) {
        char *lines[6];
        for (char *&line : lines) line = static_cast<char *>(std::malloc(kWidth + 1));
        std::snprintf(lines[0], kWidth + 1, "%s", texts[0]);
        std::snprintf(lines[1], kWidth + 1, "%s %s", texts[1], texts[2]);
        for (int i = 2; i < 6; ++i) std::snprintf(lines[i], kWidth + 1, "%s", texts[i + 1]);
        benchmark::DoNotOptimize(lines[1]);
        for (char *line : lines) std::free(line);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_FormatAddressCreateV2);
BENCHMARK(BM_FormatAddressYardstick);
