// A small GBR data set whose towns hold several streets of one name, for the
// batch road's choice between them by the postcode typed; written with the
// writers as a host installs it (gbr.dts, gbr.tpx with its drill-down index,
// and the entries of the fuzzy dictionary index):
//   root
//     place BIRMINGHAM                  (postcode area B: one letter)
//       street CHURCH ROAD  premise 14  postcode B13 8HJ
//       street CHURCH ROAD  premise 14  postcode B23 8HJ
//       street BROAD STREET premise 22  postcode B1 2JP
//     place LEEDS                       (postcode area LS: two letters)
//       street CHAPEL LANE  premise 3   postcode LS6 3BW
//       street CHAPEL LANE  premise 3   postcode LS7 3BW
//       street BOAR LANE    premise 12  postcode LS1 6EN
//     place BRISTOL
//       place SHIREHAMPTON              (a district of the town)
//         street HIGH STREET premise 7  postcode BS11 0DE
//       place WESTBURY ON TRYM
//         street HIGH STREET premise 7  postcode BS9 3DY
// The two streets of one name in one town differ in one character of their
// postcodes (B13 / B23, LS6 / LS7), so that a typed postcode can be one
// character from one and two from the other, or one from each.
// Index keys: each town and district {a street step table of the streets
// below it, the place}, each street's first word {every street of that
// name}, each outward code {its postcodes, and a street step table of its
// streets}.
// No GoogleTest here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/datasets/gbr_installation.h"
#include "support/datasets/sieve_dataset.h"

namespace kt::test {

// One address of the set as the writer wrote it; district empty when the
// street lies directly in its town.
struct EngineGbrSameNameAddress {
    std::string premise, street, district, town, postcode;
    uint64_t streetPosition = 0;
};

// One address as a writer of rows takes it: an empty district puts the
// street directly in its town, an empty postcode leaves the premise without
// one.
struct EngineGbrRow {
    const char *town, *district, *street, *premise, *postcode;
};

// Writes the given addresses as this set is written (every row its own
// street, the same index keys and index entries) and gives them back in the
// order written.
std::vector<EngineGbrSameNameAddress> WriteEngineGbrRows(SieveDataSet &set, const std::vector<EngineGbrRow> &rows,
                                                         std::vector<GbrIndexEntry> *index = nullptr);

// Writes the set and gives its addresses in the order written; when index is
// not null, appends the entries of the set's fuzzy dictionary index
// (gbr_installation.h): each street name, town, district and postcode with
// the subtrees they name.
std::vector<EngineGbrSameNameAddress> WriteEngineGbrSameNameSet(SieveDataSet &set,
                                                                std::vector<GbrIndexEntry> *index = nullptr);

}  // namespace kt::test
