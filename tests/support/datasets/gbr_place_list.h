// Real British place and street names for realistic data sets, read from the
// vendored lists in tests/support/datasets/gbr_places/ (sources and licences
// in its ATTRIBUTION.md):
//   towns.txt       POST_TOWN|COUNTY|AREA    AREA: the one- or two-letter
//                                            postcode area of the town
//   localities.txt  LOCALITY|POST_TOWN|AREA  POST_TOWN|AREA: a line of towns.txt
//   streets.txt     NAME|COUNT               COUNT: streets of that name in
//                                            the United Kingdom (> 0)
// Empty lines and lines beginning '#' are skipped. A post town name may be
// on several lines: one town over several areas (LONDON) or distinct towns
// of one name (NEWPORT); a town is its name and area together.
// Used by tests and benchmarks; no GoogleTest here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt::test {

struct GbrTown {
    std::string postTown;
    std::string county;
    std::string area;
};

struct GbrLocality {
    std::string name;
    std::string postTown;
    std::string area;
};

struct GbrStreetName {
    std::string name;
    uint32_t count = 0;
};

struct GbrPlaceList {
    std::vector<GbrTown> towns;
    std::vector<GbrLocality> localities;
    std::vector<GbrStreetName> streets;
};

// Reads the three lists in dir into list (replacing what it held). Every
// field must be non-empty upper-case ASCII letters, blanks, apostrophes and
// hyphens, without a blank at either end; an area is one or two letters; a
// count is a decimal number from 1 to 4294967295; a town (name and area) and
// a street name appear once; a locality names a town of towns.txt. False,
// with error "<file>:<line>: <reason>" (or the file that cannot be read), on
// the first line that breaks a rule; list is then left empty.
bool LoadGbrPlaceList(const std::string &dir, GbrPlaceList &list, std::string &error);

// The vendored lists' directory in the source tree.
std::string GbrPlacesDir();

}  // namespace kt::test
