// A realistic GBR data set: real town, locality and street names (a
// GbrPlaceList), street names repeated across towns with their frequency,
// every postcode shape, premises with numbers, suffix letters, building
// names, flats and units, and organisations. Written with the writers of
// the bulk set (engine_gbr_bulk_set.h) as a whole GBR installation:
//   root
//     place <POST TOWN>                     place level 0 (L11)
//       place <DEPENDENT LOCALITY>          place level 1 (L21), some towns
//         street ...                        as below
//       PO box <NUMBER>                     B11, a few towns
//         postcode <OUTWARD INWARD>
//       street <NAME>                       S11
//         premise                           level 0: tag 0 building number
//                                           (P11, "26" or "26A"), tag 1
//                                           building name (P12)
//           premise                         level 1, flats and units: tag 0
//                                           sub-building number (P21, "3",
//                                           "3A"), tag 1 its kind (P22,
//                                           FLAT or UNIT)
//             organisation <NAME>           O11, at some premises
//               postcode <OUTWARD INWARD>   C11, the leaf of every address
// A building with flats holds no postcode of its own: each flat does.
// Index keys of the drill-down index: each town and locality {a street
// step table of its streets (a town's including its localities'), the
// place}, each street's first word (the second after THE) {every street
// it begins}, each outward code {its postcode objects, PO boxes' too, a
// street step table of its streets}; one key per text, a link per object.
// The fuzzy dictionary index: every street name, town, locality and
// postcode with the subtrees they name (hyphens as blanks, apostrophes
// left out; one text given by several objects makes one word). The
// country data gains the PO box level and its name PO BOX.
//
// The names and every address are made by MakeEngineGbrRealNames alone,
// deterministic for the options and the list, so that a reader of a set
// written earlier knows the truth without writing it again. No GoogleTest
// here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/datasets/gbr_place_list.h"
#include "support/datasets/installation_files.h"

namespace kt::test {

struct EngineGbrRealOptions {
    uint32_t towns = 200;              // taken from the list (at most its towns)
    uint32_t premises = 500000;        // addresses wanted: at least these, a few percent more
    uint32_t largeTownStreets = 3000;  // streets of the largest town (0: none larger than the others)
    uint32_t minStreetPremises = 4;    // premise numbers of a street, drawn between these
    uint32_t maxStreetPremises = 60;
    uint32_t minDistrictPremises = 300;  // a district's premises, drawn between these
    uint32_t maxDistrictPremises = 3000;
    uint32_t poBoxEvery = 10;  // every n-th town holds three PO boxes (0: none)
    uint32_t seed = 105;
};

// A PO box of a town, with a postcode of its own.
struct EngineGbrRealPoBox {
    uint32_t town = 0;
    uint32_t number = 0;
    uint32_t postcode = 0;  // index into EngineGbrRealNames::postcodes
};

struct EngineGbrRealTown {
    std::string name, county, area;
    std::vector<std::string> localities;
};

struct EngineGbrRealStreet {
    std::string name;
    uint32_t town = 0;
    int32_t locality = -1;  // index into the town's localities, -1 none
    uint32_t district = 0;  // index into EngineGbrRealNames::districts
};

// One address: a premise (or a flat in one) and its postcode. Numbers 0:
// none; letters 0: none; names 0: none, else index + 1.
struct EngineGbrRealPremise {
    uint32_t street = 0;
    uint32_t postcode = 0;      // index into EngineGbrRealNames::postcodes
    uint32_t building = 0;      // the flats of one building share it
    uint16_t number = 0;        // building number
    char suffix = 0;            // its letter (26A)
    uint8_t subKind = 0;        // 0 none, 1 FLAT, 2 UNIT
    uint16_t buildingName = 0;  // into EngineGbrRealNames::buildingNames
    uint16_t subNumber = 0;
    char subSuffix = 0;
    uint16_t organisation = 0;  // into EngineGbrRealNames::organisations
};

// The elements of one address as the writer wrote them.
struct EngineGbrRealAddress {
    std::string organisation, subBuilding, buildingName, buildingNumber, street, locality, postTown, postcode;
    std::string subNumber, subKind;  // the two parts of subBuilding ("FLAT", "3A")
};

struct EngineGbrRealNames {
    EngineGbrRealOptions options;
    std::vector<EngineGbrRealTown> towns;
    std::vector<EngineGbrRealStreet> streets;  // grouped by town, then locality
    std::vector<std::string> districts;        // outward codes
    std::vector<std::string> postcodes;        // whole postcodes
    std::vector<std::string> buildingNames;
    std::vector<std::string> organisations;
    std::vector<EngineGbrRealPremise> premises;  // street by street, in the order written
    std::vector<EngineGbrRealPoBox> poBoxes;     // town by town
    uint32_t largeTown = 0;                      // the town with the most streets

    EngineGbrRealAddress Address(size_t premise) const;
    // The address as an installed address of the layout's elements (O11,
    // P22, P21, P12, P11, S11, L21, L11, C11).
    InstalledAddress Installed(size_t premise) const;
    // A PO box as an installed address (B11, L11, C11).
    InstalledAddress InstalledPoBox(size_t box) const;
};

// The subtype of an address: what its premise holds (for tests and the
// benchmark picking addresses of one shape).
enum class EngineGbrRealShape { Numbered, Suffixed, NameOnly, NumberAndName, Flat, Organisation };
EngineGbrRealShape ShapeOf(const EngineGbrRealPremise &premise);

// The layout the set's host formats with: organisation; flat or unit;
// building name; building number and street; PO box; dependent locality;
// post town; postcode.
const InstallationLayout &GbrRealLayout();

// The country data keys the set's installation adds to GbrCountryDataKeys()
// (the PO box level and the name its box type 0 stands for), for a host
// that makes the country data itself.
std::string GbrRealCountryKeys();

// The names and addresses for the options and list (throws
// std::invalid_argument when the list has too few towns or streets, or
// an area more districts than its codes can number).
EngineGbrRealNames MakeEngineGbrRealNames(const EngineGbrRealOptions &options, const GbrPlaceList &list);

// Writes the names into dir (which must exist) as a whole GBR installation
// (gbr_installation.h) with the layout GbrRealLayout; a batch host opens
// dir + "/ktfarol.ini", section kGbrBatchSection. Throws
// std::runtime_error or std::invalid_argument when it cannot.
void WriteEngineGbrRealInstallation(const std::string &dir, const EngineGbrRealNames &names);

}  // namespace kt::test
