// The FRX installation of frx_installation.h: its country data, batch keys,
// addresses and files.
#include "support/datasets/frx_installation.h"

#include <stdexcept>

#include "support/datasets/engine_frx_set.h"
#include "support/datasets/sieve_dataset.h"
#include "support/datasets/vrc_item_models.h"

namespace kt::test {

namespace {

constexpr const char *kFrxDataId = "FRX";

}  // namespace

std::string FrxCountryDataKeys() {
    // The data holds streets (object 3): the model names their level.
    std::string keys = "Comment=Standard\nDefaultItemOrder=P11 P12 S11 L21 C11 L11\nAddressLineCount=1\n" +
                       VrcItemModelKeys(kFrxDataId) + "StreetLevels=1,1\n+Street name\n";
    keys += StreetTypeKeys({{"RUE", ""},        {"AVENUE", "AV"},   {"BOULEVARD", "BD"},  {"PLACE", "PL"},
                            {"CHEMIN", "CHE"},  {"ROUTE", "RTE"},   {"ALLEE", "ALL"},     {"IMPASSE", "IMP"},
                            {"QUAI", ""},       {"COURS", "CRS"},   {"SQUARE", "SQ"},     {"PASSAGE", "PAS"},
                            {"ESPLANADE", "ESP"}, {"FAUBOURG", "FG"}, {"RESIDENCE", "RES"}});
    // The words the French rules read: premise suffixes (marks, form: M
    // for the forms the match's post-processing recognises after a number;
    // the tokeniser reads the form), the prepositions inside street names,
    // and the word after which a number is no departement.
    keys += "PremiseSuffix=M,BIS\n+M,TER\n+M,QUATER\n"
            "FrenchPrepositionForms=DE\n+DU\n+DES\n+LA\n+LE\n+LES\n"
            "NonDepartementWords=CEDEX\n";
    // The building, staircase, floor and flat words written on the street's
    // line (28 RUE DES VIGNES BAT A ESC 2), in full and abbreviated: each
    // takes a letter or a number after it (the floor an ordinal before it),
    // so the premise splitting cuts each into a component of its own.
    keys += "Line2SubPremKeywords=BATIMENT,BATIMENT?\n+BATIMENT,BAT?\n+ESCALIER,ESCALIER?\n+ESCALIER,ESC?\n"
            "+ENTREE,ENTREE?\n+APPARTEMENT,APPARTEMENT?\n+APPARTEMENT,APPT?\n"
            "Line3SubPremKeywords=ETAGE,ETAGE*\n";
    // The French strategy searches the street words of each component in
    // the fuzzy dictionary itself; it takes the first stage's filters (the
    // elements the tokeniser found for a component, BF), and the stage's
    // dictionary engine opens the indexes.
    StageScript stage;
    stage.engines = "MVSi";
    stage.termFilters = "DEF:BF";
    stage.editDistance = "DEF:2";
    stage.stopAt = "S11M";
    keys += StageScriptKeys({stage});
    // Confidence: a certified French match is 9 when it is reliable, else
    // 5. It is reliable when its street matched exactly (no letter left
    // over before it), and either its commune too, with a postcode the
    // input gives (as a component of its own) exact, or, with the commune
    // not matched, its postcode exactly: a street or commune found only by
    // correcting its spelling is a guess, and a well-formed postcode the
    // match replaces is never replaced at 9. The same holds whichever of
    // the three rules applies (the postcode unique, the town checked,
    // neither).
    const std::string reliable = "((S11E.!S11I).(((L21E.!L21I).(C11E+!C11G))+(!L21M.C11E)))";
    keys += "ReliableAddress=" + reliable + "\nReliableAddressTownChecked=" + reliable +
            "\nReliableAddressCodeUnique=" + reliable + "\n";
    keys += "Preferred=S11M\n"
            "FlagClose=(S11M.(!S11E+S11I))+(L21M.(!L21E+L21I))+(L21N.!C11E)\n"
            // A street whose premise the data lacks is a street-level partial.
            "AveConfTryPartial=S11M.P11N\nPartStopAtStreet=S11M\n";
    return keys;
}

InstallationLayout FrxLayout() { return {{"P11", "P12", "S11"}, {"C11", "L21"}}; }

std::string FrxBatchKeys() {
    return "CountryBase=FRX\nCountrySpot=no\n" + LayoutKeys(FrxLayout()) +
           PostcodeFormatKeys(kFrxDataId, {{"nnnnn", "NNNNN"}});
}

std::vector<InstalledAddress> FrxInstalledAddresses() {
    InstalledAddress a{"12", "RUE DE RIVOLI", "RIVOLI", "PARIS", "75001", {}};
    a.elements = {{"P11", a.premise}, {"S11", a.street}, {"L21", a.place}, {"C11", a.postcode}};
    return {a};
}

void WriteFrxInstallation(const FrxInstallation &install) {
    SieveDataSet set(install.dir, kFrxInstallationBase);
    const EngineFrxSet written = WriteEngineFrxRoadSet(set);
    if (written.status != KT_OK)
        throw std::runtime_error("FrxInstallation: the dictionary indexes failed (status " +
                                 std::to_string(written.status) + ")");
    WriteFrxInstallationFiles(install);
}

void WriteFrxInstallationFiles(const FrxInstallation &install) {
    InstallationFiles files;
    files.dir = install.dir;
    files.base = kFrxInstallationBase;
    files.dataId = kFrxDataId;
    files.countryName = install.countryName;
    files.countryKeys = FrxCountryDataKeys();
    if (!install.specialPostcodeRule.empty()) files.countryKeys += "SpecialPostcode=" + install.specialPostcodeRule + "\n";
    files.tokeniserCountry = kFrxDataId;
    files.batchKeys = FrxBatchKeys() + install.extraBatchKeys;
    WriteInstallationDataSetBlocks(files);
    WriteInstallationConfiguration(files);
}

}  // namespace kt::test
