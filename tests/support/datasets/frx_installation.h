// An FRX installation (the French certified data set) as a batch host
// finds it, written in one place for the benchmarks and the tests: the
// French street set of engine_frx_set.h (WriteEngineFrxRoadSet: the
// commune below its departement, as French data holds it) with its
// dictionary indexes, the country data a real French data set carries
// (element model with its street level, street descriptors, equivalences,
// premise suffixes and preposition forms the French rules read, the stage
// whose filters the French street search takes, reliability and priority
// rules that keep a corrected street or commune below confidence 9), the
// batch configuration (base country, a two-line layout with the postcode
// before the commune, the five-digit postcode) and the configuration files
// around it (installation_files.h):
//   frx.dts, frx.tpx, frx.mvx, frx.mvb, ktxserve.ini, country.ini,
//   ktfarol.ini (batch keys in section KTDefault)
// FrxInstalledAddresses() lists the addresses the set holds, as a host
// writes them and as the layout prints them: the truth to judge against.
// No GoogleTest here: benchmarks use it too. Runs inside the library's
// start-up.
#pragma once

#include <string>
#include <vector>

#include "support/datasets/installation_files.h"

namespace kt::test {

struct FrxInstallation {
    std::string dir;  // must exist; no trailing '/'
    std::string countryName = "France (sample)";
    // The country data's SpecialPostcode rule (the certified value of a
    // match); none when empty.
    std::string specialPostcodeRule{};
    // Further batch keys (key=value lines), after those of FrxBatchKeys.
    std::string extraBatchKeys{};
};

// The country data keys of an FRX data set (without its section line).
std::string FrxCountryDataKeys();
// The layout of an FRX host: premise, suffix and street, then postcode and
// commune on one line.
InstallationLayout FrxLayout();
// The batch configuration keys of an FRX host (without a section line).
std::string FrxBatchKeys();

// The addresses of the set: 12 RUE DE RIVOLI, 75001 PARIS.
std::vector<InstalledAddress> FrxInstalledAddresses();

// Writes the set and everything the header lists into install.dir. Throws
// std::runtime_error when a file cannot be written.
void WriteFrxInstallation(const FrxInstallation &install);

// The base name of an FRX installation's data set files.
inline constexpr const char *kFrxInstallationBase = "frx";

// Writes everything but the data set (the tail blocks of <base>.dts and
// <base>.tpx, which another FRX set writer has written, and the
// configuration files). Throws std::runtime_error as above.
void WriteFrxInstallationFiles(const FrxInstallation &install);

}  // namespace kt::test
