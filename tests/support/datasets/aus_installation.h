// An AUS installation as a batch host finds it, written in one place for
// the benchmarks and the tests: the small AUS set of engine_aus_set.h with
// its dictionary indexes, the country data a real AUS data set carries
// (element model, street descriptors, equivalences, the seven stages the
// Australian strategy runs, item constraints and priority rules that keep
// a corrected street or locality below confidence 9), the batch
// configuration (base country, a three-line layout, the four-digit
// postcode) and the configuration files around it (installation_files.h):
//   aus.dts, aus.tpx, aus.mvx, aus.mvb, ktxserve.ini, country.ini,
//   ktfarol.ini (batch keys in section KTDefault)
// AusInstalledAddresses() lists the addresses the set holds, as a host
// writes them and as the layout prints them: the truth to judge against.
// What the set holds: each street tag is the name and the type as two word
// groups ("BARKLY", "STREET"), which the data reads as two forms of the
// street, so a layout prints the name alone; the locality ST KILDA stands
// at the first place level (L11).
// No GoogleTest here: benchmarks use it too. Runs inside the library's
// start-up.
#pragma once

#include <string>
#include <vector>

#include "support/datasets/installation_files.h"

namespace kt::test {

struct AusInstallation {
    std::string dir;  // must exist; no trailing '/'
    std::string countryName = "Australia (sample)";
};

// The country data keys of an AUS data set (without its section line);
// tolerantEditDistance: the edit distances of the tolerant stage (4).
std::string AusCountryDataKeys(const std::string &tolerantEditDistance = "DEF:0");
// The layout of an AUS host: premise and street, locality, postcode.
InstallationLayout AusLayout();
// The batch configuration keys of an AUS host (without a section line),
// formatting with the layout given.
std::string AusBatchKeys(const InstallationLayout &layout = AusLayout());

// The addresses of the set: 5 FITZROY STREET and 7 BARKLY STREET in ST
// KILDA 3182, and GREY STREET, which the data holds without premises.
std::vector<InstalledAddress> AusInstalledAddresses();

// Writes the set and everything the header lists into install.dir. Throws
// std::runtime_error when a file cannot be written.
void WriteAusInstallation(const AusInstallation &install);

}  // namespace kt::test
