// Real British place and street names for the realistic data sets, read
// from the vendored lists under tests/support/datasets/gbr_places/:
//   towns.txt       POST_TOWN|COUNTY|AREA   (AREA: the postcode area letters)
//   localities.txt  LOCALITY|POST_TOWN|AREA
//   streets.txt     NAME|COUNT              (COUNT: towns holding the name)
// Lines beginning '#' and empty lines are skipped. No GoogleTest here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt::test {

struct GbrTown {
    std::string postTown, county, area;
};
struct GbrLocality {
    std::string name, postTown, area;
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

// Reads the three lists of dir; false with error set when a file is
// missing or a line is malformed.
bool LoadGbrPlaceList(const std::string &dir, GbrPlaceList &list, std::string &error);

// The directory of the vendored lists in the source tree.
std::string GbrPlacesDir();

}  // namespace kt::test
