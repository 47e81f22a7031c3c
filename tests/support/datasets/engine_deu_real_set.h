// A realistic DEU data set: real towns under their Laender with their
// postcodes and some of their Ortsteile (deu_places/, ATTRIBUTION.md
// there), common street names repeated across towns (HAUPTSTRASSE,
// BAHNHOFSTRASSE, BERLINER STRASSE, AM MARKT), each street with one of its
// town's postcodes, house numbers from 1 with a few lettered ones (12A,
// 12B). Laid out as a StreetTreeSet (street_tree_set.h):
//   place <LAND>                   L11 (BAYERN)
//     place <TOWN>                 L21 (MUENCHEN)
//       place <ORTSTEIL>           L31 (SCHWABING), holding some streets
//       street <NAME>              S11, below the town or an Ortsteil
//         premise <NUMBER>         P11 (12, 12A)
//           postcode NNNNN         C11
// The names and every address are made by MakeEngineDeuRealNames alone,
// deterministic for the options and the lists. No GoogleTest here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/datasets/installation_files.h"
#include "support/datasets/street_tree_set.h"

namespace kt::test {

struct EngineDeuRealOptions {
    uint32_t premises = 12000;  // addresses wanted: at least these, a few percent more
    uint32_t towns = 0;         // taken from the list in its order (0: all; a slice for tests)
    uint32_t seed = 111;
};

struct EngineDeuRealTown {
    std::string name, land;
    std::vector<std::string> postcodes, ortsteile;
};

struct EngineDeuRealStreet {
    std::string name;
    std::string word;  // the word that names it (HAUPTSTRASSE, BERLINER)
    std::string stem;  // the name without its descriptor (HAUPT, BERLINER), or the name
    uint32_t town = 0;
    int32_t ortsteil = -1;  // into the town's Ortsteile, -1 none
    std::string postcode;
};

struct EngineDeuRealPremise {
    uint32_t street = 0;
    std::string number;  // 12, 12A
};

struct EngineDeuRealNames {
    EngineDeuRealOptions options;
    std::vector<EngineDeuRealTown> towns;
    std::vector<EngineDeuRealStreet> streets;    // town by town
    std::vector<EngineDeuRealPremise> premises;  // street by street

    // The address as installed elements P11, S11, L31, L21, L11, C11.
    InstalledAddress Installed(size_t premise) const;
    // The set as the tree writer lays it out.
    StreetTreeSet Tree() const;
};

// Reads the lists of dir (PlaceTablesDir() + "/deu_places") and makes the
// names. False with error set when a list cannot be read or breaks a rule.
bool MakeEngineDeuRealNames(const EngineDeuRealOptions &options, const std::string &dir, EngineDeuRealNames &names,
                            std::string &error);

// The DEU installation: the country data keys (no section line), the
// layout (street and number, then postcode and town) and the batch keys.
std::string DeuRealCountryKeys();
InstallationLayout DeuRealLayout();
std::string DeuRealBatchKeys();

// Writes the names into dir (which must exist) as a whole DEU installation
// (installation_files.h; base deu). Throws std::runtime_error or
// std::invalid_argument when it cannot.
void WriteEngineDeuRealInstallation(const std::string &dir, const EngineDeuRealNames &names);

}  // namespace kt::test
