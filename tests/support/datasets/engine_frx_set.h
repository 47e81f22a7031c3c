// A small FRX data set for the French rules, written with the writers as a
// host installs it (<base>.dts, <base>.tpx, <base>.mvx over the street
// words and <base>.mvb over the communes):
//   root
//     postcode 75001
//       place PARIS / PARIS CEDEX 01       a commune with its CEDEX form (tag 1)
//         place "N 12"                      a level-2 text (tag 5)
//         street RUE DE RIVOLI              starts with a street descriptor
//           premise 12
//           premise 14 BIS                  a premise suffix (tag 1)
//         street GRANDE BOIS                a lieu-dit, no descriptor
//     postcode 75002                        one address below it:
//       place PARIS
//         street RUE DU MAIL
//           premise 3
// Index keys: RIVOLI, GRANDE BOIS, MAIL {their streets}, PARIS {the commune
// of 75001, its range covering the commune's whole subtree}.
// No GoogleTest here: benchmarks use it too.
#pragma once

#include <cstdint>
#include <string>

#include "support/datasets/sieve_dataset.h"

namespace kt::test {

struct EngineFrxSet {
    uint64_t postcode1 = 0, paris1 = 0, n12 = 0, rivoli = 0, rivoli12 = 0, rivoli14 = 0, grandeBois = 0;
    uint64_t postcode2 = 0, paris2 = 0, mail = 0, mail3 = 0;
    StatusCode status = KT_OK;  // of writing the dictionary indexes
};

// Writes the set into set's directory (the set's base name), the
// dictionary indexes included.
EngineFrxSet WriteEngineFrxSet(SieveDataSet &set);

// One street shaped as French data holds it, with the commune one place
// level below the departement, so that a full match has its L11, L21 and
// L23 elements. Each tag is one text without aliases (the byte-5 word
// groups of the set above are aliases: there "RUE" alone names the street):
//   root
//     postcode 75001
//       place PARIS                       the departement (L11)
//         place PARIS / PARIS CEDEX 01    the commune (L21) and its CEDEX office (L23)
//           street RUE DE RIVOLI
//             premise 12
//     postcode 75002                      closes the commune's range
// Index keys as in the set above (RIVOLI, PARIS the commune); the result
// holds postcode1, paris1 (the commune), rivoli, rivoli12 and postcode2.
EngineFrxSet WriteEngineFrxRoadSet(SieveDataSet &set);

}  // namespace kt::test
