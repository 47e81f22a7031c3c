// The AUS installation of aus_installation.h: its country data, batch keys,
// addresses and files.
#include "support/datasets/aus_installation.h"

#include <stdexcept>

#include "support/datasets/engine_aus_set.h"
#include "support/datasets/sieve_dataset.h"
#include "support/datasets/vrc_item_models.h"

namespace kt::test {

namespace {

constexpr const char *kAusBase = "aus";
constexpr const char *kAusDataId = "AUS";

}  // namespace

std::string AusCountryDataKeys(const std::string &tolerantEditDistance) {
    std::string keys = "Comment=Standard\nDefaultItemOrder=P51 P11 S11 L21 L11 C11\nAddressLineCount=1\n" +
                       VrcItemModelKeys(kAusDataId);
    keys += StreetTypeKeys({{"STREET", "ST"},   {"ROAD", "RD"},      {"AVENUE", "AVE"},  {"PARADE", "PDE"},
                            {"CRESCENT", "CRES"}, {"DRIVE", "DR"},   {"COURT", "CT"},    {"PLACE", "PL"},
                            {"CLOSE", "CL"},    {"TERRACE", "TCE"},  {"HIGHWAY", "HWY"}, {"BOULEVARD", "BVD"},
                            {"GROVE", "GR"},    {"ESPLANADE", "ESP"}, {"CIRCUIT", "CCT"}, {"LANE", ""},
                            {"WAY", ""}});
    // The stages of the Australian strategy, by number: 0 exact, 1 street
    // aliases, 2 and 3 the bordering localities, 4 tolerant (the dictionary
    // with edit distances, then the drill-down), 5 and 6 the delivery-point
    // passes. The strategy chooses its terms itself; each stage gives its
    // dictionary mode (i: step matches at once) and its StopAt rule, which
    // accepts a candidate: the street matched, and the locality or the
    // postcode. The strategy's own scoring keeps 9 unless a rule lowers it:
    // the item constraints of the street and the locality, checked by their
    // M terms, cap a name that matched only by correcting its spelling at 5.
    const std::string street = "(S11M+(!S11N.!S11O)+B11E)";
    const std::string place = "((L11M+(!L11N.!L11O))+C11M)";
    StageScript stage;
    stage.engines = "MVSi";
    stage.stopAt = "(" + street + "." + place + ")";
    std::vector<StageScript> stages(7, stage);
    stages[4].editDistance = tolerantEditDistance;
    keys += StageScriptKeys(stages);
    keys += "ItemConstraints=S11:0:0:5\n+L11:0:0:5\n";
    // The drill-down of the tolerant stage scores with the priority rules:
    // a match whose street is not matched is no better than 5; so is a
    // street or locality found only by correcting its spelling (a letter
    // left over before it included), or a locality the input contradicts
    // that no exact postcode confirms.
    keys += "Preferred=S11M+B11E\n"
            "FlagClose=(S11M.(!S11E+S11I))+(L11M.(!L11E+L11I))+(L11N.!C11E)\n"
            // A street whose premise the data lacks is a street-level partial.
            "AveConfTryPartial=S11M.P11N\nPartStopAtStreet=S11M\n";
    return keys;
}

InstallationLayout AusLayout() { return {{"P11", "S11"}, {"L11"}, {"C11"}}; }

std::string AusBatchKeys(const InstallationLayout &layout) {
    return "CountryBase=AUS\nCountrySpot=no\n" + LayoutKeys(layout) +
           PostcodeFormatKeys(kAusDataId, {{"nnnn", "NNNN"}});
}

std::vector<InstalledAddress> AusInstalledAddresses() {
    auto address = [](const std::string &premise, const std::string &name) {
        InstalledAddress a{premise, name + " STREET", name, "ST KILDA", "3182", {}};
        a.elements = {{"S11", name}, {"L11", a.place}, {"C11", a.postcode}};
        if (!premise.empty()) a.elements["P11"] = premise;
        return a;
    };
    return {address("5", "FITZROY"), address("7", "BARKLY"), address("", "GREY")};
}

void WriteAusInstallation(const AusInstallation &install) {
    SieveDataSet set(install.dir, kAusBase);
    const EngineAusSet written = WriteEngineAusSet(set);
    if (written.status != KT_OK)
        throw std::runtime_error("AusInstallation: the dictionary indexes failed (status " +
                                 std::to_string(written.status) + ")");
    InstallationFiles files;
    files.dir = install.dir;
    files.base = kAusBase;
    files.dataId = kAusDataId;
    files.countryName = install.countryName;
    files.countryKeys = AusCountryDataKeys();
    files.tokeniserCountry = kAusDataId;
    files.batchKeys = AusBatchKeys();
    WriteInstallationDataSetBlocks(files);
    WriteInstallationConfiguration(files);
}

}  // namespace kt::test
