// Spots the country of arbitrary address texts as the batch API does,
// through spotters opened over a small country file (descriptors, foreign
// cities, conflicts and euro postcode rules) with three settings: plain,
// with country lines in the input line specification, and without the
// euro postcode restriction. The first byte of the input chooses the
// spotter, the home country and whether foreign cities are looked for; the
// rest is the text. Every text must give a status, and the spotted code
// must be terminated within its field.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kt_country_spot.h"
#include "kt_tokeniser.h"
#include "support/writers/country_file_writer.h"
#include "support/ini_text.h"

namespace fuzz_country_spot {

using kt::fuzz::Check;
using kt::fuzz::CheckTerminated;

constexpr const char *kHomes[] = {"GBR", "DEU", "FRA", "NUL"};
// The spotters' settings and input line specifications (section "Spot").
struct SpotterSetting {
    const char *settings;
    const char *lineSpec;
};
constexpr SpotterSetting kSettings[] = {
    {"", ""},
    {"", "InputLineCount=3\nInputLine2=X11\nInputLine3=X11\n"},
    {"EuroPostcodeRestrict=No\n", "InputLineCount=2\nInputLine1=S11\nInputLine2=C11\n"},
};
constexpr size_t kSpotterCount = sizeof kSettings / sizeof kSettings[0];

// The country file's directory (the program directory while the target
// runs, removed at its end) and the spotters opened over it.
struct Spotters {
    Spotters() {
        if (!dir.ok()) return;
        dir.Write(kt::test::CountryFileWriter()
                      .Country("AUS", {"AUSTRALIA", "AUS"})
                      .Country("DEU", {"GERMANY", "DEUTSCHLAND"})
                      .Country("FRA", {"FRANCE"})
                      .Country("GBR", {"UNITED KINGDOM", "WALES", "ENGLAND"})
                      .Country("NLD", {"NETHERLANDS", "HOLLAND"})
                      .Country("USA", {"UNITED STATES", "USA"})
                      .Cities("GBR", {"PARIS,FRA", "AMSTERDAM,NLD"})
                      .Conflicts("GBR", {"HOLLAND"})
                      .EuroRules("FRA", {"F,NNNNN"})
                      .EuroRules("DEU", {"D,NNNNN"}));
        for (size_t n = 0; n < kSpotterCount; ++n) {
            settings[n] = std::make_unique<kt::test::IniText>(std::string("[Spot]\n") + kSettings[n].settings);
            lineSpecs[n] = std::make_unique<kt::test::IniText>(std::string("[Spot]\n") + kSettings[n].lineSpec);
            CspOpenRequest request;
            KTCSPBuildOpen(&request, settings[n]->get(), "Spot", lineSpecs[n]->get(), "Spot");
            KTCSPAccess(&request.tHeader);
            if (request.tHeader.iStatus != KT_OK) return;
            spotters[n] = static_cast<CountrySpotter *>(request.tHeader.pvInstance);
        }
        ready = true;
    }
    bool ok() const { return ready; }

    kt::test::CountryFileDir dir;
    std::unique_ptr<kt::test::IniText> settings[kSpotterCount];
    std::unique_ptr<kt::test::IniText> lineSpecs[kSpotterCount];
    CountrySpotter *spotters[kSpotterCount] = {};
    bool ready = false;
};

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const Spotters &host = kt::fuzz::StaticHost<Spotters>();
    const uint8_t choice = data[0];
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    CspSpotRequest request;
    KTCSPBuildSpot(&request, host.spotters[choice % kSpotterCount], text.c_str(),
                   TOKIsoVal(kHomes[(choice >> 2) % 4]), (choice >> 4) & 1);
    KTCSPAccess(&request.tHeader);
    CheckTerminated(request.tCountry.sCode);
    return 0;
}

}  // namespace fuzz_country_spot
