// A realistic AUS data set: real suburbs and towns with their states and
// postcodes (an AusPlaceList), several localities sharing a postcode and a
// locality name in several states, street names repeated across localities
// with their weight, premises with numbers, lots on some streets, buildings
// of units or flats, and PO boxes. Written with the tree, drill-down and
// dictionary index writers as a whole AUS installation:
//   root
//     place <STATE>                    L11 its code (VIC), L12 its name
//       postcode NNNN                  C11, in postcode order
//         place <LOCALITY>             L21
//           street <NAME> 0x11 <TYPE>  S11: name and type as sub-items
//             premise <NUMBER>         P11 "12", or P13 "LOT 12" (the
//                                      allotment) on lot streets
//               premise                levels 1 and 2 (building name,
//                 premise              floor) empty
//                   premise <KIND> <N> level 3: P41 UNIT or FLAT, P42 its
//                                      number; a building with units is no
//                                      address of its own
//           PO box <NUMBER>            B11 (box type 0), some localities
// Drill-down index keys: each locality name {a street step table of its
// streets, the place and its PO boxes}, each street's first word {every
// street it begins},
// each postcode {a step table of its streets, the postcode}. The fuzzy
// dictionary index: every street (name and type), locality and postcode
// with the subtrees they name.
//
// The names and every address are made by MakeEngineAusRealNames alone,
// deterministic for the options and the list, so that a reader of a set
// written earlier knows the truth without writing it again. No GoogleTest
// here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/datasets/aus_place_list.h"
#include "support/datasets/installation_files.h"

namespace kt::test {

struct EngineAusRealOptions {
    uint32_t localities = 0;           // taken from the list (0: all of it)
    uint32_t premises = 100000;        // addresses wanted: at least these, a few more
    uint32_t minStreetPremises = 4;    // premise numbers of a street, drawn between these (at most 99)
    uint32_t maxStreetPremises = 60;
    uint32_t unitBuildingEvery = 12;   // about every n-th premise is a building of units (0: none)
    uint32_t lotStreetEvery = 20;      // about every n-th street numbers its premises as lots (0: none)
    uint32_t poBoxEvery = 3;           // every n-th locality holds four PO boxes (0: none)
    uint32_t seed = 111;
};

struct EngineAusRealStreet {
    std::string name, type;  // "HIGH", "STREET"; type may be empty
    uint32_t locality = 0;   // into EngineAusRealNames::localities
    bool lots = false;
};

struct EngineAusRealPremise {
    uint32_t street = 0;
    uint16_t number = 0;    // the building's number (or its lot number)
    uint8_t unitKind = 0;   // 0 none, 1 UNIT, 2 FLAT
    uint16_t unit = 0;      // the unit's number
    uint32_t building = 0;  // the units of one building share it
};

struct EngineAusRealPoBox {
    uint32_t locality = 0;
    uint32_t number = 0;
};

// The parts of one address as the writer wrote them.
struct EngineAusRealAddress {
    std::string unitKind, unit, premise, street, streetName, streetType, locality, state, postcode;
};

struct EngineAusRealNames {
    EngineAusRealOptions options;
    std::vector<AusLocality> localities;         // in the order written (by postcode)
    std::vector<EngineAusRealStreet> streets;    // locality by locality
    std::vector<EngineAusRealPremise> premises;  // street by street, in the order written
    std::vector<EngineAusRealPoBox> poBoxes;     // locality by locality

    EngineAusRealAddress Address(size_t premise) const;
    // The address as an installed address of the layout's elements (P41,
    // P42, P11 or P13, S11, L21, L11, C11); its street the name and type.
    InstalledAddress Installed(size_t premise) const;
    // A PO box as an installed address (B11, L21, L11, C11).
    InstalledAddress InstalledPoBox(size_t box) const;
};

// The layout the set's host formats with: unit; premise (or lot) and
// street; PO box; locality and state code; postcode.
const InstallationLayout &AusRealLayout();

// The country data keys of the set's installation (the AUS keys judging the
// locality at L21, and the PO box name).
std::string AusRealCountryKeys();

// The names and addresses for the options and list (throws
// std::invalid_argument when the list has too few localities or streets).
EngineAusRealNames MakeEngineAusRealNames(const EngineAusRealOptions &options, const AusPlaceList &list);

// Writes the names into dir (which must exist) as a whole AUS installation
// (base "aus", batch keys in section kInstallationBatchSection of
// dir + "/ktfarol.ini"). Runs inside the library's start-up. Throws
// std::runtime_error or std::invalid_argument when it cannot.
void WriteEngineAusRealInstallation(const std::string &dir, const EngineAusRealNames &names);

}  // namespace kt::test
