// A small AUS data set for the Australian strategy, written with the
// writers as a host installs it (gbr.dts, gbr.tpx with its drill-down
// index, gbr.mvx over the street words and gbr.mvb over the localities):
//   root
//     postcode 3182                    (null objects and PO boxes below it
//       null                  'L'       carry one 5-byte delivery record)
//       place ST KILDA
//         null                'L'       a locality DID beside the streets
//         street GREY STREET
//           null              'P'       the street's only child
//         street FITZROY STREET
//           null              'R'
//           premise 5                   a null child and a sibling
//         street BARKLY STREET
//           premise 7                   no null child
//         PO box 12 "PO BOX"  'G'       itself a postal delivery group
//         PO box 14 "PO BOX"  'R'
// Index keys: each street's first word {its street}, ST KILDA {the place},
// 3182 {the postcode}.
// No GoogleTest here: benchmarks use it too.
#pragma once

#include <cstdint>
#include <string>

#include "support/datasets/sieve_dataset.h"

namespace kt::test {

struct EngineAusSet {
    uint64_t postcode = 0, postcodeNull = 0, stKilda = 0, localityNull = 0;
    uint64_t grey = 0, greyNull = 0, fitzroy = 0, fitzroyNull = 0, fitzroy5 = 0;
    uint64_t barkly = 0, barkly7 = 0, groupBox = 0, plainBox = 0;
    StatusCode status = KT_OK;  // of writing the dictionary indexes
};

// Writes the set into set's directory (base name "gbr"), the dictionary
// indexes included.
EngineAusSet WriteEngineAusSet(SieveDataSet &set);

}  // namespace kt::test
