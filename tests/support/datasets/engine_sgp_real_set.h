// A realistic SGP data set: real Singapore streets with the postal sector
// of their buildings (sgp_places/, ATTRIBUTION.md there), public housing
// blocks numbered from 101 in each sector (some as lettered pairs, 110A and
// 110B), numbered buildings of central streets, some with a real building
// name, and a six-digit postcode unique to each building (the sector, then
// four digits). Laid out as a StreetTreeSet (street_tree_set.h):
//   place SINGAPORE                L11 (the locality every address prints)
//     street <NAME>                S11 (ANG MO KIO AVENUE 3)
//       premise <NUMBER>           P11 (123, 110A), P12 a building name
//         postcode NNNNNN          C11
// The names and every address are made by MakeEngineSgpRealNames alone,
// deterministic for the options and the lists. No GoogleTest here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/datasets/installation_files.h"
#include "support/datasets/street_tree_set.h"

namespace kt::test {

struct EngineSgpRealOptions {
    uint32_t premises = 12000;  // buildings wanted: at least these, a few percent more
    uint32_t streetEvery = 1;   // every n-th street of the list is taken (a slice for tests)
    uint32_t seed = 111;
};

struct EngineSgpRealStreet {
    std::string name;
    std::string sector;  // two digits
    bool blocks = false;  // public housing blocks
    std::string word;     // the word that names it (KIO, TAMPINES, ORCHARD)
};

struct EngineSgpRealPremise {
    uint32_t street = 0;
    std::string number;  // 123, 110A
    std::string building;  // a building name or empty
    std::string postcode;
};

struct EngineSgpRealNames {
    EngineSgpRealOptions options;
    std::vector<EngineSgpRealStreet> streets;
    std::vector<EngineSgpRealPremise> premises;  // street by street

    // The address as installed elements P11, P12, S11, L11, C11.
    InstalledAddress Installed(size_t premise) const;
    // The set as the tree writer lays it out.
    StreetTreeSet Tree() const;
};

// The place every SGP address of the set names.
inline constexpr const char *kSgpRealPlace = "SINGAPORE";

// Reads the lists of dir (PlaceTablesDir() + "/sgp_places") and makes the
// names. False with error set when a list cannot be read or breaks a rule.
bool MakeEngineSgpRealNames(const EngineSgpRealOptions &options, const std::string &dir, EngineSgpRealNames &names,
                            std::string &error);

// The SGP installation: the country data keys (no section line), the
// layout (block and street, building name, place, postcode) and the batch
// keys of a host.
std::string SgpRealCountryKeys();
InstallationLayout SgpRealLayout();
std::string SgpRealBatchKeys();

// Writes the names into dir (which must exist) as a whole SGP installation
// (installation_files.h; base sgp). Throws std::runtime_error or
// std::invalid_argument when it cannot.
void WriteEngineSgpRealInstallation(const std::string &dir, const EngineSgpRealNames &names);

}  // namespace kt::test
