// A small USA data set for the USA ZIP rules, written with the writers as a
// host installs it (gbr.dts and gbr.tpx with its drill-down index). ZIP
// codes are postcode objects on level 0, ZIP+4 codes postcode objects on
// level 1 below streets or premises:
//   root
//     postcode 90210                  index key 90210 (direct mark set)
//       street MAIN ST
//         premise 10
//           postcode 1234
//         premise 12
//           postcode 5678
//       street OAK AVE
//         postcode 5678              the same plus-four as premise 12's
//     postcode 90300                  index key 90300 {twinA, twinB}
//       street ELM ST
//         postcode 1111
//     postcode 90300
//       street ELM ST
//         postcode 2222
// and index key 90400 whose one link holds manyRefs references (to the
// two 90300 entries in turn), more than one look-up keeps.
// No GoogleTest here: benchmarks use it too.
#pragma once

#include <cstdint>

#include "support/datasets/sieve_dataset.h"

namespace kt::test {

struct EngineUsaSet {
    uint64_t zip = 0, main = 0, main10 = 0, main10Plus4 = 0, main12 = 0, main12Plus4 = 0, oak = 0, oakPlus4 = 0;
    uint64_t twinA = 0, elmA = 0, twinAPlus4 = 0, twinB = 0, elmB = 0, twinBPlus4 = 0;
};

// Writes the set into set's directory (base name "gbr").
EngineUsaSet WriteEngineUsaSet(SieveDataSet &set, uint32_t manyRefs = 300);

}  // namespace kt::test
