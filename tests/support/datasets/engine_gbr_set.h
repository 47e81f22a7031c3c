// A small GBR data set for the batch road run end to end, written with the
// writers as a host installs it (gbr.dts, gbr.tpx with its drill-down index)
// into a data directory:
//   root
//     place LONDON
//       street DOWNING STREET        (one word each, as are the postcodes)
//         premise 10
//           postcode SW1A 2AA
//       street HIGH STREET           (first of two)
//         premise 12
//           postcode E1 1AA
//       street HIGH STREET           (second of two)
//         premise 12
//           postcode N1 1AA
//       street HAMPSTEAD LANE, DALSTON LANE, LANERCOST ROAD
//         premise 5
//           postcode NW3A 7JR, EC8A 3AH, SW2A 3DN (in that order)
// Index keys: LONDON {place}, each street's first word {its streets}, each
// outward code {its postcodes, and a street step table of its street}.
// LONDON carries a street step table of its six streets in key order for
// searches that reach the street through the place.
// No GoogleTest here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/datasets/gbr_installation.h"
#include "support/datasets/sieve_dataset.h"

namespace kt::test {

// One address of the set as the writer wrote it.
struct EngineGbrAddress {
    std::string premise, street, place, postcode;
};

struct EngineGbrSet {
    uint64_t london = 0, downing = 0, downing10 = 0, downingPostcode = 0;
    uint64_t highFirst = 0, highFirst12 = 0, highFirstPostcode = 0;
    uint64_t highSecond = 0, highSecond12 = 0, highSecondPostcode = 0;
    uint64_t hampstead = 0, dalston = 0, lanercost = 0;
    std::vector<EngineGbrAddress> addresses;  // every premise, in the order written
};

// Writes the set; when index is not null, appends the entries of the set's
// fuzzy dictionary index (gbr_installation.h): each street name, the place
// and each postcode, with the subtrees they name.
EngineGbrSet WriteEngineGbrSet(SieveDataSet &set, std::vector<GbrIndexEntry> *index = nullptr);

}  // namespace kt::test
