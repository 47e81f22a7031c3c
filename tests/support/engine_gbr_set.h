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
// Index keys: LONDON {place}, DOWNING {downing}, HIGH {both high streets},
// SW1A {downing's postcode}, E1 and N1 {their postcodes}.
// LONDON carries a street step table of its three streets (DOWNING STREET,
// HIGH STREET twice) for searches that reach the street through the place.
// No GoogleTest here.
#pragma once

#include <cstdint>

#include "support/sieve_dataset.h"

namespace kt::test {

struct EngineGbrSet {
    uint64_t london = 0, downing = 0, downing10 = 0, downingPostcode = 0;
    uint64_t highFirst = 0, highFirst12 = 0, highFirstPostcode = 0;
    uint64_t highSecond = 0, highSecond12 = 0, highSecondPostcode = 0;
};

EngineGbrSet WriteEngineGbrSet(SieveDataSet &set);

}  // namespace kt::test
