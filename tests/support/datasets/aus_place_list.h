// Real Australian place and street names for realistic data sets, read from
// the vendored lists in tests/support/datasets/aus_places/ (their origin and
// licence in its ATTRIBUTION.md):
//   localities.txt  LOCALITY|STATE|POSTCODE   STATE: NSW VIC QLD SA WA TAS ACT
//                                             NT; POSTCODE: four digits
//   streets.txt     NAME|TYPE|WEIGHT          TYPE may be empty; WEIGHT: how
//                                             often the name recurs (1-1000)
// Empty lines and lines beginning '#' are skipped. A locality name may be
// on several lines (RICHMOND in four states); a locality is its name,
// state and postcode together and is given once. Several localities share
// a postcode. Used by tests and benchmarks; no GoogleTest here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt::test {

struct AusLocality {
    std::string name, state, postcode;
};

struct AusStreetName {
    std::string name, type;
    uint32_t weight = 1;
};

struct AusPlaceList {
    std::vector<AusLocality> localities;
    std::vector<AusStreetName> streets;
};

// Reads both lists in dir into list (replacing what it held). Names are
// upper-case ASCII letters and blanks, without a blank at either end. False,
// with error "<file>:<line>: <reason>" (or the file that cannot be read), on
// the first line that breaks a rule; list is then left empty.
bool LoadAusPlaceList(const std::string &dir, AusPlaceList &list, std::string &error);

// The vendored lists' directory in the source tree.
std::string AusPlacesDir();

}  // namespace kt::test
